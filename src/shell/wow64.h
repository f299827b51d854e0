// Whether the operating system is 64-bit, whatever this program's own word size.
#pragma once

#include <string_view>

namespace furlox {

// True for the machine names a 64-bit kernel reports (x86_64, aarch64, ppc64le, s390x, ...).
bool IsSixtyFourBitMachine(std::string_view machine);

// The answer for this system, taken from uname() at the first call; false when uname fails.
bool Is64BitWindows();

}  // namespace furlox
