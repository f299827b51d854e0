// Day numbers (days since Wednesday 28 November 1973) and their dates and texts.
#pragma once

#include <cstdint>
#include <string>

namespace furlox {

using DayNumber = std::uint16_t;

struct CalendarDate {
    std::uint16_t month;
    std::uint16_t day;
    std::uint16_t year;
};
CalendarDate DayToDate(DayNumber d);
std::string DayText(DayNumber d);                 // "Wed 28-Nov-1973"
std::string ShortDateText(DayNumber d);           // "01Jan18"
void WriteShortDateText(DayNumber d, char* out);  // the same, 7 characters into out

// Days since 30 December 1899 of a proleptic Gregorian date.
std::int64_t SerialDate(int year, int month, int day);
// Today's DayNumber for a local date: serial date minus 26996, reduced to 16 bits.
DayNumber DayNumberOf(int year, int month, int day);

}  // namespace furlox
