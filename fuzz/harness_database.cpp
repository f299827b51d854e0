// Database target: the input becomes the twelve data files; the harness opens them and runs
// what a handicapper does with a database: lookups of names found and not found, horse
// reports in every view, the chart walk with the arrow keys, the trainer and jockey commands
// with their sorts, the name neighbourhoods and the chart browser's calendar.
//
// A damaged file may make any step fail with IoError: that is the clear error the program
// shows before it goes on, so each step catches it and the next step runs. Any other
// exception, a crash or a sanitizer report is a finding.
#include "harness_database.h"

#include <algorithm>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "harness_common.h"
#include "reports/banner.h"
#include "reports/calendar.h"
#include "reports/cp437.h"
#include "reports/printing.h"
#include "reports/session.h"

namespace furlox::fuzz::database {

namespace {

// Runs one user action; a data error ends the action, not the run.
template <typename F>
void Step(F&& action) {
    try {
        action();
    } catch (const IoError&) {
    }
}

void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// A page as the display gets it: 24 rows of at most 127 characters, mapped to Unicode.
void CheckPage(const ShowRequest& page) {
    Check(page.lines.size() == 24, "a page shows other than 24 rows");
    for (const std::string& line : page.lines) {
        Check(line.size() <= ReportPage::kCells, "a page row is wider than the page");
        Cp437ToUtf8(line);
    }
}

// The page as the printer gets it, on a page of the given height.
void Print(const ReportPage& page, std::uint16_t height) {
    for (const PrintedPage& printed : LayOutPrint(page, height)) {
        Check(printed.lines.size() <= 60, "a printed page has more than 60 lines");
    }
}

// The name of the horse at a position of the index (positions beyond it give nothing).
std::string StoredHorseName(Database& db, std::int64_t position) {
    std::string name;
    if (position < 1 || position > db.Horses.RecordTotal()) return name;
    Step([&] { name = db.Horses.ReadHorseRecord(position).DecodedName(24); });
    return name;
}

std::int64_t ScriptPosition(Script& script, std::int64_t total) {
    return total > 0 ? 1 + script.Word() % total : 0;
}

void FindHorses(Database& db, const std::string& name) {
    const std::int32_t total = db.Horses.RecordTotal();
    const auto find = [&](const std::string& text) {
        Step([&] {
            HorseRecord found;
            const std::int32_t r = db.Horses.FindHorse(text, found);
            Check(r <= total, "FindHorse found a record beyond the sections");
            Check(r != 0 || text.empty(), "FindHorse gave 0 for a name");
            Check(r >= -524288, "FindHorse's miss lies beyond the positions searched");
        });
    };
    find(PadToWidth(24, name));
    find(name.substr(0, 5));
    // Not found: a name just above this one.
    find(PadToWidth(24, name.substr(0, 23) + "\x7f"));
}

void FindCharts(Database& db, ChartKey key) {
    for (int pass = 0; pass < 2; ++pass) {
        // The second search of the same key is served by the probe cache.
        Step([&] {
            ChartRecord r;
            const std::int32_t found = db.Charts.FindChart(key, r);
            Check(found < 4194304, "FindChart gave a record number beyond the chart file's reach");
        });
    }
}

ChartKey StoredChartKey(Database& db, Script& script) {
    const std::int64_t total =
        static_cast<std::int64_t>(db.Charts.Section1Count()) + db.Charts.Section2Count();
    ChartKey key = ChartKey::End();
    if (total > 0) {
        Step([&] { key = db.Charts.ReadChartMapRecord(ScriptPosition(script, total)).Key; });
    }
    key.bytes[3] = static_cast<std::uint8_t>((key.bytes[3] & 0xE0) | (script.Byte() & 31));
    return key;
}

void FindPersons(PersonFiles& files, Script& script) {
    Step([&] {
        const std::int64_t p = ScriptPosition(script, files.RecordTotal());
        PersonEntry e;
        if (p > 0) files.ReadEntry(p, e);
        const std::string name = e.Name.substr(0, 1 + script.Byte() % 16);
        const std::uint16_t found = files.Find(name);
        Check((found & 0x7FFF) <= files.RecordTotal(),
              "a person search found a record beyond the sections");
        files.Find(name.substr(0, 15) + "\x7f");
        files.Find(script.Text(16));
    });
    for (const std::uint32_t n : {0u, 0xFFFFu, static_cast<std::uint32_t>(script.Word())}) {
        Step([&] { files.NameByNumber(n); });
        Step([&] {
            Check(files.HorseList(n, ComboList::kCapacity).size() <= ComboList::kCapacity,
                  "a horse list is longer than asked for");
        });
    }
}

void Calendar(Database& db) {
    const std::vector<std::string> days = DateListLines(db);
    Check(static_cast<std::int64_t>(days.size()) == db.RaceDateCount,
          "the date list and the calendar disagree");
    // The first rows, the last rows and one beyond either end.
    const int rows = static_cast<int>(days.size());
    for (int line = -1; line <= rows; ++line) {
        if (line > 8 && line < rows - 8) line = rows - 8;
        Check(TrackListLines(db, line).size() <= 128, "a track list has more lines than tracks");
    }
}

void WalkPicker(NameNeighbourhood& picker, Script& script) {
    static constexpr PickerKey kKeys[] = {PickerKey::Up,       PickerKey::Down, PickerKey::PageUp,
                                          PickerKey::PageDown, PickerKey::Home, PickerKey::End,
                                          PickerKey::Other};
    const int moves = script.Byte() % 8;
    for (int i = 0; i < moves; ++i) picker.MoveSelection(kKeys[script.Byte() % 7]);
    Check(picker.Lines().size() == NameNeighbourhood::kVisibleLines,
          "a picker shows other than 15 lines");
    Check(picker.SelectedLine >= 0 && picker.SelectedLine < NameNeighbourhood::kVisibleLines,
          "a picker's selection left its lines");
}

// A picker in the window: the user moves around with the keys and accepts or declines.
class ScriptedPicker {
  public:
    ScriptedPicker(Script& script, int accepts) : script_(script), accepts_(accepts) {}
    bool operator()(NameNeighbourhood& picker) {
        WalkPicker(picker, script_);
        if (accepts_ <= 0) return false;
        --accepts_;
        return true;
    }

  private:
    Script& script_;
    int accepts_;
};

bool Decline(NameNeighbourhood&) {
    return false;
}

void Lookup(Session& session, const std::string& name, Script& script, int accepts) {
    Step([&] {
        ScriptedPicker picker(script, accepts);
        CheckPage(session.LookupName(name, std::ref(picker)));
        Check(session.RaceCount >= 0 && session.RaceCount <= 30,
              "a horse report collected other than 0 to 30 starts");
    });
}

void Press(Session& session, Direction direction) {
    Step([&] {
        const KeyOutcome outcome = session.Step(direction);
        if (outcome.show) CheckPage(*outcome.show);
    });
    Check(
        session.ChartCursor >= 0 && session.ChartCursor < static_cast<int>(session.RaceList.size()),
        "the chart cursor left the race list");
}

// Down through every start (one more than there are), Right and Left across the card, Up back
// to the horse.
void ChartWalk(Session& session, int steps) {
    for (int i = 0; i <= session.RaceCount; ++i) Press(session, Direction::Down);
    for (int i = 0; i < steps; ++i) Press(session, Direction::Right);
    for (int i = 0; i < steps + 1; ++i) Press(session, Direction::Left);
    for (int i = 0; i <= session.RaceCount; ++i) Press(session, Direction::Up);
}

void PersonCommand(Session& session, PersonRole role, Script& script) {
    Step([&] {
        session.BeginPersonCommand(role);
        NameNeighbourhood& picker = session.Picker(role);
        WalkPicker(picker, script);
        const std::string typed = script.Text(4);
        for (const char c : typed) picker.TypeCharacter(session.Db, c);
        WalkPicker(picker, script);
        ComboCaptions captions;
        if (!session.AcceptPerson(role, captions)) return;
        ComboList& combo = session.Combo;
        Check(combo.Entries.size() <= ComboList::kCapacity, "a combination list is too long");
        for (int mode = 0; mode < 4; ++mode) {
            combo.Sort(static_cast<ComboSort>(mode));
            Check(combo.Selected < static_cast<int>(combo.Entries.size()),
                  "the combination list's selection left the list");
        }
        combo.ToggleHorsePersonSort();
        combo.SortBy(ComboSortOfItem(-1));
        if (!combo.Entries.empty()) {
            combo.Selected = static_cast<int>(script.Byte() % combo.Entries.size());
        }
        if (session.AcceptCombo()) CheckPage(session.LookupName("", Decline));
    });
}

void FillHorses(Session& session, int c, Script& script) {
    Step([&] {
        session.HorsePicker.FillHorses(session.Db, c);
        WalkPicker(session.HorsePicker, script);
        session.HorsePicker.SelectedText();
    });
}

void FillPersons(Session& session, PersonRole role, int p, Script& script) {
    Step([&] {
        NameNeighbourhood& picker = session.Picker(role);
        picker.FillNeighbourhood(session.Db, p);
        WalkPicker(picker, script);
    });
}

// What every input runs, then what the script asks for: at most kScriptSteps further actions.
constexpr int kScriptSteps = 24;

void Run(Database& db, Script& script) {
    Session session(db);
    Check(StartUpBannerLines(db.LastChartText, DefaultContactLines()).size() == 24,
          "the banner has other than 24 lines");
    const std::int32_t total = db.Horses.RecordTotal();
    const std::string first = StoredHorseName(db, ScriptPosition(script, total));

    FindHorses(db, first);
    FindCharts(db, StoredChartKey(db, script));
    FindPersons(db.Trainers, script);
    FindPersons(db.Jockeys, script);
    Calendar(db);
    Lookup(session, first, script, 0);
    Print(session.Page, 1000);
    ChartWalk(session, 2);
    Lookup(session, PadToWidth(24, script.Text(24)), script, 1);
    PersonCommand(session, PersonRole::Trainer, script);
    PersonCommand(session, PersonRole::Jockey, script);
    FillHorses(session, -total, script);
    FillPersons(session, PersonRole::Trainer, 65535, script);

    for (int i = 0; i < kScriptSteps && !script.Empty(); ++i) {
        switch (script.Byte() % 13) {
            case 0:
                Lookup(session, StoredHorseName(db, ScriptPosition(script, total)), script, 0);
                break;
            case 1:
                Lookup(session, script.Text(31), script, script.Byte() % 3);
                break;
            case 2:
                session.NextFigureView();
                break;
            case 3:
                Press(session, static_cast<Direction>(script.Byte() % 4));
                break;
            case 4:
                ChartWalk(session, script.Byte() % 8);
                break;
            case 5:
                PersonCommand(session, script.Byte() & 1 ? PersonRole::Jockey : PersonRole::Trainer,
                              script);
                break;
            case 6:
                FillHorses(session, static_cast<std::int32_t>(script.Long()), script);
                break;
            case 7:
                FillPersons(session, script.Byte() & 1 ? PersonRole::Jockey : PersonRole::Trainer,
                            static_cast<std::int32_t>(script.Long()), script);
                break;
            case 8:
                FindHorses(db, StoredHorseName(db, ScriptPosition(script, total)));
                break;
            case 9: {
                const std::uint32_t raw = script.Long();
                FindCharts(db, ChartKey::Make(static_cast<DayNumber>(raw >> 16),
                                              static_cast<RaceRef>(raw)));
                break;
            }
            case 10:
                FindPersons(script.Byte() & 1 ? db.Jockeys : db.Trainers, script);
                break;
            case 11:
                Print(session.Page, script.Word());
                break;
            default:
                Step([&] { session.ShowChart(ChartOption::ShowSlot0); });
                break;
        }
    }
}

}  // namespace

int FuzzOne(const std::uint8_t* data, std::size_t size) {
    const DatabaseInput in = SplitDatabaseInput(data, size);
    const std::string& folder = ScratchFolder();
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        const std::string path = folder + "/" + kDataFiles[i];
        if (in.present[i]) {
            WriteWholeFile(path, in.files[i]);
        } else {
            RemoveFile(path);
        }
    }

    Database db;
    try {
        db.OpenDatabase(folder, in.today);
    } catch (const IoError&) {
        // The program reports it and does not start.
        return 0;
    }
    Script script(in.script);
    Run(db, script);
    db.CloseDatabase();
    return 0;
}

}  // namespace furlox::fuzz::database
