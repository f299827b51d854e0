/*
 * Turns a race's stored bytes into the numbers and short texts its reports draw. Figures and pars
 * become signed offsets from 120, are added, and then go through a clamped scale, so a race figure
 * and its par line round alike. Race conditions are decoded twice from the same bytes, as four
 * characters and as separate values. No function keeps state between calls.
 */
#include "reports/figures.h"

#include <algorithm>
#include <charconv>

#include "database/layout.h"
#include "reports/reportrows.h"

namespace furlox {

// The marker 255 would pass into a sum as an ordinary number, so test the byte with NoFigure
// before using the result.
int FigureOffset(std::uint8_t b) {
    return b <= 240 ? b - 120 : kNoFigure;
}

int ParOffset(std::uint8_t racePar) {
    return racePar <= 240 ? racePar - 120 : 0;
}

// Four points make one step: 0 gives 20, and 160 or more is held at 60, which keeps FigureScale to
// two digits.
int FigureScaleValue(int a) {
    const int t = a + 80;
    if (t < 0) return 0;
    return std::min(t / 4, 60);
}

// Par byte 130 and figure byte 115 give 10 - 5 = 5, and 85 / 4 is 21; that race's par line is 90 /
// 4 = 22.
std::optional<int> RaceFigureValue(std::uint8_t racePar, std::uint8_t figure) {
    if (NoFigure(figure)) return std::nullopt;
    return FigureScaleValue(ParOffset(racePar) + FigureOffset(figure));
}

int ParLineValue(std::uint8_t racePar) {
    return FigureScaleValue(ParOffset(racePar));
}

std::string FigureScale(int a) {
    const int v = FigureScaleValue(a);
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// Runs downward: -80 or less gives 120, 0 gives 80, 160 or more gives 0.
int HalfPointScale(int a) {
    return 120 - std::min(120, std::max(0, (a + 80) / 2));
}

int PointScale(int a) {
    return 240 - std::min(240, std::max(0, a + 80));
}

std::string RaceConditionsText(Bytes raceConditions) {
    char out[4];
    WriteRaceConditionsText(raceConditions, out);
    return std::string(out, sizeof out);
}

// Needs room for four characters at out and writes no terminator.
void WriteRaceConditionsText(Bytes raceConditions, char* out) {
    // Composed in place: every start row shows one.
    const std::uint8_t t = RaceConditionsLayout::Type(raceConditions);
    // A quarter of the $250 units is whole thousands, rounded down: 50, or $12,500, shows as 12.
    const unsigned price = RaceConditionsLayout::PriceWord(raceConditions) / 4u;
    const char level = static_cast<char>('0' + (t >> 5));
    char text[16];
    std::size_t n = 0;
    const auto letterAndPrice = [&](char letter) {
        text[n++] = letter;
        n = static_cast<std::size_t>(std::to_chars(text + n, text + sizeof text, price).ptr - text);
    };
    // Bit 0 outranks bit 1, and bits 3 and 4 choose only when both are clear: 0x09 gives MSW, 0x48
    // gives A2.
    if (t & 0x01) {
        if (t & 0xF8) {
            text[n++] = 'M';
            text[n++] = 'S';
            text[n++] = 'W';
        } else {
            letterAndPrice('M');
        }
    } else if (t & 0x02) {
        letterAndPrice('H');
    } else {
        switch ((t & 0x18) >> 3) {
            case 1:
                text[n++] = 'A';
                if (t >> 5) text[n++] = level;
                break;
            case 2:
                text[n++] = 'H';
                break;
            case 3:
                text[n++] = 'S';
                if (t >> 5) text[n++] = level;
                break;
            default:
                letterAndPrice('C');
                break;
        }
    }
    while (n < 4) text[n++] = ' ';
    std::copy_n(text, 4, out);
}

// Makes the same tests in the same order as WriteRaceConditionsText; change both together, or text
// and values disagree.
DecodedConditions DecodeRaceConditions(Bytes raceConditions) {
    const std::uint8_t t = RaceConditionsLayout::Type(raceConditions);
    // The price word counts units of $250.
    const unsigned price = RaceConditionsLayout::PriceWord(raceConditions) * 250u;
    const int digit = t >> 5;
    DecodedConditions d;
    if (t & 0x01) {
        d.type = (t & 0xF8) ? RaceType::MaidenSpecialWeight : RaceType::MaidenClaiming;
        if (d.type == RaceType::MaidenClaiming) d.priceDollars = price;
    } else if (t & 0x02) {
        d.type = RaceType::Handicap;
        d.priceDollars = price;
    } else {
        switch ((t & 0x18) >> 3) {
            case 1:
                d.type = RaceType::Allowance;
                d.level = digit;
                break;
            case 2:
                // Unlike the handicap of bit 1, this one leaves priceDollars empty.
                d.type = RaceType::Handicap;
                break;
            case 3:
                d.type = RaceType::Stakes;
                d.grade = digit;
                break;
            default:
                d.type = RaceType::Claiming;
                d.priceDollars = price;
                break;
        }
    }
    return d;
}

const char* RaceTypeName(RaceType type) {
    switch (type) {
        case RaceType::MaidenSpecialWeight:
            return "maiden special weight";
        case RaceType::MaidenClaiming:
            return "maiden claiming";
        case RaceType::Claiming:
            return "claiming";
        case RaceType::Allowance:
            return "allowance";
        case RaceType::Handicap:
            return "handicap";
        case RaceType::Stakes:
            break;
    }
    return "stakes";
}

std::string FinalTimeText(std::uint16_t hundredths) {
    const unsigned minutes = hundredths / 6000u;
    const unsigned rest = hundredths % 6000u;
    // Adding 100 and dropping the first digit keeps a leading zero: 7 becomes 107, then 07.
    std::string seconds =
        std::to_string(rest / 100) + "." + std::to_string(rest % 100 + 100).substr(1);
    if (seconds.size() < 5) seconds.insert(0, 5 - seconds.size(), ' ');
    if (seconds[0] == ' ') seconds[0] = '0';
    // Ten minutes and more take two digits; the field has room for eight characters.
    std::string text = std::to_string(minutes) + ":" + seconds;
    // Only a time under a minute starts with 0: 5820 reads " :58.20", 7234 reads "1:12.34".
    if (text[0] == '0') text[0] = ' ';
    return text;
}

}  // namespace furlox
