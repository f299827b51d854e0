#include <gtest/gtest.h>

#include "database/database.h"
#include "database/day_numbers.h"
#include "database/tracks.h"
#include "report_support.h"
#include "reports/calendar.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using namespace fixture;

const DayNumber kOlder = DayNumberOf(2026, 3, 1);
const DayNumber kNewer = DayNumberOf(2026, 3, 2);
const DayNumber kBusy = DayNumberOf(2026, 2, 1);

class ChartBrowserLists : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DatabaseModel m;
        AddTrainer(m, 1, "TRAINER ONE");
        AddJockey(m, 1, "JOCKEY ONE");
        AddHorse(m, 1, "RUNNER");
        // The tracks go in as 38, 2, 5, so the number order expected for this day cannot come from
        // the order of adding.
        for (int track : {38, 2, 5}) AddStarter(AddRace(m, kOlder, track, 1), 1, 1, 1);
        AddStarter(AddRace(m, kNewer, 7, 1), 1, 1, 1);
        // Thirty-five tracks on one day are five more than the 30 lines a shorter track list is
        // filled up to.
        for (int track = 1; track <= 35; ++track) AddStarter(AddRace(m, kBusy, track, 2), 1, 1, 1);
        dir_ = std::make_unique<TempDir>(WriteFixture(m));
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override { db_.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31)); }

    static inline std::unique_ptr<TempDir> dir_;
    Database db_;
};

TEST_F(ChartBrowserLists, TheDateListHoldsEveryRaceDayNewestFirst) {
    EXPECT_EQ(DateListLines(db_),
              (std::vector<std::string>{DayText(kNewer), DayText(kOlder), DayText(kBusy)}));
    EXPECT_EQ(DateListLines(db_)[0], "Mon 02-Mar-2026");
}

TEST_F(ChartBrowserLists, TheTrackListStartsWithItsNumberLines) {
    const auto lines = InitialTrackLines();
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front(), "1");
    EXPECT_EQ(lines.back(), "30");
}

TEST_F(ChartBrowserLists, ADayShowsItsTracksInNumberOrderThenHyphenLines) {
    const auto lines = TrackListLines(db_, 1);
    ASSERT_EQ(lines.size(), 30u);
    // Track names are 15 characters wide, but the hyphen lines that fill the rest are 16.
    EXPECT_EQ(lines[0], "Aqueduct       ");
    EXPECT_EQ(lines[1], "Belmont Park   ");
    EXPECT_EQ(lines[2], "Santa Anita    ");
    for (std::size_t i = 3; i < 30; ++i) EXPECT_EQ(lines[i], std::string(16, '-')) << i;
}

TEST_F(ChartBrowserLists, ASecondDayLeavesNothingOfTheFirst) {
    // The result is dropped on purpose: the call only lists three tracks before the day that has
    // one.
    TrackListLines(db_, 1);
    const auto lines = TrackListLines(db_, 0);
    EXPECT_EQ(lines[0], "Churchill Downs");
    for (std::size_t i = 1; i < 30; ++i) EXPECT_EQ(lines[i], std::string(16, '-')) << i;
}

TEST_F(ChartBrowserLists, ADayWithMoreThanThirtyTracksShowsThemAll) {
    const auto lines = TrackListLines(db_, 2);
    ASSERT_EQ(lines.size(), 35u);
    for (int t = 1; t <= 35; ++t) EXPECT_EQ(lines[t - 1], TrackName(t)) << t;
}

TEST_F(ChartBrowserLists, ALineOutsideTheCalendarShowsOnlyHyphens) {
    for (int line : {-1, 3, 1000}) {
        const auto lines = TrackListLines(db_, line);
        ASSERT_EQ(lines.size(), 30u);
        EXPECT_EQ(lines[0], std::string(16, '-')) << line;
    }
}

// Known starts stand in the calendar as the races they are (their charts say what is known):
// their day has a line, and their track is among the day's tracks.
TEST(ChartBrowserKnownStarts, DaysAndTracksOfKnownStartsAreListed) {
    const TempDir dir = WriteFixture(test::KnownStartModel());
    Database db;
    db.OpenDatabase(dir.Path(), test::kToday);
    EXPECT_EQ(DateListLines(db),
              (std::vector<std::string>{DayText(test::kKnownNewest), DayText(test::kKnownDay),
                                        DayText(test::kKnownOld)}));
    const auto lines = TrackListLines(db, 0);
    EXPECT_EQ(lines[0], "Aqueduct       ");
    EXPECT_EQ(lines[1], "Belmont Park   ");
    EXPECT_EQ(lines[2], std::string(16, '-'));
    // The known starts stay in the chart file: the first chart day is the oldest race.
    EXPECT_EQ(db.FirstChartDay, test::kKnownOld);
}

}  // namespace
}  // namespace furlox
