#include "database/database.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "database/chart_keys.h"
#include "database/day_numbers.h"

namespace furlox {

std::string Database::DataFolderFor(const std::string& profileFolder) {
    return profileFolder + "/Vellacor/Furlox/Data/";
}

namespace {

Database::FolderOpenedHook gFolderOpened;

// A chain of starts longer than this is taken to loop (a damaged chart file).
constexpr int kChainLimit = 4096;

}  // namespace

void Database::SetFolderOpenedHook(FolderOpenedHook hook) {
    gFolderOpened = std::move(hook);
}

void Database::OpenDatabase(const std::string& dataFolder, DayNumber today, ChartView view) {
    CloseDatabase();
    DataFolder = dataFolder;
    TodayDay = today;
    CurrentYear = DayToDate(TodayDay).year;
    for (int attempt = 1;; ++attempt) {
        // One handle for all twelve files: an import that swaps in a new set meanwhile
        // cannot give us some files of each.
        const FolderHandle folder(DataFolder);
        try {
            if (gFolderOpened) gFolderOpened(attempt);
            OpenFrom(folder, view);
            return;
        } catch (const IoError&) {
            CloseDatabase();
            // The import removes the set it replaced: a file of it may be gone already, and
            // the folder now at the path holds the whole new set.
            if (attempt >= kOpenAttempts || !folder.Superseded()) throw;
        } catch (...) {
            CloseDatabase();
            throw;
        }
        if (attempt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5 << attempt));
    }
}

void Database::OpenFrom(const FolderHandle& folder, ChartView view) {
    FirstChartDay = 0;
    LastChartDay = 0;
    Charts.OpenChartFiles(folder);
    Charts.ViewBefore(view == ChartView::BeforeToday ? TodayDay : DayNumber{0xFFFF});
    const std::int32_t s1 = Charts.Section1Count();
    const std::int32_t s2 = Charts.Section2Count();
    // An empty section has no last record; its place would be the header or the other
    // section's records.
    if (s1 + s2 > 0) FirstChartDay = Charts.ReadChartMapRecord(1).Key.Day();
    if (s1 > 0) LastChartDay = LastShownDay(view, 1, s1);
    if (s2 > 0) {
        const DayNumber last = LastShownDay(view, s1 + 1, static_cast<std::int64_t>(s1) + s2);
        if (last > LastChartDay) LastChartDay = last;
    }
    LastChartText = DayText(LastChartDay);
    BuildCalendar(view);

    Horses.OpenHorseFiles(folder);
    CurrentHorse = 0;
    if (Horses.RecordTotal() > 0) {
        Horses.ReadHorseRecord(Horses.RecordTotal() / 2 + 1, Horses.Buffer());
        CurrentHorse = Horses.Buffer().HorseNumber();
    }

    PersonEntry entry;
    Trainers.Open(folder);
    CurrentTrainer = 0;
    if (Trainers.RecordTotal() > 0) {
        Trainers.ReadEntry(Trainers.RecordTotal() / 2 + 1, entry);
        CurrentTrainer = entry.Number & Trainers.Kind().numberMask;
    }
    Jockeys.Open(folder);
    CurrentJockey = 0;
    if (Jockeys.RecordTotal() > 0) {
        Jockeys.ReadEntry(Jockeys.RecordTotal() / 2 + 1, entry);
        CurrentJockey = entry.Number & Jockeys.Kind().numberMask;
    }
}

DayNumber Database::LastShownDay(ChartView view, std::int64_t first, std::int64_t last) {
    const DayNumber lastDay = Charts.ReadChartMapRecord(last).Key.Day();
    if (view == ChartView::Whole || Charts.Shows(lastDay)) return lastDay;
    // A section is sorted: halve towards its last record that the view shows.
    std::int64_t lo = first, hi = last;  // records lo .. hi - 1 are left to test
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (Charts.Shows(Charts.ReadChartMapRecord(mid).Key.Day())) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo > first ? Charts.ReadChartMapRecord(lo - 1).Key.Day() : DayNumber{0};
}

HorseRecord Database::HorseInView(const HorseRecord& horse) {
    const ChartKey last = horse.LastRace();
    if (last.Day() == 0xFFFF || Charts.Shows(last.Day())) return horse;
    ChartKey k = last;
    ChartRecord found;
    int step = 0;
    for (; step < kChainLimit && !k.IsEnd() && !Charts.Shows(k.Day()); ++step) {
        if (Charts.FindStoredChart(k, found) < 1) {
            k = ChartKey::End();
            break;
        }
        k = StarterRecord(found).PreviousRace();
    }
    if (step == kChainLimit) k = ChartKey::End();
    const ChartKey head = k;
    std::uint16_t trainer = horse.Trainer(), jockey = horse.Jockey();
    for (; step < kChainLimit && !k.IsEnd(); ++step) {
        const std::int32_t record = Charts.FindChart(k, found);
        if (record < 1) break;
        const StarterRecord starter(found);
        if (!Charts.ReadRaceHeader(record - starter.Slot()).IsKnownStart()) {
            trainer = starter.TrainerNumber();
            jockey = starter.JockeyNumber();
            break;
        }
        k = starter.PreviousRace();
    }
    HorseRecord seen = horse;
    // The words' bits above the numbers are the record's own.
    HorseLayout::SetLatestStart(
        seen.data, head.Value(),
        static_cast<std::uint16_t>((horse.TrainerWord() & ~HorseLayout::kTrainerMask) |
                                   (trainer & HorseLayout::kTrainerMask)),
        static_cast<std::uint16_t>((horse.JockeyWord() & ~HorseLayout::kJockeyMask) |
                                   (jockey & HorseLayout::kJockeyMask)));
    return seen;
}

void Database::ReleaseFilePages() {
    Charts.MapFile().ReleasePages();
    Charts.IdxFile().ReleasePages();
    Horses.IdxFile().ReleasePages();
    Horses.MapFile().ReleasePages();
    for (PersonFiles* persons : {&Jockeys, &Trainers}) {
        persons->IndexFile().ReleasePages();
        persons->MapFile().ReleasePages();
        persons->ListMapFile().ReleasePages();
        persons->ListFile().ReleasePages();
    }
}

void Database::BuildCalendar(ChartView view) {
    RaceDates.assign(1, 0);
    ChartCalendar.assign(1, std::array<bool, 128>{});
    RaceDateCount = 0;
    const std::int64_t total =
        static_cast<std::int64_t>(Charts.Section1Count()) + Charts.Section2Count();
    // Walk from the last map record back to the first, where the records lie, a block at a
    // time: each block copied out of the mapping at once, its keys taken into the calendar
    // after the copy, so that a file cut short leaves no row half made.
    constexpr std::int64_t kBlock = 2048;
    RecordFile& map = Charts.MapFile();
    std::vector<std::uint8_t> block;
    // The row the walk is filling: its day and tracks.
    DayNumber day = 0;
    std::array<bool, 128>* tracks = nullptr;
    const bool cut = view == ChartView::BeforeToday;
    for (std::int64_t end = total; end >= 1;) {
        const std::int64_t first = std::max<std::int64_t>(1, end - kBlock + 1);
        map.ReadBlock(first, end - first + 1, block);
        for (std::int64_t i = end; i >= first; --i) {
            const ChartKey key =
                ChartKey::FromValue(ChartMapLayout::Key(Bytes(block).subspan(
                    static_cast<std::size_t>(i - first) * ChartMapLayout::kSize)));
            if (cut && !Charts.Shows(key.Day())) continue;
            if (!tracks || key.Day() != day) {
                // A sound map has one row a race day, and there are 65,536 day numbers; a
                // damaged one that keeps changing day would otherwise take a row a record.
                if (RaceDateCount == kCalendarRowLimit) return;
                ++RaceDateCount;
                day = key.Day();
                RaceDates.push_back(day);
                tracks = &ChartCalendar.emplace_back();
            }
            (*tracks)[static_cast<std::size_t>(UnpackRaceRef(key.Ref()).track)] = true;
        }
        end = first - 1;
    }
}

void Database::CloseDatabase() {
    Jockeys.Close();
    Trainers.Close();
    Horses.CloseHorseFiles();
    Charts.CloseChartFiles();
}

}  // namespace furlox
