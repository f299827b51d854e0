// The values the main window shares across reports, and the operations of its keys and
// commands. The windows and the command line only display what this composes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/chart_keys.h"
#include "database/database.h"
#include "reports/combo.h"
#include "reports/neighbourhood.h"
#include "reports/page.h"
#include "reports/recent.h"
#include "reports/reportrows.h"

namespace furlox {

struct RaceSlot {
    ChartKey Key = ChartKey::End();
    std::int32_t RecordNo = 0;
};

enum class ChartOption { KeepCursor, ShowSlot0 };
// Up and Down: one race newer or older in the horse's races; Left and Right: the race before or
// after on the card shown, or the recent horse before or after while a horse is shown.
enum class Direction { Up, Down, Left, Right };
enum class PersonRole { Trainer, Jockey };

// What a step asks of the window: a page to show, and/or a name to put into the name box
// followed by one Enter (the lookup runs after the handler has returned).
struct KeyOutcome {
    std::optional<ShowRequest> show;
    std::optional<std::string> lookup;
};

// The captions a person command puts on the combination list window.
struct ComboCaptions {
    std::string caption;       // "Trainer =  " + name
    std::string humanLabel;    // "Trainer Combos"
    std::string humanName;     // the name
    std::string otherCaption;  // "Jockey": HumanCheckBox and RadioSort item 1
};

class Session {
  public:
    explicit Session(Database& db);

    Database& Db;
    ReportPage Page;

    bool ShowingHorse = true;
    int ViewMode = 0;
    std::array<RaceSlot, 32> RaceList{};
    int RaceCount = 0;
    int ChartCursor = 0;
    std::string PendingName;
    bool UsePendingName = false;
    // The HORSE.IDX record of the horse handed over with PendingName (0: look the name up).
    std::int32_t PendingRecord = 0;

    RecentHorses Recent;
    NameNeighbourhood HorsePicker{PickerKind::Horse};
    NameNeighbourhood TrainerPicker{PickerKind::Trainer};
    NameNeighbourhood JockeyPicker{PickerKind::Jockey};
    ComboList Combo;

    // Shows the horse picker modally (already filled); true when the user accepted a line.
    using HorsePickerFn = std::function<bool(NameNeighbourhood&)>;

    // Composes the horse report of name on the page (a blank page for an empty name or a
    // cancelled picker).
    void HorseReport(std::string_view name, const HorsePickerFn& picker);
    // The horse report of the horse at HORSE.IDX record (one of several of a name).
    void HorseReportOfRecord(std::int32_t record);
    // The lookup of the name box: upper-cases the text, runs the report, clears
    // UsePendingName and returns the page to append (black, aqua). The page is kept by the
    // session until the next lookup, which writes over it without new storage.
    const ShowRequest& LookupName(std::string_view entryText, const HorsePickerFn& picker);

    // The horse whose report was composed last (its number), 0 before any.
    std::int32_t ShownHorse() const { return walkedRecord_ >= 1 ? Db.CurrentHorse : 0; }
    // After the database was opened anew on a new set: nothing of the old set's records is
    // kept, and the report of horse (a number) is composed from the new set with the recent
    // list as it was; nothing when horse is 0 or the new set has no such horse.
    std::optional<ShowRequest> ReportAfterReopen(std::int32_t horse);

    // The race chart of slot ChartCursor (or of slot 0); nothing when the race is not shown.
    std::optional<ShowRequest> ShowChart(ChartOption option);
    // The arrow keys of the name box.
    KeyOutcome Step(Direction direction);
    // Steps ViewMode; returns the label's new caption.
    std::string NextFigureView();

    // The trainer and jockey commands, step by step. Begin fills the picker around the current
    // person. AcceptPerson takes the picker's selected line: false when it is a placeholder
    // (the command ends); otherwise the person becomes current and the combination list is
    // filled, with its line selected. AcceptCombo hands the selected horse to the lookup:
    // false when the list is empty.
    NameNeighbourhood& Picker(PersonRole role);
    void BeginPersonCommand(PersonRole role);
    bool AcceptPerson(PersonRole role, ComboCaptions& captions);
    bool AcceptCombo();

  private:
    std::optional<std::int32_t> FindOrPickHorse(std::string& name, std::string& search,
                                                const HorsePickerFn& picker);
    void ComposeHorseReportOfRecord(std::int32_t record);
    void ComposeHorseReport(std::int32_t found, const std::string& name, const std::string& search);
    void TakeCurrentHorse(const HorseRecord& horse, std::int32_t found, const std::string& name,
                          const std::string& search);
    // The records a drawn start's row shows: its own, its race's header and closing record,
    // and for a winner the second's, who was beaten by the winner's margin; with the names
    // of its jockey and, where the row before it shows another, its trainer.
    struct DrawnStart {
        ChartKey key;
        std::int64_t record = 0;
        ChartRecord start, header, closing, second;
        Cells jockey, trainer;
        bool trainerChanges = false;
        std::uint16_t jockeyEntry = 0, trainerEntry = 0;  // their index records
        // Its race's closing record, once the header is read.
        std::int64_t ClosingNo() const {
            return record - StarterRecord(start).Slot() + RaceHeaderRecord(header).StarterCount() +
                   1;
        }
    };
    static constexpr int kDrawnStarts = 7;
    // What a horse report draws, read before any row is composed.
    struct DrawnStarts {
        Cells trainer;  // the horse's
        std::array<DrawnStart, kDrawnStarts> starts;
        int count = 0;
    };
    void AppendHorseRows(const HorseRecord& horse, const std::string& search, const Cells& trainer);
    bool FindStart(int i, ChartRecord& found);
    template <class Take>
    int WalkChain(const HorseRecord& horse, Take&& take);
    void FillFromSlot(int i, const ChartRecord& found, DrawnStart& d) const;
    static constexpr int kStartSteps = 3;
    void ReadStartStep(int step, DrawnStart& d, std::uint16_t& trainerShown);
    void ReadStarts(const HorseRecord& horse, DrawnStarts& drawn);
    void AppendStartsInOrder(const HorseRecord& horse, const std::string& search);
    void AppendStartRow(const DrawnStart& drawn, bool latest);
    void AppendSpacers(int count);
    void PutChartHeading(ChartKey key, const RaceHeaderRecord& race);
    void PutChartStarters(std::int64_t headerNo, const RaceHeaderRecord& race, int year);

    ShowRequest lookupPage_;  // the page LookupName returned last
    std::uint16_t latestDistance_ = 0;
    int figureBaseline_ = 0;
    // Whether slot 0 of RaceList holds a starter of a race (rather than the horse of the last
    // report), so that Left and Right have a race to step from.
    bool slot0IsRace_ = false;
    // Hands the horse of record over to the next lookup, by its record and its full name (the
    // 24 characters of its field).
    void HandOverHorse(std::int32_t record);
    // The HORSE.IDX record of the horse whose races Up and Down walk: Up from the newest chart
    // hands it over again (the recent list's top line is another horse once Left or Right has
    // frozen the list, and its name may be another horse's too).
    std::int32_t walkedRecord_ = 0;
};

}  // namespace furlox
