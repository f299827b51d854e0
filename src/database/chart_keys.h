// Race references and the chart keys built from them.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/bytes.h"
#include "database/day_numbers.h"

namespace furlox {

using RaceRef = std::uint16_t;

// Four bytes as stored: DayNumber big-endian, then RaceRef big-endian. Compares bytewise.
struct ChartKey {
    std::array<std::uint8_t, 4> bytes{0xFF, 0xFF, 0xFF, 0xFF};

    static ChartKey FromBytes(Bytes b, std::size_t at = 0) {
        ChartKey k;
        for (int i = 0; i < 4; ++i) k.bytes[i] = b[at + i];
        return k;
    }
    static ChartKey Make(DayNumber day, RaceRef ref) {
        ChartKey k;
        StoreU16BE(k.bytes, 0, day);
        StoreU16BE(k.bytes, 2, ref);
        return k;
    }
    static ChartKey FromValue(std::uint32_t value) {
        ChartKey k;
        StoreU32BE(k.bytes, 0, value);
        return k;
    }
    static ChartKey End() { return ChartKey{}; }

    DayNumber Day() const { return LoadU16BE(bytes, 0); }
    RaceRef Ref() const { return LoadU16BE(bytes, 2); }
    std::uint32_t Value() const { return LoadU32BE(bytes, 0); }
    bool IsEnd() const { return Value() == 0xFFFFFFFFu; }
    // Big-endian bytes compare as the number they spell.
    bool operator==(const ChartKey& o) const { return Value() == o.Value(); }
    std::strong_ordering operator<=>(const ChartKey& o) const { return Value() <=> o.Value(); }
};

// Inline: the calendar decodes the reference of every race of the map at open.
inline int TrackFromRefBits(int x) {
    x &= 0x7F;
    return (x >> 1) | ((x & 1) << 6);
}
struct RaceRefParts {
    int track;
    int race;
    int slot;
};
inline RaceRefParts UnpackRaceRef(RaceRef r) {
    return {TrackFromRefBits(r >> 9), (r >> 5) & 15, r & 31};
}
RaceRef MakeRaceRef(int track, int race, int slot);
std::string RaceRefText(RaceRef r);
// The same into out (room for 16 characters); returns the characters written.
std::size_t WriteRaceRefText(RaceRef r, char* out);

}  // namespace furlox
