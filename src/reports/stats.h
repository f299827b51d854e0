// Trainer, jockey and trainer-jockey statistics: every start of the chart file by a person or
// a pair, counted for all starts and split by surface, distance, class, sex, age, first-time
// starters, layoffs and first starts for the trainer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "database/day_numbers.h"

namespace furlox {

enum class StatsSurface { Dirt, Turf, Inner };
// Short is below 8 furlongs (1760 yards), long is 8 furlongs and more (IsLongRace).
enum class StatsDistance { Short, Long };
// Maiden takes maiden special weights and maiden claiming races.
enum class StatsClass { Maiden, Claiming, Allowance, Handicap, Stakes };
// Male: colts, horses, geldings, ridglings; female: fillies and mares.
enum class StatsSex { Male, Female };
// Two takes the two-year-olds and any younger; FourUp four and older.
enum class StatsAge { Two, Three, FourUp };

inline constexpr int kLayoffDays = 60;

// One start as the statistics see it.
struct StartFacts {
    DayNumber day = 0;
    int track = 0;
    StatsSurface surface = StatsSurface::Dirt;
    StatsDistance distance = StatsDistance::Short;
    StatsClass raceClass = StatsClass::Claiming;
    std::optional<StatsSex> sex;  // none when the horse file has no record of the horse
    std::optional<StatsAge> age;
    bool firstTime = false;     // the horse's first start: no earlier start, known or charted
    bool layoff = false;        // kLayoffDays or more since the horse's previous start
    bool newTrainer = false;    // the first start of the horse for this trainer
    int finish = 0;             // official finish 1..30; 0 for none
    std::optional<int> figure;  // the race figure against the race's par (Figure4 - 120)
};

// Who the statistics are about: a trainer, a jockey, or both (their starts together).
struct StatsSubject {
    std::uint16_t trainer = 0;  // 0: any
    std::uint16_t jockey = 0;   // 0: any
};

// The starts counted: days since .. until (both included), and the splits as filters.
struct StatsFilter {
    DayNumber since = 0;
    DayNumber until = 0xFFFF;
    std::optional<int> track;
    std::optional<StatsSurface> surface;
    std::optional<StatsDistance> distance;
    std::optional<StatsClass> raceClass;
    std::optional<StatsSex> sex;
    std::optional<StatsAge> age;
    bool firstTime = false;
    bool layoff = false;
    bool newTrainer = false;

    bool Admits(const StartFacts& start) const;
};

// One line of the table: a group of starts and what they came to. A dead heat counts its
// shared position for each horse in it (a dead heat for the win is a win for each); a start
// without an official finish is a start and nothing else.
struct StatsLine {
    std::string_view split;  // "all", "surface", "distance", "class", "sex", "age", "first time",
                             // "layoff", "new trainer"
    std::string_view group;  // "all", "dirt", "short", "maiden", "female", "4+", "yes" ...
    int starts = 0;
    int wins = 0;
    int seconds = 0;
    int thirds = 0;
    std::optional<double> medianFigure;

    double WinPercent() const;      // one decimal
    double InMoneyPercent() const;  // first, second or third; one decimal
};

// Every start of the subject in the chart file that the filter admits, oldest race first in
// the order of the chart file. Known starts are no one's start: their starters have no
// trainer or jockey. They still count as a horse's earlier start for first-time starters and
// layoffs.
std::vector<StartFacts> CollectStarts(Database& db, const StatsSubject& subject,
                                      const StatsFilter& filter);
// The table: all starts, then each split with all its groups (zeros included).
std::vector<StatsLine> TabulateStarts(const std::vector<StartFacts>& starts);

// Whose tables a board holds: each trainer, each jockey, or each trainer-jockey pair.
enum class StatsGrouping { Trainer, Jockey, Pair };

struct StatsBoardEntry {
    std::uint16_t trainer = 0;     // 0 on a jockey's entry
    std::uint16_t jockey = 0;      // 0 on a trainer's entry
    std::vector<StatsLine> lines;  // as TabulateStarts gives them for the person or pair
};

// The table of every trainer, jockey or pair with at least minStarts starts that the filter
// admits (and at least one), from one pass over the chart file in place, by number (trainer,
// then jockey). Each entry's lines are those of TabulateStarts(CollectStarts(...)) for its
// subject. threads: how many share the work; 0 takes one a hardware thread.
std::vector<StatsBoardEntry> TabulateBoard(Database& db, StatsGrouping grouping,
                                           const StatsFilter& filter, int threads = 0,
                                           int minStarts = 0);

// A start with its trainer and jockey (0 for none).
struct PersonStart {
    std::uint16_t trainer = 0;
    std::uint16_t jockey = 0;
    StartFacts facts;
};

// Every start of the chart file that the filter admits, as the boards count them, in the order
// of the file (for loading the starts elsewhere).
std::vector<PersonStart> CollectEveryStart(Database& db, const StatsFilter& filter);

enum class StatsSort { Starts, Wins, WinPercent, InMoneyPercent, MedianFigure };

// The board as it is shown: the entries of at least minStarts starts, by the "all" line's
// value of sort, highest first (no median last), ties by number; the first top of them
// (0: all).
void RankBoard(std::vector<StatsBoardEntry>& board, StatsSort sort, int minStarts, int top);

const char* SurfaceName(StatsSurface s);    // "dirt", "turf", "inner"
const char* DistanceName(StatsDistance d);  // "short", "long"
const char* ClassName(StatsClass c);        // "maiden", "claiming", "allowance", ...
const char* SexName(StatsSex s);            // "male", "female"
const char* AgeName(StatsAge a);            // "2", "3", "4+"

}  // namespace furlox
