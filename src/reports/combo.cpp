#include "reports/combo.h"

#include <utility>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"

namespace furlox {

namespace {

// Columns first..last (counted from 1) of a line, as far as the line reaches.
std::string Columns(const std::string& line, std::size_t first, std::size_t last) {
    if (first > line.size()) return {};
    return line.substr(first - 1, last - first + 1);
}

// The sort key of an entry; keys compare as byte strings.
std::string SortKey(const ComboEntry& e, ComboSort order) {
    switch (order) {
        case ComboSort::OtherPerson:
            return Columns(e.Line, 27, 41) + Columns(e.Line, 5, 11);
        case ComboSort::Track:
            return Columns(e.Line, 55, 57) + Columns(e.Line, 5, 24);
        case ComboSort::Date:
            return std::string(e.LastRace.bytes.begin(), e.LastRace.bytes.begin() + 2) +
                   Columns(e.Line, 5, 24);
        case ComboSort::Horse:
            break;
    }
    return Columns(e.Line, 5, 24);
}

// Date, race number, track and starter slot of the last race, 16 characters.
std::string LastRaceField(ChartKey key) {
    const std::string s = ShortDateText(key.Day()) + "-" + RaceRefText(key.Ref());
    std::string field = s.substr(0, 13) + " " + s.substr(13, 2);
    // A one-digit slot is written "3 "; right-justify it.
    if (field[15] == ' ') std::swap(field[14], field[15]);
    return field;
}

}  // namespace

std::string CombinationLine(const HorseRecord& horse, const std::string& otherName,
                            std::uint16_t currentYear) {
    const int age = (currentYear - 1980 - (horse.BirthByte() & 0x7F)) & 0xFF;
    std::string line = std::to_string(age);
    // Two columns; a three-digit age takes a third and moves the rest of the line along.
    if (line.size() < 2) line.insert(0, 1, ' ');
    line += (horse.BirthByte() & 0x80) ? "+" : "^";
    line += ' ';
    line += horse.DecodedName(20);
    line += "  ";
    line += LowerCaseAscii(PadToWidth(16, otherName));
    line += "  ";
    line += LastRaceField(horse.LastRace());
    return line;
}

void ComboList::Reset() {
    Entries.clear();
    Selected = -1;
}

std::vector<std::string> ComboList::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(Entries.size());
    for (const ComboEntry& e : Entries) lines.push_back(e.Line);
    return lines;
}

ComboSort ComboSortOfItem(int itemIndex) {
    return static_cast<ComboSort>(itemIndex & 3);
}

void ComboList::ToggleHorsePersonSort() {
    if (Empty()) return;
    ComboSortMode = static_cast<ComboSort>((static_cast<int>(ComboSortMode) + 1) & 1);
    Sort(ComboSortMode);
}

void ComboList::SortBy(ComboSort order) {
    if (Empty()) return;
    ComboSortMode = order;
    Sort(ComboSortMode);
}

void ComboList::Sort(ComboSort order) {
    const bool descending = order == ComboSort::Date;
    const std::size_t n = Entries.size();
    std::vector<std::string> keys;
    keys.reserve(n);
    for (const ComboEntry& e : Entries) keys.push_back(SortKey(e, order));
    const auto isComboHorse = [this](const ComboEntry& e) {
        return static_cast<std::int64_t>(e.HorseNumber) == static_cast<std::int64_t>(ComboHorse);
    };
    int sel = Selected;
    // The exchange sort decides where equal keys end and where the selection goes: keep it.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const int cmp = keys[i].compare(keys[j]);
            if (descending ? cmp >= 0 : cmp <= 0) continue;
            std::swap(Entries[i], Entries[j]);
            std::swap(keys[i], keys[j]);
            if (isComboHorse(Entries[i])) sel = static_cast<int>(i);
            if (isComboHorse(Entries[j])) sel = static_cast<int>(j);
        }
    }
    Selected = sel;
}

}  // namespace furlox
