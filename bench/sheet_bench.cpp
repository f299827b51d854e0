// furlox sheet on the full-scale sample, page cache warm: the figure sheet of the horse with
// the longest career, beside the fastest sound ways to answer parts of the same question: the
// career gathered alone, and cairo drawing the same number of marks, lines and texts straight
// onto a surface of the same size and writing it as PNG.
//
// The sample is read from $FURLOX_BENCH_DATA (for example the cache folder scripts/bench.sh
// fills); nothing is written into it.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "reports/career.h"
#include "sheet/layout.h"
#include "sheet/sheet.h"

namespace furlox {
namespace {

struct Fixture {
    Database db;
    std::int32_t record = 0;
    std::size_t starts = 0;
    std::string name;

    Fixture() {
        const char* d = ::getenv("FURLOX_BENCH_DATA");
        if (d == nullptr || *d == '\0') throw std::runtime_error("set FURLOX_BENCH_DATA");
        db.OpenDatabase(d, 0xFFFE);
        db.TodayDay = static_cast<DayNumber>(db.LastChartDay + 1);
        // Starts a horse by number, over every race of the chart file; the most of them wins.
        std::vector<std::uint32_t> count(std::size_t{1} << 20, 0);  // HorseBits: 20 bits
        const std::int64_t races =
            std::int64_t{db.Charts.Section1Count()} + db.Charts.Section2Count();
        std::int32_t best = 0;
        for (std::int64_t i = 1; i <= races; ++i) {
            const std::int32_t header = db.Charts.ReadChartMapRecord(i).RecordNo;
            const int n = db.Charts.ReadRaceHeader(header).StarterCount();
            for (int k = 1; k <= n; ++k) {
                const std::int32_t horse = db.Charts.ReadStarter(header + k).HorseNumber();
                if (++count[static_cast<std::size_t>(horse)] >
                    count[static_cast<std::size_t>(best)])
                    best = horse;
            }
        }
        record = db.Horses.RecordOfNumber(best);
        const HorseCareer career = CareerOfHorse(db, record);
        starts = career.starts.size();
        name = career.name;
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void Report(benchmark::State& state, const Fixture& f) {
    state.counters["starts"] = static_cast<double>(f.starts);
    state.SetLabel(f.name);
}

// The whole sheet: the career gathered, laid out, drawn and written as the file's bytes.
void BM_Sheet(benchmark::State& state, SheetFormat format) {
    Fixture& f = Shared();
    for (auto _ : state) {
        const SheetPage page = LayOutHorseSheet(CareerOfHorse(f.db, f.record), f.db.TodayDay);
        benchmark::DoNotOptimize(RenderSheet(page, format));
    }
    Report(state, f);
}
BENCHMARK_CAPTURE(BM_Sheet, Png, SheetFormat::Png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sheet, Svg, SheetFormat::Svg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sheet, Pdf, SheetFormat::Pdf)->Unit(benchmark::kMillisecond);

// Sixty starts, as no horse of the sample has: the longest career with its starts repeated a
// season earlier until there are 60, laid out, drawn and written as PNG.
void BM_SheetPngOf60Starts(benchmark::State& state) {
    Fixture& f = Shared();
    HorseCareer career = CareerOfHorse(f.db, f.record);
    const std::vector<CareerStart> own = career.starts;
    const int span = own.back().Day() - own.front().Day() + 30;
    for (int round = 1; career.starts.size() < 60; ++round) {
        std::vector<CareerStart> earlier;
        for (std::size_t i = 0; i < own.size() && earlier.size() + career.starts.size() < 60; ++i) {
            CareerStart s = own[i];
            s.key = ChartKey::Make(static_cast<DayNumber>(s.Day() - round * span), s.key.Ref());
            earlier.push_back(s);
        }
        career.starts.insert(career.starts.begin(), earlier.begin(), earlier.end());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RenderSheet(LayOutHorseSheet(career, f.db.TodayDay), SheetFormat::Png));
    }
    state.counters["starts"] = static_cast<double>(career.starts.size());
}
BENCHMARK(BM_SheetPngOf60Starts)->Unit(benchmark::kMillisecond);

// The limit of the data: the career alone, every start followed through the chart file.
void BM_SheetCareerOnly(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(CareerOfHorse(f.db, f.record));
    Report(state, f);
}
BENCHMARK(BM_SheetCareerOnly)->Unit(benchmark::kMillisecond);

// The limit of the drawing: as many marks, lines and texts as the sheet draws, straight onto
// an image of the same size with no layout, then written as PNG.
void BM_CairoSamePrimitivesPng(benchmark::State& state) {
    Fixture& f = Shared();
    const SheetPage page = LayOutHorseSheet(CareerOfHorse(f.db, f.record), f.db.TodayDay);
    const SheetPanel& p = page.panels.front();
    const std::size_t marks = p.marks.size();
    const std::size_t lines = p.pars.size() + p.changes.size() + 2 * p.timeTicks.size() +
                              p.figureTicks.size() + marks + 12;
    const std::size_t texts = 2 * marks + p.timeTicks.size() + p.figureTicks.size() +
                              p.changes.size() + p.layoffs.size() + 16;
    for (auto _ : state) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1000, 600);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 9);
        cairo_set_source_rgb(cr, 0.5, 0.3, 0.1);
        for (std::size_t i = 0; i < marks; ++i) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, 60 + 15.0 * i, 300 + 50 * std::sin(i * 0.5), 8, 0, 2 * std::numbers::pi);
            cairo_fill(cr);
        }
        cairo_set_line_width(cr, 1.5);
        for (std::size_t i = 0; i < lines; ++i) {
            cairo_move_to(cr, 50 + 9.0 * i, 60);
            cairo_line_to(cr, 50 + 9.0 * i + 20, 480);
            cairo_stroke(cr);
        }
        for (std::size_t i = 0; i < texts; ++i) {
            cairo_move_to(cr, 40 + 7.0 * i, 500 + (i % 4) * 12);
            cairo_show_text(cr, "C25");
        }
        std::string bytes;
        cairo_surface_write_to_png_stream(
            s,
            [](void* closure, const unsigned char* data, unsigned int length) {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data),
                                                           length);
                return CAIRO_STATUS_SUCCESS;
            },
            &bytes);
        benchmark::DoNotOptimize(bytes);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    state.counters["marks"] = static_cast<double>(marks);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["texts"] = static_cast<double>(texts);
}
BENCHMARK(BM_CairoSamePrimitivesPng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace furlox

BENCHMARK_MAIN();
