// The pieces the horse report and the race chart report write their rows with: the box
// characters, fields of fixed columns, and the numbers as the reports print them.
#pragma once

#include <algorithm>
#include <cstdint>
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

// An 80-column row under construction; columns are 1-based.
class Row {
  public:
    static constexpr int kWidth = 80;

    Row() : text_(kWidth, ' ') {}

    // Writes text from column on, cut at the right edge.
    void Put(int column, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int c = column + static_cast<int>(i);
            if (c < 1 || c > kWidth) continue;
            text_[static_cast<std::size_t>(c - 1)] = text[i];
        }
    }
    void Put(int column, char c) { Put(column, std::string_view(&c, 1)); }
    // A field of a fixed width: a longer value is cut, never shifted.
    void Put(Field field, std::string_view text) {
        Put(field.column, text.substr(0, std::min<std::size_t>(
                                             text.size(), static_cast<std::size_t>(field.width))));
    }
    char At(int column) const { return text_[static_cast<std::size_t>(column - 1)]; }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

inline std::string RightAligned(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s;
    return std::string(width - s.size(), ' ') + s;
}

inline std::string RightAligned(long n, std::size_t width) {
    return RightAligned(std::to_string(n), width);
}

// Days in a three-column field: a longer number shows its first three digits.
inline std::string DaysText(unsigned days) {
    return RightAligned(std::to_string(days), 3).substr(0, 3);
}

// Furlongs with one decimal, right-aligned in four columns, halves rounded up.
inline std::string FurlongsText(std::uint16_t yards) {
    const unsigned tenths = (static_cast<unsigned>(yards) * 10 + 110) / 220;
    return RightAligned(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10), 4);
}

// Whole and quarter lengths: two columns, a full stop and the quarter digit.
inline std::string LengthsText(std::uint8_t margin) {
    if (margin > 240) return "  - ";
    return RightAligned(margin / 4, 2) + "." + std::to_string(margin % 4);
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
