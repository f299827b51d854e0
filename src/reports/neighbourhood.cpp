/*
 * Finds people and horses in the sorted name files and keeps a window of neighbouring index
 * entries for a picker to scroll through. A search turns text into an index position; a fill then
 * loads the entries on both sides of that position, with placeholders where the index has none.
 * The visible lines and the selection are views into that window, worked out from ScrollOffset and
 * SelectedLine, so scrolling reads no files. Keys change those two values, while a typed character
 * can search again and refill the window around the match.
 */
#include "reports/neighbourhood.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "database/text.h"

namespace furlox {

namespace {

// Characters of a person's name that a picker line shows.
constexpr std::size_t kPersonLineLength = 16;
constexpr std::size_t kSearchLimit = 16;

// Any kind but Trainer yields the jockey files, Horse included, so callers must deal with Horse
// before they call this.
PersonFiles& PersonFilesOf(Database& db, PickerKind kind) {
    return kind == PickerKind::Trainer ? db.Trainers : db.Jockeys;
}

// The record number of a person search's result: its low bits (15 for trainers, 14 for
// jockeys); the top bit says that a neighbour matches too.
int FoundPosition(PickerKind kind, std::uint16_t found) {
    // For example, a trainer result of 0x8005 gives position 5. A result of 0 stays 0, which
    // callers read as no match.
    return found & (kind == PickerKind::Trainer ? 0x7FFF : 0x3FFF);
}
constexpr std::uint16_t kNeighbourMatches = 0x8000;
// The characters of a person's name that the name files decode.
constexpr std::size_t kPersonNameLength = 32;

}  // namespace

std::vector<std::int32_t> HorsesNamed(Database& db, std::string_view name) {
    // Blanks name no horse (the index's end records may hold them).
    if (name.find_first_not_of(' ') == std::string_view::npos) return {};
    // Both sides of the comparison are 24 characters wide, so a shorter name matches only a name
    // of the same length, never the start of a longer one.
    const std::string wanted = PadToWidth(24, UpperCaseAscii(name));
    HorseFiles& horses = db.Horses;
    const auto nameAt = [&](std::int64_t r) { return horses.ReadHorseRecord(r).DecodedName(24); };
    std::vector<std::int32_t> records;
    // Each section is sorted by name on its own: the first record not below the name in each,
    // then the run of records with that name.
    const std::int64_t s1 = horses.Section1Count();
    // First and last record of each section, counted from 1: with 5 and 3 records these are 1 to 5
    // and 6 to 8. An empty section has last one below first, so neither loop below reads a record
    // for it.
    const std::int64_t ends[2][2] = {{1, s1}, {s1 + 1, s1 + horses.Section2Count()}};
    for (const auto& [first, last] : ends) {
        std::int64_t lo = first, hi = last + 1;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (nameAt(mid) < wanted) {
                lo = mid + 1;
            } else {
                // mid may itself be the first match, so it stays within reach. If every name sorts
                // below the wanted one, lo ends at last + 1.
                hi = mid;
            }
        }
        // The bound is tested before the read, which keeps the run from crossing into the next
        // section or past the end of the file.
        for (std::int64_t r = lo; r <= last && nameAt(r) == wanted; ++r) {
            records.push_back(static_cast<std::int32_t>(r));
        }
    }
    return records;
}

int TypedSearchPosition(Database& db, PickerKind kind, std::string_view text) {
    if (kind == PickerKind::Horse) return 0;
    return FoundPosition(kind, PersonFilesOf(db, kind).Find(text));
}

TypedPerson FindTypedPerson(Database& db, PickerKind kind, std::string_view text) {
    if (kind == PickerKind::Horse || text.empty()) return {};
    PersonFiles& files = PersonFilesOf(db, kind);
    // text is known not to be empty here, so back() is valid. A longer text skips this step and is
    // searched only as a prefix.
    if (text.size() <= kPersonNameLength && text.back() != ' ') {
        // The whole name: the text and the blanks after it, over all the decoded characters.
        const std::uint16_t whole = files.Find(PadToWidth(kPersonNameLength, text));
        if (whole != 0) return {FoundPosition(kind, whole), true, false};
    }
    // No whole name matched, so the text is searched again without padding, as the beginning of a
    // name. The neighbour flag has to be taken from the raw result, since FoundPosition masks it
    // off.
    const std::uint16_t found = files.Find(text);
    return {FoundPosition(kind, found), false, (found & kNeighbourMatches) != 0};
}

// The scroll bound is the half width less kMiddleLine: 56 + 7 = 63 and 120 + 7 = 127. At full
// scroll the outermost visible line is thus the outermost entry; a larger bound would make Entry
// throw.
const PickerConfig& PickerConfigFor(PickerKind kind) {
    // Made on first use, so that pickers built during static initialisation find them.
    static const PickerConfig trainer{
        PickerKind::Trainer, "NoSuchTRAINER", "TrainerList", 63, 56, true, std::string(16, '@')};
    static const PickerConfig jockey{
        PickerKind::Jockey, "NoSuchJockey", "JockeyList", 63, 56, true, std::string(16, '@')};
    static const PickerConfig horse{
        PickerKind::Horse, "NoSuchHORSE", "HorseList", 127, 120, false, std::string(31, '\x7f')};
    switch (kind) {
        case PickerKind::Trainer:
            return trainer;
        case PickerKind::Jockey:
            return jockey;
        case PickerKind::Horse:
            break;
    }
    return horse;
}

// config_ is declared before entries_ and so is ready when the size is computed: 127 entries for
// people, 255 for horses. All start as placeholders, so the lines can be read before any fill.
NameNeighbourhood::NameNeighbourhood(PickerKind kind)
    : config_(PickerConfigFor(kind)),
      entries_(static_cast<std::size_t>(2 * config_.halfWidth + 1),
               NeighbourEntry{config_.placeholder, 0, true}) {}

// Maps a signed offset to an index: with half width 63, offset -63 is element 0, the centre is 63
// and +63 is 126.
NeighbourEntry& NameNeighbourhood::Entry(int offset) {
    if (offset < -config_.halfWidth || offset > config_.halfWidth) {
        throw std::out_of_range("neighbourhood offset " + std::to_string(offset));
    }
    return entries_[static_cast<std::size_t>(offset + config_.halfWidth)];
}

// The cast only shares the range check with Entry, which changes nothing itself; the result is
// const again.
const NeighbourEntry& NameNeighbourhood::EntryAt(int offset) const {
    return const_cast<NameNeighbourhood*>(this)->Entry(offset);
}

void NameNeighbourhood::FillNeighbourhood(Database& db, int p) {
    if (config_.kind == PickerKind::Horse) {
        FillHorses(db, p);
        return;
    }
    PersonFiles& files = PersonFilesOf(db, config_.kind);
    const std::int64_t total = files.RecordTotal();
    const std::uint16_t mask = files.Kind().numberMask;
    PersonEntry person;
    for (int i = -config_.halfWidth; i <= config_.halfWidth; ++i) {
        NeighbourEntry& entry = Entry(i);
        // Near the ends part of the window stays vacant: with p = 1, offsets -63 to -1 fall before
        // the first record.
        const std::int64_t position = static_cast<std::int64_t>(p) + i;
        if (position < 1 || position > total) {
            // Beyond either end: the entry keeps the number it held.
            entry.Name = config_.placeholder;
            entry.Placeholder = true;
            continue;
        }
        files.ReadEntry(position, person);
        entry.Name = person.Name.substr(0, kPersonLineLength);
        entry.Number = static_cast<std::uint16_t>(person.Number & mask);
        entry.Placeholder = false;
    }
    ScrollOffset = 0;
    SelectedLine = kMiddleLine;
}

void NameNeighbourhood::FillHorses(Database& db, int c) {
    // Everything is reset first, so the loop below can skip positions outside the index without
    // leaving a horse from an earlier fill there.
    for (NeighbourEntry& entry : entries_) {
        entry.Name = config_.placeholder;
        entry.Record = 0;
        entry.Placeholder = true;
    }
    // Widened before the sign is dropped, so even the lowest int has a valid absolute value.
    const std::int64_t centre = std::llabs(static_cast<long long>(c));
    const std::int64_t total = db.Horses.RecordTotal();
    for (int i = -config_.halfWidth; i <= config_.halfWidth; ++i) {
        const std::int64_t position = centre + i;
        if (position < 1 || position > total) continue;
        NeighbourEntry& entry = Entry(i);
        entry.Name = db.Horses.ReadHorseRecord(position).DecodedName(24);
        entry.Record = static_cast<std::int32_t>(position);
        entry.Placeholder = false;
    }
    ScrollOffset = 0;
    SelectedLine = kMiddleLine;
}

std::vector<std::string> NameNeighbourhood::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(kVisibleLines);
    for (int j = 0; j < kVisibleLines; ++j) {
        lines.push_back(EntryAt(j - kMiddleLine + ScrollOffset).Name);
    }
    return lines;
}

const NeighbourEntry& NameNeighbourhood::SelectedEntry() const {
    return EntryAt(SelectedLine - kMiddleLine + ScrollOffset);
}

std::string NameNeighbourhood::SelectedText() const {
    return SelectedEntry().Name;
}

void NameNeighbourhood::ScrollBy(int step) {
    ScrollOffset += step;
}

void NameNeighbourhood::MoveSelection(PickerKey key) {
    if (key == PickerKey::Other) return;
    // Moving the selection ends the typed search, so the next character starts a new text.
    SearchText.clear();
    const int bound = config_.scrollBound;
    const int last = kVisibleLines - 1;
    // The scroll rules: only the bottom (top) line scrolls the names further.
    const auto downRule = [&] {
        if (SelectedLine == last && ScrollOffset < bound) {
            ScrollBy(1);
            return true;
        }
        return false;
    };
    const auto upRule = [&] {
        if (SelectedLine == 0 && ScrollOffset > -bound) {
            ScrollBy(-1);
            return true;
        }
        return false;
    };
    switch (key) {
        case PickerKey::Down:
            downRule();
            SelectedLine = std::min(last, SelectedLine + 1);
            break;
        case PickerKey::Up:
            upRule();
            SelectedLine = std::max(0, SelectedLine - 1);
            break;
        case PickerKey::PageDown:
            // Scrolls up to four names, and only if the selection was already on the bottom line;
            // from higher up, the first press just moves it there.
            for (int i = 0; i < 4; ++i) downRule();
            SelectedLine = last;  // all 15 lines are in view: a page ends at the last one
            break;
        case PickerKey::PageUp:
            for (int i = 0; i < 4; ++i) upRule();
            SelectedLine = 0;
            break;
        case PickerKey::End:
            // Away from the bottom line the rule cannot scroll; the move below gets there.
            while (downRule()) {
            }
            SelectedLine = last;
            break;
        case PickerKey::Home:
            while (upRule()) {
            }
            SelectedLine = 0;
            break;
        case PickerKey::Other:
            break;
    }
}

// Escape and Enter are handled before the typedSearch test, so they work in the horse picker too.
// Backspace drops the whole search text, not one character, and leaves the list where it is.
PickerResult NameNeighbourhood::TypeCharacter(Database& db, char c) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code == 27) return PickerResult::Cancel;
    if (code == 13) return PickerResult::Accept;
    if (!config_.typedSearch) return PickerResult::None;
    if (code == 8) {
        SearchText.clear();
        return PickerResult::None;
    }
    if (code < 32 || code > 127) return PickerResult::None;
    if (SearchText.size() < kSearchLimit) SearchText.push_back(c);
    const int position = TypedSearchPosition(db, config_.kind, SearchText);
    if (position == 0) {
        // A character that leads to no name is taken back, so the text keeps matching and the list
        // does not move.
        SearchText.pop_back();
        return PickerResult::None;
    }
    FillNeighbourhood(db, position);
    ScrollOffset = 0;
    SelectedLine = kMiddleLine;
    return PickerResult::None;
}

void NameNeighbourhood::Select(int line) {
    SelectedLine = std::clamp(line, 0, kVisibleLines - 1);
}

}  // namespace furlox
