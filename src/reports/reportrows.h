// The pieces the horse report and the race chart report write their rows with: the box
// characters, fields of fixed columns, and the numbers as the reports print them.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "reports/page.h"

namespace furlox {

// Box-drawing characters of code page 437.
inline constexpr char kBar = '\xB3';
inline constexpr char kRight = '\xB4';
inline constexpr char kTopRight = '\xBF';
inline constexpr char kBottomLeft = '\xC0';
inline constexpr char kBottomJoint = '\xC1';
inline constexpr char kTopJoint = '\xC2';
inline constexpr char kLeft = '\xC3';
inline constexpr char kLine = '\xC4';
inline constexpr char kBottomRight = '\xD9';
inline constexpr char kTopLeft = '\xDA';

// A field of a row: its first column (counted from 1) and its width.
struct Field {
    int column;
    int width;
};

// An 80-column row under construction; columns are 1-based. The cells are its own, so a
// report's rows cost no allocation.
class Row {
  public:
    static constexpr int kWidth = 80;

    Row() { text_.fill(' '); }

    // Writes text from column on, cut at the right edge.
    void Put(int column, std::string_view text) { PutCells(text_.data(), kWidth, column, text); }
    void Put(int column, char c) { Put(column, std::string_view(&c, 1)); }
    // A field of a fixed width: a longer value is cut, never shifted.
    void Put(Field field, std::string_view text) {
        Put(field.column, text.substr(0, std::min<std::size_t>(
                                             text.size(), static_cast<std::size_t>(field.width))));
    }
    // Pieces one after another in a field, cut at its width, as the text they join into.
    void Put(Field field, std::initializer_list<std::string_view> pieces) {
        int column = field.column;
        std::size_t left = static_cast<std::size_t>(std::max(field.width, 0));
        for (std::string_view piece : pieces) {
            const std::size_t n = std::min(piece.size(), left);
            Put(column, piece.substr(0, n));
            column += static_cast<int>(n);
            left -= n;
        }
    }
    char At(int column) const { return text_[static_cast<std::size_t>(column - 1)]; }
    std::string_view Text() const { return {text_.data(), text_.size()}; }

  private:
    std::array<char, kWidth> text_;
};

inline std::string RightAligned(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s;
    return std::string(width - s.size(), ' ') + s;
}

// A few characters composed in place, for a field: what the number helpers below write, so
// that a report row needs no string for them.
class Cells {
  public:
    static constexpr std::size_t kCapacity = 24;
    Cells& operator<<(std::string_view text) {
        const std::size_t n = std::min(text.size(), kCapacity - size_);
        CopyCells(cells_.data() + size_, text.data(), n);
        size_ += n;
        return *this;
    }
    Cells& operator<<(char c) {
        if (size_ < kCapacity) cells_[size_++] = c;
        return *this;
    }
    void Cut(std::size_t size) { size_ = std::min(size, size_); }
    std::string_view View() const { return {cells_.data(), size_}; }
    operator std::string_view() const { return View(); }  // NOLINT: cells read as text
    std::string Text() const { return std::string(View()); }

  private:
    std::array<char, kCapacity> cells_;
    std::size_t size_ = 0;
};

// n right-aligned in width columns (a longer number as it is).
inline Cells RightAlignedCells(long n, std::size_t width) {
    char digits[24];
    const std::size_t count =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    Cells out;
    for (std::size_t i = count; i < width && i < Cells::kCapacity; ++i) out << ' ';
    out << std::string_view(digits, count);
    return out;
}
inline std::string RightAligned(long n, std::size_t width) {
    return RightAlignedCells(n, width).Text();
}

// Days in a three-column field: a longer number shows its first three digits.
inline Cells DaysCells(unsigned days) {
    Cells out = RightAlignedCells(static_cast<long>(days), 3);
    out.Cut(3);
    return out;
}
inline std::string DaysText(unsigned days) {
    return DaysCells(days).Text();
}

// Furlongs with one decimal, right-aligned in four columns, halves rounded up.
inline Cells FurlongsCells(std::uint16_t yards) {
    const unsigned tenths = (static_cast<unsigned>(yards) * 10 + 110) / 220;
    Cells out = RightAlignedCells(static_cast<long>(tenths / 10), 2);
    out << '.' << static_cast<char>('0' + tenths % 10);
    return out;
}
inline std::string FurlongsText(std::uint16_t yards) {
    return FurlongsCells(yards).Text();
}

// Whole and quarter lengths: two columns, a full stop and the quarter digit.
inline Cells LengthsCells(std::uint8_t margin) {
    // One object on every path, built where it is returned: a row puts it at once.
    Cells out;
    if (margin > 240) {
        out << "  - ";
    } else {
        const unsigned whole = margin / 4u;  // at most 60
        out << (whole >= 10 ? static_cast<char>('0' + whole / 10) : ' ')
            << static_cast<char>('0' + whole % 10) << '.' << static_cast<char>('0' + margin % 4);
    }
    return out;
}
inline std::string LengthsText(std::uint8_t margin) {
    return LengthsCells(margin).Text();
}

// A trainer's or jockey's name as the reports show it: small letters, 14 characters.
inline constexpr std::size_t kNameCells = 14;
inline Cells NameCells(std::string_view name) {
    char lower[kNameCells];
    const std::size_t n = std::min(name.size(), kNameCells);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    Cells out;
    out << std::string_view(lower, n);
    return out;
}
inline std::string NameField(std::string_view name) {
    return NameCells(name).Text();
}

inline bool NoFigure(std::uint8_t b) {
    return b > 240;
}

inline int GoingCode(std::uint8_t surfaceBits) {
    return (surfaceBits >> 2) & 7;
}

}  // namespace furlox
