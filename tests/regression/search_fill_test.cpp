// The name and key searches probe beyond a section with a fill: blanks (zero bits) below it,
// characters 127 (one bits) above it. A name or key that equals the fill must not be found
// there, where no record was read: the first fault the database fuzz target found.
#include <gtest/gtest.h>

#include <string>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "support/fixture.h"

namespace furlox {
namespace {

constexpr DayNumber kDay = 18000;

class SearchFill : public ::testing::Test {
  protected:
    void SetUp() override {
        DatabaseModel m;
        test::AddHorse(m, 1, "ALPHA");
        test::AddHorse(m, 2, "BRAVO");
        test::AddHorse(m, 3, "CHARLIE").section2 = true;
        test::AddTrainer(m, 1, "SMITH JOHN");
        test::AddTrainer(m, 2, "ZED ZED").section2 = true;
        test::AddJockey(m, 1, "ORMOND IVAN");
        test::AddJockey(m, 2, "PRAT FLAVIEN").section2 = true;
        RaceModel& first = test::AddRace(m, kDay, 5, 1);
        test::AddStarter(first, 1, 1, 1);
        test::AddStarter(first, 2, 1, 1);
        RaceModel& second = test::AddRace(m, kDay + 7, 5, 1);
        test::AddStarter(second, 3, 2, 2);
        m.chartSection2FromDay = kDay + 7;
        dir = test::WriteFixture(m);
        db.OpenDatabase(dir.Path(), kDay + 10);
        ASSERT_GT(db.Horses.Section2Count(), 0);
        ASSERT_GT(db.Charts.Section2Count(), 0);
    }
    test::TempDir dir;
    Database db;
};

TEST_F(SearchFill, HorseNamesOfTheFillAreNotFound) {
    HorseRecord r;
    // Above every name: the probes beyond section 1 used to match.
    EXPECT_LT(db.Horses.FindHorse(std::string(24, '\x7f'), r), 0);
    // Blanks: the probes below section 2 (positions of section 1) used to match.
    EXPECT_LT(db.Horses.FindHorse(std::string(24, ' '), r), 0);
    // Stored names are still found in either section.
    EXPECT_EQ(db.Horses.FindHorse(PadToWidth(24, "BRAVO"), r), 2);
    EXPECT_EQ(db.Horses.FindHorse(PadToWidth(24, "CHARLIE"), r), 3);
}

TEST_F(SearchFill, PersonPrefixesOfTheFillAreNotFound) {
    for (PersonFiles* files : {&db.Trainers, &db.Jockeys}) {
        EXPECT_EQ(files->Find("\x7f"), 0) << files->Kind().role;
        EXPECT_EQ(files->Find(" "), 0) << files->Kind().role;
    }
    EXPECT_EQ(db.Trainers.Find("ZED") & 0x7FFF, 2);
    EXPECT_EQ(db.Jockeys.Find("ORM") & 0x3FFF, 1);
}

TEST_F(SearchFill, TheKeyBelowEveryKeyIsNotFound) {
    ChartRecord r;
    // Day 0, track 0, race 0, starter slot 3: equal to the fill below section 2 but for the
    // slot, which used to be added to a record number of 0.
    EXPECT_LT(db.Charts.FindChart(ChartKey::Make(0, 3), r), 1);
    EXPECT_GE(db.Charts.FindChart(ChartKey::Make(kDay + 7, MakeRaceRef(5, 1, 1)), r), 1);
}

}  // namespace
}  // namespace furlox
