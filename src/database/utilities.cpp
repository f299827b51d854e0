/*
 * Converts between the compact stored forms of names, dates and race references and the text or
 * numbers people read. The text functions build on the numeric ones: a day number is split into a
 * calendar date, spelled out, and the short form is cut from that spelling; a race reference is
 * unpacked before it is printed. Nothing here keeps state.
 */
#include "database/utilities.h"

#include <algorithm>
#include <cstring>

#include "database/tracks.h"

namespace furlox {

void UnpackName(std::string& s, std::size_t capacity, std::size_t count) {
    const std::size_t n = std::min<std::size_t>(count, 32);
    while (s.size() < n && s.size() < capacity) s.push_back('\0');
    // The zero fill makes codes beyond the supplied bytes decode as code 0, a space.
    std::uint8_t work[32] = {};
    std::memcpy(work, s.data(), std::min(n, s.size()));
    std::string out(n, ' ');
    for (std::size_t i = 0; i < n; ++i) {
        // Code i occupies bits 5*i .. 5*i+4 of the big-endian bit string.
        const std::size_t bit = 5 * i;
        const std::size_t byte = bit / 8;
        const unsigned pair =
            (static_cast<unsigned>(work[byte]) << 8) | (byte + 1 < 32 ? work[byte + 1] : 0u);
        // A code spans at most two bytes, so it is cut from a 16-bit pair. For i = 1, bit is 5 and
        // the shift is 6, which leaves bits 5 to 9.
        const unsigned code = (pair >> (11 - bit % 8)) & 31u;
        out[i] = kPackedAlphabet[code];
    }
    s = out.substr(0, std::min(n, capacity));
}

std::string DecodeName(Bytes field, std::size_t count) {
    std::string s(field.begin(), field.end());
    UnpackName(s, 255, count);
    return s;
}

int PackedCode(char c) {
    const auto pos = kPackedAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

void PackName(std::string_view name, MutableBytes field) {
    std::fill(field.begin(), field.end(), 0);
    // Only whole codes fit: 16 bytes hold 25, and longer names are cut there.
    const std::size_t codes = field.size() * 8 / 5;
    for (std::size_t i = 0; i < codes && i < name.size(); ++i) {
        // Lower-case letters are outside the alphabet too, so callers must fold case first or lose
        // them to spaces.
        const int code = std::max(PackedCode(name[i]), 0);
        for (int b = 0; b < 5; ++b) {
            if (code & (16 >> b)) {
                const std::size_t bit = 5 * i + b;
                field[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            }
        }
    }
}

std::string CharRun(int n, char c) {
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

CalendarDate DayToDate(DayNumber d) {
    // The offset moves day 0 onto a count that starts on 1 March of year 0, which puts the leap
    // day at the end of the year. Day 0 works out as y = 1973, m = 8, day = 28: 28 November 1973.
    std::uint32_t t = 4 * (static_cast<std::uint32_t>(d) + 720896) - 1;
    const std::uint32_t c = t / 146097;
    std::uint32_t r = (t % 146097) / 4;
    t = 4 * r + 3;
    const std::uint32_t y = 100 * c + t / 1461;
    r = ((t % 1461) + 4) / 4;
    t = 5 * r - 3;
    const std::uint32_t m = t / 153;
    const std::uint32_t day = ((t % 153) + 5) / 5;
    // Months count from March, so 10 and 11 are January and February of the next calendar year.
    if (m < 10)
        return {static_cast<std::uint16_t>(m + 3), static_cast<std::uint16_t>(day),
                static_cast<std::uint16_t>(y)};
    return {static_cast<std::uint16_t>(m - 9), static_cast<std::uint16_t>(day),
            static_cast<std::uint16_t>(y + 1)};
}

std::string DayText(DayNumber d) {
    static constexpr std::string_view kWeekdays = "Wed Thu Fri Sat Sun Mon Tue ";
    static constexpr std::string_view kMonths = "Jan-Feb-Mar-Apr-May-Jun-Jul-Aug-Sep-Oct-Nov-Dec-";
    const CalendarDate date = DayToDate(d);
    std::string out(kWeekdays.substr(4 * (d % 7), 4));
    // Adding 100 and dropping the first digit keeps a leading zero: 5 becomes "105", then "05".
    out += std::to_string(date.day + 100).substr(1);
    out += '-';
    out += kMonths.substr(4 * (date.month - 1), 4);
    out += std::to_string(date.year);
    return out;
}

std::string ShortDateText(DayNumber d) {
    const std::string t = DayText(d);
    // Relies on the fixed columns of DayText: "Wed 28-Nov-1973" gives "28Nov73".
    return t.substr(4, 2) + t.substr(7, 3) + t.substr(13, 2);
}

std::int64_t SerialDate(int year, int month, int day) {
    // Days from civil (proleptic Gregorian), shifted so that 30 December 1899 is 0.
    const int y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years, where plain division would round toward zero.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t unixDays = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return unixDays + 25569;
}

DayNumber DayNumberOf(int year, int month, int day) {
    // 28 November 1973 has serial 26996 and so becomes 0; the day before wraps to 65535.
    return static_cast<DayNumber>(SerialDate(year, month, day) - 26996);
}

int TrackFromRefBits(int x) {
    x &= 0x7F;
    // Rotates the seven bits right by one, so 3 becomes 65; MakeRaceRef rotates them back.
    return (x >> 1) | ((x & 1) << 6);
}

RaceRefParts UnpackRaceRef(RaceRef r) {
    return {TrackFromRefBits(r >> 9), (r >> 5) & 15, r & 31};
}

RaceRef MakeRaceRef(int track, int race, int slot) {
    const int t = track & 0x7F;
    const int bits = ((t << 1) | (t >> 6)) & 0x7F;
    // Oversized parts are masked, not rejected: race 16 is stored as 0.
    return static_cast<RaceRef>((bits << 9) | ((race & 15) << 5) | (slot & 31));
}

std::string RaceRefText(RaceRef r) {
    const RaceRefParts p = UnpackRaceRef(r);
    std::string race = std::to_string(p.race);
    // Race and slot take two columns each, so the text is seven characters wide: race 5, track 7,
    // slot 3 gives " 5CDx3 ".
    if (race.size() < 2) race.insert(0, 2 - race.size(), ' ');
    std::string slot = std::to_string(p.slot) + " ";
    return race + TrackCode(p.track) + slot.substr(0, 2);
}

}  // namespace furlox
