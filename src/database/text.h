// Small helpers over byte strings: runs, padding and ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace furlox {

std::string CharRun(int n, char c);
std::string PadToWidth(std::size_t width, std::string_view s);
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);

}  // namespace furlox
