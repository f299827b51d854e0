/*
 * Opens a session on a small model database, has it show race charts and compares the rows that
 * come back. The tests go through ShowRace, which looks up the first starter of a race, puts it
 * into a slot of the race list and calls ShowChart. The result is a request holding the lines, or
 * nothing when the day lies outside the chart days. Covered are the starter rows, the header
 * fields, missing ratings, and the error raised when a starter count points past the end of the
 * file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "report_support.h"

namespace furlox {
namespace {

using test::CardModel;
using test::kCardDay;
using test::kToday;
using test::OpenedSession;

const std::string kBlankRow(80, ' ');

// Puts the race of (day, track, race) into slot 1 as Down would find it, and shows it.
std::optional<ShowRequest> ShowRace(OpenedSession& o, DayNumber day, int track, int race) {
    ChartRecord starter;
    const ChartKey key = ChartKey::Make(day, MakeRaceRef(track, race, 1));
    const std::int32_t record = o.Db().Charts.FindChart(key, starter);
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_GE(record, 1);
    Session& s = o.S();
    s.RaceList[1] = RaceSlot{key, record};
    s.RaceCount = 1;
    s.ChartCursor = 1;
    return s.ShowChart(ChartOption::KeepCursor);
}

// Turns code page 437 bytes into UTF-8 so that rules and filler can be written as plain
// characters. A rule character then takes three bytes, so cutting by column works only where the
// text up to that point is ASCII.
std::vector<std::string> Utf8Lines(const ShowRequest& shown) {
    std::vector<std::string> lines;
    for (const std::string& line : shown.lines) lines.push_back(Cp437ToUtf8(line));
    return lines;
}

TEST(ChartReport, NineStartersRowByRow) {
    OpenedSession o(CardModel());
    o.S().Page.PageTitle = "WALKER";
    const auto shown = ShowRace(o, kCardDay, 2, 2);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->mode, ShowMode::Replace);
    EXPECT_EQ(shown->background, kDarkGrey);
    EXPECT_EQ(shown->text, kYellow);
    // The winner's row shows the winning margin; the horse without a record a blank name,
    // unknown persons their filler; the start without a race figure a blank figure column.
    const std::vector<std::string> expected = {
        "                                                                                ",
        "  Date: Mon 19-Feb-2018        Race Conditions: S1                              ",
        " Track: Aqueduct              Distance-Surface:  8.5f (T)                       ",
        " Race#:  2                     Track Condition:  5-firm                         ",
        "                                    Final Time: 1:10.98                         ",
        "                                                                                ",
        "────────────────────────────────────────────────────────────────────────────────",
        "   last race      horse               finish  ##  trainer         jockey        ",
        "────────────────────────────────────────────────────────────────────────────────",
        "19Feb17- 5Aqu1  3^WALKER              1+ 1.2  20  baffert robert  smith mike e  ",
        "       -        4+RUNNER UP           2- 1.2  17  pletcher todd   smith mike e  ",
        "       -        5^A VERY LONG HORSE   3- 2.1  17  pletcher todd   smith mike e  ",
        "       -                              4- 2.2  17  ⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂  ⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂⌂",
        "       -        5^NO FIGURE           5-  -       pletcher todd   smith mike e  ",
        "       -        5^FINISH NONE          - 5.0  17  pletcher todd   smith mike e  ",
        "       -        5^SEVENTH             7-10.1  00  pletcher todd   smith mike e  ",
        "       -        5^EIGHTH              8-11.0  47  pletcher todd   smith mike e  ",
        "       -        5^NINTH               9-15.0  17  pletcher todd   smith mike e  ",
        kBlankRow,
        kBlankRow,
        kBlankRow,
        kBlankRow,
        kBlankRow,
        kBlankRow,
    };
    EXPECT_EQ(Utf8Lines(*shown), expected);
    // The chart leaves the title of the last horse report.
    EXPECT_EQ(o.S().Page.PageTitle, "WALKER");
    EXPECT_FALSE(o.S().ShowingHorse);
    // The cursor stays on slot 1, and slot 0 ends up holding the same key and record as the race
    // shown.
    EXPECT_EQ(o.S().ChartCursor, 1);
    EXPECT_EQ(o.S().RaceList[0].Key, o.S().RaceList[1].Key);
    EXPECT_EQ(o.S().RaceList[0].RecordNo, o.S().RaceList[1].RecordNo);
}

TEST(ChartReport, SixteenStartersShowFourteenAndTheCount) {
    OpenedSession o(CardModel());
    const auto shown = ShowRace(o, kCardDay, 2, 3);
    ASSERT_TRUE(shown);
    const auto lines = Utf8Lines(*shown);
    // Starter i stands at index 8 + i, since nine header rows come first. Starter 14 ends at index
    // 22 and leaves the last row for the count.
    for (int i = 1; i <= 14; ++i) {
        const std::string name = "HORSE " + std::string(1, static_cast<char>('A' + i - 1));
        std::string expected = "       -        5^" + name;
        // The lead-in takes 18 columns, so padding to 36 covers the rest of the name column up to
        // where the finish begins.
        expected.resize(36, ' ');
        EXPECT_EQ(lines[static_cast<std::size_t>(8 + i)].substr(0, 36), expected) << i;
    }
    EXPECT_EQ(lines[23], std::string(36, ' ') + "(16)" + std::string(40, ' '));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("HORSE O"), std::string::npos);
        EXPECT_EQ(line.find("HORSE P"), std::string::npos);
    }
}

// One race and its four header fields. The texts carry their trailing blanks, because they are
// compared at fixed widths of 4, 9, 7 and 8 columns.
struct HeaderCase {
    int track;
    int race;
    const char* conditions;  // row 2 from column 49
    const char* distance;    // row 3
    const char* going;       // row 4
    const char* finalTime;   // row 5
};

class ChartHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ChartHeader, ConditionsDistanceGoingAndTime) {
    const HeaderCase& c = GetParam();
    OpenedSession o(CardModel());
    const auto shown = ShowRace(o, kCardDay, c.track, c.race);
    ASSERT_TRUE(shown);
    // Rows and columns count from 1 on the page and from 0 here, so column 49 of row 2 is index 48
    // of lines[1]. The lines are cut unconverted, where one byte is one column.
    const auto at49 = [&](int row, std::size_t n) {
        return shown->lines[static_cast<std::size_t>(row - 1)].substr(48, n);
    };
    EXPECT_EQ(at49(2, 4), c.conditions);
    EXPECT_EQ(at49(3, 9), c.distance);
    EXPECT_EQ(at49(4, 7), c.going);
    EXPECT_EQ(at49(5, 8), c.finalTime);
    EXPECT_EQ(shown->lines[3].substr(8, 2), (c.race < 10 ? " " : "") + std::to_string(c.race));
}

// All these races run on kCardDay, so track and race number are enough to pick one. A final time
// of 10:00.00 fills all eight columns, while the shorter ones keep a trailing blank.
INSTANTIATE_TEST_SUITE_P(Table, ChartHeader,
                         testing::Values(
                             // Inner track, variant 0, under a minute.
                             HeaderCase{2, 1, "C25 ", " 6.0f [i]", " 0+fast", " :58.50 "},
                             HeaderCase{2, 2, "S1  ", " 8.5f (T)", " 5-firm", "1:10.98 "},
                             // Ten minutes take two digits.
                             HeaderCase{2, 3, "A2  ", " 8.0f    ", " 5+slop", "10:00.00"},
                             // Inner turf, variant -21: five quarters down.
                             HeaderCase{2, 4, "MSW ", " 7.5f (t)", " 5-good", "1:39.87 "},
                             HeaderCase{5, 1, "H   ", " 5.0f -*-", "30-fast", " :00.00 "}));

TEST(ChartReport, KnownStartShowsItsDayFinishesAndLastRacesOnly) {
    OpenedSession o(test::KnownStartModel());
    const auto shown = ShowRace(o, test::kKnownDay, 5, 6);
    ASSERT_TRUE(shown);
    const std::vector<std::string> lines = Utf8Lines(*shown);
    const std::vector<std::string> expected = {
        "  Date: Sat 20-Jan-2018        Race Conditions:                                 ",
        " Track: Belmont Park          Distance-Surface:                                 ",
        " Race#:  6                     Track Condition:                                 ",
        "                                    Final Time:                                 ",
        "  Known from later charts: only the finishes of these horses                    ",
        "────────────────────────────────────────────────────────────────────────────────",
        "   last race      horse               finish  ##  trainer         jockey        ",
        "────────────────────────────────────────────────────────────────────────────────",
        "       -        4^HOMEBOUND           1                                         ",
        "31Dec17- 1Aqu1  4^TRAVELLER           3                                         ",
        kBlankRow,
    };
    // The expected rows begin with row 2, hence i + 1. The header labels stand without values, and
    // the blank row at the end shows that no third horse follows.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]) << i;
}

// Dead-heated winners: the second carries the winning margin and is shown as a winner.
TEST(ChartReport, DeadHeatForTheWinShowsBothAsWinners) {
    DatabaseModel model = test::ModelWithPersons();
    const char* names[] = {"TWIN ONE", "TWIN TWO", "THIRD"};
    for (int h = 1; h <= 3; ++h) test::AddHorse(model, h, names[h - 1]).birthByte = 34;
    RaceModel& race = test::AddRace(model, kCardDay, 2, 1);
    test::AddCardStarter(race, 1, test::kBaffert, test::kSmith, 1, 0, 120);
    // The 17 is the margin and shows as 4.1, being 4 * 4 + 1. The first starter has 0 of its own,
    // yet its row shows 4.1 as well.
    test::AddCardStarter(race, 2, test::kBaffert, test::kSmith, 1, 17, 120);
    test::AddCardStarter(race, 3, test::kBaffert, test::kSmith, 3, 17, 120);
    OpenedSession o(model);
    const auto shown = ShowRace(o, kCardDay, 2, 1);
    ASSERT_TRUE(shown);
    const std::vector<std::string> lines = Utf8Lines(*shown);
    EXPECT_EQ(lines[9].substr(36, 8), "  1+ 4.1");
    EXPECT_EQ(lines[10].substr(36, 8), "  1+ 4.1");
    EXPECT_EQ(lines[11].substr(36, 8), "  3- 4.1");
}

// No class rating: the figures stand against level 0, not at the top of the scale.
TEST(ChartReport, RaceWithoutClassRatingShowsFiguresAgainstLevelZero) {
    DatabaseModel model = test::ModelWithPersons();
    test::AddHorse(model, 1, "FAST ONE");
    test::AddHorse(model, 2, "SLOW ONE");
    RaceModel& race = test::AddRace(model, kCardDay, 2, 1);
    // 255 stands for a missing rating and must not enter the calculation as a number.
    race.racePar = 255;
    test::AddCardStarter(race, 1, test::kBaffert, test::kSmith, 1, 0, 140);
    test::AddCardStarter(race, 2, test::kBaffert, test::kSmith, 2, 4, 100);
    OpenedSession o(model);
    const auto shown = ShowRace(o, kCardDay, 2, 1);
    ASSERT_TRUE(shown);
    // 140 lies 20 above the base of 120, and 100 lies 20 below it. On the scale where 0 gives 20
    // and four steps make one point, that is 20 + 5 = 25 and 20 - 5 = 15.
    EXPECT_EQ(shown->lines[9].substr(44, 6), "  25  ");
    EXPECT_EQ(shown->lines[10].substr(44, 6), "  15  ");
}

TEST(ChartReport, HorseFoaledIn2015IsTwoInARaceOf2017) {
    OpenedSession o(CardModel());
    const auto shown = ShowRace(o, test::kYearBefore, 2, 5);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->lines[1].substr(0, 23), "  Date: Sun 19-Feb-2017");
    // The age follows the year of the race: 2017 - 2015 = 2. In the chart of 2018 WALKER is shown
    // as 3.
    EXPECT_EQ(shown->lines[9].substr(0, 24), "       -        2^WALKER");
}

TEST(ChartReport, RaceOutsideTheChartDaysShowsNothing) {
    OpenedSession o(CardModel(), kCardDay - 1);
    o.S().ShowingHorse = true;
    o.S().Page.BlankPage();
    o.S().Page.AppendLine("kept");
    EXPECT_FALSE(ShowRace(o, kCardDay, 2, 2));
    // A refused chart still clears ShowingHorse, but leaves the cursor and the rows already on the
    // page.
    EXPECT_FALSE(o.S().ShowingHorse);
    EXPECT_EQ(o.S().ChartCursor, 1);
    EXPECT_EQ(o.S().Page.RowText(1).substr(0, 4), "kept");
    // The end key and a day before the first chart are refused the same way.
    for (ChartKey key : {ChartKey::End(), ChartKey::Make(test::kYearBefore - 1, 0x0421)}) {
        o.S().RaceList[1] = RaceSlot{key, 5};
        EXPECT_FALSE(o.S().ShowChart(ChartOption::KeepCursor));
    }
}

TEST(ChartReport, StarterCountBeyondTheFileRaisesTheReadError) {
    OpenedSession o(CardModel());
    ChartRecord starter;
    const ChartKey key = ChartKey::Make(kCardDay, MakeRaceRef(5, 1, 1));
    const std::int32_t record = o.Db().Charts.FindChart(key, starter);
    ASSERT_GE(record, 2);
    {
        // Opening with both in and out changes one byte in place; out alone would empty the file.
        // The inner braces close the stream, so the byte is written before the database is opened
        // again.
        std::fstream f(o.Folder() + "/CHART.IDX", std::ios::in | std::ios::out | std::ios::binary);
        // The records are 32 bytes apart and the count sits 28 bytes in, so a record number of 2
        // gives 1 * 32 + 28 = 60.
        f.seekp(static_cast<std::streamoff>(record - 1) * 32 + 28);
        f.put(static_cast<char>(200));
    }
    o.Db().OpenDatabase(o.Folder(), kToday);
    EXPECT_THROW(ShowRace(o, kCardDay, 5, 1), IoError);
    // The horse report of that start needs the closing record too.
    EXPECT_THROW(o.S().LookupName("BELHORSE", nullptr), IoError);
    // The row of the start is already on the page when the error is raised, and it stays there.
    EXPECT_EQ(o.S().Page.RowText(3).substr(0, 20), " 10   5^BELHORSE    ");
}

}  // namespace
}  // namespace furlox
