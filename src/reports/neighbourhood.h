// Name neighbourhoods: the models behind the trainer, jockey and horse pickers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"

namespace furlox {

enum class PickerKind { Trainer, Jockey, Horse };

// The differences between the three pickers.
struct PickerConfig {
    PickerKind kind;
    const char* formName;  // "NoSuchTRAINER", "NoSuchJockey", "NoSuchHORSE"
    const char* listName;  // "TrainerList", "JockeyList", "HorseList"
    int halfWidth;         // entries at offsets -halfWidth .. +halfWidth
    int scrollBound;       // ScrollOffset stays within -bound .. +bound
    bool typedSearch;
    std::string placeholder;
};
const PickerConfig& PickerConfigFor(PickerKind kind);

// The index position the typed search of a trainer or jockey picker centres on for text: 0
// when no name begins with it (and always for the horse picker, which has no typed search).
int TypedSearchPosition(Database& db, PickerKind kind, std::string_view text);

// The trainer or jockey a typed name opens outside the pickers: the person whose whole name it
// is, though other names begin with it ("APANGO JUAN" beside APANGO JUAN J); otherwise the
// typed search's match. A name that ends in a blank is a prefix only.
struct TypedPerson {
    int position = 0;          // in the name index; 0 when no name begins with the text
    bool wholeName = false;    // the person's whole name is the text
    bool othersBegin = false;  // not a whole name, and a neighbour begins with the text too
};
TypedPerson FindTypedPerson(Database& db, PickerKind kind, std::string_view text);

// The HORSE.IDX records of the horses named name (compared in capitals over 24 characters),
// in index order: the first section's, then the second's.
std::vector<std::int32_t> HorsesNamed(Database& db, std::string_view name);

struct NeighbourEntry {
    std::string Name;
    std::uint16_t Number = 0;  // trainer or jockey number; unused for horses
    std::int32_t Record = 0;   // horses: the HORSE.IDX record of the line; 0 for a placeholder
    bool Placeholder = true;   // beyond either end of the index
};

enum class PickerKey { Up, Down, PageUp, PageDown, Home, End, Other };
enum class PickerResult { None, Accept, Cancel };

class NameNeighbourhood {
  public:
    static constexpr int kVisibleLines = 15;
    static constexpr int kMiddleLine = 7;

    explicit NameNeighbourhood(PickerKind kind);
    const PickerConfig& Config() const { return config_; }

    // Trainer and jockey: fills around index position p, ScrollOffset 0, line 7 selected.
    void FillNeighbourhood(Database& db, int p);
    // Horse: the fill of OpenHorsePicker around |c|, ScrollOffset 0, line 7 selected.
    void FillHorses(Database& db, int c);

    std::vector<std::string> Lines() const;  // the 15 visible lines
    const NeighbourEntry& EntryAt(int offset) const;
    const NeighbourEntry& SelectedEntry() const;
    std::string SelectedText() const;

    // A key as the list receives it: the scroll rule first, then the list's own move of the
    // selection among the 15 lines.
    void MoveSelection(PickerKey key);
    // A typed character: Escape cancels, Enter accepts, Backspace and the typed search.
    PickerResult TypeCharacter(Database& db, char c);
    // A mouse press on a line selects it (and accepts, in the window).
    void Select(int line);

    int SelectedLine = kMiddleLine;
    int ScrollOffset = 0;
    std::string SearchText;

  private:
    NeighbourEntry& Entry(int offset);
    void ScrollBy(int step);

    PickerConfig config_;
    std::vector<NeighbourEntry> entries_;
};

}  // namespace furlox
