// The opened database: all twelve files and the values derived from them at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/charts.h"
#include "database/day_numbers.h"
#include "database/horses.h"
#include "database/persons.h"

namespace furlox {

// What the database shows of its chart file: all of it (Furlox32 and the command line without
// --today), or the file as of the morning of today, its races of today and later left out.
enum class ChartView { Whole, BeforeToday };

class Database {
  public:
    // The calendar holds at most this many rows (the newest in the walk are kept).
    static constexpr std::int32_t kCalendarRowLimit = 65536;

    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { CloseDatabase(); }

    // The data folder under a profile folder.
    static std::string DataFolderFor(const std::string& profileFolder);

    // Opens every file of dataFolder and derives the start-up values; today is the local date's
    // day number. A failure raises IoError and leaves every file closed. An import that swaps
    // in a new set while the files are opened makes it open the folder again (a few times).
    void OpenDatabase(const std::string& dataFolder, DayNumber today,
                      ChartView view = ChartView::Whole);
    // Test hook: called with the attempt (1, 2, ...) after the folder is opened, before its
    // files are.
    using FolderOpenedHook = std::function<void(int attempt)>;
    static void SetFolderOpenedHook(FolderOpenedHook hook);
    static constexpr int kOpenAttempts = 5;
    void CloseDatabase();
    // Gives back the pages of the data files mapped by the lookups since the last call (see
    // RecordFile::ReleasePages); called when the program is idle.
    void ReleaseFilePages();

    ChartFiles Charts;
    HorseFiles Horses;
    PersonFiles Jockeys{kJockeyKind};
    PersonFiles Trainers{kTrainerKind};

    std::uint16_t FindJockey(std::string_view name) { return Jockeys.Find(name); }
    std::uint16_t FindTrainer(std::string_view name) { return Trainers.Find(name); }
    std::string JockeyNameByNumber(std::uint32_t n) { return Jockeys.NameByNumber(n); }
    std::string TrainerNameByNumber(std::uint32_t n) { return Trainers.NameByNumber(n); }

    // The horse record as the chart view shows it. Its latest start is the head of its chain;
    // where the view leaves that out, the first start down the chain that the view shows takes
    // its place (none when there is none), with the trainer and jockey of the first start from
    // there that names them (a known start names none; the record's stay where none does).
    HorseRecord HorseInView(const HorseRecord& horse);

    std::string DataFolder;
    DayNumber TodayDay = 0;
    std::uint16_t CurrentYear = 0;
    DayNumber FirstChartDay = 0;
    DayNumber LastChartDay = 0;
    std::string LastChartText;
    // Calendar rows 1 .. RaceDateCount (index 0 unused); a row per run of one day in the walk
    // from the last map record back to the first. It grows to hold every day of the map, known
    // starts among them (their charts say what is known; telling them apart here would cost
    // a header read a card at every open).
    std::vector<DayNumber> RaceDates{0};
    std::int32_t RaceDateCount = 0;
    std::vector<std::array<bool, 128>> ChartCalendar{std::array<bool, 128>{}};

    std::int32_t CurrentHorse = 0;
    std::uint16_t CurrentTrainer = 0;
    std::uint16_t CurrentJockey = 0;

  private:
    void OpenFrom(const FolderHandle& folder, ChartView view);
    void BuildCalendar(ChartView view);
    // The day of the last record of map records first .. last (a sorted section) that the
    // view shows; 0 when it shows none.
    DayNumber LastShownDay(ChartView view, std::int64_t first, std::int64_t last);
};

}  // namespace furlox
