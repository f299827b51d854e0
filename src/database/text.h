// Small helpers over byte strings: runs, padding, ASCII case and grouped digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace furlox {

std::string CharRun(int n, char c);
std::string PadToWidth(std::size_t width, std::string_view s);
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);
// 1455344 as "1,455,344".
std::string GroupedDigits(std::uint64_t n);

}  // namespace furlox
