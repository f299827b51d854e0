/*
 * Turns 16-bit day numbers into dates and fixed-width texts, and dates back into day numbers. Both
 * texts start from DayToDate and are laid out by WriteDayText; the short one picks its characters
 * from the long one. Both directions count years from March, which puts the leap day at the end of
 * a year.
 */
#include "database/day_numbers.h"

#include <algorithm>
#include <string_view>

namespace furlox {

CalendarDate DayToDate(DayNumber d) {
    // Day 0 gives c = 19, then y = 1973, m = 8 and day = 28; m counts months from March, so 8 is
    // November.
    std::uint32_t t = 4 * (static_cast<std::uint32_t>(d) + 720896) - 1;
    const std::uint32_t c = t / 146097;
    std::uint32_t r = (t % 146097) / 4;
    t = 4 * r + 3;
    const std::uint32_t y = 100 * c + t / 1461;
    r = ((t % 1461) + 4) / 4;
    t = 5 * r - 3;
    const std::uint32_t m = t / 153;
    const std::uint32_t day = ((t % 153) + 5) / 5;
    if (m < 10)
        return {static_cast<std::uint16_t>(m + 3), static_cast<std::uint16_t>(day),
                static_cast<std::uint16_t>(y)};
    // Values 10 and 11 of m are January and February, which belong to the next calendar year.
    return {static_cast<std::uint16_t>(m - 9), static_cast<std::uint16_t>(day),
            static_cast<std::uint16_t>(y + 1)};
}

namespace {

// "Wed 28-Nov-1973" into out, 15 characters: the day numbers run from 1973 to 2152, so the
// year always has four digits. Written in place: the reports show a date on every row.
void WriteDayText(DayNumber d, char* out) {
    static constexpr std::string_view kWeekdays = "Wed Thu Fri Sat Sun Mon Tue ";
    static constexpr std::string_view kMonths = "Jan-Feb-Mar-Apr-May-Jun-Jul-Aug-Sep-Oct-Nov-Dec-";
    const CalendarDate date = DayToDate(d);
    kWeekdays.copy(out, 4, 4 * (d % 7));
    out[4] = static_cast<char>('0' + date.day / 10);
    out[5] = static_cast<char>('0' + date.day % 10);
    out[6] = '-';
    kMonths.copy(out + 7, 4, 4 * (date.month - 1));
    unsigned year = date.year;
    for (int i = 14; i >= 11; --i) {
        out[i] = static_cast<char>('0' + year % 10);
        year /= 10;
    }
}

}  // namespace

std::string DayText(DayNumber d) {
    char t[15];
    WriteDayText(d, t);
    return std::string(t, sizeof t);
}

void WriteShortDateText(DayNumber d, char* out) {
    char t[15];
    WriteDayText(d, t);
    // Takes the day, month and last two year digits: "Wed 28-Nov-1973" gives "28Nov73".
    const char cells[7] = {t[4], t[5], t[7], t[8], t[9], t[13], t[14]};
    std::copy_n(cells, sizeof cells, out);
}

std::string ShortDateText(DayNumber d) {
    char out[7];
    WriteShortDateText(d, out);
    return std::string(out, sizeof out);
}

std::int64_t SerialDate(int year, int month, int day) {
    // Days from civil (proleptic Gregorian), shifted so that 30 December 1899 is 0.
    const int y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted to round down and yoe stays
    // within 0 .. 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t unixDays = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return unixDays + 25569;
}

DayNumber DayNumberOf(int year, int month, int day) {
    // The cast wraps modulo 65536: serial 26996, 28 November 1973, gives 0 and the day before
    // gives 65535.
    return static_cast<DayNumber>(SerialDate(year, month, day) - 26996);
}

}  // namespace furlox
