#include "shell/wow64.h"

#include <sys/utsname.h>

namespace furlox {

bool IsSixtyFourBitMachine(std::string_view machine) {
    // Every 64-bit architecture Linux runs on says so in its machine name, except these.
    // "armv8l" is what a 64-bit ARM kernel reports to a 32-bit program run as linux32.
    if (machine.find("64") != std::string_view::npos) return true;
    return machine == "s390x" || machine == "alpha" || machine == "armv8l";
}

bool Is64BitWindows() {
    static const bool answer = [] {
        struct utsname names {};
        if (::uname(&names) != 0) return false;
        return IsSixtyFourBitMachine(names.machine);
    }();
    return answer;
}

}  // namespace furlox
