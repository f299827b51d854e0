/*
 * These tests cover the combination list in two steps: how a horse record and a person's name area
 * become one line of fixed columns, and how the list of such lines is sorted. The sort tests build
 * their entries by hand, giving each a line, a last race key and a horse number. They then check
 * the resulting order, the remembered sort mode and the selected row. Several orders among equal
 * keys depend on which entries the sort exchanges, so a different sorting method could fail here
 * with the same keys.
 */
#include <gtest/gtest.h>

#include "database/bytes.h"
#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/packed_names.h"
#include "database/text.h"
#include "reports/combo.h"

namespace furlox {
namespace {

// Fills the parts of the record that the line is made from: the packed name in bytes 0 to 15, the
// number from byte 16, the last race key from byte 20 and the birth byte at 31.
HorseRecord MakeHorse(const std::string& name, std::uint8_t birthByte, ChartKey lastRace,
                      std::int32_t number = 1) {
    HorseRecord h;
    PackName(name, MutableBytes(h.data).subspan(0, 16));
    StoreI32LE(h.data, 16, number);
    std::copy(lastRace.bytes.begin(), lastRace.bytes.end(), h.data.begin() + 20);
    h.data[31] = birthByte;
    return h;
}

// The name fills 32 characters and 16 zero bytes follow, 48 in all, the same length as the area of
// the unknown person used below.
std::string NameArea(const std::string& name) {
    std::string area = PadToWidth(32, name);
    area.append(16, '\0');
    return area;
}

const DayNumber kJan2018 = 16105;  // 01Jan18

TEST(CombinationLine, ColumnsOfAFourYearOldWithTheSexMark) {
    // Foaled 2022 (42) with bit 7 set; race 5 at Aqueduct (2), starter slot 3.
    const HorseRecord h =
        MakeHorse("ALPHA", 0x80 | 42, ChartKey::Make(kJan2018, MakeRaceRef(2, 5, 3)));
    const std::string line = CombinationLine(h, NameArea("SMITH JOHN Q"), 2026);
    // The age is 2026 - 1980 - 42 = 4, and bit 7 shows as "+" where a clear bit gives "^". The
    // person's name comes out in lower case.
    EXPECT_EQ(line, " 4+ ALPHA                 smith john q      01Jan18- 5Aqu  3");
    EXPECT_EQ(line.size(), 60u);
}

TEST(CombinationLine, TwoDigitSlotsAgesAndLongNames) {
    const HorseRecord h = MakeHorse("ABCDEFGHIJKLMNOPQRSTUVWX", 10,
                                    ChartKey::Make(kJan2018, MakeRaceRef(38, 11, 12)));
    const std::string line = CombinationLine(h, NameArea("VERYLONGSURNAMEXY ANN"), 2026);
    // The horse is cut to 20 characters and the person to 16, which drops the final Y of the
    // surname and all that follows. The age is 2026 - 1980 - 10 = 36.
    EXPECT_EQ(line, "36^ ABCDEFGHIJKLMNOPQRST  verylongsurnamex  01Jan18-11SAx 12");
    // The unknown person's 127 characters pass through.
    EXPECT_EQ(CombinationLine(h, std::string(48, '\x7f'), 2026).substr(26, 16),
              std::string(16, '\x7f'));
}

TEST(CombinationLine, AgeIsTakenInEightBitsAndAThreeDigitAgeShiftsTheLine) {
    // Bit 6 counts in: 2026 - 1980 - (64 + 10) = -28, which is 228 in 8 bits.
    const HorseRecord h =
        MakeHorse("BRAVO", 64 + 10, ChartKey::Make(kJan2018, MakeRaceRef(2, 1, 1)));
    const std::string line = CombinationLine(h, NameArea("X"), 2026);
    EXPECT_EQ(line.substr(0, 11), "228^ BRAVO ");
    EXPECT_EQ(line.size(), 61u);
    // The date normally begins at index 44; the third digit of the age pushes it and everything
    // after it one place to the right.
    EXPECT_EQ(line.substr(45), "01Jan18- 1Aqu  1");
}

// A line with the columns the sorts read: horse 5-24, other person 27-42, track 55-57.
ComboEntry Entry(const std::string& horse, const std::string& person, const std::string& track,
                 DayNumber day, std::uint32_t number) {
    ComboEntry e;
    // The date text is the same in every entry while the day goes into LastRace, so an order by
    // date can only come from the key and not from the line.
    e.Line = " 4+ " + PadToWidth(20, horse) + "  " + PadToWidth(16, person) + "  " + "01Jan18- 5" +
             track + "  3";
    e.LastRace = ChartKey::Make(day, MakeRaceRef(2, 5, 3));
    e.HorseNumber = number;
    return e;
}

std::vector<std::string> Horses(const ComboList& list) {
    std::vector<std::string> names;
    for (const ComboEntry& e : list.Entries) {
        // Index 4 is column 5 counted from one. Trailing blanks are cut, and a name of blanks only
        // gives an empty string, because npos + 1 wraps to 0.
        const std::string name = e.Line.substr(4, 20);
        names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
    return names;
}

// The starting order fits none of the sorts, so each of them has to move something. By person and
// by track the horses come out as DELTA, BRAVO, ALPHA; by name and by latest date as ALPHA, BRAVO,
// DELTA.
ComboList ThreeHorses() {
    ComboList list;
    list.Entries = {Entry("ALPHA", "zed", "Sar", 300, 1), Entry("DELTA", "amy", "Aqu", 100, 2),
                    Entry("BRAVO", "kim", "Bel", 200, 3)};
    list.Selected = 0;
    return list;
}

using Names = std::vector<std::string>;

TEST(ComboSort, EachModeOrdersByItsKey) {
    struct Case {
        ComboSort mode;
        Names want;
    };
    for (const Case& c : std::vector<Case>{{ComboSort::Horse, {"ALPHA", "BRAVO", "DELTA"}},
                                           {ComboSort::OtherPerson, {"DELTA", "BRAVO", "ALPHA"}},
                                           {ComboSort::Track, {"DELTA", "BRAVO", "ALPHA"}},
                                           {ComboSort::Date, {"ALPHA", "BRAVO", "DELTA"}}}) {
        // A fresh list for each mode, so no sort profits from the order left by the one before.
        ComboList list = ThreeHorses();
        list.Sort(c.mode);
        EXPECT_EQ(Horses(list), c.want) << static_cast<int>(c.mode);
        EXPECT_EQ(list.Lines().size(), 3u);
        EXPECT_EQ(list.Lines()[0], list.Entries[0].Line);
    }
}

TEST(ComboSort, BackspaceAlternatesBetweenPersonAndHorse) {
    ComboList list = ThreeHorses();
    const Names byPerson{"DELTA", "BRAVO", "ALPHA"};
    const Names byHorse{"ALPHA", "BRAVO", "DELTA"};
    for (const Names& want : {byPerson, byHorse, byPerson, byHorse}) {
        list.ToggleHorsePersonSort();
        EXPECT_EQ(Horses(list), want);
    }
    EXPECT_EQ(list.ComboSortMode, ComboSort::Horse);
}

// Backspace after Track leads to the person order, and after Date, picked next, to the horse
// order.
TEST(ComboSort, BackspaceAfterAPickedItem) {
    ComboList list = ThreeHorses();
    list.SortBy(ComboSortOfItem(2));  // Track
    EXPECT_EQ(list.ComboSortMode, ComboSort::Track);
    list.ToggleHorsePersonSort();
    EXPECT_EQ(list.ComboSortMode, ComboSort::OtherPerson);
    EXPECT_EQ(Horses(list), (Names{"DELTA", "BRAVO", "ALPHA"}));

    list.SortBy(ComboSortOfItem(3));  // Date
    list.ToggleHorsePersonSort();
    EXPECT_EQ(list.ComboSortMode, ComboSort::Horse);
    EXPECT_EQ(Horses(list), (Names{"ALPHA", "BRAVO", "DELTA"}));

    // No picked item counts as Date.
    list.SortBy(ComboSortOfItem(-1));
    EXPECT_EQ(list.ComboSortMode, ComboSort::Date);
}

TEST(ComboSort, DateIsLatestFirstThenNamesDescending) {
    ComboList list;
    // Days 255 and 256 differ in their high byte: the key is the big-endian day.
    list.Entries = {Entry("ALPHA", "a", "Aqu", 255, 1), Entry("CHARLIE", "a", "Aqu", 256, 2),
                    Entry("BRAVO", "a", "Aqu", 256, 3), Entry("DELTA", "a", "Aqu", 100, 4)};
    list.SortBy(ComboSortOfItem(3));
    // Day 256 is 01 00 in big-endian bytes and day 255 is 00 FF, so 256 counts as later. Compared
    // low byte first, ALPHA with day 255 would wrongly lead the list.
    EXPECT_EQ(Horses(list), (Names{"CHARLIE", "BRAVO", "ALPHA", "DELTA"}));
}

TEST(ComboSort, PersonTiesAreDecidedBySevenCharactersAndTheExchanges) {
    ComboList list;
    // The two "bob" horses share their first seven characters, so their keys are equal; the
    // exchanges with the "amy" horse put the later name first.
    list.Entries = {Entry("SEVENCHZ", "bob", "Aqu", 1, 1), Entry("SEVENCHA", "bob", "Aqu", 1, 2),
                    Entry("OTHER", "amy", "Aqu", 1, 3)};
    list.Sort(ComboSort::OtherPerson);
    // Exchanging the first and third entries brings OTHER to the top and drops SEVENCHZ below
    // SEVENCHA. A stable sort would leave SEVENCHZ ahead of SEVENCHA.
    EXPECT_EQ(Horses(list), (Names{"OTHER", "SEVENCHA", "SEVENCHZ"}));
    // Among themselves equal keys never move.
    list.Entries = {Entry("SEVENCHZ", "bob", "Aqu", 1, 1), Entry("SEVENCHA", "bob", "Aqu", 1, 2)};
    list.Sort(ComboSort::OtherPerson);
    EXPECT_EQ(Horses(list), (Names{"SEVENCHZ", "SEVENCHA"}));
    // Only the first 15 characters of the person count: the 16th would keep B first.
    list.Entries = {Entry("B", "fifteencharacteA", "Aqu", 1, 1),
                    Entry("A", "fifteencharacteZ", "Aqu", 1, 2)};
    list.Sort(ComboSort::OtherPerson);
    // Both persons agree in their first 15 characters, so the horse names decide and A comes
    // before B.
    EXPECT_EQ(Horses(list), (Names{"A", "B"}));
}

TEST(ComboSort, TheSelectionFollowsComboHorseWhenItMoves) {
    ComboList list = ThreeHorses();
    // ComboHorse is compared with the horse number of an entry, not with its row.
    list.ComboHorse = 1;  // ALPHA
    list.Selected = 0;
    list.Sort(ComboSort::OtherPerson);  // ALPHA goes to the bottom
    EXPECT_EQ(Horses(list)[2], "ALPHA");
    EXPECT_EQ(list.Selected, 2);
    // The selection is put on a row that is not ALPHA's, so the next sort has to set it to ALPHA's
    // new row rather than shift the old value.
    list.Selected = 1;
    list.Sort(ComboSort::Horse);  // back to the top
    EXPECT_EQ(list.Selected, 0);
    list.Sort(ComboSort::Track);
    EXPECT_EQ(Horses(list)[list.Selected], "ALPHA");
}

TEST(ComboSort, TheSelectionStaysWhenComboHorseNeverMoves) {
    ComboList list = ThreeHorses();
    list.ComboHorse = 99;  // none of them
    list.Selected = 1;
    list.Sort(ComboSort::Horse);
    // The sort exchanges DELTA and BRAVO, so row 1 now holds another horse. The selection keeps
    // its row number and does not follow the entry.
    EXPECT_EQ(list.Selected, 1);
    // Already in order: ComboHorse takes part in no exchange.
    list.ComboHorse = 1;
    list.Selected = 2;
    list.Sort(ComboSort::Horse);
    // ALPHA stays at row 0 without an exchange, so the selection is not drawn to it.
    EXPECT_EQ(list.Selected, 2);
}

TEST(ComboSort, AnEmptyListIgnoresBackspaceAndTheRadioGroup) {
    ComboList list;
    list.ComboSortMode = ComboSort::Track;
    list.ToggleHorsePersonSort();
    list.SortBy(ComboSortOfItem(0));
    // With no entries neither call changes the mode, although item 0 would otherwise pick a sort.
    // A selection of -1 means that no row is selected.
    EXPECT_EQ(list.ComboSortMode, ComboSort::Track);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Selected, -1);
}

TEST(ComboSort, ResetEmptiesTheList) {
    ComboList list = ThreeHorses();
    list.Reset();
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(list.Lines().empty());
    EXPECT_EQ(list.Selected, -1);
}

}  // namespace
}  // namespace furlox
