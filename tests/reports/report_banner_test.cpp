/*
 * Compares the start-up banner line by line: a framed notice, a framed block of five contact lines
 * and a line with the newest chart day. The banner is built from a day text and the contact lines,
 * so the tests vary those two inputs and look at fixed positions in the result. The last test
 * passes the finished lines on to a report page and reads them back as rows.
 */
#include "reports/banner.h"

#include <gtest/gtest.h>

#include "database/day_numbers.h"
#include "reports/page.h"

namespace furlox {
namespace {

const std::string kDq = "\"";

std::string Sp(std::size_t n) {
    return std::string(n, ' ');
}

TEST(Banner, NoticeBoxLinesExactly) {
    const auto lines = StartUpBannerLines(DayText(16105), DefaultContactLines());
    ASSERT_EQ(lines.size(), 24u);
    const std::string doubles(60, '\xCD');
    const std::vector<std::string> expected = {
        Sp(80),
        Sp(80),
        Sp(8) + "\xC9" + doubles + "\xBB" + Sp(9),
        Sp(8) + "\xBA" + "  * IMPORTANT SYMBOL ADJUSTMENT FOR OFF/SYNTHETIC TRACKS *  " + "\xBA" +
            Sp(9),
        Sp(8) + "\xBA" + Sp(2) + std::string(56, '\xC4') + Sp(2) + "\xBA" + Sp(9),
        Sp(8) + "\xBA" + "  The " + kDq + "." + kDq +
            " (period/dot) denotes sloppy/muddy dirt surfaces.  " + "\xBA" + Sp(9),
        Sp(8) + "\xBA" + "  The " + kDq + "'" + kDq +
            " (apostrophe) denotes figures on artificial dirt.  " + "\xBA" + Sp(9),
        Sp(8) + "\xBA" + Sp(2) + std::string(56, '\xC4') + Sp(2) + "\xBA" + Sp(9),
        Sp(8) + "\xBA" + "     Please use care not to confuse these new symbols.      " + "\xBA" +
            Sp(9),
        Sp(8) + "\xC8" + doubles + "\xBC" + Sp(9),
        Sp(80),
        Sp(80),
        Sp(9) + "\xC9" + doubles + "\xBB" + Sp(9),
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    }
    // The frame bytes are single code page 437 characters, so size counts columns: 8 + 1 + 60 + 1
    // + 9 = 79. The contact box starts one column further right and fills all 80.
    for (std::size_t i = 3; i <= 9; ++i) EXPECT_EQ(lines[i - 1].size(), 79u) << "line " << i;
    EXPECT_EQ(lines[18], Sp(9) + "\xC8" + doubles + "\xBC" + Sp(9));
    for (std::size_t i : {20u, 21u, 22u, 24u}) EXPECT_EQ(lines[i - 1], Sp(80)) << "line " << i;
}

TEST(Banner, LineTwentyThreeShowsTheNewestChartDay) {
    const auto lines = StartUpBannerLines(DayText(16105), DefaultContactLines());
    EXPECT_EQ(lines[22], "                    updated through :  Mon 01-Jan-2018" + Sp(25));
    EXPECT_EQ(lines[22].size(), 79u);
}

TEST(Banner, ContactBlockIsFiveFramedLinesOfSixty) {
    const auto contact = DefaultContactLines();
    for (const std::string& line : contact) EXPECT_EQ(line.size(), 60u) << line;
    const std::string rule(28, '\xC4');
    EXPECT_NE(contact[0].find("VELLACOR"), std::string::npos);
    EXPECT_NE(contact[1].find(rule), std::string::npos);
    EXPECT_NE(contact[2].find(rule), std::string::npos);
    EXPECT_NE(contact[3].find("www.vellacor.example"), std::string::npos);
    EXPECT_NE(contact[4].find("555-"), std::string::npos);
    EXPECT_NE(contact[4].find("@vellacor.example"), std::string::npos);

    // Contact line i goes to index 13 + i, between the top edge at 12 and the bottom edge at 18.
    // Nine blanks and the frame come first, so column 40 of a banner line is column 30 of the
    // contact text.
    const auto lines = StartUpBannerLines(DayText(16105), contact);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(13 + i)],
                  Sp(9) + "\xBA" + contact[static_cast<std::size_t>(i)] + "\xBA" + Sp(9))
            << "line " << 14 + i;
    }
    // Lines 15 and 16 end their text with the rules.
    EXPECT_EQ(lines[14].substr(40, 28), rule);
    EXPECT_EQ(lines[15].substr(40, 28), rule);
}

TEST(Banner, ContactSettingOfAnyLengthKeepsTheFrame) {
    std::array<std::string, 5> contact{"short", std::string(70, 'X'), "", "c", "d"};
    const auto lines = StartUpBannerLines(DayText(0), contact);
    // Each text is brought to 60 columns inside the frame: "short" gets 55 blanks, 70 characters
    // are cut to 60, and an empty text becomes 60 blanks.
    EXPECT_EQ(lines[13], Sp(9) + "\xBA" + "short" + Sp(55) + "\xBA" + Sp(9));
    EXPECT_EQ(lines[14], Sp(9) + "\xBA" + std::string(60, 'X') + "\xBA" + Sp(9));
    EXPECT_EQ(lines[15], Sp(9) + "\xBA" + Sp(60) + "\xBA" + Sp(9));
}

TEST(Banner, CopiedOntoThePageAsRowsOneToTwentyThree) {
    const auto lines = StartUpBannerLines(DayText(16105), DefaultContactLines());
    ReportPage page;
    page.LoadRowsFromDisplay(lines);
    // Row r takes lines[r], so the blank line at index 0 is left out and 23 of the 24 lines reach
    // the page.
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(page.RowText(r), lines[r]) << r;
    EXPECT_EQ(page.RowText(24), "");
}

}  // namespace
}  // namespace furlox
