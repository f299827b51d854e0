// The combination list: one line per horse of a trainer or jockey, sortable four ways.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/database.h"

namespace furlox {

struct ComboEntry {
    std::string Line;  // 60 characters as built
    ChartKey LastRace;
    std::uint32_t HorseNumber = 0;  // 24 bits
};

// Builds the line of one horse; otherName is the other person's 48-character name area.
std::string CombinationLine(const HorseRecord& horse, const std::string& otherName,
                            std::uint16_t currentYear);

// The orders of the list, in the order of the items of the window's radio group.
enum class ComboSort { Horse = 0, OtherPerson = 1, Track = 2, Date = 3 };

// The order of a radio item index; no picked item (-1) counts as the last one.
ComboSort ComboSortOfItem(int itemIndex);

class ComboList {
  public:
    static constexpr int kCapacity = 255;

    void Reset();
    std::vector<std::string> Lines() const;
    bool Empty() const { return Entries.empty(); }

    // Alternates between horse and other-person order; from track order it goes to other-person
    // order, from date order to horse order.
    void ToggleHorsePersonSort();
    // Sorts in the order chosen and keeps it as ComboSortMode; nothing when the list is empty.
    void SortBy(ComboSort order);
    // The exchange sort of the order; the selection follows ComboHorse.
    void Sort(ComboSort order);

    std::vector<ComboEntry> Entries;  // entry i + 1 is line i
    ComboSort ComboSortMode = ComboSort::Horse;
    std::int32_t ComboHorse = 0;
    int Selected = -1;
};

}  // namespace furlox
