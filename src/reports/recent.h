// The recent horse list: thirty lines, the most recent on top, kept in History.Lst.
#pragma once

#include <array>
#include <string>

namespace furlox {

class RecentHorses {
  public:
    static constexpr int kLines = 30;
    static constexpr std::size_t kNameLimit = 31;
    static const std::string kVacant;  // twenty "@"

    RecentHorses();

    // A vacant line: its first character is "@" (an empty line read from the file counts too).
    static bool IsVacant(const std::string& line);

    void PromoteRecentHorse(const std::string& name);
    // Left (-1) and Right (+1) in the name box: the line to look up.
    std::string StepRecentHorse(int step);
    // Whether Enter in the name box opens the list.
    bool CanPick(bool usePendingName, bool entryEmpty) const;

    // The pop-up list. Enter (and a mouse press): false when the selected line is vacant (the
    // window stays open); otherwise the line moves to the top and the window closes.
    bool PopupAccept();
    // Down in the pop-up: the list cannot be walked onto vacant lines except from line 0.
    void PopupDown();
    void PopupUp();

    // Reads at most 30 lines, each cut to 31 characters; a missing file changes nothing; a read
    // error raises IoError before any line changes.
    void Load(const std::string& path);
    // Writes all 30 lines with CR LF to a temporary file beside path, then renames it over.
    void Save(const std::string& path) const;

    std::array<std::string, kLines> Lines;
    int Selected = 0;
    int BrowseCursor = 0;
    bool BrowseFrozen = false;
};

}  // namespace furlox
