#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "database/day_numbers.h"
#include "database/recordfile.h"
#include "database/text.h"
#include "report_support.h"
#include "support/cut_short.h"

namespace furlox {
namespace {

using test::AddHorse;
using test::AddRace;
using test::AddStarter;
using test::kBaffert;
using test::kPletcher;
using test::kSmith;
using test::kToday;
using test::ModelWithPersons;
using test::OpenedSession;
using test::ReadFileBytes;

const std::string kBlankRow(80, ' ');
const std::string kSpacerRow =
    "       +                             ├        +            ┤                    ";
const std::string kBottomRow =
    "                                     └────────┴────────────┘                    ";

bool Accept(NameNeighbourhood&) {
    return true;
}

// ---------------------------------------------------------------------------------------------
// Header row and the rest rows after it

struct HeaderCase {
    const char* name;
    std::uint8_t birthByte;
    int daysAgo;  // of the latest start; -1 for a horse without starts
    const char* header;
    int spacers;
};

class HeaderRow : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRow, AgeSexNameTrainerAndRestRows) {
    const HeaderCase& c = GetParam();
    DatabaseModel model = ModelWithPersons();
    HorseModel& horse = AddHorse(model, 1, c.name);
    horse.birthByte = c.birthByte;
    horse.trainer = kBaffert;
    AddHorse(model, 2, "OTHER");
    RaceModel& other = AddRace(model, kToday - 2000, 2, 1);
    AddStarter(other, 2, kPletcher, kSmith);
    if (c.daysAgo >= 0) {
        RaceModel& race = AddRace(model, static_cast<DayNumber>(kToday - c.daysAgo), 2, 1);
        AddStarter(race, 1, kBaffert, kSmith);
    }
    OpenedSession o(model);
    o.S().HorseReport(c.name, Accept);

    EXPECT_EQ(o.Row(1), kBlankRow);
    EXPECT_EQ(o.Row(2), kBlankRow);
    EXPECT_EQ(o.Row(3), c.header);
    for (int r = 4; r < 4 + c.spacers; ++r) EXPECT_EQ(o.Row(r), kSpacerRow) << r;
    const std::string next = o.Row(4 + c.spacers);
    if (c.daysAgo < 0) {
        // No starts: the bottom edge follows the header at once.
        EXPECT_EQ(next, kBottomRow);
        EXPECT_EQ(o.S().RaceCount, 0);
    } else {
        // The only start has no start before it: its days column stays blank.
        EXPECT_EQ(next.substr(0, 11),
                  "  - " + ShortDateText(static_cast<DayNumber>(kToday - c.daysAgo)));
        EXPECT_EQ(o.Row(5 + c.spacers), kBottomRow);
        EXPECT_EQ(o.S().RaceCount, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderRow,
    testing::Values(
        // Three years old with the sex mark, a 22-character name, 65 days: two rest rows.
        HeaderCase{
            "ABCDEFGHIJKLMNOPQRSTUV", 35 | 0x80, 65,
            " 65       3+ABCDEFGHIJKLMNOPQRST     ┌────────┬───────baffert robert            ", 2},
        HeaderCase{
            "TWO YEAR OLD", 36, 90,
            " 90         2^TWO YEAR OLD           ┌────────┬───────baffert robert            ", 3},
        HeaderCase{
            "FOUR YEAR OLD", 34 | 0x80, 29,
            " 29     4+FOUR YEAR OLD              ┌────────┬───────baffert robert            ", 0},
        // A number of more than three digits shows its first three; never more than 3 rows.
        HeaderCase{
            "SEVEN YEAR OLD", 31, 1234,
            "123   7^SEVEN YEAR OLD               ┌────────┬───────baffert robert            ", 3},
        HeaderCase{
            "TWELVE", 26 | 0x80, 0,
            "  0  12+TWELVE                       ┌────────┬───────baffert robert            ", 0},
        // Without starts the days column stays blank and no rest rows follow.
        HeaderCase{
            "NEVER STARTED", 33, -1,
            "  -   5^NEVER STARTED                ┌────────┬───────baffert robert            ",
            0}));

// ---------------------------------------------------------------------------------------------
// Start rows: one older start against a fixed newest start (six furlongs, par and figure 120)

struct StartCase {
    const char* label;
    std::uint16_t distance;
    std::uint8_t surfaceBits;
    std::uint8_t racePar;
    std::uint8_t figure4;
    bool won;
    std::uint8_t finish;
    std::uint8_t margin;  // the horse's own, or the runner-up's when it won
    ConditionBytes conditions;
    const char* row;
};

const DayNumber kNewest = kToday - 10;  // 19Feb18
const DayNumber kOlder = kToday - 30;   // 30Jan18

DatabaseModel TwoStartModel(const StartCase& c) {
    DatabaseModel model = ModelWithPersons();
    AddHorse(model, 1, "SUBJECT").birthByte = 34 | 0x80;
    AddHorse(model, 2, "RIVAL");
    RaceModel& newest = AddRace(model, kNewest, 2, 4);
    AddStarter(newest, 1, kBaffert, kSmith);
    AddStarter(newest, 2, kPletcher, kSmith);

    RaceModel& older = AddRace(model, kOlder, 2, 3);
    older.distance = c.distance;
    older.surfaceBits = c.surfaceBits;
    older.racePar = c.racePar;
    older.conditions = c.conditions;
    if (c.won) {
        AddStarter(older, 1, kBaffert, kSmith).figures[3] = c.figure4;
        AddStarter(older, 2, kPletcher, kSmith).beatenMargin = c.margin;
    } else {
        AddStarter(older, 2, kPletcher, kSmith);
        StarterModel& s = AddStarter(older, 1, kBaffert, kSmith);
        s.figures[3] = c.figure4;
        s.finish = c.finish;
        s.beatenMargin = c.margin;
    }
    return model;
}

class StartRow : public testing::TestWithParam<StartCase> {};

TEST_P(StartRow, Columns) {
    const StartCase& c = GetParam();
    OpenedSession o(TwoStartModel(c));
    o.S().HorseReport("SUBJECT", Accept);
    EXPECT_EQ(o.Row(4),
              " 20 19Feb18- 4Aqu fast  6.0   1+ 1.0 │        20           │smith mike e    C25 ");
    EXPECT_EQ(o.Row(5), c.row);
    EXPECT_EQ(o.Row(6), kBottomRow);
    EXPECT_EQ(o.Row(7), kBlankRow);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartRow,
    testing::Values(
        StartCase{
            "Beaten12Half", 1320, 0x00, 120, 120, false, 5, 50, Claiming(16000),
            "  - 30Jan18- 3Aqu fast  6.0   5-12.2 │        20           │smith mike e    C16 "},
        StartCase{
            "WinnerParAdded", 1320, 0x00, 130, 130, true, 1, 11, Allowance(),
            "  - 30Jan18- 3Aqu fast  6.0   1+ 2.3 │        |    25      │smith mike e    A   "},
        StartCase{
            "SloppyMileAsterisk", 1760, 0x28, 120, 100, false, 2, 6, Stakes(1),
            "  - 30Jan18- 3Aqu slop  8.0*  2- 1.2 │  .15~  |            │smith mike e    S1  "},
        StartCase{
            "InnerTrackHeldRight", 1540, 0x0E, 120, 200, false, 3, 9, Allowance(2),
            "  - 30Jan18- 3Aqu mud   7.0i  3- 2.1 │        |        '40 │smith mike e    A2  "},
        StartCase{
            "TurfHeldLeft", 1870, 0x0D, 120, 0, false, 4, 241, MaidenSpecialWeight(),
            "  - 30Jan18- 3Aqu soft  8.5T  4-  -  │-00~    |            │smith mike e    MSW "},
        StartCase{
            "NoFigureNoPosition", 1320, 0x00, 120, 255, false, 0, 250, Handicap(),
            "  - 30Jan18- 3Aqu fast  6.0   --  -  │        |            │smith mike e    H   "},
        StartCase{
            "WinnerOfNoMargin", 1320, 0x00, 120, 124, true, 1, 250, PricedHandicap(40000),
            "  - 30Jan18- 3Aqu fast  6.0   1+60.0 │        |21          │smith mike e    H40 "},
        // No class rating: the figure stands against level 0, not pinned at the right edge.
        StartCase{
            "NoClassRating", 1320, 0x00, 255, 140, false, 5, 4, Claiming(16000),
            "  - 30Jan18- 3Aqu fast  6.0   5- 1.0 │        |    25      │smith mike e    C16 "},
        StartCase{
            "InnerTurfBarKept", 1650, 0x03, 120, 112, false, 6, 22, MaidenClaiming(25000),
            "  - 30Jan18- 3Aqu firm  7.5t  6- 5.2 │     -18|            │smith mike e    M25 "}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// View modes

DatabaseModel FiveStartModel() {
    DatabaseModel model = ModelWithPersons();
    AddHorse(model, 1, "VIEWER").birthByte = 34 | 0x80;
    AddHorse(model, 2, "RIVAL");
    const std::array<std::array<std::uint8_t, 4>, 5> figures{{
        {120, 120, 120, 120},
        {100, 255, 140, 132},
        {120, 120, 120, 255},
        {120, 120, 120, 200},
        {255, 255, 255, 0},
    }};
    for (int i = 0; i < 5; ++i) {
        RaceModel& race = AddRace(model, static_cast<DayNumber>(kToday - 10 - 10 * i), 2, 1);
        AddStarter(race, 1, kBaffert, kSmith).figures = figures[static_cast<std::size_t>(i)];
        AddStarter(race, 2, kPletcher, kSmith);
    }
    return model;
}

struct ViewCase {
    int mode;
    std::array<const char*, 5> rows;
};

class ViewModes : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewModes, FigureBoxOfEachStart) {
    OpenedSession o(FiveStartModel());
    o.S().ViewMode = GetParam().mode;
    o.S().HorseReport("VIEWER", Accept);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(o.Row(4 + i), GetParam().rows[i]) << "start " << i + 1;
    EXPECT_EQ(o.Row(9), kBottomRow);
}

// Start 3 has no race figure and start 5 none of the four: no marker, blanks for numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, ViewModes,
    testing::Values(
        ViewCase{
            0,
            {" 10 19Feb18- 1Aqu fast  6.0   1+ 1.0 │        20           │smith mike e    C25 ",
             " 10 09Feb18- 1Aqu fast  6.0   1+ 1.0 │        |  23        │smith mike e    C25 ",
             " 10 30Jan18- 1Aqu fast  6.0   1+ 1.0 │        |            │smith mike e    C25 ",
             " 10 20Jan18- 1Aqu fast  6.0   1+ 1.0 │        |         40 │smith mike e    C25 ",
             "  - 10Jan18- 1Aqu fast  6.0   1+ 1.0 │ 00     |            │smith mike e    C25 "}},
        ViewCase{
            1,
            {" 10 19Feb18- 1Aqu fast  6.0   1+ 1.0 │20 20 20      20     │smith mike e    C25 ",
             " 10 09Feb18- 1Aqu fast  6.0   1+ 1.0 │15    25         23  │smith mike e    C25 ",
             " 10 30Jan18- 1Aqu fast  6.0   1+ 1.0 │20 20 20             │smith mike e    C25 ",
             " 10 20Jan18- 1Aqu fast  6.0   1+ 1.0 │20 20 20          40 │smith mike e    C25 ",
             "  - 10Jan18- 1Aqu fast  6.0   1+ 1.0 │          00         │smith mike e    C25 "}},
        ViewCase{
            2,
            {" 10 19Feb18- 1Aqu fast  6.0   1+ 1.0 │    80   ~~~~~~~~~~~~│smith mike e    C25 ",
             " 10 09Feb18- 1Aqu fast  6.0   1+ 1.0 │    74   ~~~~~~~~~~~~│smith mike e    C25 ",
             " 10 30Jan18- 1Aqu fast  6.0   1+ 1.0 │         ~~~~~~~~~~~~│smith mike e    C25 ",
             " 10 20Jan18- 1Aqu fast  6.0   1+ 1.0 │    40   ~~~~~~~~~~~~│smith mike e    C25 ",
             "  - 10Jan18- 1Aqu fast  6.0   1+ 1.0 │   120   ~~~~~~~~~~~~│smith mike e    C25 "}},
        ViewCase{
            3,
            {" 10 19Feb18- 1Aqu fast  6.0   1+ 1.0 │   160   ~~~~~~~~~~~~│smith mike e    C25 ",
             " 10 09Feb18- 1Aqu fast  6.0   1+ 1.0 │   148   ~~~~~~~~~~~~│smith mike e    C25 ",
             " 10 30Jan18- 1Aqu fast  6.0   1+ 1.0 │         ~~~~~~~~~~~~│smith mike e    C25 ",
             " 10 20Jan18- 1Aqu fast  6.0   1+ 1.0 │    80   ~~~~~~~~~~~~│smith mike e    C25 ",
             "  - 10Jan18- 1Aqu fast  6.0   1+ 1.0 │   240   ~~~~~~~~~~~~│smith mike e    C25 "}}));

// ---------------------------------------------------------------------------------------------
// Many starts: rest rows between starts, a trainer change, 30 collected and 7 drawn

DatabaseModel ThirtyTwoStartModel(std::vector<DayNumber>& days) {
    DatabaseModel model = ModelWithPersons();
    AddHorse(model, 1, "THIRTY STARTS").birthByte = 34;
    AddHorse(model, 2, "RIVAL");
    const int gaps[] = {35, 10, 65, 100};
    DayNumber day = kToday - 5;
    for (int i = 0; i < 32; ++i) {
        days.push_back(day);
        RaceModel& race = AddRace(model, day, 2, 1);
        AddStarter(race, 2, kPletcher, kSmith);
        // The two newest starts with the current trainer, the older ones with another.
        AddStarter(race, 1, i < 2 ? kBaffert : kPletcher, kSmith);
        day = static_cast<DayNumber>(day - (i < 4 ? gaps[i] : 10));
    }
    return model;
}

TEST(HorseReport, RestRowsTrainerRowAndSevenOfThirtyStarts) {
    std::vector<DayNumber> days;
    OpenedSession o(ThirtyTwoStartModel(days));
    o.S().HorseReport("THIRTY STARTS", Accept);
    const std::vector<std::string> expected = {
        kBlankRow,
        kBlankRow,
        "  5     4^THIRTY STARTS              ┌────────┬───────baffert robert            ",
        " 35 24Feb18- 1Aqu fast  6.0   2- 1.0 │        20           │smith mike e    C25 ",
        kSpacerRow,
        " 10 20Jan18- 1Aqu fast  6.0   2- 1.0 │        20           │smith mike e    C25 ",
        "       -                             │        |       pletcher todd             ",
        " 65 10Jan18- 1Aqu fast  6.0   2- 1.0 │        20           │smith mike e    C25 ",
        kSpacerRow,
        kSpacerRow,
        "100 06Nov17- 1Aqu fast  6.0   2- 1.0 │        20           │smith mike e    C25 ",
        kSpacerRow,
        kSpacerRow,
        kSpacerRow,
        " 10 29Jul17- 1Aqu fast  6.0   2- 1.0 │        20           │smith mike e    C25 ",
        " 10 19Jul17- 1Aqu fast  6.0   2- 1.0 │        20           │smith mike e    C25 ",
        " 10 09Jul17- 1Aqu fast  6.0   2- 1.0 │        20           │smith mike e    C25 ",
        kBottomRow,
        kBlankRow,
    };
    for (std::size_t r = 1; r <= expected.size(); ++r) {
        EXPECT_EQ(o.Row(static_cast<int>(r)), expected[r - 1]) << "row " << r;
    }
    EXPECT_EQ(o.S().Page.CursorRow(), 20);

    Session& s = o.S();
    EXPECT_EQ(s.RaceCount, 30);
    for (int i = 1; i <= 30; ++i) {
        const RaceSlot& slot = s.RaceList[static_cast<std::size_t>(i)];
        EXPECT_EQ(slot.Key.Day(), days[static_cast<std::size_t>(i - 1)]) << i;
        // The horse's own starter record: the second of its race.
        ASSERT_GE(slot.RecordNo, 1) << i;
        const StarterRecord starter = o.Db().Charts.ReadStarter(slot.RecordNo);
        EXPECT_EQ(starter.HorseNumber(), 1) << i;
        EXPECT_EQ(starter.Key(), slot.Key) << i;
    }
    // Slot 31 holds the key of start 31, which is not followed.
    EXPECT_EQ(s.RaceList[31].Key.Day(), days[30]);
    EXPECT_EQ(s.RaceList[31].RecordNo, 0);
    // The trainer of the horse record stays current, not the trainer of the older rows.
    EXPECT_EQ(o.Db().CurrentTrainer, kBaffert);
}

// ---------------------------------------------------------------------------------------------
// Bookkeeping, names and the picker

DatabaseModel PickerModel() {
    DatabaseModel model = ModelWithPersons();
    const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF"};
    for (int i = 0; i < 7; ++i) {
        AddHorse(model, i + 1, names[i]).birthByte = 34;
        RaceModel& race = AddRace(model, static_cast<DayNumber>(kToday - 10 - i), 2, 1);
        AddStarter(race, i + 1, kBaffert, kSmith);
    }
    return model;
}

TEST(HorseReport, NewestRaceWithoutClassRatingSetsTheBaselineAtLevelZero) {
    DatabaseModel model = ModelWithPersons();
    AddHorse(model, 1, "UNRATED");
    AddHorse(model, 2, "RIVAL");
    RaceModel& newest = AddRace(model, kToday - 10, 2, 1);
    newest.racePar = 255;
    AddStarter(newest, 1, kBaffert, kSmith).figures[3] = 140;
    AddStarter(newest, 2, kPletcher, kSmith);
    RaceModel& older = AddRace(model, kToday - 20, 2, 1);
    AddStarter(older, 1, kBaffert, kSmith).figures[3] = 100;
    AddStarter(older, 2, kPletcher, kSmith);
    OpenedSession o(model);
    o.S().HorseReport("UNRATED", Accept);
    // The baseline is level 0 (20): 25 sits five columns right of the centre, the older
    // start's 15 (par 0 + figure -20) five left.
    EXPECT_EQ(o.Row(4),
              " 10 19Feb18- 1Aqu fast  6.0   1+ 1.0 │        |    25      │smith mike e    C25 ");
    EXPECT_EQ(o.Row(5),
              "  - 09Feb18- 1Aqu fast  6.0   1+ 1.0 │   15   |            │smith mike e    C25 ");
}

// ---------------------------------------------------------------------------------------------
// Known starts: races known only from later charts show their date, track, number, finish and
// days, and nothing that is not known.

TEST(HorseReport, KnownStartRowShowsOnlyWhatIsKnown) {
    for (int view = 0; view < 4; ++view) {
        SCOPED_TRACE(view);
        OpenedSession o(test::KnownStartModel());
        o.S().ViewMode = view;
        o.S().HorseReport("TRAVELLER", Accept);
        EXPECT_EQ(o.S().RaceCount, 3);
        // The known start's row sits between the newest start (30 days later, one spacer) and
        // the oldest; its missing trainer is no change of trainer, the oldest start's is.
        EXPECT_EQ(
            o.Row(6),
            " 20 20Jan18- 6Bel             3      │        |            │                    ");
        EXPECT_EQ(o.Row(7), "       -" + std::string(29, ' ') + "│        |       baffert robert" +
                                std::string(12, ' '));
        EXPECT_EQ(o.Row(8).substr(0, 17), "  - 31Dec17- 1Aqu");
        EXPECT_EQ(o.Row(9), kBottomRow);
        // The newest start's jockey stays current.
        EXPECT_EQ(o.Db().CurrentJockey, kSmith);
    }
}

TEST(HorseReport, KnownStartWinnerHasNoMargin) {
    OpenedSession o(test::KnownStartModel());
    o.S().HorseReport("HOMEBOUND", Accept);
    EXPECT_EQ(o.Row(4).substr(0, 37), " 30 19Feb18- 2Aqu fast  6.0   2- 1.0 ");
    EXPECT_EQ(o.Row(5), kSpacerRow);
    EXPECT_EQ(o.Row(6),
              "  - 20Jan18- 6Bel             1      │        |            │                    ");
}

TEST(HorseReport, FoundHorseBecomesCurrentAndTopOfTheRecentList) {
    OpenedSession o(PickerModel());
    Session& s = o.S();
    s.ShowingHorse = false;
    s.ChartCursor = 3;
    o.Db().CurrentJockey = 0;
    s.HorseReport("DELTA", Accept);
    EXPECT_TRUE(s.ShowingHorse);
    EXPECT_EQ(s.ChartCursor, 0);
    EXPECT_EQ(s.RaceCount, 1);
    EXPECT_EQ(s.Page.PageTitle, "DELTA" + std::string(19, ' '));
    EXPECT_EQ(s.Recent.Lines[0], "DELTA");
    EXPECT_EQ(o.Db().CurrentHorse, 4);
    EXPECT_EQ(o.Db().CurrentTrainer, kBaffert);
    EXPECT_EQ(o.Db().CurrentJockey, kSmith);
    // Slot 0: the horse number as stored and the horse's record.
    HorseRecord record;
    const std::int32_t at = o.Db().Horses.FindHorse(PadToWidth(24, "DELTA"), record);
    EXPECT_EQ(s.RaceList[0].RecordNo, at);
    EXPECT_EQ(s.RaceList[0].Key.bytes, (std::array<std::uint8_t, 4>{4, 0, 0, 0}));
    EXPECT_EQ(s.RaceList[1].Key, record.LastRace());
    EXPECT_TRUE(s.RaceList[2].Key.IsEnd());
}

TEST(HorseReport, EmptyNameOrEmptyPendingNameLeavesABlankPage) {
    OpenedSession o(PickerModel());
    Session& s = o.S();
    s.HorseReport("BRAVO", Accept);
    const auto recent = s.Recent.Lines;
    const auto raceList = s.RaceList;
    const std::int32_t horse = o.Db().CurrentHorse;

    for (bool pending : {false, true}) {
        s.UsePendingName = pending;
        s.PendingName = "";
        s.HorseReport(pending ? "ALPHA" : "", Accept);
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(o.Row(r), kBlankRow) << r;
        EXPECT_FALSE(s.UsePendingName);
        EXPECT_EQ(s.Recent.Lines, recent);
        EXPECT_EQ(o.Db().CurrentHorse, horse);
        EXPECT_EQ(s.RaceList[0].RecordNo, raceList[0].RecordNo);
        EXPECT_EQ(s.Page.PageTitle, PadToWidth(24, "BRAVO"));
    }
}

TEST(HorseReport, PendingNameReplacesTheTypedName) {
    OpenedSession o(PickerModel());
    Session& s = o.S();
    s.UsePendingName = true;
    s.PendingName = "ECHO";
    const ShowRequest shown = s.LookupName("", Accept);
    EXPECT_FALSE(s.UsePendingName);
    EXPECT_EQ(s.Page.PageTitle, PadToWidth(24, "ECHO"));
    EXPECT_EQ(shown.lines[2].substr(0, 14), " 14     4^ECHO");
}

TEST(HorseReport, LookupUpperCasesAndShowsTheReportInAqua) {
    OpenedSession o(PickerModel());
    Session& s = o.S();
    const ShowRequest shown = s.LookupName("golf", Accept);
    EXPECT_EQ(shown.mode, ShowMode::Append);
    EXPECT_EQ(shown.background, kBlack);
    EXPECT_EQ(shown.text, kAqua);
    ASSERT_EQ(shown.lines.size(), 24u);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(shown.lines[r - 1], s.Page.RowText(r)) << r;
    EXPECT_EQ(s.Recent.Lines[0], "GOLF");
    EXPECT_EQ(o.Row(3).substr(0, 30), " 16     4^GOLF                ");
}

TEST(HorseReport, PickerRetriesWithTheAcceptedLine) {
    OpenedSession o(PickerModel());
    Session& s = o.S();
    int calls = 0;
    const auto picker = [&](NameNeighbourhood& p) {
        ++calls;
        const auto lines = p.Lines();
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (lines[static_cast<std::size_t>(i)].rfind("CHARLIE", 0) == 0) p.Select(i);
        }
        return true;
    };
    s.HorseReport("CHARLES", picker);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.Page.PageTitle, PadToWidth(24, "CHARLIE"));
    EXPECT_EQ(o.Db().CurrentHorse, 3);
    // The picked line heads the recent list without the blanks that pad it, so typing the
    // same name later finds the same line.
    EXPECT_EQ(s.Recent.Lines[0], "CHARLIE");
    s.HorseReport("ALPHA", Accept);
    s.HorseReport("CHARLIE", Accept);
    EXPECT_EQ(s.Recent.Lines[0], "CHARLIE");
    EXPECT_EQ(s.Recent.Lines[1], "ALPHA");
    EXPECT_TRUE(RecentHorses::IsVacant(s.Recent.Lines[2]));
}

// Three horses named TWIN NAME, the last in the second section of the horse file.
DatabaseModel SameNameModel() {
    DatabaseModel model = PickerModel();
    for (int n = 11; n <= 13; ++n) {
        HorseModel& h = AddHorse(model, n, "TWIN NAME");
        h.birthByte = 34;
        h.section2 = n == 13;
        AddStarter(AddRace(model, static_cast<DayNumber>(kToday - 30 - n), 2, 1), n, kBaffert,
                   kSmith);
    }
    return model;
}

TEST(HorsesNamed, TheRecordsOfOneNameInIndexOrder) {
    OpenedSession o(SameNameModel());
    Database& db = o.Db();
    const std::vector<std::int32_t> twins = HorsesNamed(db, "twin name");
    ASSERT_EQ(twins.size(), 3u);
    std::vector<std::int32_t> numbers;
    for (const std::int32_t r : twins) {
        EXPECT_EQ(db.Horses.ReadHorseRecord(r).DecodedName(9), "TWIN NAME");
        numbers.push_back(db.Horses.ReadHorseRecord(r).HorseNumber());
    }
    EXPECT_TRUE(std::is_sorted(twins.begin(), twins.end()));
    EXPECT_EQ(numbers.back(), 13);  // the second section's comes last
    EXPECT_GT(twins.back(), db.Horses.Section1Count());
    EXPECT_EQ(HorsesNamed(db, "ALPHA").size(), 1u);
    EXPECT_EQ(HorsesNamed(db, "GOLF").size(), 1u);  // the last name of the first section
    EXPECT_TRUE(HorsesNamed(db, "TWIN").empty());
    EXPECT_TRUE(HorsesNamed(db, "ZULU").empty());
    EXPECT_TRUE(HorsesNamed(db, "   ").empty());
}

TEST(HorseReport, PickerLineOfASharedNameOpensThatHorse) {
    OpenedSession o(SameNameModel());
    Session& s = o.S();
    std::vector<std::int32_t> opened;
    for (int k = 0; k < 3; ++k) {
        const auto picker = [&](NameNeighbourhood& p) {
            const auto lines = p.Lines();
            int seen = 0;
            for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
                if (lines[static_cast<std::size_t>(i)].rfind("TWIN NAME", 0) == 0 && seen++ == k)
                    p.Select(i);
            }
            return true;
        };
        s.HorseReport("TWIN NAMF", picker);
        EXPECT_EQ(s.Page.PageTitle, PadToWidth(24, "TWIN NAME"));
        EXPECT_EQ(s.Recent.Lines[0], "TWIN NAME");
        opened.push_back(o.Db().CurrentHorse);
        // Each twin has one start.
        EXPECT_EQ(s.RaceCount, 1);
    }
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::int32_t>{11, 12, 13}));
}

// Up from the newest chart returns to the twin that was walked, not the first of its name.
TEST(HorseReport, UpFromTheNewestChartReturnsToTheWalkedTwin) {
    OpenedSession o(SameNameModel());
    Session& s = o.S();
    const auto secondTwin = [](NameNeighbourhood& p) {
        const auto lines = p.Lines();
        int seen = 0;
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (lines[static_cast<std::size_t>(i)].rfind("TWIN NAME", 0) == 0 && seen++ == 1)
                p.Select(i);
        }
        return true;
    };
    s.HorseReport("TWIN NAMF", secondTwin);
    const std::int32_t walked = o.Db().CurrentHorse;
    ASSERT_NE(walked, 0);
    ASSERT_TRUE(s.Step(Direction::Down).show);
    const KeyOutcome up = s.Step(Direction::Up);
    ASSERT_EQ(up.lookup, std::optional<std::string>("TWIN NAME"));
    s.LookupName(*up.lookup, Accept);
    EXPECT_EQ(o.Db().CurrentHorse, walked);
}

TEST(HorseReport, CancelledPickerLeavesABlankPageAndAnEmptiedRaceList) {
    OpenedSession o(PickerModel());
    Session& s = o.S();
    s.HorseReport("ALPHA", Accept);
    s.ChartCursor = 1;
    const int raceCount = s.RaceCount;
    int calls = 0;
    // A line beyond the end of the horse file has no horse: the picker opens again.
    const auto picker = [&](NameNeighbourhood& p) {
        ++calls;
        if (calls == 1) {
            p.Select(NameNeighbourhood::kVisibleLines - 1);
            EXPECT_TRUE(p.SelectedEntry().Placeholder);
            return true;
        }
        return false;
    };
    s.HorseReport("ZULU", picker);
    EXPECT_EQ(calls, 2);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(o.Row(r), kBlankRow) << r;
    for (const RaceSlot& slot : s.RaceList) {
        EXPECT_TRUE(slot.Key.IsEnd());
        EXPECT_EQ(slot.RecordNo, 0);
    }
    EXPECT_EQ(s.RaceCount, raceCount);
    EXPECT_EQ(s.ChartCursor, 1);
    EXPECT_EQ(s.Recent.Lines[0], "ALPHA");
}

TEST(HorseReport, NamesOfTheSearchSentinelsAreNotHorses) {
    // The probes beyond either end of a section stand for names of all blanks or all 0x7F (the
    // horse picker's placeholder); searching such a name finds no horse. A name of blanks is
    // an empty name (a blank page); the placeholder opens the picker.
    DatabaseModel model = PickerModel();
    AddHorse(model, 8, "HOTEL").section2 = true;
    OpenedSession o(model);
    Session& s = o.S();
    for (const std::string& name : {std::string(3, ' '), std::string(31, '\x7f')}) {
        const std::int32_t horse = o.Db().CurrentHorse;
        int calls = 0;
        s.HorseReport(name, [&](NameNeighbourhood&) { return ++calls, false; });
        EXPECT_EQ(calls, name[0] == ' ' ? 0 : 1);
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(o.Row(r), kBlankRow) << r;
        EXPECT_EQ(o.Db().CurrentHorse, horse);
    }
}

TEST(HorseReport, ReadErrorStopsTheReportAndKeepsWhatWasWritten) {
    OpenedSession o(PickerModel());
    RecordFile::SetFaultHook([](const std::string& path, std::int64_t) {
        return path.size() >= 9 && path.compare(path.size() - 9, 9, "CHART.IDX") == 0 ? 5 : 0;
    });
    struct Reset {
        ~Reset() { RecordFile::SetFaultHook(nullptr); }
    } reset;
    EXPECT_THROW(o.S().LookupName("ALPHA", Accept), IoError);
    EXPECT_EQ(o.Row(3).substr(0, 30), " 10     4^ALPHA               ");
    EXPECT_EQ(o.Row(4), kBlankRow);
    EXPECT_EQ(o.S().RaceCount, 0);
}

// A record that cannot be read ends the report at the start that needs it: the starts before
// it are drawn and counted, that start is counted (it was found) but not drawn.
TEST(HorseReport, ReadErrorInAStartsRecordsKeepsTheStartsBeforeIt) {
    std::vector<DayNumber> days;
    OpenedSession o(ThirtyTwoStartModel(days));
    Session& s = o.S();
    s.LookupName("THIRTY STARTS", Accept);
    ASSERT_EQ(s.RaceCount, 30);
    std::vector<std::string> page;
    for (int r = 1; r <= 24; ++r) page.push_back(o.Row(r));
    auto headerOf = [&](int start) {
        const std::int64_t record = s.RaceList[static_cast<std::size_t>(start)].RecordNo;
        return record - o.Db().Charts.ReadStarter(record).Slot();
    };
    auto closingOf = [&](int start) {
        const std::int64_t header = headerOf(start);
        return header + o.Db().Charts.ReadRaceHeader(header).StarterCount() + 1;
    };
    struct Case {
        const char* what;
        std::int64_t failing;
        int raceCount;
        int rowsKept;  // the horse's rows and those of the starts before
    };
    const Case cases[] = {
        {"header of start 1", headerOf(1), 1, 3},
        {"closing record of start 3", closingOf(3), 3, 6},
        {"header of start 7", headerOf(7), 7, 16},
    };
    for (const Case& c : cases) {
        const std::int64_t failing = c.failing;
        RecordFile::SetFaultHook([failing](const std::string& path, std::int64_t record) {
            return record == failing && path.size() >= 9 &&
                           path.compare(path.size() - 9, 9, "CHART.IDX") == 0
                       ? 5
                       : 0;
        });
        struct Reset {
            ~Reset() { RecordFile::SetFaultHook(nullptr); }
        } reset;
        EXPECT_THROW(s.LookupName("THIRTY STARTS", Accept), IoError) << c.what;
        EXPECT_EQ(s.RaceCount, c.raceCount) << c.what;
        EXPECT_EQ(s.RaceList[static_cast<std::size_t>(c.raceCount) + 1].RecordNo, 0) << c.what;
        for (int r = 1; r <= 24; ++r) {
            EXPECT_EQ(o.Row(r), r <= c.rowsKept ? page[static_cast<std::size_t>(r - 1)] : kBlankRow)
                << c.what << " row " << r;
        }
    }
}

// The searches and the walk of a report read their files under recovery points, the walk's one
// covering the searches it makes: a file cut to nothing under the open database is the error
// naming it, whichever of them meets the cut, and once the file is whole again the same report
// comes back. Each file is cut twice, so that a recovery point left behind by the first fault
// would show as a crash.
TEST(HorseReport, AFileCutShortWhileOpenIsAnErrorNamingItAndTheNextReportIsWhole) {
    std::vector<DayNumber> days;
    OpenedSession o(ThirtyTwoStartModel(days));
    o.S().LookupName("THIRTY STARTS", Accept);
    ASSERT_EQ(o.S().RaceCount, 30);
    std::vector<std::string> page;
    for (int r = 1; r <= 24; ++r) page.push_back(o.Row(r));
    for (const char* file : {"HORSE.IDX", "CHART.MAP", "CHART.IDX", "jockey.IDX", "trainer.MAP",
                             "CHART.MAP", "HORSE.IDX", "jockey.IDX", "trainer.MAP"}) {
        test::ExpectCutShortError(JoinPath(o.Folder(), file),
                                  [&] { o.S().LookupName("THIRTY STARTS", Accept); });
        o.S().LookupName("THIRTY STARTS", Accept);
        EXPECT_EQ(o.S().RaceCount, 30) << file;
        for (int r = 1; r <= 24; ++r)
            EXPECT_EQ(o.Row(r), page[static_cast<std::size_t>(r - 1)]) << file << " row " << r;
    }
}

}  // namespace
}  // namespace furlox
