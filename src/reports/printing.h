// The print layout of the report page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reports/page.h"

namespace furlox {

// Where the title stands on every page, in device pixels.
inline constexpr int kPrintTitleX = 525;
inline constexpr int kPrintTitleY = 75;

// The limits given to LinesPerPage when the report page is printed: 64 and 64 put the 60 rows
// on one sheet (48 and 48 would spill them onto a second sheet that holds only the title).
inline constexpr std::uint16_t kPrintLinesLow = 64;
inline constexpr std::uint16_t kPrintLinesHigh = 64;

int LinesPerPage(std::uint16_t low, std::uint16_t high, std::uint16_t total);
// A row as printed: every character above 127 becomes "-".
std::string PrintRowText(const std::string& row);

struct PrintLine {
    int x = 0;
    int y = 0;
    std::string text;
};
struct PrintedPage {
    std::string title;  // at x 525, y 75
    std::vector<PrintLine> lines;
};
// Rows 1 to 60 laid out on pages of LinesPerPage(low, high, 60) lines for a printable height.
std::vector<PrintedPage> LayOutPrint(const ReportPage& page, std::uint16_t pageHeight,
                                     std::uint16_t low = kPrintLinesLow,
                                     std::uint16_t high = kPrintLinesHigh);

}  // namespace furlox
