// History.Lst target: a hand-edited or damaged recent horse list is loaded, used (promote,
// step, pick from the pop-up) and saved; the list saved must read back exactly as it was.
#include "harness_history.h"

#include <string>

#include "database/packed_names.h"
#include "database/recordfile.h"
#include "harness_common.h"
#include "reports/recent.h"

namespace furlox::fuzz::history {

namespace {

void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

void CheckLines(const RecentHorses& list) {
    for (const std::string& line : list.Lines) {
        Check(line.size() <= RecentHorses::kNameLimit, "a recent horse line is longer than 31");
        Check(line.find('\n') == std::string::npos, "a recent horse line holds a line end");
    }
    Check(list.Selected >= 0 && list.Selected < RecentHorses::kLines,
          "the pop-up selection left the list");
    Check(list.BrowseCursor >= 0 && list.BrowseCursor < RecentHorses::kLines,
          "the browse cursor left the list");
}

// Saves the list and reads it back into a fresh one: nothing may be lost or changed.
void SaveAndCompare(const RecentHorses& list, const std::string& path) {
    list.Save(path);
    RecentHorses again;
    again.Load(path);
    Check(again.Lines == list.Lines, "the saved recent horse list reads back differently");
}

// A name as the name box passes it on: only characters of the packed-name alphabet.
std::string TypedName(Script& script) {
    std::string name;
    const int length = script.Byte() % 32;
    for (int i = 0; i < length; ++i) {
        name.push_back(kPackedAlphabet[script.Byte() % (kPackedAlphabet.size() - 1)]);
    }
    return name;
}

}  // namespace

int FuzzOne(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t ops = std::min<std::size_t>(data[0] % 32, size - 1);
    Script script(Bytes(data + 1, ops));
    const Bytes content(data + 1 + ops, size - 1 - ops);

    const std::string path = ScratchFolder() + "/History.Lst";
    WriteWholeFile(path, content);
    RecentHorses list;
    try {
        list.Load(path);
    } catch (const IoError&) {
        Fail("a readable History.Lst failed to load");
    }
    CheckLines(list);
    SaveAndCompare(list, path);

    while (!script.Empty()) {
        const std::uint8_t op = script.Byte();
        switch (op % 8) {
            case 0:
                list.PromoteRecentHorse(TypedName(script));
                break;
            case 1:
                list.PromoteRecentHorse(list.Lines[script.Byte() % RecentHorses::kLines]);
                break;
            case 2:
                list.StepRecentHorse(-1);
                break;
            case 3:
                list.StepRecentHorse(+1);
                break;
            case 4:
                list.PopupDown();
                break;
            case 5:
                list.PopupUp();
                break;
            case 6:
                list.PopupAccept();
                break;
            default:
                list.CanPick(op & 8, op & 16);
                list.BrowseFrozen = false;
                break;
        }
        CheckLines(list);
    }
    SaveAndCompare(list, path);
    return 0;
}

}  // namespace furlox::fuzz::history
