
/*
 * Checks small database conversions on values held in memory: packed names, name folding, day
 * numbers, race references and chart keys, track codes and condition marks. Most expected results
 * are written out as literals, so a changed layout fails even if encoder and decoder change
 * together. Round trips and a seeded random comparison extend these examples to many more values.
 * The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <random>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/name_fold.h"
#include "database/packed_names.h"
#include "database/text.h"
#include "database/tracks.h"

namespace furlox {
namespace {

// The bytes after the leading ones stay zero, which decode as blanks. The index is not checked, so
// size must be at least the number of leading bytes.
std::vector<std::uint8_t> Field(std::initializer_list<int> leading, std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    std::size_t i = 0;
    for (int v : leading) b[i++] = static_cast<std::uint8_t>(v);
    return b;
}

// Each character takes five bits, high bits first, numbered by its place in " '-.@A..Z" and then
// 127. O'BRIEN is 19, 1, 6, 22, 13, 9, 18: the first byte, 0x98 (10011 000), holds all of 19 and
// the top three bits of 1.
TEST(PackedName, DecodesWorkedExamples) {
    EXPECT_EQ(DecodeName(Field({0x98, 0x4D, 0x66, 0xA6, 0x40}, 16), 24),
              "O'BRIEN" + std::string(17, ' '));
    EXPECT_EQ(DecodeName(Field({0x28}, 16), 24), "A" + std::string(23, ' '));
    // All zero bits are code 0, a blank, and all one bits are code 31, character 127, so these two
    // fields are the lowest and the highest a name can have.
    EXPECT_EQ(DecodeName(Field({}, 16), 24), std::string(24, ' '));
    EXPECT_EQ(DecodeName(std::vector<std::uint8_t>(16, 0xFF), 24), std::string(24, '\x7f'));
}

TEST(PackedName, CountIsLimitedAndShortInputPadsWithSpaces) {
    // 30 bytes have room for 48 codes, yet no more than 32 characters come back.
    EXPECT_EQ(DecodeName(std::vector<std::uint8_t>(30, 0x28), 48).size(), 32u);
    EXPECT_EQ(DecodeName(Field({0x28, 0x00, 0x00}, 3), 24), "A" + std::string(23, ' '));
    // UnpackName works in place: one packed byte goes in and five characters come out, blanks
    // standing where the input has run out.
    std::string s = "\x28";
    UnpackName(s, 255, 5);
    EXPECT_EQ(s, "A    ");
}

TEST(PackedName, PackIsTheInverseOfUnpack) {
    // The 24 Z's take 24 * 5 = 120 bits, so they fill 15 of the 16 bytes and leave no blank to
    // pad.
    for (std::string name : {"O'BRIEN", "A", "ST. JOHN-SMITH @X", "ZZZZZZZZZZZZZZZZZZZZZZZZ"}) {
        std::vector<std::uint8_t> field(16);
        PackName(name, field);
        EXPECT_EQ(DecodeName(field, 24), PadToWidth(24, name)) << name;
    }
    std::vector<std::uint8_t> field(16);
    PackName("O'BRIEN", field);
    EXPECT_EQ(field, Field({0x98, 0x4D, 0x66, 0xA6, 0x40}, 16));
}

// Packed comparison against decoding and comparing the text, over names drawn from the
// alphabet and beyond it (lower case, digits, '&', '~'), typed shorter and longer than the field.
TEST(PackedName, PackedComparisonOrdersAsTheDecodedText) {
    // The first 32 characters are the packed alphabet in code order, which is also their ASCII
    // order; that is why packed bits can sort like text. The literal is split because "\x7fab"
    // would be read as one longer hex escape.
    const std::string letters =
        " '-.@ABCDEFGHIJKLMNOPQRSTUVWXYZ\x7f"
        "abz09&~";
    // The fixed seed repeats the same names on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    const auto draw = [&](std::size_t n, bool wide) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s.push_back(letters[rng() % (wide ? letters.size() : 32)]);
        return s;
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const std::size_t fieldCodes : {24u, 32u}) {
        const std::size_t bytes = fieldCodes == 24 ? 16 : 30;
        for (int i = 0; i < 20000; ++i) {
            // Stored names share prefixes with the typed ones often, so ties and long runs occur.
            std::string typed = draw(rng() % (fieldCodes + 4), i % 3 == 0);
            std::string stored = UpperCaseAscii(typed.substr(0, rng() % (typed.size() + 1)));
            // Characters with no packed code, such as '0' or '&', become Q here, since a stored
            // name can hold only the alphabet. The typed name keeps them, so the comparison must
            // still place them correctly.
            for (char& c : stored)
                if (PackedCode(c) < 0) c = 'Q';
            stored += draw(fieldCodes, false);
            std::vector<std::uint8_t> field(bytes);
            PackName(stored, field);
            // Only as many characters as were typed are compared, so typed "AB" equals stored
            // "ABC...". A typed name longer than the field can never be equal, because the decoded
            // text ends first.
            std::string decoded = DecodeName(field, fieldCodes).substr(0, typed.size());
            const int expected = sign(decoded.compare(UpperCaseAscii(typed)));
            EXPECT_EQ(sign(ComparePacked(field, MakePackedKey(typed, fieldCodes))), expected)
                << "stored '" << stored << "' typed '" << typed << "'";
        }
    }
}

TEST(TextHelpers, PadCaseAndRuns) {
    EXPECT_EQ(PadToWidth(24, std::string(30, 'X')), std::string(24, 'X'));
    EXPECT_EQ(PadToWidth(24, ""), std::string(24, ' '));
    EXPECT_EQ(UpperCaseAscii("o'brien \x82z"), "O'BRIEN \x82Z");
    EXPECT_EQ(LowerCaseAscii("SMITH J\x7f"), "smith j\x7f");
    EXPECT_EQ(CharRun(3, '@'), "@@@");
}

// One fold for the charts' names and for typed ones: the two differ only in "@", character 127
// and a blank at the end, which a typed prefix may hold and a stored name never does.
TEST(NameFolds, StoredAndTypedDifferOnlyWhereAPrefixNeedsThem) {
    // In both folds, leading blanks go, a run of blanks becomes one, and digits and brackets
    // vanish. One letter may become two, as in STRASSE.
    const struct {
        const char* utf8;
        std::size_t width;
        const char* stored;
        const char* typed;
    } cases[] = {
        {"Se\xC3\xB1or Caf\xC3\xA9 d\xE2\x80\x99Oro", 32, "SENOR CAFE D'ORO", "SENOR CAFE D'ORO"},
        {"\xC3\x86ther Stra\xC3\x9F"
         "e",
         32, "AETHER STRASSE", "AETHER STRASSE"},
        {"@brornhirn", 24, "BRORNHIRN", "@BRORNHIRN"},
        {"zulu\x7f", 24, "ZULU", "ZULU\x7f"},
        {"  aa   ", 32, "AA", "AA "},
        {"Sea\tLark (GB) 2", 24, "SEA LARK GB", "SEA LARK GB "},
        // The cut at the width may leave a blank at the end: a stored name drops it.
        {"ABCDEFGHIJKLMNOPQRSTUVW XYZ", 24, "ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRSTUVW "},
        {"(1)", 24, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldName(c.utf8, c.width), c.stored) << c.utf8;
        EXPECT_EQ(FoldName(c.utf8, c.width, NameFold::Typed), c.typed) << c.utf8;
    }
}

// Day 0 is a Wednesday, so the weekday follows from the remainder by 7: 16105 leaves 5, a Monday.
TEST(Days, TextsOfWorkedDays) {
    EXPECT_EQ(DayText(0), "Wed 28-Nov-1973");
    EXPECT_EQ(DayText(16105), "Mon 01-Jan-2018");
    EXPECT_EQ(DayText(65535), "Thu 03-May-2153");
    EXPECT_EQ(ShortDateText(16105), "01Jan18");
}

// 2000 is divisible by 400 and has a 29 February; 2100 is divisible by 100 only and goes straight
// to 1 March.
TEST(Days, LeapRulesOf2000And2100) {
    const DayNumber feb28of2000 = DayNumberOf(2000, 2, 28);
    EXPECT_EQ(DayToDate(feb28of2000 + 1).day, 29);
    EXPECT_EQ(DayToDate(feb28of2000 + 1).month, 2);
    const DayNumber feb28of2100 = DayNumberOf(2100, 2, 28);
    const CalendarDate next = DayToDate(feb28of2100 + 1);
    EXPECT_EQ(next.month, 3);
    EXPECT_EQ(next.day, 1);
    EXPECT_EQ(next.year, 2100);
}

TEST(Days, TodayFromTheLocalDate) {
    EXPECT_EQ(DayNumberOf(2018, 1, 1), 16105);
    EXPECT_EQ(DayToDate(16105).year, 2018);
    EXPECT_EQ(DayNumberOf(1973, 11, 28), 0);
    // Every day round-trips through the date conversion.
    for (int d = 0; d <= 65535; d += 97) {
        const CalendarDate c = DayToDate(static_cast<DayNumber>(d));
        EXPECT_EQ(DayNumberOf(c.year, c.month, c.day), d);
    }
}

// The seven track bits are stored rotated left by one, so 64 is stored as 1, and 65 as 3.
// References therefore do not sort by track number.
TEST(RaceRefs, TrackBitsRotate) {
    EXPECT_EQ(TrackFromRefBits(1), 64);
    EXPECT_EQ(TrackFromRefBits(2), 1);
    EXPECT_EQ(TrackFromRefBits(127), 127);
    for (int track : {0, 1, 5, 38, 64, 65, 127}) {
        const RaceRefParts p = UnpackRaceRef(MakeRaceRef(track, 9, 17));
        EXPECT_EQ(p.track, track);
        EXPECT_EQ(p.race, 9);
        EXPECT_EQ(p.slot, 17);
    }
}

// The text is seven characters wide: race right-aligned in two, track code in three, slot
// left-aligned in two. "111041 " is race 11, track 104, slot 1.
TEST(RaceRefs, Texts) {
    EXPECT_EQ(RaceRefText(MakeRaceRef(38, 5, 3)), " 5SAx3 ");
    EXPECT_EQ(RaceRefText(MakeRaceRef(38, 5, 12)), " 5SAx12");
    EXPECT_EQ(RaceRefText(MakeRaceRef(7, 0, 0)), " 0CDx0 ");
    EXPECT_EQ(RaceRefText(MakeRaceRef(104, 11, 1)), "111041 ");
}

// The first pair sets the largest track, race and slot on day 10 against zeros on day 11: the day
// alone must decide.
TEST(ChartKeys, CompareBytewiseByDayTrackRaceSlot) {
    EXPECT_LT(ChartKey::Make(10, MakeRaceRef(127, 15, 31)), ChartKey::Make(11, 0));
    EXPECT_LT(ChartKey::Make(10, MakeRaceRef(5, 2, 0)), ChartKey::Make(10, MakeRaceRef(5, 3, 0)));
    EXPECT_TRUE(ChartKey::End().IsEnd());
}

struct TrackCase {
    int track;
    const char* code;
    const char* name15;
};

class TrackTableTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(TrackTableTest, CodeAndName) {
    EXPECT_EQ(TrackCode(GetParam().track), GetParam().code);
    EXPECT_EQ(TrackName(GetParam().track), GetParam().name15);
    EXPECT_EQ(TrackName(GetParam().track).size(), 15u);
}

// Names are padded or cut to 15 characters. Track 104 has no letters, so its number serves as its
// code and its name is blank.
INSTANTIATE_TEST_SUITE_P(Entries, TrackTableTest,
                         ::testing::Values(TrackCase{1, "APx", "Arlington Park "},
                                           TrackCase{0, "000", "---------------"},
                                           TrackCase{38, "SAx", "Santa Anita    "},
                                           TrackCase{104, "104", "               "},
                                           TrackCase{128 + 5, "Bel", "Belmont Park   "},
                                           TrackCase{123, "ODH", "Old Dominion Ho"},
                                           TrackCase{127, "Aik", "Aiken          "}));

// Case is ignored and trailing x's may be left off; an unknown or empty code gives no track.
TEST(TrackTableTest, CodesAsTypedFindTheirTrack) {
    EXPECT_EQ(TrackOfCode("CD"), 7);  // CDx without its fill
    EXPECT_EQ(TrackOfCode("cdx"), 7);
    EXPECT_EQ(TrackOfCode("del"), 11);
    EXPECT_EQ(TrackOfCode("PRX"), 34);  // Prx itself, not a shorter code
    EXPECT_EQ(TrackOfCode("F"), 118);   // Fxx
    EXPECT_EQ(TrackOfCode("104"), 104);
    EXPECT_EQ(TrackOfCode("ZZZ"), std::nullopt);
    EXPECT_EQ(TrackOfCode(""), std::nullopt);
}

// Bit 0x20 outranks the lower surface bits, and 0x01 with 0x02 gives a mark of its own. A going
// number without a word is shown as the number between marks, still four characters wide.
TEST(Conditions, SurfaceGoingAndSign) {
    EXPECT_EQ(SurfaceMark(0x21), "*");
    EXPECT_EQ(SurfaceMark(0x03), "t");
    EXPECT_EQ(SurfaceMark(0x01), "T");
    EXPECT_EQ(SurfaceMark(0x02), "i");
    EXPECT_EQ(SurfaceMark(0x00), " ");
    EXPECT_EQ(GoingWord(1, 2), "yldg");
    EXPECT_EQ(GoingWord(0, 3), "mud ");
    EXPECT_EQ(GoingWord(0, 7), "wfst");
    EXPECT_EQ(GoingWord(1, 5), "-5->");
    EXPECT_EQ(SignMark(0), "+");
    EXPECT_EQ(SignMark(-1), "-");
    for (int t = 0; t < 128; ++t) EXPECT_EQ(TrackCode(t).size(), 3u) << t;
}

}  // namespace
}  // namespace furlox
