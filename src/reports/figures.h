// Text helpers shared by the horse report and the race chart report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/bytes.h"

namespace furlox {

// A figure byte is value + 120; 241..255 mean none.
inline constexpr int kNoFigure = 255;
int FigureOffset(std::uint8_t b);
// A race's par as figures are drawn against it: a race without a class rating (above 240) is
// no high par; its figures stand against level 0.
int ParOffset(std::uint8_t racePar);
int FigureScaleValue(int a);  // 0..60
// The race figure as the figure box places it: figure (Figure4) against the race's par, on the
// 0..60 scale; none without a figure.
std::optional<int> RaceFigureValue(std::uint8_t racePar, std::uint8_t figure);
// The line of the race's par on the same scale: the figure of a horse that ran to par. The
// horse report centres its box on the newest race's.
int ParLineValue(std::uint8_t racePar);
// 1760 yards: a race below it is short, a race of it or more long; the figure box marks with
// "~" a race on the other side of it than the newest start.
inline constexpr std::uint16_t kMileYards = 1760;
inline bool IsLongRace(std::uint16_t yards) {
    return yards >= kMileYards;
}
std::string FigureScale(int a);  // two digits, "00" to "60"
int HalfPointScale(int a);
int PointScale(int a);
std::string RaceConditionsText(Bytes raceConditions);           // 4 characters
void WriteRaceConditionsText(Bytes raceConditions, char* out);  // the same into out
std::string FinalTimeText(std::uint16_t hundredths);            // 8 characters

// The race conditions as values: what RaceConditionsText writes, taken apart.
enum class RaceType { MaidenSpecialWeight, MaidenClaiming, Claiming, Allowance, Handicap, Stakes };
struct DecodedConditions {
    RaceType type = RaceType::Claiming;
    std::optional<unsigned> priceDollars;  // claiming races and priced handicaps
    int level = 0;                         // allowance level 1..7, 0 when none
    int grade = 0;                         // stakes grade 1..7, 0 when none
};
DecodedConditions DecodeRaceConditions(Bytes raceConditions);
// "maiden special weight", "maiden claiming", "claiming", "allowance", "handicap", "stakes"
const char* RaceTypeName(RaceType type);

}  // namespace furlox
