#include "reports/stats.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using test::AddHorse;
using test::AddJockey;
using test::AddRace;
using test::AddStarter;
using test::AddTrainer;
using test::TempDir;
using test::WriteFixture;

constexpr std::uint16_t kAdams = 1, kBrown = 2;  // trainers
constexpr std::uint16_t kJones = 5, kKing = 6;   // jockeys
constexpr int kCdx = 7, kAqu = 2;

// Three races of 2026 and one known start of 2025. ALPHA (colt, foaled 2022) wins its first
// start for ADAMS, is claimed out of it by BROWN, wins for BROWN on turf and comes back 89
// days later. CHARLIE (foaled 2023) ran first in a known start, so it is no first-time
// starter; it dead-heats ALPHA for the win. BRAVO (filly, 2022) has no official finish in
// the second race and wins after 89 days off. DELTA (2021) starts for the first time last.
class Stats : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DatabaseModel m;
        AddTrainer(m, kAdams, "ADAMS TOM");
        AddTrainer(m, kBrown, "BROWN SAM");
        AddJockey(m, kJones, "JONES AL");
        AddJockey(m, kKing, "KING BO");
        AddHorse(m, 1, "ALPHA");
        AddHorse(m, 2, "BRAVO").birthByte = (2022 - 1980) | 0x80;
        AddHorse(m, 3, "CHARLIE").birthByte = 2023 - 1980;
        AddHorse(m, 4, "DELTA").birthByte = 2021 - 1980;
        // The race figure (Figure4) against par.
        const auto figure = [](StarterModel& s, int value) {
            s.figures[3] = static_cast<std::uint8_t>(120 + value);
        };

        RaceModel& known = AddRace(m, DayNumberOf(2025, 12, 20), kAqu, 3);
        known.knownStart = true;
        AddStarter(known, 3, 0, 0).figures = {255, 255, 255, 255};

        RaceModel& r1 = AddRace(m, DayNumberOf(2026, 1, 10), kCdx, 1);  // 6 f dirt claiming
        StarterModel& claimed = AddStarter(r1, 1, kAdams, kJones);
        figure(claimed, 10);
        claimed.claimedBy = kBrown;
        figure(AddStarter(r1, 2, kAdams, kKing), 5);
        AddStarter(r1, 3, kBrown, kJones).figures[3] = 255;

        RaceModel& r2 = AddRace(m, DayNumberOf(2026, 2, 1), kCdx, 2);
        r2.distance = 1760;
        r2.surfaceBits = 1;
        r2.conditions = Allowance(1);
        figure(AddStarter(r2, 1, kBrown, kJones), -2);
        StarterModel& heat = AddStarter(r2, 3, kBrown, kKing);
        figure(heat, 4);
        heat.finish = 1;
        heat.beatenMargin = 0;
        StarterModel& none = AddStarter(r2, 2, kAdams, kJones);
        none.finish = 0;
        none.figures[3] = 255;

        RaceModel& r3 = AddRace(m, DayNumberOf(2026, 5, 1), kCdx, 3);
        r3.distance = 1980;
        r3.conditions = MaidenSpecialWeight();
        figure(AddStarter(r3, 2, kAdams, kJones), 6);
        figure(AddStarter(r3, 4, kAdams, kKing), -10);
        figure(AddStarter(r3, 1, kBrown, kKing), 1);

        dir_ = std::make_unique<TempDir>(WriteFixture(m));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::vector<StatsLine> Table(StatsSubject who, const StatsFilter& filter = {}) {
        Database db;
        db.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
        return TabulateStarts(CollectStarts(db, who, filter));
    }

    // A copy: callers pass the table as a temporary.
    static StatsLine Line(const std::vector<StatsLine>& table, const std::string& split,
                          const std::string& group) {
        for (const StatsLine& l : table) {
            if (l.split == split && l.group == group) return l;
        }
        static const StatsLine missing;
        ADD_FAILURE() << "no line " << split << " " << group;
        return missing;
    }

    static inline std::unique_ptr<TempDir> dir_;
};

struct Expected {
    const char* who;
    StatsSubject subject;
    const char* split;
    const char* group;
    int starts, wins, seconds, thirds;
};

// Counted by hand from the races above.
TEST_F(Stats, CountsEachSplitOfTheFixture) {
    const StatsSubject adams{kAdams, 0}, brown{kBrown, 0}, jones{0, kJones}, king{0, kKing};
    const Expected cases[] = {
        // ADAMS: ALPHA 1st, BRAVO 2nd (race 1); BRAVO no finish (2); BRAVO 1st, DELTA 2nd (3).
        {"adams", adams, "all", "all", 5, 2, 2, 0},
        {"adams", adams, "surface", "dirt", 4, 2, 2, 0},
        {"adams", adams, "surface", "turf", 1, 0, 0, 0},
        {"adams", adams, "distance", "short", 2, 1, 1, 0},
        {"adams", adams, "distance", "long", 3, 1, 1, 0},  // 8 furlongs is long
        {"adams", adams, "class", "claiming", 2, 1, 1, 0},
        {"adams", adams, "class", "allowance", 1, 0, 0, 0},
        {"adams", adams, "class", "maiden", 2, 1, 1, 0},
        {"adams", adams, "sex", "male", 2, 1, 1, 0},
        {"adams", adams, "sex", "female", 3, 1, 1, 0},
        {"adams", adams, "age", "4+", 5, 2, 2, 0},
        {"adams", adams, "first time", "yes", 3, 1, 2, 0},
        {"adams", adams, "layoff", "yes", 1, 1, 0, 0},
        {"adams", adams, "new trainer", "yes", 3, 1, 2, 0},
        // BROWN: CHARLIE 3rd (1); ALPHA and CHARLIE dead-heat (2); ALPHA 3rd (3).
        {"brown", brown, "all", "all", 4, 2, 0, 2},
        {"brown", brown, "surface", "turf", 2, 2, 0, 0},
        {"brown", brown, "age", "3", 2, 1, 0, 1},
        {"brown", brown, "age", "4+", 2, 1, 0, 1},
        {"brown", brown, "first time", "yes", 0, 0, 0, 0},  // CHARLIE's known start counts
        {"brown", brown, "layoff", "yes", 1, 0, 0, 1},
        // Only ALPHA after the claim; CHARLIE's earlier start names no trainer.
        {"brown", brown, "new trainer", "yes", 1, 1, 0, 0},
        {"jones", jones, "all", "all", 5, 3, 0, 1},
        {"king", king, "all", "all", 4, 1, 2, 1},
        {"brown+jones", {kBrown, kJones}, "all", "all", 2, 1, 0, 1},
        {"brown+jones", {kBrown, kJones}, "new trainer", "yes", 1, 1, 0, 0},
        {"adams+jones", {kAdams, kJones}, "all", "all", 3, 2, 0, 0},
        {"adams+king", {kAdams, kKing}, "class", "maiden", 1, 0, 1, 0},
    };
    for (const Expected& e : cases) {
        const StatsLine l = Line(Table(e.subject), e.split, e.group);
        EXPECT_EQ(l.starts, e.starts) << e.who << " " << e.split << " " << e.group;
        EXPECT_EQ(l.wins, e.wins) << e.who << " " << e.split << " " << e.group;
        EXPECT_EQ(l.seconds, e.seconds) << e.who << " " << e.split << " " << e.group;
        EXPECT_EQ(l.thirds, e.thirds) << e.who << " " << e.split << " " << e.group;
    }
}

TEST_F(Stats, PercentagesAndTheMedianFigure) {
    const StatsLine adams = Line(Table({kAdams, 0}), "all", "all");
    EXPECT_DOUBLE_EQ(adams.WinPercent(), 40.0);
    EXPECT_DOUBLE_EQ(adams.InMoneyPercent(), 80.0);
    // Figures +10, +5, +6, -10 (BRAVO's start without a finish has none): the middle two.
    EXPECT_EQ(adams.medianFigure, 5.5);
    const StatsLine brown = Line(Table({kBrown, 0}), "all", "all");
    EXPECT_DOUBLE_EQ(brown.InMoneyPercent(), 100.0);
    EXPECT_EQ(brown.medianFigure, 1.0);  // -2, +4, +1
    EXPECT_EQ(Line(Table({kAdams, 0}), "surface", "inner").medianFigure, std::nullopt);
    const StatsLine king = Line(Table({0, kKing}), "all", "all");
    EXPECT_DOUBLE_EQ(king.WinPercent(), 25.0);
}

TEST_F(Stats, FiltersNarrowTheStartsCounted) {
    StatsFilter dirt;
    dirt.surface = StatsSurface::Dirt;
    EXPECT_EQ(Line(Table({kAdams, 0}, dirt), "all", "all").starts, 4);
    EXPECT_EQ(Line(Table({kAdams, 0}, dirt), "surface", "turf").starts, 0);
    StatsFilter from;
    from.since = DayNumberOf(2026, 2, 1);
    EXPECT_EQ(Line(Table({kAdams, 0}, from), "all", "all").starts, 3);
    from.until = DayNumberOf(2026, 2, 1);
    EXPECT_EQ(Line(Table({kAdams, 0}, from), "all", "all").starts, 1);
    StatsFilter fresh;
    fresh.newTrainer = true;
    fresh.sex = StatsSex::Male;
    EXPECT_EQ(Line(Table({kAdams, 0}, fresh), "all", "all").starts, 2);  // ALPHA, DELTA
    StatsFilter three;
    three.age = StatsAge::Three;
    three.raceClass = StatsClass::Allowance;
    const StatsLine l = Line(Table({kBrown, 0}, three), "all", "all");
    EXPECT_EQ(l.starts, 1);  // CHARLIE's dead heat
    EXPECT_EQ(l.wins, 1);
}

}  // namespace
}  // namespace furlox
