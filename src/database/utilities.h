// Packed names, day numbers, race references and chart keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/bytes.h"

namespace furlox {

using DayNumber = std::uint16_t;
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
    static ChartKey End() { return ChartKey{}; }

    DayNumber Day() const { return LoadU16BE(bytes, 0); }
    RaceRef Ref() const { return LoadU16BE(bytes, 2); }
    std::uint32_t Value() const { return LoadU32BE(bytes, 0); }
    bool IsEnd() const { return Value() == 0xFFFFFFFFu; }
    auto operator<=>(const ChartKey&) const = default;
};

// The packed-name alphabet in code order: space ' - . @ A..Z and character 127.
inline constexpr std::string_view kPackedAlphabet = " '-.@ABCDEFGHIJKLMNOPQRSTUVWXYZ\x7f";

// Decodes min(count, 32) five-bit codes from the leading bytes of s; missing bytes count as zero.
void UnpackName(std::string& s, std::size_t capacity, std::size_t count);
// Decodes count codes from a raw field (convenience over UnpackName).
std::string DecodeName(Bytes field, std::size_t count);
// Encodes a name into a field of field.size() bytes: characters outside the alphabet become
// spaces, the rest of the field is zero bits.
void PackName(std::string_view name, MutableBytes field);
// The packed-name code of a character, or -1 when it has none.
int PackedCode(char c);

std::string CharRun(int n, char c);
std::string PadToWidth(std::size_t width, std::string_view s);
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);

struct CalendarDate {
    std::uint16_t month;
    std::uint16_t day;
    std::uint16_t year;
};
CalendarDate DayToDate(DayNumber d);
std::string DayText(DayNumber d);        // "Wed 28-Nov-1973"
std::string ShortDateText(DayNumber d);  // "01Jan18"

// Days since 30 December 1899 of a proleptic Gregorian date.
std::int64_t SerialDate(int year, int month, int day);
// Today's DayNumber for a local date: serial date minus 26996, reduced to 16 bits.
DayNumber DayNumberOf(int year, int month, int day);

int TrackFromRefBits(int x);
struct RaceRefParts {
    int track;
    int race;
    int slot;
};
RaceRefParts UnpackRaceRef(RaceRef r);
RaceRef MakeRaceRef(int track, int race, int slot);
std::string RaceRefText(RaceRef r);

}  // namespace furlox
