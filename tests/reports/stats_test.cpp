#include "reports/stats.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/layout.h"
#include "datafiles/sample.h"
#include "support/cut_short.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using namespace fixture;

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

TEST_F(Stats, BoardRanksTheFixturesTrainers) {
    Database db;
    db.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
    const std::vector<StatsBoardEntry> board = TabulateBoard(db, StatsGrouping::Trainer, {});
    ASSERT_EQ(board.size(), 2u);  // the known start's starter has no trainer
    EXPECT_EQ(board[0].trainer, kAdams);
    EXPECT_EQ(board[0].jockey, 0);
    EXPECT_EQ(board[1].trainer, kBrown);
    EXPECT_EQ(Line(board[0].lines, "all", "all").starts, 5);
    EXPECT_EQ(Line(board[1].lines, "new trainer", "yes").starts, 1);
    const std::vector<StatsBoardEntry> pairs = TabulateBoard(db, StatsGrouping::Pair, {});
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[1].trainer, kAdams);
    EXPECT_EQ(pairs[1].jockey, kKing);
    EXPECT_EQ(Line(pairs[1].lines, "class", "maiden").seconds, 1);
}

// ECHO runs for ADAMS, then in a known start, then for BROWN: a first start for BROWN.
// FOXTROT runs for ADAMS on both sides of its known start: no first for anyone.
TEST(StatsChains, AFirstForTheTrainerLooksPastKnownStarts) {
    DatabaseModel m;
    AddTrainer(m, kAdams, "ADAMS TOM");
    AddTrainer(m, kBrown, "BROWN SAM");
    AddJockey(m, kJones, "JONES AL");
    AddHorse(m, 1, "ECHO");
    AddHorse(m, 2, "FOXTROT");
    RaceModel& first = AddRace(m, DayNumberOf(2026, 1, 5), kCdx, 1);
    AddStarter(first, 1, kAdams, kJones);
    AddStarter(first, 2, kAdams, kJones);
    RaceModel& known = AddRace(m, DayNumberOf(2026, 2, 1), kAqu, 4);
    known.knownStart = true;
    AddStarter(known, 1, 0, 0);
    AddStarter(known, 2, 0, 0);
    RaceModel& last = AddRace(m, DayNumberOf(2026, 3, 1), kCdx, 2);
    AddStarter(last, 1, kBrown, kJones);
    AddStarter(last, 2, kAdams, kJones);
    const TempDir dir = WriteFixture(m);
    Database db;
    db.OpenDatabase(dir.Path(), DayNumberOf(2026, 12, 31));
    StatsFilter fresh;
    fresh.newTrainer = true;
    const std::vector<StatsBoardEntry> board = TabulateBoard(db, StatsGrouping::Trainer, fresh);
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].trainer, kAdams);
    EXPECT_EQ(board[0].lines[0].starts, 2);  // both first-time starters, FOXTROT not again
    EXPECT_EQ(board[1].trainer, kBrown);
    EXPECT_EQ(board[1].lines[0].starts, 1);
    for (const std::uint16_t t : {kAdams, kBrown}) {
        EXPECT_EQ(CollectStarts(db, {t, 0}, fresh).size(),
                  static_cast<std::size_t>(board[t == kAdams ? 0 : 1].lines[0].starts));
    }
}

// Swaps the blocks of two races of as many starters in CHART.IDX, and their record numbers in
// CHART.MAP: the file's record order is then not the order of its days, as after days imported
// out of order.
void SwapRaceBlocks(const std::string& folder, ChartKey a, ChartKey b, std::size_t starters) {
    std::vector<std::uint8_t> idx = test::ReadFileBytes(folder + "/CHART.IDX");
    std::vector<std::uint8_t> map = test::ReadFileBytes(folder + "/CHART.MAP");
    std::size_t at[2] = {0, 0};
    for (std::size_t m = ChartMapLayout::kSize; m + ChartMapLayout::kSize <= map.size();
         m += ChartMapLayout::kSize) {
        const std::uint32_t key = ChartMapLayout::Key(Bytes(map).subspan(m, 8));
        if (key == a.Value()) at[0] = m;
        if (key == b.Value()) at[1] = m;
    }
    ASSERT_TRUE(at[0] != 0 && at[1] != 0);
    const auto recordOf = [&](std::size_t m) {
        return static_cast<std::size_t>(ChartMapLayout::RecordNo(Bytes(map).subspan(m, 8)));
    };
    const std::size_t ra = recordOf(at[0]), rb = recordOf(at[1]);
    const std::size_t bytes = (starters + 2) * kChartRecordSize;
    std::swap_ranges(idx.begin() + static_cast<std::ptrdiff_t>(ra * kChartRecordSize),
                     idx.begin() + static_cast<std::ptrdiff_t>(ra * kChartRecordSize + bytes),
                     idx.begin() + static_cast<std::ptrdiff_t>(rb * kChartRecordSize));
    ChartMapLayout::Set(MutableBytes(map).subspan(at[0], 8), a.Value(),
                        static_cast<std::uint32_t>(rb));
    ChartMapLayout::Set(MutableBytes(map).subspan(at[1], 8), b.Value(),
                        static_cast<std::uint32_t>(ra));
    for (const auto& [name, content] :
         {std::pair{"/CHART.IDX", &idx}, std::pair{"/CHART.MAP", &map}}) {
        std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content->data()),
                  static_cast<std::streamsize>(content->size()));
        ASSERT_TRUE(out.good());
    }
}

// The board on one thread and on several, whose pieces of the races split each horse's starts
// and its known starts apart, in the order of the days and with the first and the last race's
// blocks swapped: each time the tables of each trainer alone. Horses 1 and 2 run for ADAMS,
// then in a known start; 1 comes back for BROWN (a first), 2 for ADAMS. 3 runs for BROWN, is
// claimed by ADAMS, runs in a known start and again for ADAMS (no first); 4 runs for ADAMS,
// BROWN, a known start, then ADAMS (a first).
TEST(StatsChains, EveryThreadCountGivesTheTablesOfEachTrainer) {
    DatabaseModel m;
    AddTrainer(m, kAdams, "ADAMS TOM");
    AddTrainer(m, kBrown, "BROWN SAM");
    AddJockey(m, kJones, "JONES AL");
    for (int h = 1; h <= 4; ++h) AddHorse(m, h, std::string("HORSE ") + static_cast<char>('A' + h));
    const auto race = [&](int month, int track, int number, bool known,
                          std::vector<std::pair<int, std::uint16_t>> starters) {
        RaceModel& r = AddRace(m, DayNumberOf(2026, month, 1), track, number);
        r.knownStart = known;
        for (const auto& [horse, trainer] : starters) {
            AddStarter(r, horse, known ? 0 : trainer, known ? 0 : kJones);
        }
        return r.Key();
    };
    const ChartKey first = race(1, kCdx, 1, false, {{1, kAdams}, {2, kAdams}, {3, kBrown}});
    race(2, kAqu, 4, true, {{1, 0}, {2, 0}});
    race(3, kCdx, 2, false, {{1, kBrown}, {2, kAdams}, {4, kAdams}});
    race(4, kCdx, 3, false, {{3, kAdams}, {4, kBrown}, {1, kBrown}});
    race(5, kAqu, 5, true, {{3, 0}, {4, 0}});
    const ChartKey last = race(6, kCdx, 4, false, {{3, kAdams}, {4, kAdams}, {2, kBrown}});
    const TempDir dir = WriteFixture(m);
    StatsFilter fresh;
    fresh.newTrainer = true;
    for (const bool swapped : {false, true}) {
        if (swapped) SwapRaceBlocks(dir.Path(), first, last, 3);
        Database db;
        db.OpenDatabase(dir.Path(), DayNumberOf(2026, 12, 31));
        for (const int threads : {1, 2, 3, 5}) {
            for (const StatsFilter& filter : {StatsFilter{}, fresh}) {
                const std::string what = std::string(swapped ? "swapped, " : "") +
                                         std::to_string(threads) + " threads" +
                                         (filter.newTrainer ? ", new trainer" : "");
                const std::vector<StatsBoardEntry> board =
                    TabulateBoard(db, StatsGrouping::Trainer, filter, threads);
                ASSERT_EQ(board.size(), 2u) << what;
                for (const StatsBoardEntry& e : board) {
                    const std::vector<StatsLine> alone =
                        TabulateStarts(CollectStarts(db, {e.trainer, 0}, filter));
                    ASSERT_EQ(e.lines.size(), alone.size()) << what;
                    for (std::size_t i = 0; i < alone.size(); ++i) {
                        EXPECT_EQ(e.lines[i].starts, alone[i].starts)
                            << what << " trainer " << e.trainer << " " << alone[i].split << " "
                            << alone[i].group;
                    }
                }
                const auto newTrainer = [](const StatsBoardEntry& e) {
                    const auto l =
                        std::find_if(e.lines.begin(), e.lines.end(),
                                     [](const StatsLine& x) { return x.split == "new trainer"; });
                    return l == e.lines.end() ? -1 : l->starts;
                };
                EXPECT_EQ(newTrainer(board[0]), 5) << what;
                EXPECT_EQ(newTrainer(board[1]), 4) << what;
                EXPECT_EQ(board[0].lines[0].starts, filter.newTrainer ? 5 : 7) << what;
            }
        }
    }
}

// The "all" line of an entry: starts, wins, seconds and the median figure.
StatsBoardEntry Entry(std::uint16_t trainer, int starts, int wins, int seconds,
                      std::optional<double> median) {
    StatsBoardEntry e;
    e.trainer = trainer;
    StatsLine all;
    all.split = all.group = "all";
    all.starts = starts;
    all.wins = wins;
    all.seconds = seconds;
    all.medianFigure = median;
    e.lines = {all};
    return e;
}

TEST(StatsBoard, RanksBySortThenNumberWithinTheLimits) {
    // 1: 10 starts 2 wins 20 % itm 30 %; 2: 4, 2, 50 %, 50 %; 3: 10, 3, 30 %, 30 %, no median;
    // 4: 20, 2, 10 %, 60 %.
    const std::vector<StatsBoardEntry> board = {Entry(1, 10, 2, 1, 5.0), Entry(2, 4, 2, 0, -3.5),
                                                Entry(3, 10, 3, 0, std::nullopt),
                                                Entry(4, 20, 2, 10, 0.0)};
    struct Case {
        StatsSort sort;
        int minStarts, top;
        std::vector<std::uint16_t> order;
    };
    const Case cases[] = {
        {StatsSort::Starts, 0, 0, {4, 1, 3, 2}},  // 1 before 3 on a tie
        {StatsSort::Wins, 0, 0, {3, 1, 2, 4}},
        {StatsSort::WinPercent, 0, 0, {2, 3, 1, 4}},
        {StatsSort::InMoneyPercent, 0, 0, {4, 2, 1, 3}},
        {StatsSort::MedianFigure, 0, 0, {1, 4, 2, 3}},  // no median last
        {StatsSort::WinPercent, 10, 0, {3, 1, 4}},
        {StatsSort::WinPercent, 0, 2, {2, 3}},
        {StatsSort::Starts, 21, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<StatsBoardEntry> ranked = board;
        RankBoard(ranked, c.sort, c.minStarts, c.top);
        std::vector<std::uint16_t> order;
        for (const StatsBoardEntry& e : ranked) order.push_back(e.trainer);
        EXPECT_EQ(order, c.order) << static_cast<int>(c.sort) << " " << c.minStarts << " " << c.top;
    }
}

// Every entry of every board equals the table of its person or pair alone, and every person
// missing from a board has no start counted.
class StatsOnTheSample : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        WriteSample(dir_->Path(), 1, SampleScale::Small);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static void ExpectSameLines(const std::vector<StatsLine>& board,
                                const std::vector<StatsLine>& alone, const std::string& who) {
        ASSERT_EQ(board.size(), alone.size()) << who;
        for (std::size_t i = 0; i < board.size(); ++i) {
            const StatsLine &b = board[i], &a = alone[i];
            EXPECT_EQ(b.split, a.split) << who;
            EXPECT_EQ(b.group, a.group) << who;
            EXPECT_EQ(b.starts, a.starts) << who << " " << a.split << " " << a.group;
            EXPECT_EQ(b.wins, a.wins) << who << " " << a.split << " " << a.group;
            EXPECT_EQ(b.seconds, a.seconds) << who << " " << a.split << " " << a.group;
            EXPECT_EQ(b.thirds, a.thirds) << who << " " << a.split << " " << a.group;
            EXPECT_EQ(b.medianFigure, a.medianFigure) << who << " " << a.split << " " << a.group;
        }
    }

    static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(StatsOnTheSample, EveryBoardEntryEqualsItsOwnTable) {
    Database db;
    db.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
    const std::vector<StartFacts> every = CollectStarts(db, {}, {});
    ASSERT_GT(every.size(), 1000u);
    StatsFilter none;
    StatsFilter lateAtOneTrack;
    lateAtOneTrack.since = DayNumberOf(2026, 6, 1);
    lateAtOneTrack.track = every.back().track;
    StatsFilter newFemales;
    newFemales.newTrainer = true;
    newFemales.sex = StatsSex::Female;
    StatsFilter longLayoffs;
    longLayoffs.layoff = true;
    longLayoffs.distance = StatsDistance::Long;
    StatsFilter turfClaiming;
    turfClaiming.surface = StatsSurface::Turf;
    turfClaiming.raceClass = StatsClass::Claiming;
    StatsFilter firstTimeThrees;
    firstTimeThrees.firstTime = true;
    firstTimeThrees.age = StatsAge::Three;
    StatsFilter nothing;
    nothing.since = nothing.until = DayNumberOf(2030, 1, 1);
    const std::pair<const char*, StatsFilter> filters[] = {{"none", none},
                                                           {"late at one track", lateAtOneTrack},
                                                           {"new, female", newFemales},
                                                           {"long layoffs", longLayoffs},
                                                           {"turf claiming", turfClaiming},
                                                           {"first-time threes", firstTimeThrees},
                                                           {"nothing", nothing}};
    for (const auto& [name, filter] : filters) {
        for (const StatsGrouping grouping : {StatsGrouping::Trainer, StatsGrouping::Jockey}) {
            const bool trainers = grouping == StatsGrouping::Trainer;
            const std::vector<StatsBoardEntry> board = TabulateBoard(db, grouping, filter, 3);
            PersonFiles& files = trainers ? db.Trainers : db.Jockeys;
            std::size_t e = 0;
            for (std::int64_t n = 1; n < files.MapRecords(); ++n) {
                const auto number = static_cast<std::uint16_t>(n);
                const StatsSubject subject{trainers ? number : std::uint16_t{0},
                                           trainers ? std::uint16_t{0} : number};
                const std::vector<StartFacts> starts = CollectStarts(db, subject, filter);
                const std::string who =
                    std::string(name) + (trainers ? " trainer " : " jockey ") + std::to_string(n);
                if (e < board.size() && (trainers ? board[e].trainer : board[e].jockey) == n) {
                    ExpectSameLines(board[e].lines, TabulateStarts(starts), who);
                    EXPECT_FALSE(starts.empty()) << who;
                    ++e;
                } else {
                    EXPECT_TRUE(starts.empty()) << who << " missing from the board";
                }
            }
            EXPECT_EQ(e, board.size()) << name << ": entries out of order or unknown";
            if (filter.since == nothing.since) {
                EXPECT_TRUE(board.empty());
            }
        }
    }
    // Every seventh pair alone (there are thousands), the pairs in order of number.
    for (const auto& [name, filter] : {filters[0], filters[2]}) {
        const std::vector<StatsBoardEntry> pairs = TabulateBoard(db, StatsGrouping::Pair, filter);
        ASSERT_GT(pairs.size(), 100u);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const StatsBoardEntry& p = pairs[i];
            if (i > 0) {
                EXPECT_LT(std::pair(pairs[i - 1].trainer, pairs[i - 1].jockey),
                          std::pair(p.trainer, p.jockey));
            }
            if (i % 7 != 0) continue;
            ExpectSameLines(p.lines,
                            TabulateStarts(CollectStarts(db, {p.trainer, p.jockey}, filter)),
                            std::string(name) + " pair " + std::to_string(p.trainer) + "+" +
                                std::to_string(p.jockey));
        }
    }
}

// A board asked for those of some starts or more holds exactly the entries of the whole board
// that have as many, with the same lines.
TEST_F(StatsOnTheSample, ABoardOfAFewStartsOrMoreIsTheWholeBoardCut) {
    Database db;
    db.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
    for (const StatsGrouping grouping : {StatsGrouping::Trainer, StatsGrouping::Pair}) {
        const std::vector<StatsBoardEntry> whole = TabulateBoard(db, grouping, {}, 3);
        for (const int minStarts : {0, 1, 2, 10, 40}) {
            const std::string what = std::to_string(minStarts) + " starts";
            const std::vector<StatsBoardEntry> cut = TabulateBoard(db, grouping, {}, 3, minStarts);
            std::size_t e = 0;
            for (const StatsBoardEntry& w : whole) {
                if (w.lines[0].starts < minStarts) continue;
                ASSERT_LT(e, cut.size()) << what;
                EXPECT_EQ(std::pair(cut[e].trainer, cut[e].jockey), std::pair(w.trainer, w.jockey))
                    << what;
                ExpectSameLines(cut[e].lines, w.lines, what);
                ++e;
            }
            EXPECT_EQ(e, cut.size()) << what;
            if (minStarts == 10) {
                EXPECT_GT(cut.size(), 0u);
                EXPECT_LT(cut.size(), whole.size());
            }
        }
    }
}

// The board's threads are kept by the process: a child of fork, which has none of them, must
// still run a board, and give the same one.
TEST_F(StatsOnTheSample, AChildOfForkRunsABoardOfItsOwn) {
    Database db;
    db.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
    const std::vector<StatsBoardEntry> parent = TabulateBoard(db, StatsGrouping::Trainer, {}, 4);
    ASSERT_GT(parent.size(), 10u);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);  // a board that never ends ends the child
        const std::vector<StatsBoardEntry> child = TabulateBoard(db, StatsGrouping::Trainer, {}, 4);
        const auto same = [](const StatsBoardEntry& a, const StatsBoardEntry& b) {
            if (a.trainer != b.trainer || a.lines.size() != b.lines.size()) return false;
            for (std::size_t i = 0; i < a.lines.size(); ++i) {
                const StatsLine &x = a.lines[i], &y = b.lines[i];
                if (x.starts != y.starts || x.wins != y.wins || x.seconds != y.seconds ||
                    x.thirds != y.thirds || x.medianFigure != y.medianFigure) {
                    return false;
                }
            }
            return true;
        };
        ::_exit(std::equal(child.begin(), child.end(), parent.begin(), parent.end(), same) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child's board did not end (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's board differs";
}

// A file cut short while open fails the board, whichever of its threads meets the cut, with the
// error naming the file; written back, the next board is whole again.
TEST(StatsBoardThreads, AFileCutShortWhileOpenIsAnErrorNamingIt) {
    const TempDir dir;
    WriteSample(dir.Path(), 1, SampleScale::Small);
    Database db;
    db.OpenDatabase(dir.Path(), DayNumberOf(2026, 12, 31));
    const std::vector<StatsBoardEntry> whole = TabulateBoard(db, StatsGrouping::Jockey, {}, 4);
    ASSERT_GT(whole.size(), 10u);
    for (const char* file : {"CHART.IDX", "CHART.MAP", "HORSE.IDX", "HORSE.MAP"}) {
        test::ExpectCutShortError(JoinPath(dir.Path(), file),
                                  [&] { TabulateBoard(db, StatsGrouping::Jockey, {}, 4); });
        const std::vector<StatsBoardEntry> again = TabulateBoard(db, StatsGrouping::Jockey, {}, 4);
        ASSERT_EQ(again.size(), whole.size()) << file;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(again[i].jockey, whole[i].jockey) << file;
            EXPECT_EQ(again[i].lines[0].starts, whole[i].lines[0].starts) << file;
            EXPECT_EQ(again[i].lines[0].medianFigure, whole[i].lines[0].medianFigure) << file;
        }
    }
}

}  // namespace
}  // namespace furlox
