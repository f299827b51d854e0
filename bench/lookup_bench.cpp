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
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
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
constexpr int kNames = 1024;  // the names the lookups cycle through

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
    std::vector<std::string> found;    // names of stored horses, padded to 24
    std::vector<std::string> missing;  // names no horse has, padded to 24
    std::vector<ChartKey> keys;        // races of the map, across both sections
    std::string longCareer;            // a horse with at least 30 starts in the charts
    ChartKey longCareerLatest;
    std::int64_t bigStablePosition = 0;  // trainer.IDX record of the largest stable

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
    FindHorses(state, Sample().found);
}
BENCHMARK(BM_FindHorseFound);

void BM_FindHorseNotFound(benchmark::State& state) {
    FindHorses(state, Sample().missing);
}
BENCHMARK(BM_FindHorseNotFound);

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
    state.counters["bound"] = 2 * 7;  // 7 map reads a section once the cache is warm
}
BENCHMARK(BM_FindChartWarm);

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
    FindHorses(state, Sample().found);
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
// SQLite: one table for every file, indexed the way each is searched.

class Sqlite {
  public:
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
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

struct SqliteFixture {
    std::unique_ptr<Sqlite> db;

    SqliteFixture() {
        const std::string path = DataFolder() + "/../full.sqlite";
        if (!fs::exists(path) ||
            fs::last_write_time(path) < fs::last_write_time(DataFolder() + "/CHART.IDX")) {
            std::fprintf(stderr, "building the SQLite copy %s ...\n", path.c_str());
            BuildSqlite(path + ".tmp", Sample().db);
            fs::rename(path + ".tmp", path);
        }
        db = std::make_unique<Sqlite>(path);
        // Room for the whole file in SQLite's page cache, as the data files have the OS's.
        db->Exec("PRAGMA cache_size = -1000000; PRAGMA mmap_size = 0;");
    }
};

Sqlite& SampleSqlite() {
    static SqliteFixture fixture;
    return *fixture.db;
}

// A warm-up pass over what a benchmark reads, so that SQLite's cache is as warm as ours.
template <typename F>
void WarmUp(F&& once, int times) {
    for (int i = 0; i < times; ++i) once(i);
}

void BM_Sqlite_HorseByName(benchmark::State& state) {
    Statement find(SampleSqlite(),
                   "SELECT rec, number, last_race, trainer, jockey, birth FROM horse_idx "
                   "WHERE name = ?");
    const auto& names = Sample().found;
    const auto once = [&](std::size_t i) {
        find.Bind(1, names[i % names.size()]);
        if (!find.Step()) state.SkipWithError("a stored name was not found");
        benchmark::DoNotOptimize(find.Int(0));
        find.Reset();
    };
    WarmUp(once, kNames);
    std::size_t i = 0;
    for (auto _ : state) once(i++);
}
BENCHMARK(BM_Sqlite_HorseByName);

// The chain of starts through the chart map and the chart records, as the files link them.
void BM_Sqlite_StartsByChain(benchmark::State& state) {
    Sqlite& s = SampleSqlite();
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
BENCHMARK(BM_Sqlite_StartsByChain);

void BM_Sqlite_RaceStarters(benchmark::State& state) {
    Sqlite& s = SampleSqlite();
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
BENCHMARK(BM_Sqlite_RaceStarters);

void BM_Sqlite_TrainerHorses(benchmark::State& state) {
    Sqlite& s = SampleSqlite();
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
BENCHMARK(BM_Sqlite_TrainerHorses)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace furlox

BENCHMARK_MAIN();
