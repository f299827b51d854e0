/*
 * Builds new strings from byte input by plain byte arithmetic, with no locale and no shared state,
 * so the functions can be called in any order.
 */
#include "database/text.h"

#include <algorithm>

namespace furlox {

std::string CharRun(int n, char c) {
    // A negative n gives an empty string; cast unclamped, it would become a huge size.
    return std::string(static_cast<std::size_t>(std::max(n, 0)), c);
}

std::string PadToWidth(std::size_t width, std::string_view s) {
    std::string out(s.substr(0, std::min(width, s.size())));
    out.resize(width, ' ');
    return out;
}

std::string UpperCaseAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string LowerCaseAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string GroupedDigits(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Right to left, so an insertion leaves positions still to come unshifted; 123456 gets its
    // comma at 3, then 0 ends the loop without a leading one.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

}  // namespace furlox
