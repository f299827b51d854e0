// What a handicapper waits for, on the full-scale sample (about 500,000 horses and 4,000,000
// chart records) with the page cache warm: opening the database, name and key lookups, the
// horse and chart reports, the trainer command's combination lines and sorts, the name
// neighbourhoods; and the same lookups side by side against SQLite on the same data.
//
// The sample is read from $FURLOX_BENCH_DATA (scripts/bench.sh generates it once into a cache
// folder); when the variable is not set, a folder under ~/.cache/furlox-bench is used and the
// sample is written there first if it is missing. The SQLite copy sits beside it.
//
// Counters: reads = records read through the file layer per operation, over all twelve files;
// the lookups also show the reads of the file their bound is stated for, beside that bound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "datafiles/sample.h"
#include "reports/session.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSampleSeed = 1;
constexpr int kNames = 1024;         // the keys and picker names the lookups cycle through
constexpr int kSpread = 65536;       // names spread over HORSE.IDX for the name searches
constexpr int kReportHorses = 4096;  // random horses for the reports

std::string DataFolder() {
    if (const char* data = ::getenv("FURLOX_BENCH_DATA"); data && *data) return data;
    std::string cache;
    if (const char* c = ::getenv("FURLOX_BENCH_CACHE"); c && *c) {
        cache = c;
    } else {
        const char* home = ::getenv("HOME");
        cache = std::string(home ? home : "/tmp") + "/.cache/furlox-bench";
    }
    const std::string folder = cache + "/full";
    if (!fs::exists(folder + "/CHART.IDX")) {
        std::fprintf(stderr, "writing the full-scale sample into %s ...\n", folder.c_str());
        WriteSample(folder + ".tmp", kSampleSeed, SampleScale::Full);
        fs::remove_all(folder);
        fs::rename(folder + ".tmp", folder);
    }
    return folder;
}

DayNumber Today() {
    return static_cast<DayNumber>(SampleLastDay() + 1);
}

// Records read through the file layer by all twelve files.
std::uint64_t TotalReads(Database& db) {
    std::uint64_t n = db.Charts.MapFile().ReadCount() + db.Charts.IdxFile().ReadCount() +
                      db.Horses.IdxFile().ReadCount() + db.Horses.MapFile().ReadCount();
    for (PersonFiles* p : {&db.Trainers, &db.Jockeys}) {
        n += p->IndexFile().ReadCount() + p->MapFile().ReadCount() + p->ListMapFile().ReadCount() +
             p->ListFile().ReadCount();
    }
    return n;
}

void ResetReads(Database& db) {
    db.Charts.MapFile().ResetReadCount();
    db.Charts.IdxFile().ResetReadCount();
    db.Horses.IdxFile().ResetReadCount();
    db.Horses.MapFile().ResetReadCount();
    for (PersonFiles* p : {&db.Trainers, &db.Jockeys}) {
        p->IndexFile().ResetReadCount();
        p->MapFile().ResetReadCount();
        p->ListMapFile().ResetReadCount();
        p->ListFile().ResetReadCount();
    }
}

benchmark::Counter PerOp(double total) {
    return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

bool NoPicker(NameNeighbourhood&) {
    return false;
}

// The chain of starts of the horse of record r (at most 30 keys, newest first).
std::vector<ChartKey> Chain(Database& db, const HorseRecord& horse) {
    std::vector<ChartKey> keys;
    ChartKey k = horse.LastRace();
    while (keys.size() < 30 && !k.IsEnd() && k.Day() >= db.FirstChartDay) {
        ChartRecord r;
        if (db.Charts.FindChart(k, r) < 1) break;
        keys.push_back(k);
        k = StarterRecord(r).PreviousRace();
    }
    return keys;
}

// The opened sample and what the benchmarks look up in it, made once.
struct Fixture {
    Database db;
    std::vector<std::string> found;          // names of stored horses, padded to 24
    std::vector<std::string> missing;        // names no horse has, padded to 24
    std::vector<std::string> spread;         // kSpread names at even steps over both sections
    std::vector<std::string> spreadMissing;  // each of them with its last letter changed
    std::vector<std::string> reportNames;    // kReportHorses horses drawn over the whole file
    std::vector<ChartKey> keys;              // races of the map, across both sections
    std::string longCareer;                  // a horse with at least 30 starts in the charts
    ChartKey longCareerLatest;
    std::int64_t bigStablePosition = 0;  // trainer.IDX record of the largest stable
    // kNames prefixes of at most 16 characters, as the pickers search, of trainers and
    // jockeys spread evenly over their index files, shuffled.
    std::vector<std::string> personPrefixes[2];

    Fixture() {
        db.OpenDatabase(DataFolder(), Today());
        std::mt19937 rng(20261215);
        const std::int32_t horses = db.Horses.RecordTotal();
        for (int i = 0; i < kNames; ++i) {
            const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % horses);
            const std::string name = db.Horses.ReadHorseRecord(p).DecodedName(24);
            found.push_back(name);
            // One letter changed at the end: close to a stored name, yet not stored.
            std::string other = name;
            const std::size_t last = other.find_last_not_of(' ');
            other[std::min<std::size_t>(last + 1, 23)] = 'Q';
            HorseRecord r;
            if (db.Horses.FindHorse(other, r) < 1) missing.push_back(other);
        }
        for (int i = 0; i < kSpread; ++i) {
            const std::int64_t p = 1 + static_cast<std::int64_t>(i) * horses / kSpread;
            const std::string name = db.Horses.ReadHorseRecord(p).DecodedName(24);
            spread.push_back(name);
            std::string other = name;
            const std::size_t last = other.find_last_not_of(' ');
            other[std::min<std::size_t>(last + 1, 23)] = 'Q';
            HorseRecord r;
            if (db.Horses.FindHorse(other, r) < 1) spreadMissing.push_back(other);
        }
        // Shuffled, so that one search does not warm the caches for the next.
        std::shuffle(spread.begin(), spread.end(), rng);
        std::shuffle(spreadMissing.begin(), spreadMissing.end(), rng);
        for (int i = 0; i < kReportHorses; ++i) {
            const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % horses);
            reportNames.push_back(db.Horses.ReadHorseRecord(p).DecodedName(24));
        }
        const std::int64_t races =
            static_cast<std::int64_t>(db.Charts.Section1Count()) + db.Charts.Section2Count();
        for (int i = 0; i < kNames; ++i) {
            keys.push_back(
                db.Charts.ReadChartMapRecord(1 + static_cast<std::int64_t>(rng() % races)).Key);
        }
        for (std::int64_t p = horses / 2; p <= horses && longCareer.empty(); ++p) {
            const HorseRecord h = db.Horses.ReadHorseRecord(p);
            if (Chain(db, h).size() >= 30) {
                longCareer = h.DecodedName(24);
                longCareerLatest = h.LastRace();
            }
        }
        for (std::int64_t p = 1; p <= db.Trainers.RecordTotal(); ++p) {
            PersonEntry e;
            db.Trainers.ReadEntry(p, e);
            if ((e.Number & 0x7FFF) == kSampleBigStableTrainer) bigStablePosition = p;
        }
        for (int kind = 0; kind < 2; ++kind) {
            PersonFiles& files = kind == 0 ? db.Trainers : db.Jockeys;
            for (int i = 0; i < kNames; ++i) {
                PersonEntry e;
                files.ReadEntry(1 + static_cast<std::int64_t>(i) * files.RecordTotal() / kNames, e);
                std::string prefix = e.Name.substr(0, 16);
                prefix.erase(prefix.find_last_not_of(' ') + 1);
                personPrefixes[kind].push_back(prefix);
            }
            std::shuffle(personPrefixes[kind].begin(), personPrefixes[kind].end(), rng);
        }
        if (longCareer.empty() || bigStablePosition == 0 || missing.empty()) {
            throw std::runtime_error("the sample lacks a long career or the largest stable");
        }
    }
};

Fixture& Sample() {
    static Fixture fixture;
    return fixture;
}

// ---------------------------------------------------------------------------------------------
// Furlox

void BM_OpenDatabase(benchmark::State& state) {
    const std::string folder = DataFolder();
    double reads = 0;
    for (auto _ : state) {
        Database db;
        db.OpenDatabase(folder, Today());
        reads += static_cast<double>(TotalReads(db));
        benchmark::DoNotOptimize(db.RaceDateCount);
        db.CloseDatabase();
    }
    state.counters["reads"] = PerOp(reads);
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void FindHorses(benchmark::State& state, const std::vector<std::string>& names) {
    Database& db = Sample().db;
    HorseRecord r;
    // The most any one search reads, beside the bound.
    std::uint64_t most = 0;
    for (const std::string& name : names) {
        ResetReads(db);
        db.Horses.FindHorse(name, r);
        most = std::max(most, TotalReads(db));
    }
    state.counters["max_reads"] = static_cast<double>(most);
    ResetReads(db);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.Horses.FindHorse(names[i++ % names.size()], r));
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
    state.counters["bound"] = 2 * 19;  // 19 probes a section
}

void BM_FindHorseFound(benchmark::State& state) {
    FindHorses(state, Sample().spread);
}
BENCHMARK(BM_FindHorseFound);

void BM_FindHorseNotFound(benchmark::State& state) {
    FindHorses(state, Sample().spreadMissing);
}
BENCHMARK(BM_FindHorseNotFound);

// The 1,024 names of the earlier figures: few enough that their probes stay in the CPU cache.
void BM_FindHorseFewNames(benchmark::State& state) {
    FindHorses(state, Sample().found);
}
BENCHMARK(BM_FindHorseFewNames);

void BM_FindChartWarm(benchmark::State& state) {
    Database& db = Sample().db;
    ChartRecord r;
    for (const ChartKey& k : Sample().keys) db.Charts.FindChart(k, r);  // warms the probe cache
    std::uint64_t most = 0;
    for (const ChartKey& k : Sample().keys) {
        ResetReads(db);
        db.Charts.FindChart(k, r);
        most = std::max(most, db.Charts.MapFile().ReadCount());
    }
    state.counters["max_map_reads"] = static_cast<double>(most);
    ResetReads(db);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Charts.FindChart(Sample().keys[i++ % kNames], r));
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
    state.counters["map_reads"] = PerOp(static_cast<double>(db.Charts.MapFile().ReadCount()));
    state.counters["bound"] = 2 * 4;  // 4 map reads a section once the cache is warm
}
BENCHMARK(BM_FindChartWarm);

const char* PersonLabel(std::int64_t kind) {
    return kind == 0 ? "trainers" : "jockeys";
}

// The pickers' typed search: 1,024 prefixes of trainers (0) or jockeys (1).
void BM_FindPerson(benchmark::State& state) {
    Database& db = Sample().db;
    PersonFiles& files = state.range(0) == 0 ? db.Trainers : db.Jockeys;
    const std::vector<std::string>& prefixes = Sample().personPrefixes[state.range(0)];
    ResetReads(db);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(files.Find(prefixes[i++ % prefixes.size()]));
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
    state.SetLabel(PersonLabel(state.range(0)));
}
BENCHMARK(BM_FindPerson)->DenseRange(0, 1);

// A horse report of seven drawn starts and 30 collected.
void BM_HorseReport(benchmark::State& state) {
    Session session(Sample().db);
    session.LookupName(Sample().longCareer, NoPicker);
    if (session.RaceCount != 30) state.SkipWithError("the horse has not 30 starts");
    ResetReads(session.Db);
    for (auto _ : state) {
        session.LookupName(Sample().longCareer, NoPicker);
        benchmark::DoNotOptimize(session.Page.RowLength(3));
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(session.Db)));
    state.counters["starts"] = session.RaceCount;
}
BENCHMARK(BM_HorseReport);

// Horse reports of random horses across the file, as typed into the name box.
void BM_HorseReportRandom(benchmark::State& state) {
    Session session(Sample().db);
    ResetReads(session.Db);
    std::size_t i = 0;
    double starts = 0;
    for (auto _ : state) {
        session.LookupName(Sample().reportNames[i++ % kReportHorses], NoPicker);
        starts += session.RaceCount;
        benchmark::DoNotOptimize(session.Page.RowLength(3));
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(session.Db)));
    state.counters["starts"] = PerOp(starts);
}
BENCHMARK(BM_HorseReportRandom);

// The same, with the pages of the files given back before each report, as Furlox32 gives them
// back each time it waits for input: the report maps the pages it reads again. Its database is
// its own, so that the pages it gives back are not taken from the benchmarks run between its
// repetitions.
void BM_HorseReportRandomReleased(benchmark::State& state) {
    static Database* own = [] {
        auto* db = new Database;
        db->OpenDatabase(DataFolder(), Today());
        return db;
    }();
    Session session(*own);
    ResetReads(session.Db);
    std::size_t i = 0;
    for (auto _ : state) {
        session.Db.ReleaseFilePages();
        session.LookupName(Sample().reportNames[i++ % kReportHorses], NoPicker);
        benchmark::DoNotOptimize(session.Page.RowLength(3));
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(session.Db)));
}
BENCHMARK(BM_HorseReportRandomReleased);

// The chart of the horse's latest start, as Down shows it from the report.
void BM_ChartReport(benchmark::State& state) {
    Session session(Sample().db);
    session.LookupName(Sample().longCareer, NoPicker);
    session.ChartCursor = 1;
    ResetReads(session.Db);
    for (auto _ : state) benchmark::DoNotOptimize(session.ShowChart(ChartOption::KeepCursor));
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(session.Db)));
}
BENCHMARK(BM_ChartReport);

// Right from the chart of a race: the chart of the next race of the card.
void BM_RightStep(benchmark::State& state) {
    Session session(Sample().db);
    session.LookupName(Sample().longCareer, NoPicker);
    session.Step(Direction::Down);
    // Start from the first race of the card so that Right has a race to go to.
    while (session.Step(Direction::Left).show) {
    }
    const RaceSlot start = session.RaceList[0];
    if (!session.Step(Direction::Right).show) state.SkipWithError("a card of one race");
    ResetReads(session.Db);
    for (auto _ : state) {
        session.RaceList[0] = start;
        benchmark::DoNotOptimize(session.Step(Direction::Right));
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(session.Db)));
}
BENCHMARK(BM_RightStep);

// The trainer command on the largest stable: the picker's line taken, 255 lines built.
void PrepareBigStable(Session& session) {
    session.Db.CurrentTrainer = kSampleBigStableTrainer;
    session.BeginPersonCommand(PersonRole::Trainer);
}

void BM_TrainerLines(benchmark::State& state) {
    Session session(Sample().db);
    PrepareBigStable(session);
    ResetReads(session.Db);
    ComboCaptions captions;
    for (auto _ : state) {
        if (!session.AcceptPerson(PersonRole::Trainer, captions)) state.SkipWithError("no trainer");
        benchmark::DoNotOptimize(session.Combo.Entries.data());
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(session.Db)));
    state.counters["lines"] = static_cast<double>(session.Combo.Entries.size());
    if (session.Combo.Entries.size() != 255) state.SkipWithError("not 255 lines");
}
BENCHMARK(BM_TrainerLines)->Unit(benchmark::kMicrosecond);

// One sort of the 255 lines, from the order they were built in.
void BM_TrainerSort(benchmark::State& state) {
    Session session(Sample().db);
    PrepareBigStable(session);
    ComboCaptions captions;
    session.AcceptPerson(PersonRole::Trainer, captions);
    const std::vector<ComboEntry> built = session.Combo.Entries;
    const int selected = session.Combo.Selected;
    const auto mode = static_cast<ComboSort>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        session.Combo.Entries = built;
        session.Combo.Selected = selected;
        state.ResumeTiming();
        session.Combo.Sort(mode);
        benchmark::DoNotOptimize(session.Combo.Entries.data());
    }
    static const char* const kModes[] = {"horse", "jockey", "track", "date"};
    state.SetLabel(kModes[state.range(0)]);
}
BENCHMARK(BM_TrainerSort)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The horse picker around a name that is not there: 255 names read and decoded.
void BM_HorseNeighbourhood(benchmark::State& state) {
    Database& db = Sample().db;
    NameNeighbourhood picker(PickerKind::Horse);
    std::vector<std::int32_t> misses;
    for (const std::string& name : Sample().missing) {
        HorseRecord r;
        misses.push_back(db.Horses.FindHorse(name, r));
    }
    ResetReads(db);
    std::size_t i = 0;
    for (auto _ : state) {
        picker.FillHorses(db, misses[i++ % misses.size()]);
        benchmark::DoNotOptimize(picker.SelectedText());
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
}
BENCHMARK(BM_HorseNeighbourhood);

// The trainer picker as the trainer command opens it: 127 names.
void BM_TrainerNeighbourhood(benchmark::State& state) {
    Database& db = Sample().db;
    NameNeighbourhood picker(PickerKind::Trainer);
    ResetReads(db);
    for (auto _ : state) {
        picker.FillNeighbourhood(db, static_cast<int>(Sample().bigStablePosition));
        benchmark::DoNotOptimize(picker.SelectedText());
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
}
BENCHMARK(BM_TrainerNeighbourhood);

// ---------------------------------------------------------------------------------------------
// The same lookups done the plain way, straight on the readers, beside SQLite below.

void BM_Furlox_HorseByName(benchmark::State& state) {
    FindHorses(state, Sample().spread);
}
BENCHMARK(BM_Furlox_HorseByName);

void BM_Furlox_StartsByChain(benchmark::State& state) {
    Database& db = Sample().db;
    HorseRecord horse;
    db.Horses.FindHorse(Sample().longCareer, horse);
    ResetReads(db);
    std::size_t starts = 0;
    for (auto _ : state) {
        ChartKey k = horse.LastRace();
        starts = 0;
        ChartRecord r;
        while (starts < 30 && !k.IsEnd()) {
            if (db.Charts.FindChart(k, r) < 1) break;
            ++starts;
            k = StarterRecord(r).PreviousRace();
        }
        benchmark::DoNotOptimize(k);
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
    state.counters["starts"] = static_cast<double>(starts);
}
BENCHMARK(BM_Furlox_StartsByChain);

void BM_Furlox_RaceStarters(benchmark::State& state) {
    Database& db = Sample().db;
    ResetReads(db);
    std::size_t i = 0;
    for (auto _ : state) {
        ChartRecord header;
        const std::int32_t h = db.Charts.FindChart(Sample().keys[i++ % kNames], header);
        const int n = RaceHeaderRecord(header).StarterCount();
        for (int s = 1; s <= n + 1; ++s) benchmark::DoNotOptimize(db.Charts.ReadChartRecord(h + s));
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
}
BENCHMARK(BM_Furlox_RaceStarters);

void BM_Furlox_TrainerHorses(benchmark::State& state) {
    Database& db = Sample().db;
    ResetReads(db);
    std::size_t names = 0;
    for (auto _ : state) {
        names = 0;
        for (const std::int32_t h : db.Trainers.HorseList(kSampleBigStableTrainer, 255)) {
            const std::int32_t r = db.Horses.RecordOfNumber(h);
            if (r == 0) continue;
            benchmark::DoNotOptimize(db.Horses.ReadHorseRecord(r).DecodedName(20));
            ++names;
        }
    }
    state.counters["reads"] = PerOp(static_cast<double>(TotalReads(db)));
    state.counters["horses"] = static_cast<double>(names);
}
BENCHMARK(BM_Furlox_TrainerHorses)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The limit: the fastest sound way we know to answer the same questions from the same files,
// written without the file layer: the files mapped read-only, names compared as packed
// numbers, keys as 32-bit numbers, a report's rows composed in one fixed buffer. Its answers
// are checked equal to Furlox's before anything is timed.

class MappedFile {
  public:
    MappedFile(const std::string& path, bool random) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        struct stat st {};
        ::fstat(fd, &st);
        size_ = static_cast<std::size_t>(st.st_size);
        void* m = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (m == MAP_FAILED) throw std::runtime_error("cannot map " + path);
        if (random) ::madvise(m, size_, MADV_RANDOM);
        data_ = static_cast<const std::uint8_t*>(m);
    }
    ~MappedFile() { ::munmap(const_cast<std::uint8_t*>(data_), size_); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const std::uint8_t* At(std::size_t offset) const { return data_ + offset; }
    std::size_t Size() const { return size_; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

using U128 = unsigned __int128;

inline std::uint32_t Be32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline std::uint32_t Le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline std::uint16_t Le16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline U128 Be128(const std::uint8_t* p) {
    std::uint64_t hi, lo;
    std::memcpy(&hi, p, 8);
    std::memcpy(&lo, p + 8, 8);
    return (static_cast<U128>(__builtin_bswap64(hi)) << 64) | __builtin_bswap64(lo);
}

class Limit {
  public:
    explicit Limit(const std::string& folder, DayNumber firstChartDay)
        : horses_(folder + "/HORSE.IDX", true),
          chartMap_(folder + "/CHART.MAP", false),
          chartIdx_(folder + "/CHART.IDX", true),
          trainerIdx_(folder + "/trainer.IDX", false),
          trainerMap_(folder + "/trainer.MAP", false),
          jockeyIdx_(folder + "/jockey.IDX", false),
          jockeyMap_(folder + "/jockey.MAP", false),
          firstDay_(firstChartDay) {
        h1_ = static_cast<std::int32_t>(Le32(horses_.At(0)));
        h2_ = static_cast<std::int32_t>(Le32(horses_.At(4)));
        c1_ = static_cast<std::int32_t>(Le32(chartMap_.At(0)));
        c2_ = static_cast<std::int32_t>(Le32(chartMap_.At(4)));
    }

    // The 24 characters of a padded name as the top 120 bits of a 128-bit number.
    static U128 Pack(std::string_view name) {
        U128 v = 0;
        for (std::size_t i = 0; i < 24; ++i) {
            const auto code = kPackedAlphabet.find(i < name.size() ? name[i] : ' ');
            v = (v << 5) | static_cast<U128>(code == std::string_view::npos ? 0 : code);
        }
        return v << 8;
    }

    // The HORSE.IDX record of the name, or 0.
    std::int32_t FindHorse(U128 wanted) const {
        constexpr U128 kMask = ~static_cast<U128>(0xFF);
        const std::int32_t sections[2][2] = {{1, h1_}, {h1_ + 1, h1_ + h2_}};
        for (const auto& [first, last] : sections) {
            std::int32_t lo = first, n = last - first + 1;
            while (n > 0) {
                const std::int32_t half = n / 2;
                if ((Be128(horses_.At(32 * static_cast<std::size_t>(lo + half))) & kMask) <
                    wanted) {
                    lo += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            if (lo <= last &&
                (Be128(horses_.At(32 * static_cast<std::size_t>(lo))) & kMask) == wanted)
                return lo;
        }
        return 0;
    }

    // A trainer.IDX (0) or jockey.IDX (1) record whose name begins with the prefix (all in
    // the packed alphabet, at most 16 characters), or 0.
    std::int32_t FindPerson(int kind, std::string_view prefix) const {
        const MappedFile& idx = kind == 0 ? trainerIdx_ : jockeyIdx_;
        U128 wanted = 0;
        for (char c : prefix) wanted = (wanted << 5) | static_cast<U128>(kPackedAlphabet.find(c));
        const int bits = 5 * static_cast<int>(prefix.size());
        wanted <<= 128 - bits;
        const U128 mask = bits == 0 ? 0 : ~static_cast<U128>(0) << (128 - bits);
        const std::int32_t c1 = Le16(idx.At(0)), c2 = Le16(idx.At(2));
        const std::int32_t sections[2][2] = {{1, c1}, {c1 + 1, c1 + c2}};
        for (const auto& [first, last] : sections) {
            std::int32_t lo = first, n = last - first + 1;
            while (n > 0) {
                const std::int32_t half = n / 2;
                if ((Be128(idx.At(32 * static_cast<std::size_t>(lo + half))) & mask) < wanted) {
                    lo += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            if (lo <= last && (Be128(idx.At(32 * static_cast<std::size_t>(lo))) & mask) == wanted)
                return lo;
        }
        return 0;
    }

    // The CHART.IDX record of the start of key, or 0.
    std::int32_t FindChart(std::uint32_t key) const {
        const std::uint32_t race = key & ~31u;
        const std::int32_t sections[2][2] = {{1, c1_}, {c1_ + 1, c1_ + c2_}};
        for (const auto& [first, last] : sections) {
            std::int32_t lo = first, n = last - first + 1;
            while (n > 0) {
                const std::int32_t half = n / 2;
                if ((Be32(chartMap_.At(8 * static_cast<std::size_t>(lo + half))) & ~31u) < race) {
                    lo += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            if (lo <= last &&
                (Be32(chartMap_.At(8 * static_cast<std::size_t>(lo))) & ~31u) == race) {
                const std::int64_t r = static_cast<std::int32_t>(Le32(
                                           chartMap_.At(8 * static_cast<std::size_t>(lo) + 4))) +
                                       (key & 31);
                return r > 0 && 32 * r + 32 <= static_cast<std::int64_t>(chartIdx_.Size())
                           ? static_cast<std::int32_t>(r)
                           : 0;
            }
        }
        return 0;
    }

    // A horse report: the horse's line and the rows of its first seven starts written into
    // page (80 characters a row), the records of up to 30 starts into records; the count of
    // starts, or -1 when there is no such horse. It reads what the report shows: each drawn
    // start's race header and closing record, the second's margin under a winner, the
    // jockey's name, and the trainer's name where it changes.
    int HorseReport(std::string_view name, char (*page)[80], std::int32_t* records) const {
        const std::int32_t h = FindHorse(Pack(name));
        if (h == 0) return -1;
        const std::uint8_t* horse = horses_.At(32 * static_cast<std::size_t>(h));
        std::memset(page[0], ' ', 80);
        std::memcpy(page[0], name.data(), std::min<std::size_t>(20, name.size()));
        std::uint32_t trainerShown = Le16(horse + 24) & 0x7FFF;
        PersonName(trainerMap_, trainerIdx_, trainerShown, page[0] + 40);
        std::uint32_t key = Be32(horse + 20);
        int starts = 0;
        while (starts < 30 && key != 0xFFFFFFFFu && (key >> 16) >= firstDay_) {
            const std::int32_t r = FindChart(key);
            if (r == 0) break;
            records[starts] = r;
            const std::uint8_t* start = chartIdx_.At(32 * static_cast<std::size_t>(r));
            if (starts < 7) {
                const std::size_t headerNo = static_cast<std::size_t>(r - (key & 31));
                const std::uint8_t* header = chartIdx_.At(32 * headerNo);
                const std::uint8_t* closing = chartIdx_.At(32 * (headerNo + header[28] + 1));
                char* row = page[1 + starts];
                std::memset(row, ' ', 80);
                Digits(row, key >> 16, 5);             // day
                Digits(row + 6, (key >> 5) & 15, 2);   // race
                Digits(row + 9, Le16(header + 4), 5);  // distance
                Digits(row + 15, start[26] & 31, 2);   // finish
                const std::uint8_t margin = (start[26] & 31) == 1 ? start[32 + 27] : start[27];
                Digits(row + 18, margin, 3);
                for (int j = 1; j <= 4; ++j) Digits(row + 18 + 4 * j, start[27 + j], 3);  // figures
                PersonName(jockeyMap_, jockeyIdx_, Le16(start + 14) & 0x3FFF, row + 40);
                std::memcpy(row + 58, closing + 8, 8);  // conditions
                const std::uint32_t trainer = Le16(start + 12) & 0x7FFF;
                if (trainer != trainerShown) {
                    PersonName(trainerMap_, trainerIdx_, trainer, row + 66);
                    trainerShown = trainer;
                }
            }
            ++starts;
            key = Be32(start + 4);
        }
        return starts;
    }

  private:
    static void Digits(char* at, std::uint32_t v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            at[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    }
    // The first 14 characters of the person's name, decoded into at.
    static void PersonName(const MappedFile& map, const MappedFile& idx, std::uint32_t number,
                           char* at) {
        if (2 * number + 2 > map.Size()) return;
        const std::uint16_t r = Le16(map.At(2 * number));
        if (r == 0 || 32 * static_cast<std::size_t>(r) + 32 > idx.Size()) return;
        const U128 bits = Be128(idx.At(32 * static_cast<std::size_t>(r)));
        for (int i = 0; i < 14; ++i)
            at[i] = kPackedAlphabet[static_cast<std::size_t>(bits >> (123 - 5 * i)) & 31];
    }

    MappedFile horses_, chartMap_, chartIdx_, trainerIdx_, trainerMap_, jockeyIdx_, jockeyMap_;
    DayNumber firstDay_;
    std::int32_t h1_, h2_, c1_, c2_;
};

// The limit over the sample, its answers checked against Furlox's once.
Limit& SampleLimit() {
    static Limit* limit = [] {
        Fixture& f = Sample();
        auto* l = new Limit(DataFolder(), f.db.FirstChartDay);
        HorseRecord r;
        for (const auto* names : {&f.spread, &f.spreadMissing}) {
            for (const std::string& name : *names) {
                const std::int32_t ours = f.db.Horses.FindHorse(name, r);
                const std::int32_t theirs = l->FindHorse(Limit::Pack(name));
                // Both find the name or both miss; a found record holds the name.
                const bool same =
                    ours >= 1
                        ? theirs >= 1 && f.db.Horses.ReadHorseRecord(theirs).DecodedName(24) == name
                        : theirs == 0;
                if (!same) throw std::runtime_error("the limit disagrees on '" + name + "'");
            }
        }
        for (int kind = 0; kind < 2; ++kind) {
            PersonFiles& files = kind == 0 ? f.db.Trainers : f.db.Jockeys;
            for (const std::string& prefix : f.personPrefixes[kind]) {
                const std::int32_t ours = files.Find(prefix) & files.Kind().numberMask;
                const std::int32_t theirs = l->FindPerson(kind, prefix);
                // Both find a person whose name begins with the prefix, maybe not the same one.
                PersonEntry e;
                if (theirs >= 1) files.ReadEntry(theirs, e);
                if (ours < 1 || theirs < 1 || e.Name.compare(0, prefix.size(), prefix) != 0)
                    throw std::runtime_error("the limit disagrees on '" + prefix + "'");
            }
        }
        Session session(f.db);
        char page[8][80];
        std::int32_t records[30];
        for (const std::string& name : f.reportNames) {
            session.LookupName(name, NoPicker);
            const int starts = l->HorseReport(name, page, records);
            bool same = starts == session.RaceCount;
            for (int i = 0; same && i < starts; ++i)
                same = records[i] == session.RaceList[static_cast<std::size_t>(i) + 1].RecordNo;
            if (!same) throw std::runtime_error("the limit's report of '" + name + "' differs");
        }
        std::fprintf(stderr,
                     "the limit agrees with Furlox on %zu names, %zu prefixes and %zu reports\n",
                     f.spread.size() + f.spreadMissing.size(),
                     f.personPrefixes[0].size() + f.personPrefixes[1].size(), f.reportNames.size());
        return l;
    }();
    return *limit;
}

void LimitFindHorses(benchmark::State& state, const std::vector<std::string>& names) {
    Limit& limit = SampleLimit();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(limit.FindHorse(Limit::Pack(names[i++ % names.size()])));
}

void BM_Limit_FindHorseFound(benchmark::State& state) {
    LimitFindHorses(state, Sample().spread);
}
BENCHMARK(BM_Limit_FindHorseFound);

void BM_Limit_FindHorseNotFound(benchmark::State& state) {
    LimitFindHorses(state, Sample().spreadMissing);
}
BENCHMARK(BM_Limit_FindHorseNotFound);

void BM_Limit_FindHorseFewNames(benchmark::State& state) {
    LimitFindHorses(state, Sample().found);
}
BENCHMARK(BM_Limit_FindHorseFewNames);

void BM_Limit_FindPerson(benchmark::State& state) {
    Limit& limit = SampleLimit();
    const int kind = static_cast<int>(state.range(0));
    const std::vector<std::string>& prefixes = Sample().personPrefixes[kind];
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(limit.FindPerson(kind, prefixes[i++ % prefixes.size()]));
    state.SetLabel(PersonLabel(kind));
}
BENCHMARK(BM_Limit_FindPerson)->DenseRange(0, 1);

void BM_Limit_HorseReportRandom(benchmark::State& state) {
    Limit& limit = SampleLimit();
    char page[8][80];
    std::int32_t records[30];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            limit.HorseReport(Sample().reportNames[i++ % kReportHorses], page, records));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Limit_HorseReportRandom);

void BM_Limit_OpenWithCalendar(benchmark::State& state) {
    // Mapping the files and walking CHART.MAP once for its race days and tracks.
    const std::string folder = DataFolder();
    for (auto _ : state) {
        Limit limit(folder, 0);
        MappedFile map(folder + "/CHART.MAP", false);
        const std::size_t records = map.Size() / 8;
        std::uint32_t days = 0, previous = 0;
        std::vector<std::array<bool, 128>> calendar;
        for (std::size_t r = records - 1; r >= 1; --r) {
            const std::uint32_t key = Be32(map.At(8 * r));
            if ((key >> 16) != previous) {
                previous = key >> 16;
                ++days;
                calendar.push_back({});
            }
            calendar.back()[TrackFromRefBits(static_cast<int>(key >> 9))] = true;
        }
        benchmark::DoNotOptimize(days);
    }
}
BENCHMARK(BM_Limit_OpenWithCalendar)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// SQLite: one table for every file, indexed the way each is searched.

class Sqlite {
  public:
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
    }
    Sqlite(const std::string& uri, int flags) {
        if (sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail("open");
    }
    ~Sqlite() { sqlite3_close(db_); }
    sqlite3* Handle() const { return db_; }
    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string what = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(std::string("sqlite: ") + what + " in " + sql);
        }
    }
    [[noreturn]] void Fail(const char* what) const {
        throw std::runtime_error(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
    }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Sqlite& db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
            SQLITE_OK) {
            db.Fail(sql);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& Bind(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int i, Bytes blob) {
        sqlite3_bind_blob(stmt_, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) db_.Fail("step");
        return false;
    }
    void Run() {
        Step();
        Reset();
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    Bytes Blob(int column) const {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
        return Bytes(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }

  private:
    Sqlite& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kSchema = R"(
CREATE TABLE chart_map (rec INTEGER PRIMARY KEY, key INTEGER NOT NULL, record_no INTEGER NOT NULL);
CREATE TABLE chart_idx (rec INTEGER PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE horse_idx (rec INTEGER PRIMARY KEY, name TEXT NOT NULL, number INTEGER NOT NULL,
                        last_race INTEGER NOT NULL, trainer INTEGER NOT NULL,
                        jockey INTEGER NOT NULL, birth INTEGER NOT NULL);
CREATE TABLE horse_map (number INTEGER PRIMARY KEY, rec INTEGER NOT NULL);
CREATE TABLE trainer_idx (rec INTEGER PRIMARY KEY, name TEXT NOT NULL, number INTEGER NOT NULL);
CREATE TABLE trainer_map (number INTEGER PRIMARY KEY, rec INTEGER NOT NULL);
CREATE TABLE barn_map (number INTEGER PRIMARY KEY, pos INTEGER NOT NULL);
CREATE TABLE barn_idx (pos INTEGER PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE jockey_idx (rec INTEGER PRIMARY KEY, name TEXT NOT NULL, number INTEGER NOT NULL);
CREATE TABLE jockey_map (number INTEGER PRIMARY KEY, rec INTEGER NOT NULL);
CREATE TABLE jock_map (number INTEGER PRIMARY KEY, pos INTEGER NOT NULL);
CREATE TABLE jock_idx (pos INTEGER PRIMARY KEY, value INTEGER NOT NULL);
)";

constexpr const char* kIndexes = R"(
CREATE INDEX chart_map_by_key ON chart_map (key, record_no);
CREATE INDEX horse_by_name ON horse_idx (name);
CREATE INDEX trainer_by_name ON trainer_idx (name);
CREATE INDEX jockey_by_name ON jockey_idx (name);
)";

// Fills the tables from the data files, record by record.
void BuildSqlite(const std::string& path, Database& db) {
    fs::remove(path);
    Sqlite s(path);
    s.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    s.Exec(kSchema);
    s.Exec("BEGIN");
    {
        Statement insert(s, "INSERT INTO chart_map VALUES (?, ?, ?)");
        std::vector<std::uint8_t> block;
        const std::int64_t n = db.Charts.MapRecords();
        db.Charts.MapFile().ReadBlock(1, n - 1, block);
        for (std::int64_t r = 1; r < n; ++r) {
            const Bytes b(block.data() + 8 * (r - 1), 8);
            insert.Bind(1, r).Bind(2, LoadU32BE(b, 0)).Bind(3, LoadI32LE(b, 4)).Run();
        }
    }
    {
        Statement insert(s, "INSERT INTO chart_idx VALUES (?, ?)");
        std::vector<std::uint8_t> block;
        const std::int64_t n = db.Charts.IdxRecords();
        for (std::int64_t first = 1; first < n; first += 65536) {
            const std::int64_t count = std::min<std::int64_t>(65536, n - first);
            db.Charts.IdxFile().ReadBlock(first, count, block);
            for (std::int64_t i = 0; i < count; ++i) {
                insert.Bind(1, first + i).Bind(2, Bytes(block.data() + 32 * i, 32)).Run();
            }
        }
    }
    {
        Statement insert(s, "INSERT INTO horse_idx VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (std::int64_t r = 1; r <= db.Horses.RecordTotal(); ++r) {
            const HorseRecord h = db.Horses.ReadHorseRecord(r);
            insert.Bind(1, r)
                .Bind(2, h.DecodedName(24))
                .Bind(3, h.HorseNumber())
                .Bind(4, h.LastRace().Value())
                .Bind(5, h.Trainer())
                .Bind(6, h.Jockey())
                .Bind(7, h.BirthByte())
                .Run();
        }
        Statement map(s, "INSERT INTO horse_map VALUES (?, ?)");
        for (std::int64_t n = 1; n < db.Horses.MapFile().RecordCount(); ++n) {
            const std::int32_t r = db.Horses.ReadHorseMap(n);
            if (r > 0) map.Bind(1, n).Bind(2, r).Run();
        }
    }
    const auto persons = [&](PersonFiles& files, const char* idx, const char* map,
                             const char* listMap, const char* list) {
        Statement insertIdx(s, (std::string("INSERT INTO ") + idx + " VALUES (?, ?, ?)").c_str());
        for (std::int64_t r = 1; r <= files.RecordTotal(); ++r) {
            PersonEntry e;
            files.ReadEntry(r, e);
            insertIdx.Bind(1, r).Bind(2, e.Name.substr(0, 32)).Bind(3, e.Number).Run();
        }
        Statement insertMap(s, (std::string("INSERT INTO ") + map + " VALUES (?, ?)").c_str());
        for (std::int64_t n = 1; n < files.MapFile().RecordCount(); ++n) {
            insertMap.Bind(1, n).Bind(2, files.ReadMap(n)).Run();
        }
        Statement insertListMap(s,
                                (std::string("INSERT INTO ") + listMap + " VALUES (?, ?)").c_str());
        for (std::int64_t n = 1; n < files.ListMapFile().RecordCount(); ++n) {
            insertListMap.Bind(1, n).Bind(2, files.ReadListMap(n) & 0xFFFF).Run();
        }
        Statement insertList(s, (std::string("INSERT INTO ") + list + " VALUES (?, ?)").c_str());
        for (std::int64_t q = 0; q < files.ListFile().RecordCount(); ++q) {
            insertList.Bind(1, q).Bind(2, files.ReadListEntry(q)).Run();
        }
    };
    persons(db.Trainers, "trainer_idx", "trainer_map", "barn_map", "barn_idx");
    persons(db.Jockeys, "jockey_idx", "jockey_map", "jock_map", "jock_idx");
    s.Exec("COMMIT");
    s.Exec(kIndexes);
    s.Exec("ANALYZE");
}

// How the peer is set up: as a program opens a database it may write (a lock and a change
// check around every statement), opened immutable (the file promised not to change: no locks),
// or read-only inside one read transaction held across the lookups.
enum SqliteSetup { kSqliteDefault = 0, kSqliteImmutable = 1, kSqliteReadTransaction = 2 };

struct SqliteFixture {
    std::unique_ptr<Sqlite> db[3];

    SqliteFixture() {
        const std::string path = DataFolder() + "/../full.sqlite";
        if (!fs::exists(path) ||
            fs::last_write_time(path) < fs::last_write_time(DataFolder() + "/CHART.IDX")) {
            std::fprintf(stderr, "building the SQLite copy %s ...\n", path.c_str());
            BuildSqlite(path + ".tmp", Sample().db);
            fs::rename(path + ".tmp", path);
        }
        db[kSqliteDefault] = std::make_unique<Sqlite>(path);
        db[kSqliteImmutable] = std::make_unique<Sqlite>("file:" + path + "?immutable=1",
                                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        db[kSqliteReadTransaction] = std::make_unique<Sqlite>(path, SQLITE_OPEN_READONLY);
        for (auto& d : db) {
            // Room for the whole file in SQLite's page cache, as the data files have the OS's.
            d->Exec("PRAGMA cache_size = -1000000; PRAGMA mmap_size = 0;");
        }
        // A deferred transaction begins reading at its first statement and holds that snapshot.
        db[kSqliteReadTransaction]->Exec("BEGIN; SELECT count(*) FROM horse_map;");
    }
};

Sqlite& SampleSqlite(int setup) {
    static SqliteFixture fixture;
    return *fixture.db[setup];
}

const char* SetupLabel(std::int64_t setup) {
    static const char* const kLabels[] = {"default", "immutable", "read transaction"};
    return kLabels[setup];
}

// A warm-up pass over what a benchmark reads, so that SQLite's cache is as warm as ours.
template <typename F>
void WarmUp(F&& once, int times) {
    for (int i = 0; i < times; ++i) once(i);
}

void BM_Sqlite_HorseByName(benchmark::State& state) {
    state.SetLabel(SetupLabel(state.range(0)));
    Statement find(SampleSqlite(static_cast<int>(state.range(0))),
                   "SELECT rec, number, last_race, trainer, jockey, birth FROM horse_idx "
                   "WHERE name = ?");
    const auto& names = Sample().spread;
    const auto once = [&](std::size_t i) {
        find.Bind(1, names[i % names.size()]);
        if (!find.Step()) state.SkipWithError("a stored name was not found");
        benchmark::DoNotOptimize(find.Int(0));
        find.Reset();
    };
    WarmUp(once, static_cast<int>(names.size()));
    std::size_t i = 0;
    for (auto _ : state) once(i++);
}
BENCHMARK(BM_Sqlite_HorseByName)->DenseRange(0, 2);

// The chain of starts through the chart map and the chart records, as the files link them.
void BM_Sqlite_StartsByChain(benchmark::State& state) {
    state.SetLabel(SetupLabel(state.range(0)));
    Sqlite& s = SampleSqlite(static_cast<int>(state.range(0)));
    Statement map(s, "SELECT record_no FROM chart_map WHERE key = ?");
    Statement chart(s, "SELECT data FROM chart_idx WHERE rec = ?");
    HorseRecord horse;
    Sample().db.Horses.FindHorse(Sample().longCareer, horse);
    std::size_t starts = 0;
    const auto once = [&](std::size_t) {
        ChartKey k = horse.LastRace();
        starts = 0;
        while (starts < 30 && !k.IsEnd()) {
            ChartKey race = k;
            race.bytes[3] &= 0xE0;
            map.Bind(1, race.Value());
            if (!map.Step()) break;
            const std::int64_t r = map.Int(0) + (k.bytes[3] & 31);
            map.Reset();
            chart.Bind(1, r);
            if (!chart.Step()) break;
            k = ChartKey::FromBytes(chart.Blob(0), 4);
            chart.Reset();
            ++starts;
        }
        map.Reset();
        chart.Reset();
    };
    WarmUp(once, 10);
    for (auto _ : state) once(0);
    state.counters["starts"] = static_cast<double>(starts);
}
BENCHMARK(BM_Sqlite_StartsByChain)->DenseRange(0, 2);

void BM_Sqlite_RaceStarters(benchmark::State& state) {
    state.SetLabel(SetupLabel(state.range(0)));
    Sqlite& s = SampleSqlite(static_cast<int>(state.range(0)));
    Statement map(s, "SELECT record_no FROM chart_map WHERE key = ?");
    Statement block(s, "SELECT data FROM chart_idx WHERE rec BETWEEN ? AND ?");
    Statement header(s, "SELECT data FROM chart_idx WHERE rec = ?");
    const auto once = [&](std::size_t i) {
        map.Bind(1, Sample().keys[i % kNames].Value());
        if (!map.Step()) state.SkipWithError("a race of the map was not found");
        const std::int64_t h = map.Int(0);
        map.Reset();
        header.Bind(1, h);
        header.Step();
        const int n = header.Blob(0)[28];
        header.Reset();
        block.Bind(1, h + 1).Bind(2, h + n + 1);
        while (block.Step()) benchmark::DoNotOptimize(block.Blob(0).data());
        block.Reset();
    };
    WarmUp(once, kNames);
    std::size_t i = 0;
    for (auto _ : state) once(i++);
}
BENCHMARK(BM_Sqlite_RaceStarters)->DenseRange(0, 2);

void BM_Sqlite_TrainerHorses(benchmark::State& state) {
    state.SetLabel(SetupLabel(state.range(0)));
    Sqlite& s = SampleSqlite(static_cast<int>(state.range(0)));
    Statement position(s, "SELECT pos FROM barn_map WHERE number = ?");
    Statement count(s, "SELECT value FROM barn_idx WHERE pos = ?");
    Statement horses(s,
                     "SELECT h.name, h.number, h.last_race, h.jockey, h.birth "
                     "FROM barn_idx AS b JOIN horse_map AS m ON m.number = b.value "
                     "JOIN horse_idx AS h ON h.rec = m.rec WHERE b.pos BETWEEN ? AND ? "
                     "ORDER BY b.pos");
    std::size_t names = 0;
    const auto once = [&](std::size_t) {
        position.Bind(1, kSampleBigStableTrainer);
        position.Step();
        const std::int64_t q = position.Int(0);
        position.Reset();
        count.Bind(1, q);
        count.Step();
        const std::int64_t c = std::min<std::int64_t>(count.Int(0), 255);
        count.Reset();
        horses.Bind(1, q + 1).Bind(2, q + c);
        names = 0;
        while (horses.Step()) {
            benchmark::DoNotOptimize(horses.Blob(0).data());
            ++names;
        }
        horses.Reset();
    };
    WarmUp(once, 10);
    for (auto _ : state) once(0);
    state.counters["horses"] = static_cast<double>(names);
}
BENCHMARK(BM_Sqlite_TrainerHorses)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Cold figures (lookup_bench --cold [RUNS]): each run drops the twelve files from the page
// cache (posix_fadvise DONTNEED; the benchmarks above must not have them mapped, so this runs
// in a process of its own), then opens the database and makes one horse report, counting the
// file pages resident after each step with mincore, the count fincore shows.

constexpr const char* kDataFiles[] = {"CHART.MAP",   "CHART.IDX",   "HORSE.IDX", "HORSE.MAP",
                                      "jockey.IDX",  "jockey.MAP",  "Jock.MAP",  "Jock.IDX",
                                      "trainer.IDX", "trainer.MAP", "Barn.MAP",  "Barn.IDX"};

void EvictDataFiles(const std::string& folder) {
    for (const char* name : kDataFiles) {
        const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

std::size_t ResidentPages(const std::string& folder) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t resident = 0;
    for (const char* name : kDataFiles) {
        const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        ::fstat(fd, &st);
        const auto size = static_cast<std::size_t>(st.st_size);
        if (size > 0) {
            void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                std::vector<unsigned char> in((size + page - 1) / page);
                if (::mincore(m, size, in.data()) == 0) {
                    for (unsigned char c : in) resident += c & 1;
                }
                ::munmap(m, size);
            }
        }
        ::close(fd);
    }
    return resident;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int RunCold(int runs) {
    const std::string folder = DataFolder();
    // The horses to report on: random ones, and one with 30 starts; found with the files open,
    // which are closed (unmapped) again before the first run.
    std::vector<std::string> names;
    {
        Database db;
        db.OpenDatabase(folder, Today());
        std::mt19937 rng(20261221);
        std::string longCareer;
        for (std::int64_t p = db.Horses.RecordTotal() / 3; longCareer.empty(); ++p) {
            const HorseRecord h = db.Horses.ReadHorseRecord(p);
            if (Chain(db, h).size() >= 30) longCareer = h.DecodedName(24);
        }
        for (int i = 0; i < runs; ++i) {
            const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % db.Horses.RecordTotal());
            names.push_back(i % 2 == 0 ? longCareer : db.Horses.ReadHorseRecord(p).DecodedName(24));
        }
    }
    std::vector<double> openMs, openPages, readWholeMs, readWholePages;
    std::vector<double> longMs, longPages, randomMs, randomPages, randomStarts;
    std::size_t notEvicted = 0;
    for (int i = 0; i < runs; ++i) {
        EvictDataFiles(folder);
        notEvicted = std::max(notEvicted, ResidentPages(folder));
        double t = Seconds();
        Database db;
        db.OpenDatabase(folder, Today());
        openMs.push_back((Seconds() - t) * 1e3);
        const std::size_t afterOpen = ResidentPages(folder);
        openPages.push_back(static_cast<double>(afterOpen));
        Session session(db);
        t = Seconds();
        session.LookupName(names[static_cast<std::size_t>(i)], NoPicker);
        const double us = (Seconds() - t) * 1e6;
        const auto pages = static_cast<double>(ResidentPages(folder) - afterOpen);
        if (i % 2 == 0) {
            longMs.push_back(us);
            longPages.push_back(pages);
        } else {
            randomMs.push_back(us);
            randomPages.push_back(pages);
            randomStarts.push_back(session.RaceCount);
        }
        db.CloseDatabase();
        // The earlier file layer's open: every file up to 48 MiB read whole.
        EvictDataFiles(folder);
        t = Seconds();
        std::vector<char> buffer;
        for (const char* name : kDataFiles) {
            const std::string path = folder + "/" + name;
            if (fs::file_size(path) > 48u * 1024 * 1024) continue;
            buffer.resize(fs::file_size(path));
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            std::size_t done = 0;
            while (done < buffer.size()) {
                const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                            static_cast<off_t>(done));
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            ::close(fd);
        }
        readWholeMs.push_back((Seconds() - t) * 1e3);
        readWholePages.push_back(static_cast<double>(ResidentPages(folder)));
    }
    std::printf("cold_runs %d\n", runs);
    std::printf("cold_pages_left_after_evicting %zu\n", notEvicted);
    std::printf("cold_open_ms %.2f\n", Median(openMs));
    std::printf("cold_open_pages %.0f\n", Median(openPages));
    std::printf("cold_read_whole_ms %.2f\n", Median(readWholeMs));
    std::printf("cold_read_whole_pages %.0f\n", Median(readWholePages));
    std::printf("cold_report30_us %.0f\n", Median(longMs));
    std::printf("cold_report30_pages %.0f\n", Median(longPages));
    std::printf("cold_report_random_us %.0f\n", Median(randomMs));
    std::printf("cold_report_random_pages %.0f\n", Median(randomPages));
    std::printf("cold_report_random_starts %.0f\n", Median(randomStarts));
    return 0;
}

}  // namespace
}  // namespace furlox

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--evict") {
        furlox::EvictDataFiles(furlox::DataFolder());
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--cold") {
        return furlox::RunCold(argc >= 3 ? std::atoi(argv[2]) : 20);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
