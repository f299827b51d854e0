// furlox stats on the full-scale sample, page cache warm: the whole command for the trainer
// with the largest stable (the longest horse list of Barn.IDX), and the count of its starts
// alone on an opened database (a whole scan of CHART.IDX); the boards of every trainer, jockey
// and pair. Beside them the limit, a walk over CHART.IDX mapped that reads the fields the
// statistics read and nothing else, and SQLite over the same starts with indexes.
//
// The sample is read from $FURLOX_BENCH_DATA (for example the cache folder scripts/bench.sh
// fills). Nothing is written into it: the command runs on a link to it in a temporary folder,
// so that the lock file and the recovery of an interrupted import look beside the link.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/cli.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/layout.h"
#include "reports/stats.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;

constexpr int kNoFigureValue = 1 << 20;

struct Fixture {
    std::string data;
    fs::path root;
    std::string link;
    std::string today;  // the day after the last chart day
    DayNumber day = 0;
    std::uint16_t trainer = 0;
    std::string trainerName;
    std::size_t stable = 0;
    std::size_t starts = 0;
    // CHART.IDX mapped for the limit.
    const std::uint8_t* idx = nullptr;
    std::size_t idxBytes = 0;
    sqlite3* sql = nullptr;

    Fixture() {
        const char* d = ::getenv("FURLOX_BENCH_DATA");
        if (d == nullptr || *d == '\0') throw std::runtime_error("set FURLOX_BENCH_DATA");
        data = fs::absolute(d).string();
        root = fs::temp_directory_path() / ("furlox-stats-bench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        link = (root / "Data").string();
        fs::create_directory_symlink(data, link);

        Database db;
        db.OpenDatabase(link, 0xFFFE);
        day = static_cast<DayNumber>(db.LastChartDay + 1);
        const CalendarDate date = DayToDate(day);
        char text[24];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", date.year, date.month, date.day);
        today = text;
        for (std::int64_t n = 1; n < db.Trainers.MapRecords(); ++n) {
            if (db.Trainers.ReadMap(n) == 0) continue;
            const std::size_t size =
                db.Trainers.HorseList(static_cast<std::uint32_t>(n), 1 << 20).size();
            if (size > stable) {
                stable = size;
                trainer = static_cast<std::uint16_t>(n);
            }
        }
        std::string name = db.TrainerNameByNumber(trainer).substr(0, 32);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        trainerName = name;
        starts = CollectStarts(db, StatsSubject{trainer, 0}, StatsFilter{}).size();

        const int fd = ::open((fs::path(data) / "CHART.IDX").c_str(), O_RDONLY);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) throw std::runtime_error("cannot open CHART.IDX");
        idxBytes = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, idxBytes, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) throw std::runtime_error("cannot map CHART.IDX");
        idx = static_cast<const std::uint8_t*>(map);
    }
    // The starts as the boards count them, one row each, with a covering index for each person
    // in the order of figure: the fastest way found for SQLite to give groups with medians.
    sqlite3* Sql() {
        if (sql == nullptr) {
            Database db;
            db.OpenDatabase(link, day);
            LoadSqlite(db);
        }
        return sql;
    }
    void LoadSqlite(Database& db) {
        const std::string file = (root / "starts.sqlite").string();
        if (sqlite3_open(file.c_str(), &sql) != SQLITE_OK) throw std::runtime_error("sqlite");
        const auto exec = [&](const char* text) {
            if (sqlite3_exec(sql, text, nullptr, nullptr, nullptr) != SQLITE_OK) {
                throw std::runtime_error(sqlite3_errmsg(sql));
            }
        };
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        exec(
            "CREATE TABLE starts (trainer INTEGER, jockey INTEGER, day INTEGER, track INTEGER,"
            " surface INTEGER, distance INTEGER, class INTEGER, sex INTEGER, age INTEGER,"
            " first INTEGER, layoff INTEGER, newtrainer INTEGER, finish INTEGER, figure INTEGER)");
        exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO starts VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                           &insert, nullptr);
        for (const PersonStart& p : CollectEveryStart(db, StatsFilter{})) {
            const StartFacts& f = p.facts;
            const int values[] = {p.trainer,
                                  p.jockey,
                                  f.day,
                                  f.track,
                                  static_cast<int>(f.surface),
                                  static_cast<int>(f.distance),
                                  static_cast<int>(f.raceClass),
                                  f.sex ? static_cast<int>(*f.sex) : -1,
                                  f.age ? static_cast<int>(*f.age) : -1,
                                  f.firstTime,
                                  f.layoff,
                                  f.newTrainer,
                                  f.finish};
            for (int i = 0; i < 13; ++i) sqlite3_bind_int(insert, i + 1, values[i]);
            if (f.figure) {
                sqlite3_bind_int(insert, 14, *f.figure);
            } else {
                sqlite3_bind_null(insert, 14);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
        exec(
            "CREATE INDEX by_trainer ON starts (trainer, figure, finish, surface, distance, class,"
            " sex, age, first, layoff, newtrainer)");
        exec(
            "CREATE INDEX by_jockey ON starts (jockey, figure, finish, surface, distance, class,"
            " sex, age, first, layoff, newtrainer)");
        exec("ANALYZE");
    }
    ~Fixture() {
        if (sql) sqlite3_close(sql);
        if (idx) ::munmap(const_cast<std::uint8_t*>(idx), idxBytes);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_StatsTrainerCommand(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::ostringstream out, err;
        const int status = RunFurlox(
            {"--data", f.link, "--today", f.today, "stats", "trainer", f.trainerName}, out, err);
        if (status != 0) state.SkipWithError(err.str().c_str());
        benchmark::DoNotOptimize(out.str());
    }
    state.counters["stable"] = static_cast<double>(f.stable);
    state.counters["starts"] = static_cast<double>(f.starts);
    state.SetLabel(f.trainerName);
}
BENCHMARK(BM_StatsTrainerCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatsTrainerScan(benchmark::State& state) {
    Fixture& f = Shared();
    Database db;
    db.OpenDatabase(f.link, f.day);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            TabulateStarts(CollectStarts(db, StatsSubject{f.trainer, 0}, StatsFilter{})));
    }
    state.counters["starts"] = static_cast<double>(f.starts);
}
BENCHMARK(BM_StatsTrainerScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: every race block of CHART.IDX mapped, read in place for the fields the statistics
// read (the header's distance, surface, mark and starter count; each starter's key, previous
// start, horse, trainer, jockey, finish and figure; the closing record's race type).
std::uint64_t ScanLimit(const Fixture& f) {
    const std::size_t records = f.idxBytes / kChartRecordSize;
    std::uint64_t sum = 0;
    std::size_t r = 1;
    while (r < records) {
        const std::uint8_t* h = f.idx + r * kChartRecordSize;
        const Bytes header(h, kChartRecordSize);
        const int n = RaceHeaderLayout::StarterCount(header);
        if (r + static_cast<std::size_t>(n) + 1 >= records) break;
        sum += RaceHeaderLayout::Distance(header) + RaceHeaderLayout::SurfaceBits(header) +
               RaceHeaderLayout::IsKnownStart(header);
        for (int i = 1; i <= n; ++i) {
            const Bytes s(h + static_cast<std::size_t>(i) * kChartRecordSize, kChartRecordSize);
            sum += StarterLayout::Key(s) + StarterLayout::PreviousRace(s) +
                   static_cast<std::uint64_t>(StarterLayout::HorseNumber(s)) +
                   StarterLayout::Trainer(s) + StarterLayout::Jockey(s) +
                   StarterLayout::FinishByte(s) + StarterLayout::Figure(s, 4);
        }
        sum += h[static_cast<std::size_t>(n + 1) * kChartRecordSize + ClosingLayout::kConditionsAt];
        r += static_cast<std::size_t>(n) + 2;
    }
    return sum;
}

void BM_Limit_ScanChartIdx(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(ScanLimit(f));
}
BENCHMARK(BM_Limit_ScanChartIdx)->Unit(benchmark::kMillisecond)->UseRealTime();

// The leader board: the whole table of every trainer of 100 starts or more, by win % (the
// tables of the others are not made).
void BM_BoardTrainers(benchmark::State& state) {
    Fixture& f = Shared();
    Database db;
    db.OpenDatabase(f.link, f.day);
    std::size_t shown = 0;
    for (auto _ : state) {
        std::vector<StatsBoardEntry> board = TabulateBoard(
            db, StatsGrouping::Trainer, StatsFilter{}, static_cast<int>(state.range(0)), 100);
        RankBoard(board, StatsSort::WinPercent, 100, 0);
        shown = board.size();
        benchmark::DoNotOptimize(board);
    }
    state.counters["trainers"] = static_cast<double>(shown);
}
BENCHMARK(BM_BoardTrainers)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BoardAll(benchmark::State& state) {
    Fixture& f = Shared();
    Database db;
    db.OpenDatabase(f.link, f.day);
    const auto grouping = static_cast<StatsGrouping>(state.range(0));
    std::size_t entries = 0;
    for (auto _ : state) {
        const std::vector<StatsBoardEntry> board = TabulateBoard(db, grouping, StatsFilter{});
        entries = board.size();
        benchmark::DoNotOptimize(board);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetLabel(grouping == StatsGrouping::Trainer  ? "trainers"
                   : grouping == StatsGrouping::Jockey ? "jockeys"
                                                       : "pairs");
}
BENCHMARK(BM_BoardAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoardTrainersCommand(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::ostringstream out, err;
        const int status = RunFurlox({"--data", f.link, "--today", f.today, "stats", "trainers",
                                      "--min-starts", "100", "--sort", "win", "--top", "20"},
                                     out, err);
        if (status != 0) state.SkipWithError(err.str().c_str());
        benchmark::DoNotOptimize(out.str());
    }
}
BENCHMARK(BM_BoardTrainersCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// SQLite: the starts of one person, or of every trainer, through the covering index in order
// of figure, tabulated as they come.
struct SqlRow {
    std::uint32_t mask;
    int place;
    int figure;  // kNoFigure for none
};

std::array<int, 5> TabulateRows(const std::vector<SqlRow>& rows) {
    // starts, wins, seconds, thirds and twice the median figure of the "all" line; the other
    // lines are counted too, as the board's are.
    std::array<std::array<int, 4>, 19> counts{};
    std::array<std::vector<int>, 19> figures;
    for (const SqlRow& r : rows) {
        for (int i = 0; i < 19; ++i) {
            if (!(r.mask >> i & 1)) continue;
            ++counts[i][0];
            if (r.place >= 1 && r.place <= 3) ++counts[i][r.place];
            if (r.figure != kNoFigureValue) figures[i].push_back(r.figure);
        }
    }
    int median2 = 0;
    for (int i = 0; i < 19; ++i) {
        const std::vector<int>& v = figures[i];
        const int m = v.empty() ? 0 : v[(v.size() - 1) / 2] + v[v.size() / 2];
        if (i == 0) median2 = m;
    }
    return {counts[0][0], counts[0][1], counts[0][2], counts[0][3], median2};
}

SqlRow RowOf(sqlite3_stmt* q, int first) {
    // figure, finish, surface, distance, class, sex, age, first, layoff, newtrainer
    const auto v = [&](int c) { return sqlite3_column_int(q, first + c); };
    SqlRow r{};
    r.figure = sqlite3_column_type(q, first) == SQLITE_NULL ? kNoFigureValue : v(0);
    r.place = v(1);
    std::uint32_t m = 1u;
    m |= 1u << (1 + v(2));
    m |= 1u << (4 + v(3));
    m |= 1u << (6 + v(4));
    if (v(5) >= 0) m |= 1u << (11 + v(5));
    if (v(6) >= 0) m |= 1u << (13 + v(6));
    if (v(7)) m |= 1u << 16;
    if (v(8)) m |= 1u << 17;
    if (v(9)) m |= 1u << 18;
    r.mask = m;
    return r;
}

sqlite3_stmt* Prepare(Fixture& f, const char* text) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(f.Sql(), text, -1, &q, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(f.Sql()));
    }
    return q;
}

void BM_Sqlite_BoardTrainers(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3_stmt* q = Prepare(f,
                              "SELECT trainer, figure, finish, surface, distance, class, sex, age,"
                              " first, layoff, newtrainer FROM starts INDEXED BY by_trainer"
                              " WHERE trainer > 0 ORDER BY trainer, figure");
    std::size_t shown = 0;
    for (auto _ : state) {
        std::vector<std::pair<double, int>> board;  // win %, trainer
        std::vector<SqlRow> rows;
        int current = -1;
        const auto close = [&] {
            if (current < 0) return;
            const auto all = TabulateRows(rows);
            if (all[0] >= 100) board.emplace_back(100.0 * all[1] / all[0], current);
            rows.clear();
        };
        while (sqlite3_step(q) == SQLITE_ROW) {
            const int trainer = sqlite3_column_int(q, 0);
            if (trainer != current) {
                close();
                current = trainer;
            }
            rows.push_back(RowOf(q, 1));
        }
        close();
        sqlite3_reset(q);
        std::stable_sort(board.begin(), board.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        shown = board.size();
        benchmark::DoNotOptimize(board);
    }
    sqlite3_finalize(q);
    state.counters["trainers"] = static_cast<double>(shown);
}
BENCHMARK(BM_Sqlite_BoardTrainers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite_OneTrainer(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3_stmt* q =
        Prepare(f,
                "SELECT figure, finish, surface, distance, class, sex, age, first, layoff,"
                " newtrainer FROM starts INDEXED BY by_trainer WHERE trainer = ?"
                " ORDER BY figure");
    std::array<int, 5> all{};
    for (auto _ : state) {
        sqlite3_bind_int(q, 1, f.trainer);
        std::vector<SqlRow> rows;
        while (sqlite3_step(q) == SQLITE_ROW) rows.push_back(RowOf(q, 0));
        sqlite3_reset(q);
        all = TabulateRows(rows);
        benchmark::DoNotOptimize(all);
    }
    sqlite3_finalize(q);
    if (static_cast<std::size_t>(all[0]) != f.starts) state.SkipWithError("other starts counted");
    state.counters["starts"] = static_cast<double>(all[0]);
}
BENCHMARK(BM_Sqlite_OneTrainer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace furlox

BENCHMARK_MAIN();
