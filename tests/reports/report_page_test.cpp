/*
 * Each test builds its own ReportPage, drives it through its public calls, and reads back the
 * cursor, row lengths and row text. Rows and columns count from 1. BlankPage gives the first 25
 * rows 80 blanks and puts the cursor at the top, AppendLine writes at the cursor row and moves
 * down, and ShowPage hands the first 24 rows to the display. PutText writes at a given place
 * without using the cursor. The last tests check the mapping from CP437 bytes to Unicode, by
 * sample and over the whole range.
 */
#include "reports/page.h"

#include <gtest/gtest.h>

#include <set>

#include "reports/cp437.h"

namespace furlox {
namespace {

// Rows are compared with their trailing blanks, so a row that was cut short fails just as one with
// wrong text does.
std::string Blank80() {
    return std::string(80, ' ');
}

TEST(ReportPage, StartsEmpty) {
    ReportPage page;
    EXPECT_EQ(page.CursorRow(), 0);
    EXPECT_EQ(page.CursorColumn(), 0);
    EXPECT_EQ(page.PageTitle, "");
    for (int r = 0; r < ReportPage::kRows; ++r) EXPECT_EQ(page.RowLength(r), 0) << r;
}

TEST(ReportPage, BlankPageGivesRowsOneToTwentyFiveEightyBlanks) {
    ReportPage page;
    page.ClearPage();
    page.BlankPage();
    EXPECT_EQ(page.CursorRow(), 1);
    EXPECT_EQ(page.CursorColumn(), 1);
    EXPECT_EQ(page.RowLength(0), 0);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(page.RowText(r), Blank80()) << r;
    for (int r = 26; r < ReportPage::kRows; ++r) EXPECT_EQ(page.RowLength(r), 0) << r;
}

TEST(ReportPage, AppendedLinesFillRowsFromColumnOne) {
    ReportPage page;
    page.ClearPage();
    page.BlankPage();
    page.AppendLine("first");
    // An empty line still uses up a row: three appends take the cursor from row 1 to row 4, and
    // row 2 keeps its 80 blanks.
    page.AppendLine("");
    page.AppendLine("third line");
    EXPECT_EQ(page.CursorRow(), 4);
    EXPECT_EQ(page.CursorColumn(), 1);
    EXPECT_EQ(page.RowText(1), "first" + std::string(75, ' '));
    EXPECT_EQ(page.RowText(2), Blank80());
    EXPECT_EQ(page.RowText(3), "third line" + std::string(70, ' '));
    EXPECT_EQ(page.RowText(4), Blank80());
}

TEST(ReportPage, LongLineKeepsTheRowLength) {
    ReportPage page;
    page.BlankPage();
    // The length set by BlankPage is the limit: of these 90 characters the last ten are dropped,
    // and the row does not grow.
    std::string line;
    for (int i = 0; i < 90; ++i) line += static_cast<char>('A' + i % 26);
    page.AppendLine(line);
    EXPECT_EQ(page.RowLength(1), 80);
    EXPECT_EQ(page.RowText(1), line.substr(0, 80));
}

TEST(ReportPage, ThirtyLinesShowRowsOneToTwentyFour) {
    ReportPage page;
    page.ClearPage();
    page.BlankPage();
    for (int i = 1; i <= 30; ++i) page.AppendLine("line " + std::to_string(i));
    const ShowRequest shown = page.ShowPage(ShowMode::Append, kBlack, kAqua);
    // An assertion, not an expectation, because the loop below indexes 24 entries and must not run
    // on a shorter vector. Entry i - 1 holds row i.
    ASSERT_EQ(shown.lines.size(), 24u);
    for (int i = 1; i <= 24; ++i) {
        std::string expected = "line " + std::to_string(i);
        expected.resize(80, ' ');
        EXPECT_EQ(shown.lines[static_cast<std::size_t>(i - 1)], expected) << i;
    }
    // Row 25 is on the page (and on paper) but not on the display; rows 26 to 30 nowhere.
    EXPECT_EQ(page.RowText(25), "line 25" + std::string(73, ' '));
    // BlankPage leaves these rows at length 0, so text appended to them does not show, yet each
    // append still moves the cursor: 1 + 30 = 31.
    for (int r = 26; r <= 30; ++r) EXPECT_EQ(page.RowText(r), "") << r;
    EXPECT_EQ(page.CursorRow(), 31);
}

TEST(ReportPage, PutTextLeavesCursorAndLength) {
    ReportPage page;
    page.BlankPage();
    page.AppendLine("x");
    // Column 9 leaves columns 1 to 8 blank: 8 + 15 + 57 = 80. An append after this would still
    // start at row 2.
    page.PutText(2, 9, "fifteen chars!!");
    EXPECT_EQ(page.CursorRow(), 2);
    EXPECT_EQ(page.CursorColumn(), 1);
    EXPECT_EQ(page.RowText(2), std::string(8, ' ') + "fifteen chars!!" + std::string(57, ' '));
}

TEST(ReportPage, WritesStayInsideThePage) {
    ReportPage page;
    // The index in the vector is the row number, so the empty first entry is a placeholder and the
    // 127 characters land in row 1.
    page.LoadRowsFromDisplay({"", std::string(127, 'x')});
    // Columns 120 to 127 take eight of the twenty characters; the rest fall past the end of the
    // row, whose length stays 127.
    page.PutText(1, 120, std::string(20, 'y'));
    EXPECT_EQ(page.RowText(1), std::string(119, 'x') + std::string(8, 'y'));
    // Cells before column 1 are not the row's.
    page.PutText(1, -2, "abcdef");
    // The text is clipped on the left, not shifted: a, b and c fall on columns -2, -1 and 0, so d
    // lands in column 1 and the old x shows again from column 4.
    EXPECT_EQ(page.RowText(1).substr(0, 4), "defx");

    page.BlankPage();
    std::vector<std::string> before;
    // A copy of every row, so that a write to a row outside the page would be noticed wherever it
    // landed. Row kRows is the first one past the end.
    for (int r = 0; r < ReportPage::kRows; ++r) before.push_back(page.RowText(r));
    page.PutText(-1, 1, "dropped");
    page.PutText(ReportPage::kRows, 1, "dropped");
    for (int r = 0; r < ReportPage::kRows; ++r) EXPECT_EQ(page.RowText(r), before[r]) << r;
    // Appends beyond the last row are dropped while the cursor goes on.
    for (int i = 0; i < 70; ++i) page.AppendLine("z");
    EXPECT_EQ(page.CursorRow(), 71);
    EXPECT_EQ(page.RowText(25), "z" + std::string(79, ' '));
}

TEST(ReportPage, ClearPageHidesRowsWithoutErasingThem) {
    ReportPage page;
    page.BlankPage();
    page.PutText(3, 1, "keep");
    // RowText goes by the row length, so setting the length to 0 is enough to make the row read as
    // empty.
    page.ClearPage();
    EXPECT_EQ(page.RowLength(3), 0);
    EXPECT_EQ(page.RowText(3), "");
    EXPECT_EQ(page.CursorRow(), 0);
    EXPECT_EQ(page.CursorColumn(), 0);
}

TEST(ReportPage, LoadRowsFromDisplayTakesLinesTwoToTwentyFive) {
    std::vector<std::string> lines;
    for (int i = 0; i < 24; ++i) lines.push_back("display line " + std::to_string(i));
    // 130 characters against a row limit of 127, so the expected text for row 5 below is three
    // shorter than its source.
    lines[5] = std::string(130, 'L');
    ReportPage page;
    page.LoadRowsFromDisplay(lines);
    EXPECT_EQ(page.RowLength(0), 0);
    for (int r = 1; r <= 23; ++r) {
        // Row r comes from lines[r]; lines[0] is not loaded, which leaves row 0 empty.
        const std::string expected = r == 5 ? std::string(127, 'L') : lines[r];
        EXPECT_EQ(page.RowText(r), expected) << r;
    }
    // The display has no 25th line: row 24 is empty.
    EXPECT_EQ(page.RowText(24), "");
    EXPECT_EQ(page.RowLength(24), 0);
}

TEST(ReportPage, ShowPageCarriesModeAndColours) {
    ReportPage page;
    page.BlankPage();
    // Row 24 is the last one displayed, so it must turn up as entry 23.
    page.PutText(24, 1, "last");
    const ShowRequest chart = page.ShowPage(ShowMode::Replace, kDarkGrey, kYellow);
    EXPECT_EQ(chart.mode, ShowMode::Replace);
    EXPECT_EQ(chart.background, (Rgb{48, 48, 48}));
    EXPECT_EQ(chart.text, (Rgb{255, 255, 0}));
    ASSERT_EQ(chart.lines.size(), 24u);
    EXPECT_EQ(chart.lines[23], "last" + std::string(76, ' '));
}

struct GlyphCase {
    unsigned char byte;
    char32_t glyph;
};

class Cp437Glyph : public testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyph, MapsToItsGlyph) {
    EXPECT_EQ(Cp437ToUnicode(GetParam().byte), GetParam().glyph)
        << std::hex << static_cast<int>(GetParam().byte);
}

// The samples include the low codes that have pictures instead of control meanings, both ends of
// the range, and the corners and joints of the box characters. Byte 0x00 gives an ordinary space,
// while 0xFF gives the no-break space and so stays distinct from 0x20.
INSTANTIATE_TEST_SUITE_P(
    Table, Cp437Glyph,
    testing::Values(GlyphCase{0x00, U' '}, GlyphCase{0x01, U'☺'}, GlyphCase{0x03, U'♥'},
                    GlyphCase{0x0F, U'☼'}, GlyphCase{0x10, U'►'}, GlyphCase{0x1F, U'▼'},
                    GlyphCase{0x20, U' '}, GlyphCase{0x41, U'A'}, GlyphCase{0x7E, U'~'},
                    GlyphCase{0x7F, U'⌂'}, GlyphCase{0x80, U'Ç'}, GlyphCase{0x9F, U'ƒ'},
                    GlyphCase{0xB3, U'│'}, GlyphCase{0xB4, U'┤'}, GlyphCase{0xBA, U'║'},
                    GlyphCase{0xBB, U'╗'}, GlyphCase{0xBC, U'╝'}, GlyphCase{0xBF, U'┐'},
                    GlyphCase{0xC0, U'└'}, GlyphCase{0xC1, U'┴'}, GlyphCase{0xC2, U'┬'},
                    GlyphCase{0xC3, U'├'}, GlyphCase{0xC4, U'─'}, GlyphCase{0xC8, U'╚'},
                    GlyphCase{0xC9, U'╔'}, GlyphCase{0xCD, U'═'}, GlyphCase{0xD9, U'┘'},
                    GlyphCase{0xDA, U'┌'}, GlyphCase{0xDB, U'█'}, GlyphCase{0xE1, U'ß'},
                    GlyphCase{0xFE, U'■'}, GlyphCase{0xFF, U'\u00A0'}));

TEST(Cp437, EveryByteHasItsOwnPrintableGlyph) {
    std::set<char32_t> seen;
    // Byte 0 is left out because it maps to the same space as 0x20 and would break the count of
    // distinct glyphs.
    for (int b = 1; b < 256; ++b) {
        const char32_t u = Cp437ToUnicode(static_cast<unsigned char>(b));
        // Rejects the control characters: those below 0x20, 0x7F itself, and 0x80 to 0x9F.
        EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << b;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, Utf8OfARowWithBoxCharacters) {
    // A hex escape in C++ takes in every hex digit that follows it, so the character after an
    // escape here must not be one of 0-9 or A-F.
    EXPECT_EQ(Cp437ToUtf8("1 \xDA\xC4\xC2\xBF|\x7F\x82"), "1 ┌─┬┐|⌂é");
    EXPECT_EQ(Cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace furlox
