/*
 * Composes report text on a fixed grid of cells and copies the shown rows out as a display
 * request. Each row has a length that decides how much of it is read back, and writing text does
 * not change that length. After ClearPage, rows therefore need a length from BlankPage or
 * LoadRowsFromDisplay before text put on them can be seen.
 */
#include "reports/page.h"

#include <algorithm>

namespace furlox {

namespace {

// Texts are single-byte strings of at most 255 characters.
constexpr std::size_t kTextCapacity = 255;

}  // namespace

void ReportPage::ClearPage() {
    // Only the lengths go; the cells keep what they hold, hidden behind length 0.
    for (Row& row : rows_) row.length = 0;
    cursorRow_ = 0;
    cursorColumn_ = 0;
}

void ReportPage::BlankPage() {
    for (int r = 1; r <= 25; ++r) {
        Row& row = rows_[static_cast<std::size_t>(r)];
        std::fill(row.cells.begin(), row.cells.begin() + 80, ' ');
        row.length = 80;
    }
    cursorRow_ = 1;
    cursorColumn_ = 1;
}

// The cursor moves on even when PutText drops the row, so lines past row 63 are lost instead of
// wrapping.
void ReportPage::AppendLine(std::string_view text) {
    PutText(cursorRow_, cursorColumn_, text);
    ++cursorRow_;
    cursorColumn_ = 1;
}

void ReportPage::PutText(int row, int column, std::string_view text) {
    // Writes stay inside the page: rows outside 0..63 are dropped, cells outside 1..127 cut.
    if (row < 0 || row >= kRows) return;
    text = text.substr(0, std::min(text.size(), kTextCapacity));
    // Column 0 with "AB" leaves B in cell 1, and column 126 with "ABCD" keeps AB.
    PutCells(rows_[static_cast<std::size_t>(row)].cells.data(), kCells, column, text);
}

void ReportPage::LoadRowsFromDisplay(const std::vector<std::string>& displayLines) {
    for (int r = 1; r <= 24; ++r) {
        Row& row = rows_[static_cast<std::size_t>(r)];
        const std::size_t i = static_cast<std::size_t>(r);
        const std::string line = i < displayLines.size() ? displayLines[i] : std::string();
        const std::size_t n = std::min<std::size_t>(line.size(), kCells);
        // Older cells past n stay in place but lie beyond the new length.
        std::copy_n(line.begin(), n, row.cells.begin());
        row.length = static_cast<int>(n);
    }
}

std::string ReportPage::RowText(int row) const {
    if (row < 0 || row >= kRows) return {};
    const Row& r = rows_[static_cast<std::size_t>(row)];
    return std::string(r.cells.begin(), r.cells.begin() + r.length);
}

int ReportPage::RowLength(int row) const {
    if (row < 0 || row >= kRows) return 0;
    return rows_[static_cast<std::size_t>(row)].length;
}

ShowRequest ReportPage::ShowPage(ShowMode mode, Rgb background, Rgb text) const {
    ShowRequest request;
    ShowPage(mode, background, text, request);
    return request;
}

void ReportPage::ShowPage(ShowMode mode, Rgb background, Rgb text, ShowRequest& into) const {
    into.mode = mode;
    into.background = background;
    into.text = text;
    into.lines.resize(24);
    for (int r = 1; r <= 24; ++r) {
        const Row& row = rows_[static_cast<std::size_t>(r)];
        into.lines[static_cast<std::size_t>(r - 1)].assign(row.cells.data(),
                                                           static_cast<std::size_t>(row.length));
    }
}

}  // namespace furlox
