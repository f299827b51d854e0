// furlox card on the full-scale sample, page cache warm: every card of the day with the most
// races (all its tracks), as text and as JSON, beside the horse reports of the same starters
// alone on a database opened once as of that day (no command line, no output).
//
// The sample is read from $FURLOX_BENCH_DATA. Nothing is written into it: the command runs on
// a link to it in a temporary folder, so that the lock file and the recovery of an
// interrupted import look beside the link.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/layout.h"
#include "database/tracks.h"
#include "reports/session.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path root;
    std::string link;
    DayNumber day = 0;
    std::string date;
    std::vector<std::string> tracks;  // the codes of the day's cards
    std::vector<std::int64_t> headers;
    std::size_t starters = 0;

    Fixture() {
        const char* d = ::getenv("FURLOX_BENCH_DATA");
        if (d == nullptr || *d == '\0') throw std::runtime_error("set FURLOX_BENCH_DATA");
        root = fs::temp_directory_path() / ("furlox-card-bench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        link = (root / "Data").string();
        fs::create_directory_symlink(fs::absolute(d), link);

        Database db;
        db.OpenDatabase(link, 0xFFFE);
        // The day of the most races in the map, its tracks and races.
        std::map<DayNumber, std::vector<std::pair<int, std::int64_t>>> races;
        const std::int64_t total =
            static_cast<std::int64_t>(db.Charts.Section1Count()) + db.Charts.Section2Count();
        for (std::int64_t n = 1; n <= total; ++n) {
            const ChartMapRecord r = db.Charts.ReadChartMapRecord(n);
            if (db.Charts.ReadRaceHeader(r.RecordNo).IsKnownStart()) continue;
            races[r.Key.Day()].emplace_back(UnpackRaceRef(r.Key.Ref()).track, r.RecordNo);
        }
        for (const auto& [d2, list] : races) {
            if (list.size() > headers.size() || headers.empty()) {
                day = d2;
                headers.clear();
                tracks.clear();
                for (const auto& [track, header] : list) {
                    headers.push_back(header);
                    std::string code = TrackCode(track);
                    while (!code.empty() && code.back() == ' ') code.pop_back();
                    if (tracks.empty() || tracks.back() != code) tracks.push_back(code);
                }
            }
        }
        for (const std::int64_t h : headers) starters += db.Charts.ReadRaceHeader(h).StarterCount();
        const CalendarDate c = DayToDate(day);
        char text[24];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", c.year, c.month, c.day);
        date = text;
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

void Counters(benchmark::State& state, const Fixture& f) {
    state.counters["tracks"] = static_cast<double>(f.tracks.size());
    state.counters["races"] = static_cast<double>(f.headers.size());
    state.counters["starters"] = static_cast<double>(f.starters);
    state.SetLabel(f.date);
}

// `furlox card DATE TRACK` for every track of the day, as a script would run it.
void CardDay(benchmark::State& state, const char* output) {
    Fixture& f = Shared();
    for (auto _ : state) {
        for (const std::string& track : f.tracks) {
            std::ostringstream out, err;
            std::vector<std::string> args{"--data", f.link, "card", f.date, track};
            if (*output) args.push_back(output);
            if (RunFurlox(args, out, err) != 0) state.SkipWithError(err.str().c_str());
            benchmark::DoNotOptimize(out.str());
        }
    }
    Counters(state, f);
}

void BM_CardDayText(benchmark::State& state) {
    CardDay(state, "");
}
BENCHMARK(BM_CardDayText)->Unit(benchmark::kMillisecond);

void BM_CardDayJson(benchmark::State& state) {
    CardDay(state, "--json");
}
BENCHMARK(BM_CardDayJson)->Unit(benchmark::kMillisecond);

// The reference: the horse reports of the same starters on a database opened once as of the
// day, each composed on the page and nothing printed.
void BM_HorseReportsOfTheDay(benchmark::State& state) {
    Fixture& f = Shared();
    Database db;
    db.OpenDatabase(f.link, f.day, ChartView::BeforeToday);
    Session session(db);
    std::vector<std::int32_t> records;
    for (const std::int64_t h : f.headers) {
        const int n = db.Charts.ReadRaceHeader(h).StarterCount();
        for (int i = 1; i <= n; ++i) {
            const std::int32_t r =
                db.Horses.RecordOfNumber(db.Charts.ReadStarter(h + i).HorseNumber());
            if (r > 0) records.push_back(r);
        }
    }
    for (auto _ : state) {
        for (const std::int32_t r : records) {
            session.HorseReportOfRecord(r);
            benchmark::DoNotOptimize(session.Page);
        }
    }
    Counters(state, f);
}
BENCHMARK(BM_HorseReportsOfTheDay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace furlox

BENCHMARK_MAIN();
