/*
 * These tests follow a ReportPage onto paper. LinesPerPage picks how many rows go on a sheet from
 * a low limit, a high limit and a total; LayOutPrint splits the page's 60 rows by such limits and
 * gives each row a position; PrintRowText turns the row into printable text. The expected
 * positions are worked out by hand from the sheet height.
 */
#include "reports/printing.h"

#include <gtest/gtest.h>

#include "database/day_numbers.h"
#include "reports/banner.h"

namespace furlox {
namespace {

struct LinesCase {
    std::uint16_t low, high, total;
    int lines;
};

class LinesPerPageTable : public testing::TestWithParam<LinesCase> {};

TEST_P(LinesPerPageTable, Result) {
    const LinesCase& c = GetParam();
    EXPECT_EQ(LinesPerPage(c.low, c.high, c.total), c.lines)
        << c.low << " " << c.high << " " << c.total;
}

// The results fit one procedure: limits are held to 32..64 and cut down to a multiple of 4, a
// total too big for one page is halved, and the count is rounded up to a multiple of 4 and kept
// within the limits. For 57, 60, 100 the low limit becomes 56, half of 100 rounds up to 52, and 52
// is raised to 56.
INSTANTIATE_TEST_SUITE_P(Table, LinesPerPageTable,
                         testing::Values(LinesCase{48, 48, 60, 48},   // two pages
                                         LinesCase{64, 64, 60, 64},   // one page
                                         LinesCase{10, 100, 60, 60},  // clamped to 32..64
                                         LinesCase{32, 40, 60, 32},   // half, rounded up
                                         LinesCase{32, 32, 100, 32},  // more than two pages
                                         LinesCase{64, 32, 60, 32},   // low above high
                                         LinesCase{35, 63, 50, 52},   // 32..60; 50 up to 52
                                         LinesCase{50, 60, 100, 52},  // 100 / 2 = 50 -> 52
                                         LinesCase{57, 60, 100, 56},  // raised to low
                                         LinesCase{32, 36, 70, 36},   // lowered to high
                                         LinesCase{44, 64, 129, 44},  // beyond 2 x high
                                         LinesCase{0, 0, 0, 32},      //
                                         LinesCase{65535, 65535, 65535, 64}));

// Each byte from 0x80 up becomes one dash, letters included, while 0x7F and below pass unchanged.
// One byte gives one character, so columns stay aligned.
TEST(Printing, RowsPrintWithDashesForLineDrawing) {
    EXPECT_EQ(PrintRowText("  3 \xDA\xC4\xC4\xC2\xBF| x\x7F\x80"), "  3 -----| x\x7F-");
    EXPECT_EQ(PrintRowText(""), "");
}

// The limits the program prints with put all 60 rows on one sheet.
TEST(Printing, SixtySixHundredPixelsAtSixtyFourLines) {
    ReportPage page;
    page.ClearPage();
    page.BlankPage();
    page.PageTitle = "SECRETARIAT             ";
    page.AppendLine("row one \xB3");
    const auto pages = LayOutPrint(page, 6600);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].title, "SECRETARIAT             ");
    ASSERT_EQ(pages[0].lines.size(), 60u);
    // LineHeight int(6600 * 0.9375 / (64 * 1.0625)) = 90; Quarter 22; first y 325 + 11.
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(pages[0].lines[i].x, 0);
        EXPECT_EQ(pages[0].lines[i].y, 336 + 90 * static_cast<int>(i)) << i;
    }
    // Line i holds row i + 1; nine characters and 71 blanks make up the full 80.
    EXPECT_EQ(pages[0].lines[0].text, "row one -" + std::string(71, ' '));
    EXPECT_EQ(pages[0].lines[24].text, std::string(80, ' '));  // row 25, printed only
    EXPECT_EQ(pages[0].lines[25].text, "");                    // rows 26 to 60 are empty
}

TEST(Printing, FortyEightLinesGiveTwoPagesUnderTheSameTitle) {
    ReportPage page;
    page.BlankPage();
    page.PageTitle = "TITLE";
    // With both limits at 48 the 60 rows split into 48 and 12.
    const auto pages = LayOutPrint(page, 6600, 48, 48);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].lines.size(), 48u);
    ASSERT_EQ(pages[1].lines.size(), 12u);
    // LineHeight int(6187.5 / 51) = 121; Quarter 30; first y 340 on each page.
    EXPECT_EQ(pages[0].lines[0].y, 340);
    EXPECT_EQ(pages[0].lines[47].y, 340 + 47 * 121);
    // The vertical position starts afresh on the second page instead of running on from the first.
    EXPECT_EQ(pages[1].lines[0].y, 340);
    EXPECT_EQ(pages[1].lines[11].y, 340 + 11 * 121);
    EXPECT_EQ(pages[1].title, "TITLE");
    // The second page holds rows 49 to 60, past the 25 rows that BlankPage fills, so they have
    // positions but no text.
    for (const PrintLine& line : pages[1].lines) EXPECT_EQ(line.text, "");
}

TEST(Printing, BeforeAnyReportThePageHoldsTheBannerUnderAnEmptyTitle) {
    const auto banner = StartUpBannerLines(DayText(16105), DefaultContactLines());
    ReportPage page;
    // Neither BlankPage nor a title is set here, so the title keeps its initial empty value and
    // the rows come straight from the banner.
    page.LoadRowsFromDisplay(banner);
    const auto pages = LayOutPrint(page, 6600, 64, 64);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].title, "");
    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(pages[0].lines[static_cast<std::size_t>(r - 1)].text, PrintRowText(banner[r]))
            << r;
    }
    // Row 2 is 8 + 62 + 9 = 79 characters: a loaded row keeps its own length and is not padded to
    // 80.
    EXPECT_EQ(pages[0].lines[1].text,
              std::string(8, ' ') + std::string(62, '-') + std::string(9, ' '));
}

}  // namespace
}  // namespace furlox
