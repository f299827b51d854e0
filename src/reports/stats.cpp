#include "reports/stats.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "database/layout.h"
#include "reports/figures.h"
#include "reports/reportrows.h"

namespace furlox {

namespace {

// How far back a horse's chain is followed past known starts to find its previous trainer.
constexpr int kChainLimit = 30;

// Scales, rounds to a whole number and scales back, halves going away from zero: 28.571 becomes
// 285.71, then 286, then 28.6.
double OneDecimal(double x) {
    return std::round(x * 10.0) / 10.0;
}

// Bit 0 is tested first, so a value with both low bits set counts as turf. With neither set the
// surface is dirt; higher bits play no part.
StatsSurface SurfaceOf(std::uint8_t surfaceBits) {
    if (surfaceBits & 1) return StatsSurface::Turf;
    if (surfaceBits & 2) return StatsSurface::Inner;
    return StatsSurface::Dirt;
}

// Both maiden types fall into one class. Stakes leaves the switch for the return below it, which
// also catches a type that no case names.
StatsClass ClassOf(Bytes conditions) {
    switch (DecodeRaceConditions(conditions).type) {
        case RaceType::MaidenSpecialWeight:
        case RaceType::MaidenClaiming:
            return StatsClass::Maiden;
        case RaceType::Claiming:
            return StatsClass::Claiming;
        case RaceType::Allowance:
            return StatsClass::Allowance;
        case RaceType::Handicap:
            return StatsClass::Handicap;
        case RaceType::Stakes:
            break;
    }
    return StatsClass::Stakes;
}

// Counted without a branch: a board's starts come in no order of age.
constexpr StatsAge AgeOf(int age) {
    static_assert(static_cast<int>(StatsAge::Two) == 0 && static_cast<int>(StatsAge::Three) == 1 &&
                  static_cast<int>(StatsAge::FourUp) == 2);
    return static_cast<StatsAge>((age >= 3) + (age >= 4));
}

// The trainer that a horse's chain names first from previous on (known starts name none), and
// how many known starts come before it on the chain.
struct ChainTrainer {
    std::uint16_t trainer = 0;
    int depth = 0;
};

// None when the chain ends, leaves the file or runs kChainLimit steps first: such a start is
// not counted as a first for its trainer.
std::optional<ChainTrainer> TrainerOfChain(Database& db, ChartKey previous) {
    for (int step = 0; step < kChainLimit && !previous.IsEnd(); ++step) {
        ChartRecord record;
        const std::int32_t found = db.Charts.FindChart(previous, record);
        if (found < 1) return std::nullopt;
        const StarterRecord starter(record);
        const RaceHeaderRecord race = db.Charts.ReadRaceHeader(found - starter.Slot());
        if (!race.IsKnownStart()) return ChainTrainer{starter.TrainerNumber(), step};
        previous = starter.PreviousRace();
    }
    return std::nullopt;
}

struct Group {
    std::string_view split;
    std::string_view group;
};

// The lines of the table in order: Pack sets a start's bit for each line that takes it.
constexpr std::array<Group, 19> kGroups = {{
    {"all", "all"},         {"surface", "dirt"},   {"surface", "turf"},    {"surface", "inner"},
    {"distance", "short"},  {"distance", "long"},  {"class", "maiden"},    {"class", "claiming"},
    {"class", "allowance"}, {"class", "handicap"}, {"class", "stakes"},    {"sex", "male"},
    {"sex", "female"},      {"age", "2"},          {"age", "3"},           {"age", "4+"},
    {"first time", "yes"},  {"layoff", "yes"},     {"new trainer", "yes"},
}};

// A start as the tables count it, in 64 bits: the key of its group (trainer, jockey or pair)
// on top, then its figure's byte, so that sorting puts each group's figures in order, then its
// place (1 to 3, 0 for any other) and a bit for each line that takes it.
constexpr int kPlaceShift = static_cast<int>(kGroups.size());
constexpr int kFigureShift = kPlaceShift + 2;
constexpr int kKeyShift = kFigureShift + 8;
constexpr std::uint64_t kMaskBits = (std::uint64_t{1} << kGroups.size()) - 1;
constexpr std::uint64_t kPackedNoFigure = 255;
constexpr int kFigureBase = 120;  // the figure's byte is the offset plus this

// The bit of each line in the order of kGroups.
constexpr std::uint64_t LineBit(int line) {
    return std::uint64_t{1} << line;
}
constexpr std::uint64_t SurfaceBit(StatsSurface s) {
    return LineBit(1 + static_cast<int>(s));
}
constexpr std::uint64_t DistanceBit(StatsDistance d) {
    return LineBit(4 + static_cast<int>(d));
}
constexpr std::uint64_t ClassBit(StatsClass c) {
    return LineBit(6 + static_cast<int>(c));
}
constexpr std::uint64_t SexBit(StatsSex x) {
    return LineBit(11 + static_cast<int>(x));
}
constexpr std::uint64_t AgeBit(StatsAge a) {
    return LineBit(13 + static_cast<int>(a));
}
constexpr std::uint64_t kFirstTimeBit = LineBit(16);
constexpr std::uint64_t kLayoffBit = LineBit(17);
constexpr std::uint64_t kNewTrainerBit = LineBit(18);
// The lines of a start that its horse decides: its sex, its age and its trainer before.
constexpr std::uint64_t kHorseLines = SexBit(StatsSex::Male) | SexBit(StatsSex::Female) |
                                      AgeBit(StatsAge::Two) | AgeBit(StatsAge::Three) |
                                      AgeBit(StatsAge::FourUp) | kNewTrainerBit;

// A start packed from its lines' bits, its finish (0 for none) and its figure's byte.
std::uint64_t Packed(std::uint32_t key, std::uint64_t mask, int finish, std::uint64_t figure) {
    const std::uint64_t place = finish >= 1 && finish <= 3 ? static_cast<std::uint64_t>(finish) : 0;
    return (std::uint64_t{key} << kKeyShift) | (figure << kFigureShift) | (place << kPlaceShift) |
           mask;
}

std::uint64_t Pack(std::uint32_t key, const StartFacts& s) {
    // The bits in the order of kGroups, set without calling its tests one by one.
    std::uint64_t mask =
        LineBit(0) | SurfaceBit(s.surface) | DistanceBit(s.distance) | ClassBit(s.raceClass);
    if (s.sex) mask |= SexBit(*s.sex);
    if (s.age) mask |= AgeBit(*s.age);
    if (s.firstTime) mask |= kFirstTimeBit;
    if (s.layoff) mask |= kLayoffBit;
    if (s.newTrainer) mask |= kNewTrainerBit;
    const std::uint64_t figure =
        s.figure ? static_cast<std::uint64_t>(*s.figure + kFigureBase) : kPackedNoFigure;
    return Packed(key, mask, s.finish, figure);
}

// The lines that a start must be on for the filter to admit it, its day and track aside: a
// split the filter names admits the starts on that split's line.
std::uint64_t RequiredLines(const StatsFilter& f) {
    std::uint64_t m = 0;
    if (f.surface) m |= SurfaceBit(*f.surface);
    if (f.distance) m |= DistanceBit(*f.distance);
    if (f.raceClass) m |= ClassBit(*f.raceClass);
    if (f.sex) m |= SexBit(*f.sex);
    if (f.age) m |= AgeBit(*f.age);
    if (f.firstTime) m |= kFirstTimeBit;
    if (f.layoff) m |= kLayoffBit;
    if (f.newTrainer) m |= kNewTrainerBit;
    return m;
}

std::uint32_t KeyOf(std::uint64_t packed) {
    return static_cast<std::uint32_t>(packed >> kKeyShift);
}

// Each byte of a mask byte's spread: byte j is bit j of the index.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
    std::array<std::uint64_t, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        for (int j = 0; j < 8; ++j) t[i] |= std::uint64_t{(i >> j) & 1} << (8 * j);
    }
    return t;
}();

// The table of one group's packed starts, sorted.
std::vector<StatsLine> LinesOf(const std::uint64_t* first, const std::uint64_t* last) {
    constexpr std::size_t kLines = kGroups.size();
    // Each line's starts, first, second and third places and figures, counted a byte a line
    // for up to 255 starts at a time: a start adds its mask spread over the bytes.
    std::array<int, kLines> starts{}, places[3]{}, figures{};
    for (const std::uint64_t* p = first; p != last;) {
        const std::uint64_t* const end = last - p > 255 ? p + 255 : last;
        std::uint64_t counts[6][3] = {};  // starts, figures, places 1 .. 3, no place
        for (; p != end; ++p) {
            const std::uint64_t m = *p & kMaskBits;
            const std::uint64_t spread[3] = {kSpread[m & 255], kSpread[(m >> 8) & 255],
                                             kSpread[m >> 16]};
            const auto place = static_cast<std::size_t>((*p >> kPlaceShift) & 3);
            const std::uint64_t figure =
                ((*p >> kFigureShift) & 255) != kPackedNoFigure ? ~std::uint64_t{0} : 0;
            for (std::size_t j = 0; j < 3; ++j) {
                counts[0][j] += spread[j];
                counts[1][j] += spread[j] & figure;
                counts[place == 0 ? 5 : place + 1][j] += spread[j];
            }
        }
        for (std::size_t i = 0; i < kLines; ++i) {
            const auto byte = [&](int k) {
                return static_cast<int>((counts[k][i / 8] >> (8 * (i % 8))) & 255);
            };
            starts[i] += byte(0);
            figures[i] += byte(1);
            for (int k = 0; k < 3; ++k) places[k][i] += byte(k + 2);
        }
    }
    // The middle figure of each line (the two middle ones for an even count), the figures
    // coming in order: each run of one figure counted a byte a line as above, and a line whose
    // count passes a middle place in the run takes the run's figure.
    constexpr std::size_t kLanes = 24;  // the bytes of three words
    std::array<int, kLanes> seen{}, low{}, high{}, lowAt{}, highAt{};
    for (std::size_t i = 0; i < kLines; ++i) {
        lowAt[i] = (figures[i] - 1) / 2;
        highAt[i] = figures[i] / 2;
    }
    for (std::size_t i = kLines; i < kLanes; ++i) lowAt[i] = highAt[i] = -1;
    for (const std::uint64_t* p = first; p != last;) {
        const std::uint64_t figureBits = *p >> kFigureShift & 255;
        if (figureBits == kPackedNoFigure) break;  // the rest have none
        const int figure = static_cast<int>(figureBits) - kFigureBase;
        std::array<int, kLanes> run{};
        while (p != last && (*p >> kFigureShift & 255) == figureBits) {
            std::uint64_t counts[3] = {};
            for (int n = 0; n < 255 && p != last && (*p >> kFigureShift & 255) == figureBits;
                 ++n, ++p) {
                const std::uint64_t m = *p & kMaskBits;
                counts[0] += kSpread[m & 255];
                counts[1] += kSpread[(m >> 8) & 255];
                counts[2] += kSpread[m >> 16];
            }
            for (std::size_t w = 0; w < 3; ++w) {
                std::uint64_t c = counts[w];
                for (std::size_t b = 0; b < 8; ++b, c >>= 8) {
                    run[8 * w + b] += static_cast<int>(c & 255);
                }
            }
        }
        for (std::size_t i = 0; i < kLanes; ++i) {
            const int before = seen[i];
            seen[i] += run[i];
            low[i] = before <= lowAt[i] && lowAt[i] < seen[i] ? figure : low[i];
            high[i] = before <= highAt[i] && highAt[i] < seen[i] ? figure : high[i];
        }
    }
    std::vector<StatsLine> lines(kLines);
    for (std::size_t i = 0; i < kLines; ++i) {
        StatsLine& l = lines[i];
        l.split = kGroups[i].split;
        l.group = kGroups[i].group;
        l.starts = starts[i];
        l.wins = places[0][i];
        l.seconds = places[1][i];
        l.thirds = places[2][i];
        if (figures[i] > 0) l.medianFigure = (low[i] + high[i]) / 2.0;
    }
    return lines;
}

// The header records of the races of count map records at map, as RaceHeaders takes them, to
// out in the order of the map.
void MapHeaders(const ChartFiles& charts, const StatsFilter& filter, bool narrow, Bytes map,
                std::vector<std::int32_t>& out) {
    for (std::size_t at = 0; at + ChartMapLayout::kSize <= map.size();
         at += ChartMapLayout::kSize) {
        const Bytes rec = map.subspan(at, ChartMapLayout::kSize);
        const std::uint32_t key = ChartMapLayout::Key(rec);
        const auto day = static_cast<DayNumber>(key >> 16);
        // A race the database as of a day leaves out is no start of anybody's, nor an earlier
        // start of its horses.
        if (!charts.Shows(day)) continue;
        if (narrow) {
            if (day < filter.since || day > filter.until) continue;
            if (filter.track && UnpackRaceRef(static_cast<RaceRef>(key)).track != *filter.track) {
                continue;
            }
        }
        out.push_back(ChartMapLayout::RecordNo(rec));
    }
}

std::int64_t MapRaces(const ChartFiles& charts) {
    return static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count();
}

// The header record of every race of the map in record order, each once (a map entry
// repeated, or two races at one place, is one race); with narrow, only the races of the
// filter's days and track.
std::vector<std::int32_t> RaceHeaders(ChartFiles& charts, const StatsFilter& filter, bool narrow) {
    const std::int64_t total = MapRaces(charts);
    std::vector<std::int32_t> headers;
    if (total <= 0) return headers;
    headers.reserve(static_cast<std::size_t>(total));
    // The map copied out at once (8 bytes a race), its keys taken after the copy.
    std::vector<std::uint8_t> map;
    charts.MapFile().ReadBlock(1, total, map);
    MapHeaders(charts, filter, narrow, map, headers);
    if (!std::is_sorted(headers.begin(), headers.end())) std::sort(headers.begin(), headers.end());
    headers.erase(std::unique(headers.begin(), headers.end()), headers.end());
    return headers;
}

// What a start's record and its horse's birth byte tell.
int FinishOf(Bytes starter) {
    const int finish = StarterLayout::FinishByte(starter) & 31;
    return finish <= 30 ? finish : 0;
}
bool LaidOff(DayNumber day, ChartKey previous) {
    return !previous.IsEnd() && static_cast<std::uint16_t>(day - previous.Day()) >= kLayoffDays;
}
constexpr StatsSex SexOf(std::uint8_t birth) {
    static_assert(static_cast<int>(StatsSex::Male) == 0 && static_cast<int>(StatsSex::Female) == 1);
    return static_cast<StatsSex>(birth >> 7);
}
constexpr StatsAge AgeIn(int year, std::uint8_t birth) {
    return AgeOf(year - 1980 - (birth & 0x7F));
}

// The year of every day number, from the first day of each year: the starts a board reads
// come in no order of their days.
class YearTable {
  public:
    YearTable() {
        const CalendarDate first = DayToDate(0);
        const std::int64_t day0 = SerialDate(first.year, first.month, first.day);
        std::size_t from = 0;
        for (int year = first.year; from < years_.size(); ++year) {
            // The day number of the first of January of the next year.
            const std::int64_t next = SerialDate(year + 1, 1, 1) - day0;
            const auto to = static_cast<std::size_t>(
                std::min<std::int64_t>(next, static_cast<std::int64_t>(years_.size())));
            for (; from < to; ++from) years_[from] = static_cast<std::uint16_t>(year);
        }
    }
    int Of(DayNumber d) const { return years_[d]; }

  private:
    std::array<std::uint16_t, 65536> years_{};
};

const YearTable& Years() {
    static const YearTable table;
    return table;
}

// What a start of a race tells of itself; the horse's birth byte when the horse file has it,
// and neither the new trainer nor the class, which the callers find.
StartFacts FactsOf(Bytes race, Bytes starter, std::optional<std::uint8_t> birth) {
    StartFacts s;
    s.day = StarterLayout::Day(starter);
    s.track = UnpackRaceRef(StarterLayout::Ref(starter)).track;
    s.surface = SurfaceOf(RaceHeaderLayout::SurfaceBits(race));
    s.distance =
        IsLongRace(RaceHeaderLayout::Distance(race)) ? StatsDistance::Long : StatsDistance::Short;
    if (birth) {
        s.sex = SexOf(*birth);
        s.age = AgeIn(Years().Of(s.day), *birth);
    }
    const ChartKey previous = ChartKey::FromValue(StarterLayout::PreviousRace(starter));
    s.firstTime = previous.IsEnd();
    s.layoff = LaidOff(s.day, previous);
    s.finish = FinishOf(starter);
    const std::uint8_t figure = StarterLayout::Figure(starter, 4);
    if (!NoFigure(figure)) s.figure = FigureOffset(figure);
    return s;
}

// Runs fn with one recovery point over the files that a pass reads: the reads it makes of them
// copy without a point each. What fn fills lives outside it, and a file cut short can only
// fault at a read of the file, between the steps that fill it.
template <class Fn>
void GuardedPass(Database& db, Fn&& fn) {
    RecordFile::WithRecoveryPoint(
        {&db.Horses.MapFile(), &db.Horses.IdxFile(), &db.Charts.MapFile(), &db.Charts.IdxFile()},
        fn);
}

// A race's block in place: its header, its starters (1 ..) and its closing record.
struct RaceBlock {
    Bytes header;
    Bytes rest;  // the starters, then the closing record but for a known start
    int starters = 0;
    Bytes Starter(int i) const {
        return rest.subspan(static_cast<std::size_t>(i - 1) * kChartRecordSize, kChartRecordSize);
    }
    Bytes Closing() const { return Starter(starters + 1); }
};

// The block of the race whose header is record h of the index file, all its records in place,
// checked against the file's end. A known start has no closing record to read, and its
// starters are read only when asked for.
[[noreturn, gnu::cold, gnu::noinline]] void BlockBeyondTheEnd(const RecordFile& idx,
                                                              std::int64_t first) {
    throw IoError(0, idx.Path(), first, "a race's records beyond the end of the file");
}

inline RaceBlock BlockAt(const RecordFile& idx, Bytes all, std::int64_t h, bool knownStarters) {
    const auto records = static_cast<std::int64_t>(all.size() / kChartRecordSize);
    const auto at = [&](std::int64_t first, std::int64_t count) {
        if (first < 1 || first + count > records) [[unlikely]]
            BlockBeyondTheEnd(idx, first);
        return all.subspan(static_cast<std::size_t>(first) * kChartRecordSize,
                           static_cast<std::size_t>(count) * kChartRecordSize);
    };
    RaceBlock b;
    b.header = at(h, 1);
    b.starters = RaceHeaderLayout::StarterCount(b.header);
    if (!RaceHeaderLayout::IsKnownStart(b.header)) {
        b.rest = at(h + 1, b.starters + 1);
    } else if (knownStarters) {
        b.rest = at(h + 1, b.starters);
    }
    return b;
}

// Runs visit(race) with the block of each race of headers in place, the whole index file viewed
// once inside the pass's guards.
template <class Visit>
void ForEachRace(Database& db, std::span<const std::int32_t> headers, bool knownStarters,
                 Visit&& visit) {
    RecordFile& idx = db.Charts.IdxFile();
    GuardedPass(db, [&] {
        const Bytes all = idx.View(0, idx.RecordCount());
        for (const std::int32_t h : headers) visit(BlockAt(idx, all, h, knownStarters));
    });
}

// The last start of each horse met so far and the trainer that its chain names first: a
// horse's next start mostly names it as its previous one, and then needs no search.
constexpr std::uint8_t kNoTrainer = 0xFF;
struct HorseChain {
    std::uint32_t key = 0xFFFFFFFFu;
    std::uint16_t trainer : 15 = 0;  // as StarterLayout::Trainer reads it
    // A board keeps the horse's birth byte beside its chain, read with it.
    std::uint16_t hasBirth : 1 = 0;
    std::uint8_t depth = kNoTrainer;
    std::uint8_t birth = 0;
};
static_assert(sizeof(HorseChain) == 8);
constexpr std::size_t kHorses = StarterLayout::kHorseMask + 1;
// The birth byte of each horse once read: kUnread, kNoHorse or the byte.
constexpr std::int16_t kUnread = -1, kNoHorse = -2;

// The horse's next start in the order of the walk, key, after its previous start previous:
// its chain entry c moves on to it. For a start with a trainer (not a known start), whether it
// is the horse's first for that trainer; search(previous) finds the trainer of a previous
// start that c does not hold.
template <class Search>
[[gnu::always_inline]] inline bool StepChain(HorseChain& c, std::uint32_t key, ChartKey previous,
                                             bool known, std::uint16_t trainer, Search&& search) {
    std::optional<ChainTrainer> chain;
    if (!previous.IsEnd()) {
        if (c.key != previous.Value()) {
            chain = search(previous);
        } else if (c.depth != kNoTrainer) {
            chain = ChainTrainer{c.trainer, c.depth};
        }
    }
    c.key = key;
    if (known) {
        c.trainer = chain ? chain->trainer : 0;
        c.depth = chain && chain->depth + 1 < kChainLimit
                      ? static_cast<std::uint8_t>(chain->depth + 1)
                      : kNoTrainer;
        return false;
    }
    c.trainer = trainer;
    c.depth = 0;
    return previous.IsEnd() || (chain && chain->trainer != trainer);
}

// Each start of a race block but its new trainer: known(starter) for a known start's starters,
// run(starter, facts) for the others; birthOf(horse) gives a horse's birth byte or kNoHorse.
template <class BirthOf, class Known, class Run>
void StartsOf(const RaceBlock& race, BirthOf&& birthOf, Known&& known, Run&& run) {
    if (RaceHeaderLayout::IsKnownStart(race.header)) {
        for (int i = 1; i <= race.starters; ++i) known(race.Starter(i));
        return;
    }
    const StatsClass raceClass = ClassOf(ClosingLayout::RaceConditions(race.Closing()));
    for (int i = 1; i <= race.starters; ++i) {
        const Bytes starter = race.Starter(i);
        const std::int16_t birth = birthOf(StarterLayout::HorseNumber(starter));
        StartFacts s =
            FactsOf(race.header, starter,
                    birth >= 0 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(birth))
                               : std::nullopt);
        s.raceClass = raceClass;
        run(starter, s);
    }
}

// The horses' entries are far apart: their loads overlap when asked for at once.
template <class T>
void PrefetchHorses(const RaceBlock& race, const T* table) {
    for (int i = 1; i <= race.starters; ++i) {
        __builtin_prefetch(table + StarterLayout::HorseNumber(race.Starter(i)));
    }
}

// The horse records whose birth bytes a walk fills: 1 .. the count, none when the file is
// shorter than its header says.
std::int32_t BirthRecords(HorseFiles& horses) {
    const std::int32_t total = horses.RecordTotal();
    return total > 0 && total < horses.IdxFile().RecordCount() ? total : 0;
}

// The birth bytes of the horses whose map entry names their record, from one walk over horse
// records first .. last in record order (a start's lookup by number would read it at random);
// the others stay kUnread for that lookup; birthOf(n) is the place of horse n's byte. The map is
// read in place; recordOf(n) is RecordOfNumber(n), asked where the map cannot answer: beyond its
// end, or past the file.
template <class BirthOf, class RecordOf>
void FillBirths(Database& db, std::int32_t first, std::int32_t last, BirthOf&& birthOf,
                RecordOf&& recordOf) {
    HorseFiles& horses = db.Horses;
    if (first > last) return;
    RecordFile::WithRecoveryPoint({&horses.MapFile(), &horses.IdxFile()}, [&] {
        const Bytes all = horses.IdxFile().View(first, last - first + 1);
        const std::int64_t mapCount = horses.MapFile().RecordCount();
        const Bytes map = horses.MapFile().View(0, mapCount);
        for (std::int32_t r = first; r <= last; ++r) {
            const Bytes horse = all.subspan(
                static_cast<std::size_t>(r - first) * HorseLayout::kSize, HorseLayout::kSize);
            const std::int32_t n = HorseLayout::HorseNumber(horse);
            if (n < 1 || static_cast<std::size_t>(n) >= kHorses) continue;
            if (n >= HorseFiles::kHorseNumberLimit) continue;  // a number no record has
            if (n >= mapCount) {
                recordOf(n);  // none, or the fault of a map too short
                continue;
            }
            const std::int32_t named = HorseMapLayout::Get(map.subspan(
                static_cast<std::size_t>(n) * HorseMapLayout::kSize, HorseMapLayout::kSize));
            if (named >= horses.IdxFile().RecordCount()) recordOf(n);  // the map's fault
            if (named == r) birthOf(n) = HorseLayout::BirthByte(horse);
        }
    });
}

// Every start of the chart file that the filter admits, with its trainer and jockey, to
// emit(trainer, jockey, facts) in the order of the file, from one pass on this thread that
// follows each horse's chain as it goes. Inside the files' guards: emit builds nothing of its
// own.
template <class Emit>
void PassOverEveryStart(Database& db, const StatsFilter& filter, Emit&& emit) {
    std::vector<HorseChain> chains(kHorses);
    std::vector<std::int16_t> births(kHorses, kUnread);
    HorseFiles& horses = db.Horses;
    FillBirths(
        db, 1, BirthRecords(horses),
        [&](std::int32_t n) -> std::int16_t& { return births[static_cast<std::size_t>(n)]; },
        [&](std::int32_t n) { return horses.RecordOfNumber(n); });
    // Every race: the chains run through the races outside the filter's days and track too.
    const std::vector<std::int32_t> headers = RaceHeaders(db.Charts, filter, false);
    const auto search = [&](ChartKey previous) { return TrainerOfChain(db, previous); };
    const auto birthOf = [&](std::int32_t horse) {
        std::int16_t& birth = births[static_cast<std::size_t>(horse)];
        if (birth == kUnread) {
            const std::int32_t record = horses.RecordOfNumber(horse);
            birth = record > 0 ? horses.ReadHorseRecord(record).BirthByte() : kNoHorse;
        }
        return birth;
    };
    ForEachRace(db, headers, true, [&](const RaceBlock& race) {
        PrefetchHorses(race, chains.data());
        PrefetchHorses(race, births.data());
        const auto chainOf = [&](Bytes starter) -> HorseChain& {
            return chains[static_cast<std::size_t>(StarterLayout::HorseNumber(starter))];
        };
        StartsOf(
            race, birthOf,
            [&](Bytes starter) {
                StepChain(chainOf(starter), StarterLayout::Key(starter),
                          ChartKey::FromValue(StarterLayout::PreviousRace(starter)), true, 0,
                          search);
            },
            [&](Bytes starter, StartFacts& s) {
                const std::uint16_t trainer = StarterLayout::Trainer(starter);
                s.newTrainer = StepChain(chainOf(starter), StarterLayout::Key(starter),
                                         ChartKey::FromValue(StarterLayout::PreviousRace(starter)),
                                         false, trainer, search);
                if (filter.Admits(s)) emit(trainer, StarterLayout::Jockey(starter), s);
            });
    });
}

// The key of a start's group on a board; 0 for none.
std::uint32_t GroupKey(StatsGrouping grouping, std::uint16_t trainer, std::uint16_t jockey) {
    switch (grouping) {
        case StatsGrouping::Trainer:
            return trainer;
        case StatsGrouping::Jockey:
            return jockey;
        case StatsGrouping::Pair:
            break;
    }
    return trainer != 0 && jockey != 0 ? (std::uint32_t{trainer} << 14) | jockey : 0;
}

StatsBoardEntry EntryOf(StatsGrouping grouping, std::uint32_t key) {
    StatsBoardEntry e;
    switch (grouping) {
        case StatsGrouping::Trainer:
            e.trainer = static_cast<std::uint16_t>(key);
            break;
        case StatsGrouping::Jockey:
            e.jockey = static_cast<std::uint16_t>(key);
            break;
        case StatsGrouping::Pair:
            e.trainer = static_cast<std::uint16_t>(key >> 14);
            e.jockey = static_cast<std::uint16_t>(key & 0x3FFF);
            break;
    }
    return e;
}

// The searches and lookups that read the files record by record (a horse's record by number,
// a chain's trainer) keep caches and counts of their own: one thread makes them at a time. A
// thread whose work a file cut short abandons inside one gives the lock back from outside its
// recovery point, by the flag that it keeps there.
class SearchLock {
  public:
    template <class Fn>
    auto Run(bool& held, Fn&& fn) {
        mutex_.lock();
        held = true;
        auto result = fn();
        held = false;
        mutex_.unlock();
        return result;
    }
    void Release(bool& held) {
        if (!held) return;
        held = false;
        mutex_.unlock();
    }

  private:
    std::mutex mutex_;
};

// The threads of the boards, kept from one board to the next: starting and ending a thread
// for every board cost a tenth of a board. One board runs on them at a time, and between
// boards they sleep; given back, they end.
class BoardThreads {
  public:
    // The threads of this process, never given back: they wait until it exits. A child of fork
    // has none of its parent's threads, and takes threads of its own for each board.
    static void RunBoard(std::size_t n, const std::function<void(std::size_t)>& work) {
        static const pid_t owner = ::getpid();
        static BoardThreads& kept = *new BoardThreads;
        if (::getpid() == owner) return kept.Run(n, work);
        BoardThreads own;
        own.Run(n, work);
    }

    BoardThreads() = default;
    BoardThreads(const BoardThreads&) = delete;
    BoardThreads& operator=(const BoardThreads&) = delete;

    // Runs work(w) for w = 1 .. n - 1 on kept threads and work(0) on this one, and returns once
    // every call has returned; work throws nothing.
    void Run(std::size_t n, const std::function<void(std::size_t)>& work) {
        const std::lock_guard board(board_);
        std::unique_lock lock(mutex_);
        while (threads_.size() + 1 < n) {
            const std::size_t w = threads_.size() + 1;
            threads_.emplace_back([this, w] { Serve(w); });
        }
        work_ = &work;
        taking_ = n;
        running_ = n - 1;
        ++board_count_;
        lock.unlock();
        start_.notify_all();
        work(0);
        lock.lock();
        done_.wait(lock, [&] { return running_ == 0; });
        work_ = nullptr;
    }

    ~BoardThreads() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

  private:
    void Serve(std::size_t w) {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            start_.wait(lock, [&] { return stop_ || board_count_ != seen; });
            if (stop_) return;
            seen = board_count_;
            if (w >= taking_) continue;
            const std::function<void(std::size_t)>& work = *work_;
            lock.unlock();
            work(w);
            lock.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    std::mutex board_;  // held by the board that runs
    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::vector<std::thread> threads_;  // thread i - 1 runs work(i)
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t taking_ = 0;   // the threads below it take part in the board
    std::size_t running_ = 0;  // of theirs
    std::uint64_t board_count_ = 0;
    bool stop_ = false;
};

// A spinning thread's hint to the processor that it waits.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The end of a turn for every worker: all wait until the last arrives. The wait is short
// and the workers keep their processors, so each spins a while before it sleeps.
class TurnBarrier {
  public:
    explicit TurnBarrier(std::size_t workers) : workers_(workers), left_(workers) {}

    void ArriveAndWait() {
        const std::uint32_t turn = turn_.load(std::memory_order_acquire);
        if (Leave()) return;
        for (int spin = 0; spin < kSpins; ++spin) {
            if (turn_.load(std::memory_order_acquire) != turn) return;
            CpuRelax();
        }
        while (turn_.load(std::memory_order_acquire) == turn) turn_.wait(turn);
    }

  private:
    static constexpr int kSpins = 20000;
    // True for the last to arrive, which begins the next turn.
    bool Leave() {
        if (left_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        left_.store(workers_, std::memory_order_relaxed);
        turn_.fetch_add(1, std::memory_order_release);
        turn_.notify_all();
        return true;
    }

    const std::size_t workers_;
    std::atomic<std::size_t> left_;
    std::atomic<std::uint32_t> turn_ = 0;
};

// Division by the count of parts without a divide instruction for each start: the quotient
// of x by n is the high half of x times 2^64 / n rounded up, exact for every 32-bit x.
class Divider {
  public:
    explicit Divider(std::size_t n) : n_(n), m_(n <= 1 ? 0 : ~std::uint64_t{0} / n + 1) {}
    std::size_t Div(std::uint32_t x) const {
        if (m_ == 0) return x;
        return static_cast<std::size_t>((static_cast<unsigned __int128>(x) * m_) >> 64);
    }
    std::size_t Mod(std::uint32_t x) const { return x - Div(x) * n_; }

  private:
    std::size_t n_;
    std::uint64_t m_;
};

// A start as the board's threads pass it on, from the one that reads its race to the one that
// owns its horse: its packed start without its horse's lines (0 when no entry counts it), and
// what its horse's chain needs.
class ChainedStart {
  public:
    static ChainedStart Of(std::uint64_t packed, std::uint32_t key, std::uint32_t previous,
                           std::uint32_t horse, std::uint16_t trainer, bool known) {
        ChainedStart c;
        c.packed_ = packed;
        c.key_ = key;
        c.previous_ = previous;
        c.horse_ = horse | (known ? kKnown : 0);
        c.trainer_ = trainer;
        return c;
    }
    std::uint64_t Packed() const { return packed_; }
    std::uint32_t Key() const { return key_; }
    std::uint32_t Previous() const { return previous_; }
    std::uint32_t Horse() const { return horse_ & ~kKnown; }
    std::uint16_t Trainer() const { return trainer_; }
    bool Known() const { return (horse_ & kKnown) != 0; }

  private:
    static constexpr std::uint32_t kKnown = 0x80000000u;
    std::uint64_t packed_ = 0;
    std::uint32_t key_ = 0;
    std::uint32_t previous_ = 0;
    std::uint32_t horse_ = 0;
    std::uint16_t trainer_ = 0;
};

// The same in 16 bytes on a board of trainers, where a start's packed key is its trainer: the
// horse above the packed start's 44 bits, which hold the trainer alone for a start no entry
// counts (its "all" line's bit clear), and a place no start has for a known start.
class TrainerChainedStart {
  public:
    static TrainerChainedStart Of(std::uint64_t packed, std::uint32_t key, std::uint32_t previous,
                                  std::uint32_t horse, std::uint16_t trainer, bool known) {
        TrainerChainedStart c;
        c.key_ = key;
        c.previous_ = previous;
        const std::uint64_t low = known    ? kKnownWord
                                  : packed ? packed
                                           : std::uint64_t{trainer} << kKeyShift;
        c.word_ = std::uint64_t{horse} << kHorseShift | low;
        return c;
    }
    std::uint64_t Packed() const {
        const std::uint64_t low = word_ & kLow;
        return (low & LineBit(0)) != 0 ? low : 0;
    }
    std::uint32_t Key() const { return key_; }
    std::uint32_t Previous() const { return previous_; }
    std::uint32_t Horse() const { return static_cast<std::uint32_t>(word_ >> kHorseShift); }
    std::uint16_t Trainer() const {
        return static_cast<std::uint16_t>((word_ & kLow) >> kKeyShift);
    }
    bool Known() const { return (word_ & kLow) == kKnownWord; }

  private:
    static constexpr int kHorseShift = kKeyShift + 15;
    static constexpr std::uint64_t kLow = (std::uint64_t{1} << kHorseShift) - 1;
    static constexpr std::uint64_t kKnownWord = std::uint64_t{3} << kPlaceShift;
    static_assert(kHorseShift + 20 == 64, "a trainer's packed start and a horse in 64 bits");
    std::uint32_t key_ = 0;
    std::uint32_t previous_ = 0;
    std::uint64_t word_ = 0;
};
static_assert(sizeof(TrainerChainedStart) == 16);

// The board's large buffers, in one mapping that asks for huge pages: megabytes in pages of
// 4 KB cost a page fault every page to fill and as much again to give back. What a board reads
// of it the board wrote first: a mapping kept from an earlier board holds that board's bytes.
class Arena {
  public:
    Arena() = default;
    explicit Arena(std::size_t bytes) {
        if (bytes == 0) return;
        // Huge pages need their alignment: the mapping is made larger and trimmed to it.
        size_ = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::mmap(nullptr, size_ + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        auto* raw = static_cast<std::byte*>(p);
        const std::size_t lead =
            (kHugePage - reinterpret_cast<std::uintptr_t>(raw) % kHugePage) % kHugePage;
        if (lead > 0) ::munmap(raw, lead);
        if (kHugePage - lead > 0) ::munmap(raw + lead + size_, kHugePage - lead);
        base_ = raw + lead;
        ::madvise(base_, size_, MADV_HUGEPAGE);
    }
    Arena(Arena&& o) noexcept
        : base_(std::exchange(o.base_, nullptr)),
          size_(o.size_),
          used_(o.used_),
          owned_(o.owned_) {}
    Arena& operator=(Arena&& o) noexcept {
        std::swap(base_, o.base_);
        std::swap(size_, o.size_);
        std::swap(used_, o.used_);
        std::swap(owned_, o.owned_);
        return *this;
    }
    ~Arena() {
        if (base_ && owned_) ::munmap(base_, size_);
    }

    // The next bytes of the arena as an arena that this one keeps: one mapping for all the
    // workers, made before they start and given back after they end (a mapping made or given
    // back while they run holds them all up). A slice takes up to kAlign bytes more.
    static constexpr std::size_t kAlign = 64;
    Arena Slice(std::size_t bytes) {
        Arena a;
        a.size_ = (bytes + kAlign - 1) / kAlign * kAlign;
        used_ = (used_ + kAlign - 1) / kAlign * kAlign;
        a.base_ = Take<std::byte>(a.size_);
        a.owned_ = false;
        return a;
    }

    // Takes again from the beginning: what was taken before is no longer read.
    void Reuse() { used_ = 0; }
    // Its pages the system's to take back when it needs them, the mapping kept: until then
    // they are used again without a fault.
    void LetGo() {
        if (base_) ::madvise(base_, size_, MADV_FREE);
        used_ = 0;
    }
    std::size_t Size() const { return size_; }

    // The next n values of the arena; the arena was made large enough for all taken.
    template <class T>
    T* Take(std::size_t n) {
        static_assert(std::is_trivially_destructible_v<T>);
        used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
        if (n * sizeof(T) > size_ - std::min(used_, size_))
            throw std::logic_error("arena too small");
        T* p = reinterpret_cast<T*>(base_ + used_);
        used_ += n * sizeof(T);
        return p;
    }

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    std::byte* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
    bool owned_ = true;
};

// The mapping of the boards' buffers, kept from one board to the next as their threads are:
// mapped anew for every board, its pages cost a sixth of a board to fault in and zero. A board
// that finds it in use (another board runs) maps its own.
class BoardMemory {
  public:
    explicit BoardMemory(std::size_t bytes) {
        Kept& kept = TheKept();
        if (!kept.inUse.try_lock()) {
            own_ = Arena(bytes);
            arena_ = &own_;
            return;
        }
        try {
            if (kept.arena.Size() < bytes) kept.arena = Arena(bytes);
        } catch (...) {
            kept.inUse.unlock();
            throw;
        }
        kept_ = &kept;
        arena_ = &kept.arena;
        arena_->Reuse();
    }
    BoardMemory(const BoardMemory&) = delete;
    BoardMemory& operator=(const BoardMemory&) = delete;
    ~BoardMemory() {
        if (!kept_) return;
        kept_->arena.LetGo();
        kept_->inUse.unlock();
    }

    Arena& Get() { return *arena_; }

  private:
    struct Kept {
        std::mutex inUse;
        Arena arena;
    };
    // Never given back, as the threads are not.
    static Kept& TheKept() {
        static Kept& kept = *new Kept;
        return kept;
    }

    Kept* kept_ = nullptr;
    Arena own_;
    Arena* arena_ = nullptr;
};

// Values of a buffer taken from an arena for as many as expected, and any more after them in
// a vector of their own, in the order given.
template <class T>
class Spill {
  public:
    void Reserve(Arena& arena, std::size_t n) {
        data_ = at_ = arena.Take<T>(n);
        end_ = data_ + n;
    }
    // Held as pointers, which the values written cannot be taken to change.
    void PushBack(const T& v) {
        if (at_ != end_) {
            *at_++ = v;
        } else {
            more_.push_back(v);
        }
    }
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (const T* p = data_; p != at_; ++p) fn(*p, p + 1 != at_ ? p + 1 : nullptr);
        const std::size_t more = more_.size();
        for (std::size_t i = 0; i < more; ++i) fn(more_[i], i + 1 < more ? &more_[i + 1] : nullptr);
    }

  private:
    T* data_ = nullptr;
    T* at_ = nullptr;
    T* end_ = nullptr;
    std::vector<T> more_;
};

// The board on several threads, in turns that all end before the next begins, each turn in
// parts that the workers take as they come free: the races of a piece of the map, then put in
// record order; the starts of a piece of the races, in the order of the file, passed on by
// horse, beside the birth bytes from a piece of the horse file; each worker's horses' starts in
// that order, whose chains give the new trainers and hold the birth bytes for the sex and age
// (a horse is one worker's, so its starts keep their order), passed on by key; and the tables
// of the keys of a part.
template <class Start>
class BoardWork {
  public:
    BoardWork(Database& db, StatsGrouping grouping, const StatsFilter& filter, std::size_t workers,
              std::size_t minStarts)
        : db_(db),
          grouping_(grouping),
          filter_(filter),
          minStarts_(minStarts),
          workers_(workers),
          n_(workers == 1 ? 1 : workers * kPartsAWorker),
          by_(n_),
          h_(workers),
          byHorse_(workers),
          parts_(n_),
          turns_(workers) {
        for (Part& p : parts_) {
            p.byHorse.resize(h_);
            p.counts.assign(h_ * n_, 0);
            p.byKey.resize(n_);
        }
    }

    std::vector<StatsBoardEntry> Run() {
        // Each part's starts, about as many as records of the file a part, and its share of
        // the keys' starts and of the horses; a part given more takes a mapping of its own.
        const auto records = static_cast<std::size_t>(db_.Charts.IdxFile().RecordCount());
        const std::size_t starts = (records / n_ + records / (4 * n_) + 1024) * sizeof(Start);
        const std::size_t keyed =
            (records / h_ + records / (4 * h_) + 1024) * sizeof(std::uint64_t) +
            HorsesAPart() * sizeof(HorseChain);
        const std::size_t births = h_ * HorsesAPart() * sizeof(std::int16_t);
        BoardMemory kept(births + n_ * starts + h_ * keyed + (n_ + h_ + 1) * Arena::kAlign);
        Arena& memory = kept.Get();
        births_ = memory.Slice(births);
        birth_ = births_.Take<std::int16_t>(h_ * HorsesAPart());
        for (std::size_t p = 0; p < n_; ++p) {
            parts_[p].starts = memory.Slice(starts);
            if (p < h_) parts_[p].keyed = memory.Slice(keyed);
        }
        BoardThreads::RunBoard(workers_.size(), [this](std::size_t w) { Work(w); });
        for (const Worker& w : workers_) {
            if (w.error) std::rethrow_exception(w.error);
        }
        // The entries in order of key (trainer, then jockey). A person's number is small
        // enough to place each entry by the count of numbers below it; a pair's entries are
        // found by sorting their keys with their places rather than the entries themselves.
        std::size_t total = 0;
        for (const Part& p : parts_) total += p.entries.size();
        std::vector<StatsBoardEntry> board;
        if (grouping_ != StatsGrouping::Pair) {
            std::vector<std::uint32_t> at(kPersonKeys + 1, 0);
            for (const Part& p : parts_) {
                for (const StatsBoardEntry& e : p.entries) {
                    at[GroupKey(grouping_, e.trainer, e.jockey) + 1] = 1;
                }
            }
            for (std::size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
            board.resize(total);
            for (Part& p : parts_) {
                for (StatsBoardEntry& e : p.entries) {
                    board[at[GroupKey(grouping_, e.trainer, e.jockey)]] = std::move(e);
                }
            }
            return board;
        }
        std::vector<StatsBoardEntry> all;
        all.reserve(total);
        for (Part& p : parts_) {
            std::move(p.entries.begin(), p.entries.end(), std::back_inserter(all));
        }
        std::vector<std::uint64_t> order(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            order[i] = std::uint64_t{GroupKey(grouping_, all[i].trainer, all[i].jockey)} << 32 | i;
        }
        std::sort(order.begin(), order.end());
        board.reserve(all.size());
        for (const std::uint64_t o : order) board.push_back(std::move(all[o & 0xFFFFFFFFu]));
        return board;
    }

  private:
    // The keys of a person's board: a trainer's or a jockey's number.
    static constexpr std::size_t kPersonKeys = StarterLayout::kTrainerMask + 1;
    static_assert(StarterLayout::kJockeyMask < kPersonKeys);

    // Parts of the races and of the keys a worker: a worker held up (the machine is shared)
    // leaves its parts to the others.
    static constexpr std::size_t kPartsAWorker = 4;

    // The n-th part of each step: a piece of the horse file and of the races, its share of the
    // keys (those of n modulo the parts) and, for the first parts, one to a worker, its share
    // of the horses (those of number n modulo the workers).
    struct Part {
        std::vector<std::int32_t> headers;  // its piece of the map's races
        bool sorted = true;
        std::span<const std::int32_t> races;  // the races it reads
        Arena starts;
        std::vector<Spill<Start>> byHorse;  // by the horse's part
        std::vector<std::size_t> counts;    // counted starts by the horse's, the key's part
        Arena keyed;
        std::vector<std::span<std::uint64_t>> byKey;  // by the key's part
        std::vector<std::size_t> keyedCount;
        std::vector<StatsBoardEntry> entries;
    };
    struct Worker {
        std::exception_ptr error;
        bool held = false;  // the search lock
        std::size_t turn = 0;
    };

    void Work(std::size_t w) {
        Turn(w, n_, [&](std::size_t p) {
            const auto [begin, end] = Piece(p, h_ * HorsesAPart());
            std::fill(birth_ + begin, birth_ + end, kUnread);
            Headers(p);
        });
        Turn(w, n_, [&](std::size_t p) { OrderHeaders(p); });
        // The birth bytes are read with the races, for the chains: their pieces, the shorter,
        // are taken last.
        Turn(w, 2 * n_, [&](std::size_t p) {
            if (p < n_) {
                ReadRaces(p);
            } else {
                Births(w, p - n_);
            }
        });
        Turn(w, h_, [&](std::size_t p) { FollowChains(w, p); });
        Turn(w, n_, [&](std::size_t p) { Tabulate(p); });
    }

    // One turn of a worker: fn(part) for the parts of count that it takes first, until none is
    // left; skipped once any worker failed, an error kept for the caller.
    template <class Fn>
    void Turn(std::size_t w, std::size_t count, Fn&& fn) {
        Worker& me = workers_[w];
        if (!failed_) {
            try {
                for (std::size_t p; (p = next_[me.turn].fetch_add(1)) < count && !failed_;) fn(p);
            } catch (...) {
                lock_.Release(me.held);
                me.error = std::current_exception();
                failed_ = true;
            }
        }
        ++me.turn;
        turns_.ArriveAndWait();
    }

    // The piece [begin, end) of count things that part p takes.
    std::pair<std::size_t, std::size_t> Piece(std::size_t p, std::size_t count) const {
        return {count * p / n_, count * (p + 1) / n_};
    }

    void Births(std::size_t w, std::size_t p) {
        HorseFiles& horses = db_.Horses;
        const auto [first, last] = Piece(p, static_cast<std::size_t>(BirthRecords(horses)));
        FillBirths(
            db_, static_cast<std::int32_t>(first) + 1, static_cast<std::int32_t>(last),
            [&](std::int32_t n) -> std::int16_t& { return BirthOf(static_cast<std::uint32_t>(n)); },
            [&](std::int32_t n) {
                return lock_.Run(workers_[w].held, [&] { return horses.RecordOfNumber(n); });
            });
    }

    // The horses of a horse part, those of number p modulo the workers, at number / workers.
    std::size_t HorsesAPart() const { return kHorses / h_ + 1; }
    // Horse n's birth byte, kept beside those of its part's other horses: the part that follows
    // their chains reads them there.
    std::int16_t& BirthOf(std::uint32_t n) {
        return birth_[byHorse_.Mod(n) * HorsesAPart() + byHorse_.Div(n)];
    }

    // The part's piece of the map's races, in order and each once when the piece is.
    void Headers(std::size_t p) {
        Part& me = parts_[p];
        ChartFiles& charts = db_.Charts;
        const std::int64_t total = MapRaces(charts);
        if (total <= 0) return;
        const auto [begin, end] = Piece(p, static_cast<std::size_t>(total));
        me.headers.reserve(end - begin);
        RecordFile::WithRecoveryPoint({&charts.MapFile()}, [&] {
            const Bytes map = charts.MapFile().View(1, total);
            MapHeaders(
                charts, filter_, false,
                map.subspan(begin * ChartMapLayout::kSize, (end - begin) * ChartMapLayout::kSize),
                me.headers);
        });
        me.sorted = std::is_sorted(me.headers.begin(), me.headers.end());
        if (me.sorted) {
            me.headers.erase(std::unique(me.headers.begin(), me.headers.end()), me.headers.end());
        }
    }

    // The map's races in record order, each once: the pieces as they are when they follow one
    // another in order, else all sorted together by part 0 and shared anew.
    void OrderHeaders(std::size_t p) {
        std::int64_t last = -1;
        bool ordered = true;
        for (const Part& from : parts_) {
            if (from.headers.empty()) continue;
            ordered = ordered && from.sorted && from.headers.front() >= last;
            last = from.headers.back();
        }
        if (ordered) {
            // A race that ends one piece and begins the next is the first's.
            Part& me = parts_[p];
            std::int64_t before = -1;
            for (std::size_t q = 0; q < p; ++q) {
                if (!parts_[q].headers.empty()) before = parts_[q].headers.back();
            }
            const auto repeated = std::find_if(me.headers.begin(), me.headers.end(),
                                               [&](std::int32_t h) { return h != before; });
            me.races = std::span<const std::int32_t>(me.headers)
                           .subspan(static_cast<std::size_t>(repeated - me.headers.begin()));
            return;
        }
        if (p != 0) return;
        for (const Part& from : parts_) {
            all_.insert(all_.end(), from.headers.begin(), from.headers.end());
        }
        std::sort(all_.begin(), all_.end());
        all_.erase(std::unique(all_.begin(), all_.end()), all_.end());
        for (std::size_t q = 0; q < n_; ++q) {
            const auto [begin, end] = Piece(q, all_.size());
            parts_[q].races = std::span<const std::int32_t>(all_).subspan(begin, end - begin);
        }
    }

    void ReadRaces(std::size_t p) {
        Part& me = parts_[p];
        const std::span<const std::int32_t> piece = me.races;
        if (piece.empty()) return;
        // As many starts as records of the piece, about, shared about evenly by the horses'
        // parts; any more spill over.
        const auto records = static_cast<std::size_t>(
            std::max<std::int64_t>(std::int64_t{piece.back()} - piece.front(), 0) + 32);
        std::size_t each = records / h_ + records / (8 * h_) + 64;
        const std::size_t bytes = h_ * (each * sizeof(Start) + Arena::kAlign);
        if (me.starts.Size() < bytes) me.starts = Arena(bytes);
        each = me.starts.Size() / h_ / sizeof(Start) - 1;
        for (Spill<Start>& s : me.byHorse) s.Reserve(me.starts, each);
        const auto pass = [&](const Start& c) { me.byHorse[byHorse_.Mod(c.Horse())].PushBack(c); };
        // A start's lines from its race, then from itself: the filter's tests are the lines
        // it must be on, but for the day and track, and for its horse's, judged with its chain.
        const std::uint64_t required = RequiredLines(filter_) & ~kHorseLines;
        ForEachRace(db_, piece, true, [&](const RaceBlock& race) {
            if (RaceHeaderLayout::IsKnownStart(race.header)) {
                for (int i = 1; i <= race.starters; ++i) {
                    const Bytes starter = race.Starter(i);
                    pass(Start::Of(
                        0, StarterLayout::Key(starter), StarterLayout::PreviousRace(starter),
                        static_cast<std::uint32_t>(StarterLayout::HorseNumber(starter)), 0, true));
                }
                return;
            }
            const std::uint64_t lines =
                LineBit(0) | SurfaceBit(SurfaceOf(RaceHeaderLayout::SurfaceBits(race.header))) |
                DistanceBit(IsLongRace(RaceHeaderLayout::Distance(race.header))
                                ? StatsDistance::Long
                                : StatsDistance::Short) |
                classBits_[RaceConditionsLayout::Type(
                    ClosingLayout::RaceConditions(race.Closing()))];
            for (int i = 1; i <= race.starters; ++i) {
                const Bytes starter = race.Starter(i);
                const std::uint16_t trainer = StarterLayout::Trainer(starter);
                const auto horse = static_cast<std::uint32_t>(StarterLayout::HorseNumber(starter));
                const std::uint32_t previous = StarterLayout::PreviousRace(starter);
                const std::uint32_t key =
                    GroupKey(grouping_, trainer, StarterLayout::Jockey(starter));
                const DayNumber day = StarterLayout::Day(starter);
                std::uint64_t packed = 0;
                if (key != 0 && day >= filter_.since && day <= filter_.until &&
                    (!filter_.track ||
                     UnpackRaceRef(StarterLayout::Ref(starter)).track == *filter_.track)) {
                    std::uint64_t mask = lines;
                    const ChartKey before = ChartKey::FromValue(previous);
                    // Set without a branch: which starts take them follows no pattern.
                    mask |= kFirstTimeBit * before.IsEnd();
                    mask |= kLayoffBit * LaidOff(day, before);
                    if ((mask & required) == required) {
                        const std::uint8_t figure = StarterLayout::Figure(starter, 4);
                        packed = Packed(key, mask, FinishOf(starter),
                                        NoFigure(figure) ? kPackedNoFigure : figure);
                        ++me.counts[byHorse_.Mod(horse) * n_ + by_.Mod(key)];
                    }
                }
                pass(Start::Of(packed, StarterLayout::Key(starter), previous, horse, trainer,
                               false));
            }
        });
    }

    void FollowChains(std::size_t w, std::size_t p) {
        Part& me = parts_[p];
        // As many starts by key as the parts of the races counted for the part's horses: no
        // more than that, for the new trainer's filter only drops some.
        std::size_t total = 0;
        std::vector<std::size_t> counts(n_);
        for (std::size_t k = 0; k < n_; ++k) {
            for (const Part& from : parts_) counts[k] += from.counts[p * n_ + k];
            total += counts[k];
        }
        const std::size_t horses = HorsesAPart();
        const std::size_t bytes =
            total * sizeof(std::uint64_t) + horses * sizeof(HorseChain) + (n_ + 1) * Arena::kAlign;
        if (me.keyed.Size() < bytes) me.keyed = Arena(bytes);
        HorseChain* const chains = me.keyed.template Take<HorseChain>(horses);
        // This part's horses' birth bytes, kept in their chains where the horse file has them.
        const std::int16_t* const births = birth_ + p * HorsesAPart();
        for (std::size_t i = 0; i < horses; ++i) {
            chains[i] = HorseChain{};
            if (births[i] >= 0) {
                chains[i].hasBirth = 1;
                chains[i].birth = static_cast<std::uint8_t>(births[i]);
            }
        }
        // Where each key's part's next start goes: pointers, which the starts written (numbers
        // of the counts' type) cannot be taken to change.
        std::vector<std::uint64_t*> into(n_);
        for (std::size_t k = 0; k < n_; ++k) {
            me.byKey[k] = std::span<std::uint64_t>(me.keyed.template Take<std::uint64_t>(counts[k]),
                                                   counts[k]);
            into[k] = me.byKey[k].data();
        }
        Worker& worker = workers_[w];
        const auto search = [&](ChartKey previous) {
            return lock_.Run(worker.held, [&] { return TrainerOfChain(db_, previous); });
        };
        const auto birthOf = [&](const HorseChain& chain, std::uint32_t horse) -> std::int16_t {
            if (chain.hasBirth) return chain.birth;
            const std::int16_t birth = births[byHorse_.Div(horse)];
            if (birth != kUnread) return birth;
            return lock_.Run(worker.held, [&]() -> std::int16_t {
                const std::int32_t record =
                    db_.Horses.RecordOfNumber(static_cast<std::int32_t>(horse));
                return record > 0 ? db_.Horses.ReadHorseRecord(record).BirthByte() : kNoHorse;
            });
        };
        const std::uint64_t required = RequiredLines(filter_) & kHorseLines;
        const YearTable& years = Years();
        GuardedPass(db_, [&] {
            for (const Part& from : parts_) {
                from.byHorse[p].ForEach([&](const Start& c,
                                            const Start* next) __attribute__((always_inline)) {
                    if (next) __builtin_prefetch(&chains[byHorse_.Div(next->Horse())]);
                    HorseChain& chain = chains[byHorse_.Div(c.Horse())];
                    const bool fresh = StepChain(chain, c.Key(), ChartKey::FromValue(c.Previous()),
                                                 c.Known(), c.Trainer(), search);
                    if (c.Packed() == 0) return;
                    std::uint64_t packed = c.Packed() | (fresh ? kNewTrainerBit : 0);
                    const std::int16_t birth = birthOf(chain, c.Horse());
                    if (birth >= 0) {
                        const auto b = static_cast<std::uint8_t>(birth);
                        const auto day = static_cast<DayNumber>(c.Key() >> 16);
                        packed |= SexBit(SexOf(b)) | AgeBit(AgeIn(years.Of(day), b));
                    }
                    if ((packed & required) != required) return;
                    *into[by_.Mod(KeyOf(packed))]++ = packed;
                });
            }
        });
        me.keyedCount.resize(n_);
        for (std::size_t k = 0; k < n_; ++k) {
            me.keyedCount[k] = static_cast<std::size_t>(into[k] - me.byKey[k].data());
        }
    }

    void Tabulate(std::size_t p) {
        Part& me = parts_[p];
        std::size_t count = 0;
        for (std::size_t b = 0; b < h_; ++b) count += parts_[b].keyedCount[p];
        if (count == 0) return;
        // The part's starts are passed on: their pages, already filled, hold the sort.
        Arena& arena = me.starts;
        const std::size_t bytes = 2 * count * sizeof(std::uint64_t) + 64;
        arena.Reuse();
        if (arena.Size() < bytes) arena = Arena(bytes);
        std::uint64_t* sorted = arena.Take<std::uint64_t>(count);
        std::uint64_t* other = arena.Take<std::uint64_t>(count);
        // By figure, then stably by key: each key's starts together, their figures in order.
        {
            std::array<std::size_t, 257> at{};
            for (std::size_t b = 0; b < h_; ++b) {
                const Part& from = parts_[b];
                for (std::size_t i = 0; i < from.keyedCount[p]; ++i) {
                    ++at[((from.byKey[p][i] >> kFigureShift) & 255) + 1];
                }
            }
            for (std::size_t i = 1; i < at.size(); ++i) at[i] += at[i - 1];
            for (std::size_t b = 0; b < h_; ++b) {
                const Part& from = parts_[b];
                for (std::size_t i = 0; i < from.keyedCount[p]; ++i) {
                    const std::uint64_t v = from.byKey[p][i];
                    other[at[(v >> kFigureShift) & 255]++] = v;
                }
            }
        }
        // The keys of this part are p modulo the parts: the digits are those of key / parts.
        const std::uint32_t highest =
            grouping_ == StatsGrouping::Pair ? (1u << 29) - 1 : std::uint32_t{kPersonKeys - 1};
        const int bits = std::max(1, static_cast<int>(std::bit_width(by_.Div(highest))));
        const int passes = (bits + 11) / 12;
        const int width = (bits + passes - 1) / passes;
        std::vector<std::size_t> at(std::size_t{1} << width);
        for (int shift = 0; shift < bits; shift += width) {
            const auto digit = [&](std::uint64_t v) {
                return (by_.Div(KeyOf(v)) >> shift) & ((std::size_t{1} << width) - 1);
            };
            std::fill(at.begin(), at.end(), 0);
            for (std::size_t i = 0; i < count; ++i) ++at[digit(other[i])];
            std::size_t sum = 0;
            for (std::size_t& a : at) sum += std::exchange(a, sum);
            for (std::size_t i = 0; i < count; ++i) sorted[at[digit(other[i])]++] = other[i];
            std::swap(sorted, other);
        }
        for (std::size_t a = 0; a < count;) {
            const std::uint32_t key = KeyOf(other[a]);
            std::size_t b = a;
            while (b < count && KeyOf(other[b]) == key) ++b;
            // Every start counts on the "all" line: a key of fewer starts makes no entry.
            if (b - a < minStarts_) {
                a = b;
                continue;
            }
            StatsBoardEntry e = EntryOf(grouping_, key);
            e.lines = LinesOf(other + a, other + b);
            me.entries.push_back(std::move(e));
            a = b;
        }
    }

    // The class line of a race by its conditions' type byte, which alone decides the class.
    static std::array<std::uint64_t, 256> ClassBits() {
        std::array<std::uint64_t, 256> bits{};
        std::array<std::uint8_t, ClosingLayout::kConditionsSize> conditions{};
        for (std::size_t t = 0; t < bits.size(); ++t) {
            RaceConditionsLayout::SetType(conditions, static_cast<std::uint8_t>(t));
            bits[t] = ClassBit(ClassOf(conditions));
        }
        return bits;
    }

    Database& db_;
    const StatsGrouping grouping_;
    const StatsFilter& filter_;
    const std::size_t minStarts_;
    const std::array<std::uint64_t, 256> classBits_ = ClassBits();
    std::vector<Worker> workers_;
    const std::size_t n_;  // parts of the races and of the keys
    const Divider by_;
    const std::size_t h_;  // parts of the horses: their pass is short, and one a worker
    const Divider byHorse_;
    std::vector<Part> parts_;
    Arena births_;
    std::int16_t* birth_ = nullptr;
    std::vector<std::int32_t> all_;  // the races sorted, when the map's pieces are not in order
    SearchLock lock_;
    std::atomic<bool> failed_ = false;
    static constexpr std::size_t kTurns = 5;
    std::array<std::atomic<std::size_t>, kTurns> next_{};  // the next part of each turn
    TurnBarrier turns_;
};

}  // namespace

bool StatsFilter::Admits(const StartFacts& s) const {
    if (s.day < since || s.day > until) return false;
    if (track && s.track != *track) return false;
    if (surface && s.surface != *surface) return false;
    if (distance && s.distance != *distance) return false;
    if (raceClass && s.raceClass != *raceClass) return false;
    if (sex && s.sex != sex) return false;
    if (age && s.age != age) return false;
    if (firstTime && !s.firstTime) return false;
    if (layoff && !s.layoff) return false;
    if (newTrainer && !s.newTrainer) return false;
    return true;
}

// A line without starts shows 0.0 instead of dividing by zero. Starting from 100.0 makes the whole
// expression floating point, so 1 win in 3 starts gives 33.3, not 33.
double StatsLine::WinPercent() const {
    return starts == 0 ? 0.0 : OneDecimal(100.0 * wins / starts);
}

double StatsLine::InMoneyPercent() const {
    return starts == 0 ? 0.0 : OneDecimal(100.0 * (wins + seconds + thirds) / starts);
}

std::vector<StartFacts> CollectStarts(Database& db, const StatsSubject& subject,
                                      const StatsFilter& filter) {
    const std::vector<std::int32_t> headers = RaceHeaders(db.Charts, filter, true);
    std::vector<StartFacts> starts;
    // Nothing is built inside the guard but the list of starts, made outside it.
    ForEachRace(db, headers, false, [&](const RaceBlock& race) {
        if (RaceHeaderLayout::IsKnownStart(race.header)) return;
        std::optional<StatsClass> raceClass;
        for (int i = 1; i <= race.starters; ++i) {
            const Bytes starter = race.Starter(i);
            const std::uint16_t trainer = StarterLayout::Trainer(starter);
            if (subject.trainer != 0 && trainer != subject.trainer) continue;
            if (subject.jockey != 0 && StarterLayout::Jockey(starter) != subject.jockey) {
                continue;
            }
            if (!raceClass) raceClass = ClassOf(ClosingLayout::RaceConditions(race.Closing()));
            std::optional<std::uint8_t> birth;
            const std::int32_t horse =
                db.Horses.RecordOfNumber(StarterLayout::HorseNumber(starter));
            if (horse > 0) birth = db.Horses.ReadHorseRecord(horse).BirthByte();
            StartFacts s = FactsOf(race.header, starter, birth);
            s.raceClass = *raceClass;
            // The chain is only followed for a start that the other tests admit.
            s.newTrainer = true;
            if (!filter.Admits(s)) continue;
            if (!s.firstTime) {
                const auto chain =
                    TrainerOfChain(db, ChartKey::FromValue(StarterLayout::PreviousRace(starter)));
                s.newTrainer = chain && chain->trainer != trainer;
            }
            if (filter.Admits(s)) starts.push_back(s);
        }
    });
    return starts;
}

std::vector<StatsLine> TabulateStarts(const std::vector<StartFacts>& starts) {
    std::vector<std::uint64_t> packed;
    packed.reserve(starts.size());
    for (const StartFacts& s : starts) packed.push_back(Pack(0, s));
    std::sort(packed.begin(), packed.end());
    return LinesOf(packed.data(), packed.data() + packed.size());
}

std::vector<StatsBoardEntry> TabulateBoard(Database& db, StatsGrouping grouping,
                                           const StatsFilter& filter, int threads, int minStarts) {
    const std::size_t workers = threads > 0
                                    ? static_cast<std::size_t>(threads)
                                    : std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    const auto starts = static_cast<std::size_t>(std::max(minStarts, 0));
    // A trainer's board passes its starts on in fewer bytes.
    if (grouping == StatsGrouping::Trainer) {
        return BoardWork<TrainerChainedStart>(db, grouping, filter, workers, starts).Run();
    }
    return BoardWork<ChainedStart>(db, grouping, filter, workers, starts).Run();
}

std::vector<PersonStart> CollectEveryStart(Database& db, const StatsFilter& filter) {
    std::vector<PersonStart> starts;
    PassOverEveryStart(db, filter,
                       [&](std::uint16_t trainer, std::uint16_t jockey, const StartFacts& s) {
                           starts.push_back(PersonStart{trainer, jockey, s});
                       });
    return starts;
}

void RankBoard(std::vector<StatsBoardEntry>& board, StatsSort sort, int minStarts, int top) {
    // The value shown for an entry; no median ranks below every figure.
    const auto value = [sort](const StatsLine& all) -> double {
        switch (sort) {
            case StatsSort::Starts:
                return all.starts;
            case StatsSort::Wins:
                return all.wins;
            case StatsSort::WinPercent:
                return all.WinPercent();
            case StatsSort::InMoneyPercent:
                return all.InMoneyPercent();
            case StatsSort::MedianFigure:
                break;
        }
        return all.medianFigure ? *all.medianFigure : -1e9;
    };
    // Each entry's value found once, and the entries shown moved once, to their places. Their
    // lines lie apart: those of a few entries ahead are asked for while one is read. A value is
    // a whole number of tenths (a count, a percentage to one decimal, a median to a half), so
    // ten times it orders the entries as it does: the highest first, ties in the board's order,
    // in one number of 64 bits with the entry's place.
    constexpr std::size_t kAhead = 8;
    std::vector<std::uint64_t> order;
    order.reserve(board.size());
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (i + kAhead < board.size()) __builtin_prefetch(board[i + kAhead].lines.data());
        const StatsBoardEntry& e = board[i];
        if (e.lines.empty() || e.lines[0].starts < minStarts) continue;
        const double tenths =
            std::clamp(std::round(value(e.lines[0]) * 10.0), -2147483648.0, 2147483647.0);
        const auto rising = static_cast<std::uint32_t>(static_cast<std::int64_t>(tenths) +
                                                       std::int64_t{2147483648});
        order.push_back(std::uint64_t{~rising} << 32 | i);
    }
    // The entries come in the board's order: a stable sort by the value's bytes, the lowest
    // first, keeps it for ties.
    std::vector<std::uint64_t> other(order.size());
    for (int shift = 32; shift < 64; shift += 8) {
        std::array<std::size_t, 257> at{};
        for (const std::uint64_t o : order) ++at[((o >> shift) & 255) + 1];
        if (at[((order.empty() ? 0 : order[0]) >> shift & 255) + 1] == order.size()) continue;
        for (std::size_t b = 1; b < at.size(); ++b) at[b] += at[b - 1];
        for (const std::uint64_t o : order) other[at[(o >> shift) & 255]++] = o;
        order.swap(other);
    }
    std::size_t shown = order.size();
    if (top > 0 && shown > static_cast<std::size_t>(top)) shown = static_cast<std::size_t>(top);
    std::vector<StatsBoardEntry> ranked;
    ranked.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        ranked.push_back(std::move(board[order[i] & 0xFFFFFFFFu]));
    }
    board = std::move(ranked);
}

// The enum value is the index, so the names must stand in the order of the enumerators, and a new
// enumerator needs a name here: the subscript is not range-checked. ClassName and AgeName work the
// same way.
const char* SurfaceName(StatsSurface s) {
    static constexpr std::array<const char*, 3> kNames{"dirt", "turf", "inner"};
    return kNames[static_cast<std::size_t>(s)];
}

const char* DistanceName(StatsDistance d) {
    return d == StatsDistance::Short ? "short" : "long";
}

const char* ClassName(StatsClass c) {
    // These words repeat the group names in TabulateStarts; change both together if they are to
    // agree.
    static constexpr std::array<const char*, 5> kNames{"maiden", "claiming", "allowance",
                                                       "handicap", "stakes"};
    return kNames[static_cast<std::size_t>(c)];
}

const char* SexName(StatsSex s) {
    return s == StatsSex::Male ? "male" : "female";
}

const char* AgeName(StatsAge a) {
    static constexpr std::array<const char*, 3> kNames{"2", "3", "4+"};
    return kNames[static_cast<std::size_t>(a)];
}

}  // namespace furlox
