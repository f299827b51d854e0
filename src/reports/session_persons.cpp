// The trainer and jockey commands: one routine, driven by the table of their differences.
#include <algorithm>

#include "database/chart_keys.h"
#include "reports/session.h"

namespace furlox {

namespace {

struct PersonCommand {
    NameNeighbourhood Session::*picker;
    PersonFiles Database::*files;
    std::uint16_t Database::*current;
    const char* captionPrefix;
    const char* humanLabel;
    const char* otherCaption;  // HumanCheckBox and RadioSort item 1
    // The other person of a horse's latest start: its name area.
    std::string (*otherName)(Database& db, const HorseRecord& horse);
};

const PersonCommand kTrainerCommand{
    &Session::TrainerPicker,
    &Database::Trainers,
    &Database::CurrentTrainer,
    "Trainer =  ",
    "Trainer Combos",
    "Jockey",
    [](Database& db, const HorseRecord& horse) { return db.JockeyNameByNumber(horse.Jockey()); }};

const PersonCommand kJockeyCommand{
    &Session::JockeyPicker,
    &Database::Jockeys,
    &Database::CurrentJockey,
    "Jockey =  ",
    "Jockey Combos",
    "Trainer",
    [](Database& db, const HorseRecord& horse) { return db.TrainerNameByNumber(horse.Trainer()); }};

const PersonCommand& CommandFor(PersonRole role) {
    return role == PersonRole::Trainer ? kTrainerCommand : kJockeyCommand;
}

constexpr std::size_t kComboNameFirst = 5;  // columns 5 to 24 hold the horse name
constexpr std::size_t kComboNameLength = 20;
constexpr std::size_t kBuiltLineLength = 60;

// The index position of person n. A person the map does not know (no entry, or a number
// beyond the map) has position 0, below the first name.
std::int32_t PositionOf(PersonFiles& files, std::uint16_t n) {
    if (n == 0 || n >= files.MapRecords()) return 0;
    return files.ReadMap(n);
}

}  // namespace

NameNeighbourhood& Session::Picker(PersonRole role) {
    return this->*CommandFor(role).picker;
}

void Session::BeginPersonCommand(PersonRole role) {
    const PersonCommand& command = CommandFor(role);
    NameNeighbourhood& picker = this->*command.picker;
    picker.SearchText.clear();
    UsePendingName = false;
    const std::int32_t p = PositionOf(Db.*command.files, Db.*command.current);
    picker.FillNeighbourhood(Db, p);
    picker.ScrollOffset = 0;
    picker.SelectedLine = NameNeighbourhood::kMiddleLine;
}

bool Session::AcceptPerson(PersonRole role, ComboCaptions& captions) {
    const PersonCommand& command = CommandFor(role);
    NameNeighbourhood& picker = this->*command.picker;
    const NeighbourEntry& person = picker.SelectedEntry();
    // A placeholder line has no person behind it.
    if (person.Placeholder) return false;

    const std::string name = picker.Lines()[static_cast<std::size_t>(picker.SelectedLine)];
    captions.caption = command.captionPrefix + name;
    captions.humanLabel = command.humanLabel;
    captions.humanName = name;
    captions.otherCaption = command.otherCaption;

    Db.*command.current = person.Number;
    Combo.ComboHorse = Db.CurrentHorse;
    Combo.Reset();

    const std::vector<std::int32_t> horses =
        (Db.*command.files).HorseList(person.Number, ComboList::kCapacity);
    int m = 0;
    for (const std::int32_t h : horses) {
        ComboEntry entry;
        const std::int32_t record = Db.Horses.RecordOfNumber(h);
        if (record == 0) {
            // A horse the map does not know: no record to read; a blank line that keeps its
            // number.
            entry.Line = std::string(kBuiltLineLength, ' ');
            entry.LastRace = ChartKey::End();
            entry.HorseNumber = static_cast<std::uint32_t>(h) & 0xFFFFFF;
        } else {
            Db.Horses.ReadHorseRecord(record, Db.Horses.Buffer());
            const HorseRecord& stored = Db.Horses.Buffer();
            const HorseRecord horse = Db.HorseInView(stored);
            if (horse.LastRace() != stored.LastRace()) {
                // The view leaves out the horse's latest starts: a horse none of whose starts
                // it shows was nobody's yet, and a trainer's horse whose latest start it shows
                // names another trainer was that one's then.
                if (horse.LastRace().IsEnd()) continue;
                if (role == PersonRole::Trainer && horse.Trainer() != person.Number) continue;
            }
            entry.Line = CombinationLine(horse, command.otherName(Db, horse), Db.CurrentYear);
            entry.LastRace = horse.LastRace();
            entry.HorseNumber = static_cast<std::uint32_t>(horse.HorseNumber()) & 0xFFFFFF;
        }
        if (h == Db.CurrentHorse) m = static_cast<int>(Combo.Entries.size()) + 1;
        Combo.Entries.push_back(std::move(entry));
    }

    const int n = static_cast<int>(Combo.Entries.size());
    int s = std::min(n >> 1, 23);
    if (m > 0) s = m - 1;
    Combo.Selected = n > 0 ? s : -1;
    Combo.ComboSortMode = ComboSort::Horse;
    return true;
}

bool Session::AcceptCombo() {
    if (Combo.Empty() || Combo.Selected < 0 ||
        Combo.Selected >= static_cast<int>(Combo.Entries.size())) {
        return false;
    }
    const ComboEntry& entry = Combo.Entries[static_cast<std::size_t>(Combo.Selected)];
    const std::string& line = entry.Line;
    // A three-digit age moves the name one column to the right: take it from where it is.
    const std::size_t first = kComboNameFirst + (line.size() > kBuiltLineLength ? 1 : 0);
    PendingName = first <= line.size() ? line.substr(first - 1, kComboNameLength) : std::string();
    // The line holds 20 columns of the name: the horse goes over by its record, so that a
    // longer name, or one that another horse shares, opens this horse. A horse the map does
    // not know goes over by the line's name.
    PendingRecord = 0;
    UsePendingName = true;
    if (const std::int32_t record = Db.Horses.RecordOfNumber(entry.HorseNumber); record >= 1) {
        HandOverHorse(record);
    }
    return true;
}

void Session::HandOverHorse(std::int32_t record) {
    PendingRecord = record;
    PendingName = Db.Horses.ReadHorseRecord(record).DecodedName(24);
    UsePendingName = true;
}

}  // namespace furlox
