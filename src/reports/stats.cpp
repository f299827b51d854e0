#include "reports/stats.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "database/layout.h"
#include "reports/figures.h"
#include "reports/reportrows.h"

namespace furlox {

namespace {

constexpr std::size_t kRecordSize = kChartRecordSize;
// Records read from CHART.IDX at a time: the scan reads the races in record order.
constexpr std::int64_t kScanBlock = 65536;
// How far back a horse's chain is followed past known starts to find its previous trainer.
constexpr int kChainLimit = 30;

double OneDecimal(double x) {
    return std::round(x * 10.0) / 10.0;
}

StatsSurface SurfaceOf(std::uint8_t surfaceBits) {
    if (surfaceBits & 1) return StatsSurface::Turf;
    if (surfaceBits & 2) return StatsSurface::Inner;
    return StatsSurface::Dirt;
}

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

StatsAge AgeOf(int age) {
    if (age <= 2) return StatsAge::Two;
    if (age == 3) return StatsAge::Three;
    return StatsAge::FourUp;
}

// Whether the start after previous is the horse's first for trainer: the trainer of the
// horse's latest earlier start that names one (known starts name none) is another. A chain
// that ends before such a start says nothing, and the start is not counted as a first.
bool IsNewTrainer(Database& db, ChartKey previous, std::uint16_t trainer) {
    for (int step = 0; step < kChainLimit && !previous.IsEnd(); ++step) {
        ChartRecord record;
        const std::int32_t found = db.Charts.FindChart(previous, record);
        if (found < 1) return false;
        const StarterRecord starter(record);
        const RaceHeaderRecord race = db.Charts.ReadRaceHeader(found - starter.Slot());
        if (!race.IsKnownStart()) return starter.TrainerNumber() != trainer;
        previous = starter.PreviousRace();
    }
    return false;
}

std::optional<double> Median(std::vector<int> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

bool StatsFilter::Admits(const StartFacts& s) const {
    if (s.day < since || s.day > until) return false;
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

double StatsLine::WinPercent() const {
    return starts == 0 ? 0.0 : OneDecimal(100.0 * wins / starts);
}

double StatsLine::InMoneyPercent() const {
    return starts == 0 ? 0.0 : OneDecimal(100.0 * (wins + seconds + thirds) / starts);
}

std::vector<StartFacts> CollectStarts(Database& db, const StatsSubject& subject,
                                      const StatsFilter& filter) {
    ChartFiles& charts = db.Charts;
    // The header of every race of the map within the days asked for, in record order.
    const std::int64_t mapTotal =
        static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count();
    std::vector<std::uint8_t> map;
    if (mapTotal > 0) charts.MapFile().ReadBlock(1, mapTotal, map);
    std::vector<std::int32_t> headers;
    headers.reserve(static_cast<std::size_t>(mapTotal));
    for (std::int64_t i = 0; i < mapTotal; ++i) {
        const Bytes rec = Bytes(map).subspan(static_cast<std::size_t>(i) * ChartMapLayout::kSize,
                                             ChartMapLayout::kSize);
        const DayNumber day = static_cast<DayNumber>(ChartMapLayout::Key(rec) >> 16);
        if (day < filter.since || day > filter.until || !charts.Shows(day)) continue;
        headers.push_back(ChartMapLayout::RecordNo(rec));
    }
    if (!std::is_sorted(headers.begin(), headers.end())) std::sort(headers.begin(), headers.end());

    std::vector<StartFacts> starts;
    std::vector<std::uint8_t> block;
    std::int64_t blockFirst = 0, blockCount = 0;
    const std::int64_t idxRecords = charts.IdxRecords();
    // Record n of CHART.IDX from the block read last, reading the next block when n is beyond.
    const auto record = [&](std::int64_t n) -> Bytes {
        if (n < blockFirst || n >= blockFirst + blockCount) {
            blockFirst = n;
            blockCount = std::min(kScanBlock, idxRecords - n);
            if (blockCount <= 0) blockCount = 1;  // beyond the file: the read names the fault
            charts.IdxFile().ReadBlock(blockFirst, blockCount, block);
        }
        return Bytes(block).subspan(static_cast<std::size_t>(n - blockFirst) * kRecordSize,
                                    kRecordSize);
    };
    const auto chartRecord = [&](std::int64_t n) {
        ChartRecord r;
        const Bytes b = record(n);
        std::copy(b.begin(), b.end(), r.data.begin());
        return r;
    };

    for (std::size_t h = 0; h < headers.size(); ++h) {
        // A map entry repeated (or two races at one place) is one race.
        if (h > 0 && headers[h] == headers[h - 1]) continue;
        const std::int64_t b = headers[h];
        const RaceHeaderRecord race(chartRecord(b));
        if (race.IsKnownStart()) continue;
        const int n = race.StarterCount();
        std::optional<StatsClass> raceClass;
        for (int i = 1; i <= n; ++i) {
            const Bytes raw = record(b + i);
            const std::uint16_t trainer = StarterLayout::Trainer(raw);
            const std::uint16_t jockey = StarterLayout::Jockey(raw);
            if (subject.trainer != 0 && trainer != subject.trainer) continue;
            if (subject.jockey != 0 && jockey != subject.jockey) continue;
            const StarterRecord starter(chartRecord(b + i));
            if (!raceClass) {
                raceClass = ClassOf(ClosingRecord(chartRecord(b + n + 1)).RaceConditions());
            }
            StartFacts s;
            s.day = starter.Day();
            s.surface = SurfaceOf(race.SurfaceBits());
            s.distance = IsLongRace(race.Distance()) ? StatsDistance::Long : StatsDistance::Short;
            s.raceClass = *raceClass;
            const std::int32_t horseRecord = db.Horses.RecordOfNumber(starter.HorseNumber());
            if (horseRecord > 0) {
                const HorseRecord horse = db.Horses.ReadHorseRecord(horseRecord);
                s.sex = (horse.BirthByte() & 0x80) ? StatsSex::Female : StatsSex::Male;
                s.age = AgeOf(DayToDate(s.day).year - 1980 - (horse.BirthByte() & 0x7F));
            }
            const ChartKey previous = starter.PreviousRace();
            s.firstTime = previous.IsEnd();
            s.layoff =
                !s.firstTime && static_cast<std::uint16_t>(s.day - previous.Day()) >= kLayoffDays;
            const int finish = starter.Finish();
            s.finish = finish <= 30 ? finish : 0;
            if (!NoFigure(starter.Figure(4))) s.figure = FigureOffset(starter.Figure(4));
            // The chain is only followed for a start that the other tests admit.
            s.newTrainer = true;
            if (!filter.Admits(s)) continue;
            s.newTrainer = s.firstTime || IsNewTrainer(db, previous, trainer);
            if (filter.Admits(s)) starts.push_back(s);
        }
    }
    return starts;
}

std::vector<StatsLine> TabulateStarts(const std::vector<StartFacts>& starts) {
    struct Group {
        std::string split;
        std::string group;
        bool (*takes)(const StartFacts&);
    };
    static const std::vector<Group> kGroups = {
        {"all", "all", [](const StartFacts&) { return true; }},
        {"surface", "dirt", [](const StartFacts& s) { return s.surface == StatsSurface::Dirt; }},
        {"surface", "turf", [](const StartFacts& s) { return s.surface == StatsSurface::Turf; }},
        {"surface", "inner", [](const StartFacts& s) { return s.surface == StatsSurface::Inner; }},
        {"distance", "short",
         [](const StartFacts& s) { return s.distance == StatsDistance::Short; }},
        {"distance", "long", [](const StartFacts& s) { return s.distance == StatsDistance::Long; }},
        {"class", "maiden", [](const StartFacts& s) { return s.raceClass == StatsClass::Maiden; }},
        {"class", "claiming",
         [](const StartFacts& s) { return s.raceClass == StatsClass::Claiming; }},
        {"class", "allowance",
         [](const StartFacts& s) { return s.raceClass == StatsClass::Allowance; }},
        {"class", "handicap",
         [](const StartFacts& s) { return s.raceClass == StatsClass::Handicap; }},
        {"class", "stakes", [](const StartFacts& s) { return s.raceClass == StatsClass::Stakes; }},
        {"sex", "male", [](const StartFacts& s) { return s.sex == StatsSex::Male; }},
        {"sex", "female", [](const StartFacts& s) { return s.sex == StatsSex::Female; }},
        {"age", "2", [](const StartFacts& s) { return s.age == StatsAge::Two; }},
        {"age", "3", [](const StartFacts& s) { return s.age == StatsAge::Three; }},
        {"age", "4+", [](const StartFacts& s) { return s.age == StatsAge::FourUp; }},
        {"first time", "yes", [](const StartFacts& s) { return s.firstTime; }},
        {"layoff", "yes", [](const StartFacts& s) { return s.layoff; }},
        {"new trainer", "yes", [](const StartFacts& s) { return s.newTrainer; }},
    };
    std::vector<StatsLine> lines;
    for (const Group& g : kGroups) {
        StatsLine line;
        line.split = g.split;
        line.group = g.group;
        std::vector<int> figures;
        for (const StartFacts& s : starts) {
            if (!g.takes(s)) continue;
            ++line.starts;
            line.wins += s.finish == 1;
            line.seconds += s.finish == 2;
            line.thirds += s.finish == 3;
            if (s.figure) figures.push_back(*s.figure);
        }
        line.medianFigure = Median(std::move(figures));
        lines.push_back(std::move(line));
    }
    return lines;
}

const char* SurfaceName(StatsSurface s) {
    static constexpr std::array<const char*, 3> kNames{"dirt", "turf", "inner"};
    return kNames[static_cast<std::size_t>(s)];
}

const char* DistanceName(StatsDistance d) {
    return d == StatsDistance::Short ? "short" : "long";
}

const char* ClassName(StatsClass c) {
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
