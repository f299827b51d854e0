#include "database/day_numbers.h"

#include <string_view>

namespace furlox {

CalendarDate DayToDate(DayNumber d) {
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
    return {static_cast<std::uint16_t>(m - 9), static_cast<std::uint16_t>(day),
            static_cast<std::uint16_t>(y + 1)};
}

std::string DayText(DayNumber d) {
    static constexpr std::string_view kWeekdays = "Wed Thu Fri Sat Sun Mon Tue ";
    static constexpr std::string_view kMonths = "Jan-Feb-Mar-Apr-May-Jun-Jul-Aug-Sep-Oct-Nov-Dec-";
    const CalendarDate date = DayToDate(d);
    std::string out(kWeekdays.substr(4 * (d % 7), 4));
    out += std::to_string(date.day + 100).substr(1);
    out += '-';
    out += kMonths.substr(4 * (date.month - 1), 4);
    out += std::to_string(date.year);
    return out;
}

std::string ShortDateText(DayNumber d) {
    const std::string t = DayText(d);
    return t.substr(4, 2) + t.substr(7, 3) + t.substr(13, 2);
}

std::int64_t SerialDate(int year, int month, int day) {
    // Days from civil (proleptic Gregorian), shifted so that 30 December 1899 is 0.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t unixDays = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return unixDays + 25569;
}

DayNumber DayNumberOf(int year, int month, int day) {
    return static_cast<DayNumber>(SerialDate(year, month, day) - 26996);
}

}  // namespace furlox
