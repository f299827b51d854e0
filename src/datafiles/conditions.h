// The eight bytes of a race's conditions in the closing chart record: the type byte T first,
// then (bytes 2 and 3) the price word W, little-endian, in units of $250 so that W / 4 is the
// price in thousands as the race-type text shows it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "database/layout.h"

namespace furlox {

using ConditionBytes = std::array<std::uint8_t, 8>;

namespace conditions_detail {
inline ConditionBytes Make(std::uint8_t type, std::uint32_t priceDollars = 0) {
    const std::uint32_t word = std::min<std::uint32_t>(priceDollars / 250, 0xFFFF);
    ConditionBytes c{};
    RaceConditionsLayout::SetType(c, type);
    RaceConditionsLayout::SetPriceWord(c, static_cast<std::uint16_t>(word));
    return c;
}
inline std::uint8_t Digit(int d) {
    return static_cast<std::uint8_t>((d & 7) << 5);
}
}  // namespace conditions_detail

// "MSW"
inline ConditionBytes MaidenSpecialWeight() {
    return conditions_detail::Make(0x01 | 0x08);
}
// "M" and the claiming price in thousands ("M25")
inline ConditionBytes MaidenClaiming(std::uint32_t priceDollars) {
    return conditions_detail::Make(0x01, priceDollars);
}
// "C" and the claiming price in thousands ("C16")
inline ConditionBytes Claiming(std::uint32_t priceDollars) {
    return conditions_detail::Make(0x00, priceDollars);
}
// "A", or "A" and the level digit 1..7 ("A2")
inline ConditionBytes Allowance(int level = 0) {
    return conditions_detail::Make(0x08 | conditions_detail::Digit(level));
}
// "H"
inline ConditionBytes Handicap() {
    return conditions_detail::Make(0x10);
}
// "H" and a price in thousands ("H40"), as for a starter handicap
inline ConditionBytes PricedHandicap(std::uint32_t priceDollars) {
    return conditions_detail::Make(0x02, priceDollars);
}
// "S", or "S" and the grade 1..3 ("S1")
inline ConditionBytes Stakes(int grade = 0) {
    return conditions_detail::Make(0x18 | conditions_detail::Digit(grade));
}

}  // namespace furlox
