// Starting another program, and finding the handicapping program beside the launcher.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace furlox {

// Starts the program file (a path, relative to the current folder unless absolute; no
// search of PATH) with args as its arguments, in folder (empty: the current folder). No
// shell is involved and nothing waits for the program, which is detached from this process
// and its session. True when the program was started.
bool StartProgram(const std::string& file, const std::vector<std::string>& args,
                  const std::string& folder);

// What starts programs; tests put a recorder in its place.
class ProgramStarter {
  public:
    virtual ~ProgramStarter() = default;
    virtual bool Start(const std::string& file, const std::vector<std::string>& args,
                       const std::string& folder) = 0;
};

class SystemProgramStarter final : public ProgramStarter {
  public:
    bool Start(const std::string& file, const std::vector<std::string>& args,
               const std::string& folder) override {
        return StartProgram(file, args, folder);
    }
};

// The path of Furlox32 beside the launcher: the first "Furlox16" of the file name (exact
// case) with its "16" made "32". Nothing when the file name has no "Furlox16".
std::optional<std::string> DeriveFurlox32Path(const std::string& ownPath);

}  // namespace furlox
