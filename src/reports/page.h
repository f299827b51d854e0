// The report page: 64 rows of up to 127 code-page-437 cells on which every report is composed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace furlox {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kAqua{0, 255, 255};
inline constexpr Rgb kDarkGrey{48, 48, 48};
inline constexpr Rgb kYellow{255, 255, 0};

enum class ShowMode { Append, Replace };

// What the display is asked to show: rows 1 to 24 of the page (code page 437 bytes, each the
// row's text), how, and in which colours.
struct ShowRequest {
    ShowMode mode = ShowMode::Append;
    Rgb background = kBlack;
    Rgb text = kAqua;
    std::vector<std::string> lines;
};

// Copies n bytes: fields are a few characters each, so they are copied with fixed-size moves
// rather than a call.
inline void CopyCells(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

// Writes text into a row of width cells from column on (cells counted from 1): what falls left
// of the first cell or right of the last is dropped.
inline void PutCells(char* cells, long width, long column, std::string_view text) {
    if (column < 1) {
        text.remove_prefix(
            static_cast<std::size_t>(std::min<long>(static_cast<long>(text.size()), 1 - column)));
        column = 1;
    }
    if (column > width) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(width - column + 1));
    if (n == 80) {
        std::memcpy(cells + (column - 1), text.data(), 80);  // a whole row, as pages append them
    } else {
        CopyCells(cells + (column - 1), text.data(), n);
    }
}

class ReportPage {
  public:
    static constexpr int kRows = 64;
    static constexpr int kCells = 127;

    void ClearPage();
    void BlankPage();
    void AppendLine(std::string_view text);
    void PutText(int row, int column, std::string_view text);
    // Row i (1..24) takes display line i (0-based), cut to 127 characters; a missing line
    // gives an empty row.
    void LoadRowsFromDisplay(const std::vector<std::string>& displayLines);

    std::string RowText(int row) const;  // the first length cells of the row
    int RowLength(int row) const;
    int CursorRow() const { return cursorRow_; }
    int CursorColumn() const { return cursorColumn_; }

    // Rows 1 to 24 with the given mode and colours.
    ShowRequest ShowPage(ShowMode mode, Rgb background, Rgb text) const;
    // The same into a request shown before, whose lines keep their storage.
    void ShowPage(ShowMode mode, Rgb background, Rgb text, ShowRequest& into) const;

    std::string PageTitle;

  private:
    struct Row {
        int length = 0;
        std::array<char, kCells> cells{};
    };
    std::array<Row, kRows> rows_{};
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
};

}  // namespace furlox
