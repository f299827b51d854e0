/*
 * Splits the 60 printed rows of a report page into sheets, with the line count from LinesPerPage
 * fixing both the line spacing and where a new sheet starts.
 */
#include "reports/printing.h"

#include <algorithm>

namespace furlox {

namespace {

constexpr int kPrintedRows = 60;

int RoundUpTo4(int n) {
    return (n + 3) / 4 * 4;
}

// Held within 32..64, then lowered to a multiple of 4.
int Limit(int n) {
    return std::clamp(n, 32, 64) / 4 * 4;
}

}  // namespace

int LinesPerPage(std::uint16_t low, std::uint16_t high, std::uint16_t total) {
    int lo = Limit(low);
    const int hi = Limit(high);
    if (hi < lo) lo = hi;
    const int n = total;
    if (lo >= n) return lo;
    if (hi >= n) return RoundUpTo4(n);
    // Two sheets are enough here, so the rows are halved: with limits 32 and 48, 90 rows give 92,
    // then 46, then 48 lines.
    if (n <= 2 * hi) return std::min(std::max(RoundUpTo4(RoundUpTo4(n) / 2), lo), hi);
    return lo;
}

std::string PrintRowText(const std::string& row) {
    std::string out = row;
    for (char& c : out)
        if (static_cast<unsigned char>(c) > 127) c = '-';
    return out;
}

std::vector<PrintedPage> LayOutPrint(const ReportPage& page, std::uint16_t pageHeight,
                                     std::uint16_t low, std::uint16_t high) {
    const int pageLines = LinesPerPage(low, high, kPrintedRows);
    // A height of 3000 with 64 lines gives 2812.5 / 68, cut to 41, so the lines stand at 330, 371
    // and so on.
    const int lineHeight = static_cast<int>((pageHeight * 0.9375) / (pageLines * 1.0625));
    const int quarter = lineHeight / 4;
    std::vector<PrintedPage> pages;
    int counter = 0;
    int y = 0;
    for (int row = 1; row <= kPrintedRows; ++row) {
        if (counter == pageLines) counter = 0;
        if (counter == 0) {
            pages.push_back(PrintedPage{page.PageTitle, {}});
            y = 325 + quarter / 2;
        }
        ++counter;
        pages.back().lines.push_back(PrintLine{0, y, PrintRowText(page.RowText(row))});
        y += lineHeight;
    }
    return pages;
}

}  // namespace furlox
