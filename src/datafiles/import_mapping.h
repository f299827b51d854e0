// How the values of a chart card become the fields of the database (docs/import-mapping.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/day_numbers.h"
#include "database/name_fold.h"
#include "datafiles/xml_chart.h"

namespace furlox {

inline constexpr std::size_t kHorseNameWidth = 24;
inline constexpr std::size_t kPersonNameWidth = 32;

// An entry's NAME without its "dh-" / "dq-" prefix, folded to the 24-character field (or to
// width, to see what the cut left out).
std::string HorseNameOf(std::string_view entryName, std::size_t width = kHorseNameWidth);
// "LAST FIRST M": the middle name as its initial (whole when the first name is only an
// initial), a generational suffix last, whether it came in SUFFIX or inside LAST_NAME.
std::string PersonNameOf(const ChartPersonXml& person, std::size_t width = kPersonNameWidth);

// The track table entry of a card's code, compared without regard to case and to the table's
// small "x" fill ("CD" is "CDx"); -1 when there is none.
int TrackNumberOfCode(std::string_view code);

// "YYYY-MM-DD" to a day number; nothing for a malformed date or one outside the day scale.
std::optional<DayNumber> DayOfDate(std::string_view date);
// A whole number, optionally signed; nothing for anything else.
std::optional<int> WholeNumber(std::string_view text);
// A decimal "ss.hh" in hundredths; nothing for an empty or malformed text.
std::optional<std::int64_t> Hundredths(std::string_view text);

// Hundredths of a furlong in unit "F" to yards (220 to the furlong), rounded.
std::optional<std::uint16_t> DistanceYards(std::string_view distance, std::string_view unit);
// The going code (0..7) of a track condition in the half of the going table of the surface.
std::optional<int> GoingCode(std::string_view condition, bool turf);
// A daily track variant as the Variant byte: quarter units + 120, held within -30..31.
std::uint8_t VariantByte(int dtv);
// Decimal lengths behind ("5.1" is 5.1 lengths) in tenths; nothing for the "0.00" mark of a
// horse without a beaten-lengths figure, or an empty or malformed text.
std::optional<int> LengthsTenths(std::string_view lengths);
// Tenths of a length to quarter lengths, noses and heads dropped; held at 240 (60 lengths).
std::uint8_t QuarterLengths(int tenths);
// The class rating as RacePar and the speed figure as Figure4 (both value + 120): the race's
// level is the class rating - 80, and the start's figure, par + Figure4, is the speed rating
// - 80, so Figure4 is the speed rating against the class rating.
std::uint8_t RaceParByte(std::optional<int> classRating);
std::uint8_t Figure4Byte(std::optional<int> speedRating, std::optional<int> classRating);
// Foaling year - 1980 in bits 0..6; bit 7 for fillies and mares.
std::uint8_t BirthByteOf(int foalingYear, std::string_view sexCode);
bool IsFemaleSex(std::string_view sexCode);

// The closing record's RaceConditions of a race (notes get what was not understood).
std::array<std::uint8_t, 8> RaceConditionsOf(const ChartRaceXml& race, std::string_view trackName,
                                             std::vector<std::string>& notes);
// SurfaceBits of a race: turf, inner course, going code, "about" distance, sealed.
std::uint8_t SurfaceBitsOf(const ChartRaceXml& race, std::vector<std::string>& notes);

// A card with every value in database terms; horses and people still by name, to be joined
// with the database.
struct StartRef {
    DayNumber day = 0;
    int track = 0;
    int race = 0;
    std::uint8_t finish = 0;  // the official finish there, 1..30; 0 when not given
};

struct MappedPerson {
    std::string name;  // "" when the entry names nobody
    std::string key;   // the vendor's id, "" when none
};

struct MappedStarter {
    std::string horseName;
    std::optional<int> foalingYear;
    std::uint8_t birthByte = 0;
    std::optional<StartRef> previous;  // LAST_PP, when it names a race of the track table
    MappedPerson jockey, trainer;
    std::optional<MappedPerson> claimedBy;  // the trainer who claimed the horse in this race
    std::uint8_t finish = 0;  // FinishBits: position; bit 5 dead heat, bit 6 disqualified
    std::uint8_t beatenMargin = 255;
    std::uint8_t figure4 = 255;
};

struct MappedRace {
    int line = 0;
    int number = 0;
    std::uint16_t distance = 0;
    std::uint8_t surfaceBits = 0;
    std::uint8_t variant = 120;
    std::uint16_t finalTime = 0;
    std::uint8_t racePar = 255;
    std::array<std::uint8_t, 8> conditions{};
    std::vector<MappedStarter> starters;  // in official order
    int scratches = 0;
};

struct MappingIssue {
    int line = 0;
    std::string text;
};

struct MappedCard {
    DayNumber day = 0;
    int track = 0;
    std::vector<MappedRace> races;
    std::vector<MappingIssue> skipped;  // races left out, with the reason
    std::vector<MappingIssue> notes;    // values not understood, and what was made of them
    std::vector<MappingIssue> held;     // values beyond their field, held at its limit
};

// Raises ChartFormatError for a card that cannot be imported at all (its date or its track).
MappedCard MapCard(const ChartCardXml& card);

}  // namespace furlox
