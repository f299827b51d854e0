// furlox stats on the full-scale sample, page cache warm: the whole command for the trainer
// with the largest stable (the longest horse list of Barn.IDX), and the count of its starts
// alone on an opened database (a whole scan of CHART.IDX).
//
// The sample is read from $FURLOX_BENCH_DATA (for example the cache folder scripts/bench.sh
// fills). Nothing is written into it: the command runs on a link to it in a temporary folder,
// so that the lock file and the recovery of an interrupted import look beside the link.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/cli.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "reports/stats.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;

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
    }
    ~Fixture() {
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
BENCHMARK(BM_StatsTrainerCommand)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_StatsTrainerScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace furlox

BENCHMARK_MAIN();
