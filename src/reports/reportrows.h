// The pieces the horse report and the race chart report write their rows with: the box
// characters, fields of fixed columns, and the numbers as the reports print them.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/text.h"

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
    void Put(int column, std::string_view text) {
        long first = column;
        if (first < 1) {
            text.remove_prefix(static_cast<std::size_t>(
                std::min<long>(static_cast<long>(text.size()), 1 - first)));
            first = 1;
        }
        if (first > kWidth) return;
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kWidth - first + 1));
        CopyCells(text_.data() + (first - 1), text.data(), n);
    }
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
    // The fields of a row are a few characters each: copied with fixed-size moves, not a call.
    static void CopyCells(char* to, const char* from, std::size_t n) {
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

    std::array<char, kWidth> text_;
};

inline std::string RightAligned(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s;
    return std::string(width - s.size(), ' ') + s;
}

// The texts of numbers below are composed in place: a report writes dozens of them.
inline std::string RightAligned(long n, std::size_t width) {
    char text[48];
    char* const end = text + sizeof text;
    const std::size_t count =
        static_cast<std::size_t>(std::to_chars(text + 24, end, n).ptr - (text + 24));
    const std::size_t pad = std::min<std::size_t>(width > count ? width - count : 0, 24);
    char* const first = text + 24 - pad;
    std::fill(first, text + 24, ' ');
    return std::string(first, pad + count);
}

// Days in a three-column field: a longer number shows its first three digits.
inline std::string DaysText(unsigned days) {
    std::string out = RightAligned(static_cast<long>(days), 3);
    out.resize(3);
    return out;
}

// Furlongs with one decimal, right-aligned in four columns, halves rounded up.
inline std::string FurlongsText(std::uint16_t yards) {
    const unsigned tenths = (static_cast<unsigned>(yards) * 10 + 110) / 220;
    std::string out = RightAligned(static_cast<long>(tenths / 10), 2);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
    return out;
}

// Whole and quarter lengths: two columns, a full stop and the quarter digit.
inline std::string LengthsText(std::uint8_t margin) {
    if (margin > 240) return "  - ";
    std::string out = RightAligned(margin / 4, 2);
    out += '.';
    out += static_cast<char>('0' + margin % 4);
    return out;
}

// A trainer's or jockey's name as the reports show it: small letters, 14 characters (short
// enough to stay in the string itself, with no allocation).
inline std::string NameField(std::string_view name) {
    std::string out(name.substr(0, std::min<std::size_t>(name.size(), 14)));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline bool NoFigure(std::uint8_t b) {
    return b > 240;
}

inline int GoingCode(std::uint8_t surfaceBits) {
    return (surfaceBits >> 2) & 7;
}

}  // namespace furlox
