/*
 * Checks the small conversions behind the figures and header fields of the reports, each one a
 * plain function from a number or a few bytes to a number or text. A figure byte first becomes an
 * offset from 120, and offsets of this kind are what the three scales take. The race conditions
 * and the final time are separate conversions with tables of their own. The tables concentrate on
 * the limits, where clamping, rounding and cutting take effect.
 */
#include "reports/figures.h"

#include <gtest/gtest.h>

#include <array>

namespace furlox {
namespace {

// Bytes 0 to 240 give offsets from -120 to 120. Anything from 241 up is a missing figure and gives
// 255, which lies outside that range and so cannot be mistaken for a real offset.
TEST(Figures, FigureOffsetCountsFromOneHundredTwenty) {
    EXPECT_EQ(FigureOffset(0), -120);
    EXPECT_EQ(FigureOffset(120), 0);
    EXPECT_EQ(FigureOffset(240), 120);
    EXPECT_EQ(FigureOffset(241), 255);
    EXPECT_EQ(FigureOffset(255), 255);
}

struct ScaleCase {
    int a;
    const char* figureScale;
    int halfPoint;
    int point;
};

class FigureScales : public testing::TestWithParam<ScaleCase> {};

TEST_P(FigureScales, AllThreeScales) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(FigureScale(c.a), c.figureScale) << c.a;
    // The number and the two-digit text must agree, "00" being read as 0.
    EXPECT_EQ(FigureScaleValue(c.a), std::stoi(c.figureScale)) << c.a;
    EXPECT_EQ(HalfPointScale(c.a), c.halfPoint) << c.a;
    EXPECT_EQ(PointScale(c.a), c.point) << c.a;
}

// The rows fit three rules. The point scale is 160 - a, held within 0 to 240; the half-point scale
// is half of that, rounded up; the figure scale is (a + 80) / 4, rounded down and held within 0 to
// 60. For a = 39 this gives 121, 61 and 119 / 4 = 29.
INSTANTIATE_TEST_SUITE_P(Table, FigureScales,
                         testing::Values(ScaleCase{-200, "00", 120, 240},  //
                                         ScaleCase{-83, "00", 120, 240},   // (-3)/2 is -1
                                         ScaleCase{-81, "00", 120, 240},   //
                                         ScaleCase{-80, "00", 120, 240},   //
                                         ScaleCase{-77, "00", 119, 237},   //
                                         ScaleCase{-76, "01", 118, 236},   //
                                         ScaleCase{-1, "19", 81, 161},     //
                                         ScaleCase{0, "20", 80, 160},      //
                                         ScaleCase{1, "20", 80, 159},      //
                                         ScaleCase{39, "29", 61, 121},     //
                                         ScaleCase{159, "59", 1, 1},       //
                                         ScaleCase{160, "60", 0, 0},       //
                                         ScaleCase{163, "60", 0, 0},       //
                                         ScaleCase{255, "60", 0, 0},       // a missing figure
                                         ScaleCase{375, "60", 0, 0}));

// Eight raw bytes and the text expected from them, which is four characters wide with blanks or a
// cut making up the difference.
struct ConditionsCase {
    std::array<std::uint8_t, 8> bytes;
    const char* text;
};

class RaceConditions : public testing::TestWithParam<ConditionsCase> {};

// The low bits of the type are tested in order: bit 0 gives a maiden race, then bit 1 a priced
// handicap, then bits 3 and 4 the unpriced kinds, and what is left is claiming. The price is the
// word divided by 4, so 0x0064 = 100 shows as 25. For allowance and stakes the top three bits give
// the digit: 0x48 has 2 there and reads A2.
TEST_P(RaceConditions, TextOfTheClosingRecord) {
    EXPECT_EQ(RaceConditionsText(GetParam().bytes), GetParam().text);
}

// Byte 0 is the type T, bytes 2 and 3 the price word W (little-endian); byte 1 and bytes 4 to
// 7 are filled with junk that must not count.
INSTANTIATE_TEST_SUITE_P(
    Table, RaceConditions,
    testing::Values(
        ConditionsCase{{0x09, 0x77, 0x00, 0x00, 1, 2, 3, 4}, "MSW "},  // maiden special weight
        ConditionsCase{{0x81, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "MSW "},  // any of bits 3..7
        ConditionsCase{{0x01, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "M25 "},  // maiden claiming
        ConditionsCase{{0x03, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "M25 "},  // bit 0 before bit 1
        ConditionsCase{{0x01, 0x00, 0x48, 0x13, 0, 0, 0, 0}, "M123"},  // 4936 / 4 = 1234, cut
        ConditionsCase{{0x02, 0x77, 0xA0, 0x00, 1, 2, 3, 4}, "H40 "},  // priced handicap
        ConditionsCase{{0xFA, 0x77, 0x08, 0x00, 1, 2, 3, 4}, "H2  "},  // bit 1 before 3 and 4
        ConditionsCase{{0x08, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "A   "},  // allowance
        ConditionsCase{{0x48, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "A2  "},  // allowance level 2
        ConditionsCase{{0xE8, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "A7  "},  //
        ConditionsCase{{0x10, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "H   "},  // handicap
        ConditionsCase{{0x30, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "H   "},  // no digit for H
        ConditionsCase{{0x18, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "S   "},  // stakes
        ConditionsCase{{0x38, 0x77, 0x64, 0x00, 1, 2, 3, 4}, "S1  "},  // graded stakes
        ConditionsCase{{0x00, 0x77, 0x40, 0x00, 1, 2, 3, 4}, "C16 "},  // claiming
        ConditionsCase{{0xE4, 0x77, 0x28, 0x00, 1, 2, 3, 4}, "C10 "},  // bits 2, 5..7 ignored
        ConditionsCase{{0x00, 0x77, 0x03, 0x00, 1, 2, 3, 4}, "C0  "},  //
        ConditionsCase{{0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0}, "C163"}));

struct TimeCase {
    std::uint16_t hundredths;
    const char* text;
};

class FinalTimes : public testing::TestWithParam<TimeCase> {};

// A minute is 6000 hundredths: 7098 leaves 1098 after one minute and reads 1:10.98. Below 6000 a
// blank takes the place of the minute digit. The largest 16-bit value, 65535, gives ten minutes
// and 5535, so no text is longer than eight characters.
TEST_P(FinalTimes, MinutesAndSeconds) {
    EXPECT_EQ(FinalTimeText(GetParam().hundredths), GetParam().text) << GetParam().hundredths;
}

INSTANTIATE_TEST_SUITE_P(Table, FinalTimes,
                         testing::Values(TimeCase{7098, "1:10.98"},    //
                                         TimeCase{5850, " :58.50"},    //
                                         TimeCase{987, " :09.87"},     //
                                         TimeCase{5, " :00.05"},       //
                                         TimeCase{0, " :00.00"},       //
                                         TimeCase{6000, "1:00.00"},    //
                                         TimeCase{14999, "2:29.99"},   //
                                         TimeCase{59999, "9:59.99"},   //
                                         TimeCase{60000, "10:00.00"},  // two minute digits
                                         TimeCase{65535, "10:55.35"}));

}  // namespace
}  // namespace furlox
