#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "reports/neighbourhood.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using namespace fixture;

const std::string kPersonPlaceholder(16, '@');
// Longer than the 24 characters of a horse line, so an expected horse line and a placeholder
// differ in length as well as in text.
const std::string kHorsePlaceholder(31, '\x7f');

// Names padded with blanks sort as the name files do.
std::vector<std::string> SortedNames(std::vector<std::string> names, std::size_t width) {
    // The tests work out expected lines from this order, so it has to agree with the index order
    // of the files, or nearly every position below would be off.
    std::sort(names.begin(), names.end(), [width](const std::string& a, const std::string& b) {
        return PadToWidth(width, a) < PadToWidth(width, b);
    });
    return names;
}

// 104 trainers whose numbers are not their index positions, 3 jockeys and 20 horses.
class Pickers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DatabaseModel m;
        // Numbers run 1000, 1003, 1006 and so on, so a test that mixed up a person's number with
        // an index position would fail.
        std::uint16_t number = 1000;
        auto addTrainer = [&](const std::string& name) {
            AddTrainer(m, number, name);
            numberOf_[name] = number;
            trainers_.push_back(name);
            number = static_cast<std::uint16_t>(number + 3);
        };
        // Gives 100 names from "AAERS AA" to "JJERS JJ", more than the 63 entries on one side of
        // the centre, so a picker can be scrolled to its bound over real names.
        for (char a = 'A'; a <= 'J'; ++a) {
            for (char b = 'A'; b <= 'J'; ++b) addTrainer(std::string{a, b} + "ERS " + a + b);
        }
        // Four names share the prefix SM, one of them longer than a 16 character line. They are
        // added out of order, which is why the list is sorted afterwards.
        for (const char* name : {"SMALL ANN", "SMITH JOHN", "SMYTHE BOB", "SMITHERSONWORTHY JAMES"})
            addTrainer(name);
        // The width of 32 holds the longest name, 22 characters, whole; sorting at the line width
        // of 16 would compare cut names.
        trainers_ = SortedNames(trainers_, 32);
        AddJockey(m, 7, "JONES AL");
        AddJockey(m, 8, "JOHNSON BO");
        AddJockey(m, 9, "ADAMS CY");
        for (int i = 0; i < 20; ++i) {
            const std::string name = std::string("HORSE ") + static_cast<char>('A' + i);
            AddHorse(m, 100 + i, name);
            horses_.push_back(name);
        }
        dir_ = std::make_unique<TempDir>(WriteFixture(m));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override { db_.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31)); }

    // A person line as the picker shows it. Long names are cut as well as short ones padded:
    // "SMITHERSONWORTHY JAMES" becomes "SMITHERSONWORTHY".
    static std::string Line16(const std::string& name) { return PadToWidth(16, name); }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::vector<std::string> trainers_;  // in index order
    static inline std::vector<std::string> horses_;
    // Number given to each trainer, by full name, so a test can go from an expected name to the
    // number its entry must hold.
    static inline std::map<std::string, std::uint16_t> numberOf_;
    Database db_;
};

TEST_F(Pickers, ConfigurationsDifferOnlyWhereThePickersDo) {
    const PickerConfig& t = PickerConfigFor(PickerKind::Trainer);
    const PickerConfig& j = PickerConfigFor(PickerKind::Jockey);
    const PickerConfig& h = PickerConfigFor(PickerKind::Horse);
    EXPECT_STREQ(t.formName, "NoSuchTRAINER");
    EXPECT_STREQ(j.listName, "JockeyList");
    EXPECT_STREQ(h.formName, "NoSuchHORSE");
    EXPECT_EQ(t.halfWidth, 63);
    // The scroll bound is the half width less the 7 lines beside the middle: 63 - 7 = 56 for
    // persons and 127 - 7 = 120 for horses. At the bound the edge line shows the last entry of the
    // table.
    EXPECT_EQ(j.scrollBound, 56);
    EXPECT_EQ(h.halfWidth, 127);
    EXPECT_EQ(h.scrollBound, 120);
    EXPECT_TRUE(t.typedSearch && j.typedSearch);
    EXPECT_FALSE(h.typedSearch);
    EXPECT_EQ(j.placeholder, kPersonPlaceholder);
    EXPECT_EQ(h.placeholder, kHorsePlaceholder);
}

TEST_F(Pickers, FillAtTheFirstPositionShowsSevenPlaceholdersAbove) {
    NameNeighbourhood picker(PickerKind::Trainer);
    picker.FillNeighbourhood(db_, 1);
    const auto lines = picker.Lines();
    ASSERT_EQ(lines.size(), 15u);
    for (int j = 0; j < 7; ++j) EXPECT_EQ(lines[j], kPersonPlaceholder) << j;
    for (int j = 7; j < 15; ++j) EXPECT_EQ(lines[j], Line16(trainers_[j - 7])) << j;
    EXPECT_EQ(picker.SelectedLine, 7);
    EXPECT_EQ(picker.ScrollOffset, 0);
    EXPECT_EQ(picker.SelectedEntry().Number, numberOf_[trainers_[0]]);
    EXPECT_TRUE(picker.EntryAt(-1).Placeholder);
    EXPECT_FALSE(picker.EntryAt(0).Placeholder);
}

TEST_F(Pickers, FillAtTheLastPositionShowsSevenPlaceholdersBelow) {
    NameNeighbourhood picker(PickerKind::Trainer);
    const int last = static_cast<int>(trainers_.size());
    picker.FillNeighbourhood(db_, last);
    const auto lines = picker.Lines();
    for (int j = 0; j <= 7; ++j) EXPECT_EQ(lines[j], Line16(trainers_[last - 8 + j])) << j;
    for (int j = 8; j < 15; ++j) EXPECT_EQ(lines[j], kPersonPlaceholder) << j;
    // A name longer than a line is cut to 16 characters.
    const auto it = std::find(trainers_.begin(), trainers_.end(), "SMITHERSONWORTHY JAMES");
    picker.FillNeighbourhood(db_, static_cast<int>(it - trainers_.begin()) + 1);
    EXPECT_EQ(picker.SelectedText(), "SMITHERSONWORTHY");
}

// A person fill replaces the name of an entry beyond the ends but leaves its number. A number
// alone therefore does not show that an entry stands for somebody; Placeholder does.
TEST_F(Pickers, PlaceholderEntriesKeepTheNumberTheyHeld) {
    NameNeighbourhood picker(PickerKind::Trainer);
    picker.FillNeighbourhood(db_, 64);
    // Offset -1 was position 63; after a fill around 1 it is position 0, beyond the start.
    const std::uint16_t held = picker.EntryAt(-1).Number;
    ASSERT_EQ(held, numberOf_[trainers_[62]]);
    picker.FillNeighbourhood(db_, 1);
    EXPECT_EQ(picker.EntryAt(-1).Name, kPersonPlaceholder);
    EXPECT_EQ(picker.EntryAt(-1).Number, held);
}

TEST_F(Pickers, HorseFillCentresOnTheAbsoluteValueWithItsOwnPlaceholder) {
    NameNeighbourhood picker(PickerKind::Horse);
    // The sign is dropped, so -1 centres on the first horse and -20 on the twentieth.
    picker.FillHorses(db_, -1);
    auto lines = picker.Lines();
    for (int j = 0; j < 7; ++j) EXPECT_EQ(lines[j], kHorsePlaceholder) << j;
    EXPECT_EQ(lines[7], PadToWidth(24, horses_[0]));
    EXPECT_EQ(picker.SelectedText(), PadToWidth(24, horses_[0]));

    picker.FillHorses(db_, -20);
    lines = picker.Lines();
    EXPECT_EQ(lines[7], PadToWidth(24, horses_[19]));
    for (int j = 8; j < 15; ++j) EXPECT_EQ(lines[j], kHorsePlaceholder) << j;
    // Every entry is reset first: nothing of the earlier fill stays beyond the ends.
    EXPECT_EQ(picker.EntryAt(127).Name, kHorsePlaceholder);
    // Centred on position 20, offset -19 is position 1, the first horse, and offset -20 is
    // position 0, already outside the file.
    EXPECT_EQ(picker.EntryAt(-19).Name, PadToWidth(24, horses_[0]));
    EXPECT_EQ(picker.EntryAt(-20).Name, kHorsePlaceholder);
}

// A starting line and scroll offset, the keys pressed in turn, and the line and offset expected
// after the last key.
struct ScrollCase {
    const char* name;
    PickerKind kind;
    int line, scroll;
    std::vector<PickerKey> keys;
    int wantLine, wantScroll;
};

TEST(PickerScrolling, KeysScrollOnlyFromTheEdgeLines) {
    using K = PickerKey;
    const std::vector<K> downs63(63, K::Down);
    const std::vector<ScrollCase> cases = {
        {"63 Downs reach offset +63", PickerKind::Trainer, 7, 0, downs63, 14, 56},
        {"7 Downs reach the bottom line", PickerKind::Trainer, 7, 0, std::vector<K>(7, K::Down), 14,
         0},
        {"8th Down scrolls", PickerKind::Trainer, 7, 0, std::vector<K>(8, K::Down), 14, 1},
        {"Down at the bound", PickerKind::Trainer, 14, 56, {K::Down}, 14, 56},
        {"Up inside the list", PickerKind::Trainer, 5, 3, {K::Up}, 4, 3},
        {"Up at the top line", PickerKind::Trainer, 0, 0, {K::Up}, 0, -1},
        {"PgDn on line 3 only moves", PickerKind::Trainer, 3, 0, {K::PageDown}, 14, 0},
        {"second PgDn scrolls four", PickerKind::Trainer, 3, 0, {K::PageDown, K::PageDown}, 14, 4},
        {"PgDn stops at the bound", PickerKind::Trainer, 14, 54, {K::PageDown}, 14, 56},
        {"PgUp at the top scrolls four", PickerKind::Trainer, 0, 2, {K::PageUp}, 0, -2},
        {"End elsewhere only moves", PickerKind::Trainer, 7, 0, {K::End}, 14, 0},
        {"End at the bottom scrolls to the end",
         PickerKind::Trainer,
         7,
         0,
         {K::End, K::End},
         14,
         56},
        {"Home elsewhere only moves", PickerKind::Jockey, 7, 10, {K::Home}, 0, 10},
        {"Home at the top scrolls to the start",
         PickerKind::Jockey,
         7,
         10,
         {K::Home, K::Home},
         0,
         -56},
        {"horse bound is 120", PickerKind::Horse, 7, 0, {K::End, K::End}, 14, 120},
        {"horse Home", PickerKind::Horse, 0, 0, {K::Home}, 0, -120},
        {"other keys do nothing", PickerKind::Trainer, 14, 0, {K::Other}, 14, 0},
    };
    for (const ScrollCase& c : cases) {
        // No fill comes first: moving the selection needs no names, so these cases run without a
        // database.
        NameNeighbourhood picker(c.kind);
        picker.SelectedLine = c.line;
        picker.ScrollOffset = c.scroll;
        for (PickerKey k : c.keys) picker.MoveSelection(k);
        EXPECT_EQ(picker.SelectedLine, c.wantLine) << c.name;
        EXPECT_EQ(picker.ScrollOffset, c.wantScroll) << c.name;
    }
}

TEST(PickerScrolling, MovingKeysEmptyTheSearchText) {
    NameNeighbourhood picker(PickerKind::Trainer);
    // The text is set again before each key, so every moving key has to empty it by itself, also
    // when it only moves the line.
    for (PickerKey k : {PickerKey::Up, PickerKey::Down, PickerKey::PageUp, PickerKey::PageDown,
                        PickerKey::Home, PickerKey::End}) {
        picker.SearchText = "SM";
        picker.MoveSelection(k);
        EXPECT_EQ(picker.SearchText, "") << static_cast<int>(k);
    }
    picker.SearchText = "SM";
    picker.MoveSelection(PickerKey::Other);
    EXPECT_EQ(picker.SearchText, "SM");
}

TEST_F(Pickers, SixtyThreeDownsSelectTheLastEntryOfTheTable) {
    NameNeighbourhood picker(PickerKind::Trainer);
    picker.FillNeighbourhood(db_, 1);
    for (int i = 0; i < 63; ++i) picker.MoveSelection(PickerKey::Down);
    EXPECT_EQ(picker.SelectedText(), Line16(trainers_[63]));
    EXPECT_EQ(picker.Lines()[0], Line16(trainers_[49]));
}

TEST_F(Pickers, TypedLettersCentreOnAMatchAndALetterNoNameContinuesIsDropped) {
    NameNeighbourhood picker(PickerKind::Trainer);
    picker.FillNeighbourhood(db_, 1);
    EXPECT_EQ(picker.TypeCharacter(db_, 'S'), PickerResult::None);
    EXPECT_EQ(picker.TypeCharacter(db_, 'M'), PickerResult::None);
    EXPECT_EQ(picker.SearchText, "SM");
    EXPECT_EQ(picker.SelectedLine, 7);
    EXPECT_EQ(picker.ScrollOffset, 0);
    // Only the prefix is checked, because four trainers begin with SM and the search may stop at
    // any of them.
    EXPECT_EQ(picker.SelectedText().substr(0, 2), "SM");
    const auto before = picker.Lines();

    // No trainer begins with SMQ, so the letter is refused and neither the text nor the list
    // changes.
    picker.TypeCharacter(db_, 'Q');
    EXPECT_EQ(picker.SearchText, "SM");
    EXPECT_EQ(picker.Lines(), before);

    // Backspace empties the search text and leaves the list as it is.
    picker.TypeCharacter(db_, '\b');
    EXPECT_EQ(picker.SearchText, "");
    EXPECT_EQ(picker.Lines(), before);
}

TEST_F(Pickers, AMatchAfterScrollingRecentresAndSelectsThatPerson) {
    NameNeighbourhood picker(PickerKind::Trainer);
    picker.FillNeighbourhood(db_, 50);
    // Seven Downs reach the bottom line and the other 13 scroll, so the match has both a moved
    // line and a scroll offset to put back.
    for (int i = 0; i < 20; ++i) picker.MoveSelection(PickerKey::Down);
    ASSERT_NE(picker.ScrollOffset, 0);
    picker.TypeCharacter(db_, 'c');  // compared in capitals
    EXPECT_EQ(picker.ScrollOffset, 0);
    EXPECT_EQ(picker.SelectedLine, 7);
    const std::string name = picker.SelectedText();
    ASSERT_EQ(name[0], 'C');
    // The selected text is a padded line, so each full name is brought to the same form before
    // comparing.
    const auto it = std::find_if(trainers_.begin(), trainers_.end(),
                                 [&](const std::string& t) { return Line16(t) == name; });
    ASSERT_NE(it, trainers_.end());
    EXPECT_EQ(picker.SelectedEntry().Number, numberOf_[*it]);
}

TEST_F(Pickers, TheSeventeenthCharacterIsNotAppended) {
    NameNeighbourhood picker(PickerKind::Trainer);
    // Nothing is filled beforehand: the first matching letter loads the table. The first 16
    // letters are the start of one trainer's name, and the seventeenth leaves text and selection
    // as they were.
    for (char c : std::string("SMITHERSONWORTHYJ")) picker.TypeCharacter(db_, c);
    EXPECT_EQ(picker.SearchText, "SMITHERSONWORTHY");
    EXPECT_EQ(picker.SelectedText(), "SMITHERSONWORTHY");
}

TEST_F(Pickers, EscapeCancelsAndEnterAcceptsWhateverWasTyped) {
    NameNeighbourhood picker(PickerKind::Trainer);
    picker.TypeCharacter(db_, 'S');
    // 27 is Escape and 13 is Enter. Both only return a result for the caller to act on; the search
    // text stays, and the picker still answers after a Cancel.
    EXPECT_EQ(picker.TypeCharacter(db_, 27), PickerResult::Cancel);
    EXPECT_EQ(picker.TypeCharacter(db_, 13), PickerResult::Accept);
    EXPECT_EQ(picker.SearchText, "S");
}

TEST_F(Pickers, TheJockeyPickerSearchesTheJockeyNames) {
    NameNeighbourhood picker(PickerKind::Jockey);
    picker.FillNeighbourhood(db_, 1);
    EXPECT_EQ(picker.Lines()[7], Line16("ADAMS CY"));
    EXPECT_EQ(picker.Lines()[10], kPersonPlaceholder);
    // J and JO fit both JOHNSON and JONES; the third letter leaves one match.
    for (char c : std::string("JOH")) picker.TypeCharacter(db_, c);
    EXPECT_EQ(picker.SelectedText(), Line16("JOHNSON BO"));
    EXPECT_EQ(picker.SelectedEntry().Number, 8);
    // A trainer's name is no jockey's.
    picker.TypeCharacter(db_, '\b');
    picker.TypeCharacter(db_, 'S');
    EXPECT_EQ(picker.SearchText, "");
    EXPECT_EQ(picker.SelectedText(), Line16("JOHNSON BO"));
}

// Outside the pickers a typed whole name finds its person though a longer name begins with
// it; the picker's typed search keeps the halving search's first match. The names stand so
// that its first probes (records 4, then 2) meet the longer name and the name after the
// prefix.
TEST(TypedPersons, AWholeNameBesideALongerOneAndThePickersOwnSearch) {
    DatabaseModel m;
    const char* const names[] = {"AA VEASOL C", "AASALT DADE", "APANGO JUAN", "APANGO JUAN J",
                                 "ZED ZED"};
    // The names are listed in sorted order, so here number and position are the same.
    for (std::uint16_t i = 1; i <= 5; ++i) AddTrainer(m, i, names[i - 1]);
    const TempDir dir = WriteFixture(m);
    Database db;
    db.OpenDatabase(dir.Path(), DayNumberOf(2026, 12, 31));
    const struct {
        const char* typed;
        int position;
        bool wholeName;
        bool othersBegin;
    } cases[] = {
        {"APANGO JUAN", 3, true, false},  {"apango juan j", 4, true, false},
        {"APANGO JUAN ", 4, false, true}, {"APANGO", 4, false, true},
        {"AA ", 1, false, false},         {"AA", 2, false, true},
        {"AB", 0, false, false},          {"", 0, false, false},
    };
    for (const auto& c : cases) {
        const TypedPerson found = FindTypedPerson(db, PickerKind::Trainer, c.typed);
        EXPECT_EQ(found.position, c.position) << "'" << c.typed << "'";
        EXPECT_EQ(found.wholeName, c.wholeName) << "'" << c.typed << "'";
        EXPECT_EQ(found.othersBegin, c.othersBegin) << "'" << c.typed << "'";
    }
    NameNeighbourhood picker(PickerKind::Trainer);
    picker.FillNeighbourhood(db, 1);
    // Every prefix typed here already matches record 4, the first probe, so the picker stays on
    // the longer name where FindTypedPerson gives position 3.
    for (const char c : std::string("APANGO JUAN")) picker.TypeCharacter(db, c);
    EXPECT_EQ(picker.SelectedLine, NameNeighbourhood::kMiddleLine);
    EXPECT_EQ(picker.SelectedText(), PadToWidth(16, "APANGO JUAN J"));
}

TEST_F(Pickers, TheHorsePickerIgnoresLettersAndBackspace) {
    NameNeighbourhood picker(PickerKind::Horse);
    picker.FillHorses(db_, 5);
    const auto before = picker.Lines();
    // HORSE begins every horse name in the fixture, so a typed search would have found a match;
    // the horse picker has none, and only Escape and Enter have an effect.
    for (char c : std::string("HORSE\b"))
        EXPECT_EQ(picker.TypeCharacter(db_, c), PickerResult::None);
    EXPECT_EQ(picker.SearchText, "");
    EXPECT_EQ(picker.Lines(), before);
    EXPECT_EQ(picker.SelectedLine, 7);
    EXPECT_EQ(picker.TypeCharacter(db_, 27), PickerResult::Cancel);
    EXPECT_EQ(picker.TypeCharacter(db_, 13), PickerResult::Accept);
}

}  // namespace
}  // namespace furlox
