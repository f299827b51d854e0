// An in-memory model of a racing database, from which the writer makes the twelve files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/day_numbers.h"

namespace furlox {

// PreviousRace of a starter whose previous start the writer finds: the horse's latest start
// before this one.
inline constexpr std::uint32_t kPreviousFromOrder = 0xFFFFFFFFu;

// One starter of a race, listed in order of finish (the winner first).
struct StarterModel {
    std::int32_t horse = 0;         // horse number (index of HORSE.MAP)
    std::uint16_t trainer = 0;      // trainer number, 15 bits
    std::uint16_t jockey = 0;       // jockey number, 14 bits
    std::uint8_t finish = 0;        // FinishBits: official position 1..30; 0 or 31 none
    std::uint8_t beatenMargin = 0;  // quarter lengths behind the winner; 241..255 none
    std::array<std::uint8_t, 4> figures{255, 255, 255, 255};  // Figure1..Figure4, value + 120
    // The chart key (starter slot 0) of the race the charts name as this horse's previous
    // start. The writer links it when the horse ran in that race before this one; otherwise,
    // and for kPreviousFromOrder, it links the horse's latest earlier start.
    std::uint32_t previousRace = kPreviousFromOrder;
    // The trainer who claimed the horse out of this race (0: none); the horse is theirs from
    // then on, as its horse record and the trainers' horse lists show.
    std::uint16_t claimedBy = 0;
};

struct RaceModel {
    DayNumber day = 0;
    int track = 0;                 // 0..127, the track table
    int race = 0;                  // 0..15
    std::uint16_t distance = 0;    // yards
    std::uint8_t surfaceBits = 0;  // bit 0 turf, bit 1 inner, bits 2..4 going, bit 5 asterisk
    std::uint8_t variant = 120;    // value + 120
    std::uint16_t finalTime = 0;   // hundredths of a second
    std::uint8_t racePar = 255;    // value + 120; 241..255 none
    std::array<std::uint8_t, 8> conditions{};  // RaceConditions of the closing record
    std::vector<StarterModel> starters;        // at most 31
    bool knownStart = false;                   // written with kKnownStartMark (charts.h)

    ChartKey Key() const { return ChartKey::Make(day, MakeRaceRef(track, race, 0)); }
};

struct HorseModel {
    std::int32_t number = 0;  // 1..524287
    std::string name;         // packed-name alphabet, at most 24 characters
    std::uint8_t birthByte = 0;
    // Trainer and jockey written for a horse without starts; with starts, those of its
    // latest start are written.
    std::uint16_t trainer = 0;
    std::uint16_t jockey = 0;
    bool section2 = false;  // written into the second section of HORSE.IDX
};

struct PersonModel {
    std::uint16_t number = 0;  // trainers 1..32767, jockeys 1..16383
    std::string name;          // "LAST FIRST M", packed-name alphabet, at most 32 characters
    bool section2 = false;     // written into the second section of the name index
    // The horse list of Barn.IDX / Jock.IDX. When empty and derive is set, the writer
    // derives it: a trainer's horses are those whose latest start was with that trainer
    // (or whose trainer field names it, for horses without starts); a jockey's are the
    // horses ridden, most recent first.
    std::vector<std::int32_t> horses;
    bool deriveHorses = true;
};

struct DatabaseModel {
    std::vector<RaceModel> races;
    std::vector<HorseModel> horses;
    std::vector<PersonModel> trainers;
    std::vector<PersonModel> jockeys;
    // Races on this day or later go into the second section of CHART.MAP; 0xFFFF: none.
    DayNumber chartSection2FromDay = 0xFFFF;
};

}  // namespace furlox
