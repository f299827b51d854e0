// Code page 437, the character set of the display and the printed page, mapped to Unicode.
#pragma once

#include <string>
#include <string_view>

namespace furlox {

char32_t Cp437ToUnicode(unsigned char c);
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace furlox
