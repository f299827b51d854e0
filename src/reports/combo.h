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

class ComboList {
  public:
    static constexpr int kCapacity = 255;

    void Reset();
    std::vector<std::string> Lines() const;
    bool Empty() const { return Entries.empty(); }

    // Backspace: alternates between horse and other-person order.
    void Backspace();
    // A picked radio item (index -1 when none).
    void RadioSortClick(int itemIndex);
    // The exchange sort of the mode; the selection follows ComboHorse.
    void Sort(int mode);

    std::vector<ComboEntry> Entries;  // entry i + 1 is line i
    int ComboSortMode = 0;            // 0 horse, 1 other person, 2 track, 3 date
    std::int32_t ComboHorse = 0;
    int Selected = -1;
};

}  // namespace furlox
