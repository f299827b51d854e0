// The command line furlox: the reports of Furlox32 as text, for scripts and terminals.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace furlox {

// Runs `furlox` with its arguments (argv[0], the program name, is skipped). Exit status: 0
// success, 1 not found, 2 usage error (the usage on err), 3 data error (the message on err).
int RunFurlox(int argc, char** argv, std::ostream& out, std::ostream& err);
// The same over the words after the program name.
int RunFurlox(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The data folder used when --data is not given: the profile folder's Vellacor/Furlox/Data/.
std::string DefaultDataFolder();

}  // namespace furlox
