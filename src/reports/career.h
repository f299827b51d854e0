// A horse's whole career as values: every start in the chart file, oldest first, with the race
// figure and par of the figure box, surface, distance, class, finish, trainer, changes of
// trainer and layoffs. The figure sheet draws it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "reports/figures.h"

namespace furlox {

// The course of a race, bits 0 and 1 of its surface bits: main dirt track, turf, inner track,
// inner turf course.
enum class Course { Dirt, Turf, InnerTrack, InnerTurf };
const char* CourseName(Course c);  // "dirt", "turf", "inner track", "inner turf"

struct CareerStart {
    ChartKey key;  // the horse's own starter record's: day, track, race, slot
    // Known only from later entries' previous-start lines: day, track, race and finish.
    bool known = false;
    std::optional<int> figure;  // the figure box's race figure, 0..60; none without a figure
    std::optional<int> par;     // the race's par line, 0..60; none without a class rating
    Course course = Course::Dirt;
    std::uint16_t yards = 0;
    bool longRace = false;  // a mile or more: the other side of the figure box's "~" rule
    int finish = 0;         // official position 1..30; 0 for none
    std::string classText;  // the report's race type: "C25", "MSW", "M30", "A2", "S1", "H"
    RaceType raceType = RaceType::Claiming;
    std::uint16_t trainer = 0;  // none (0) for a known start
    std::string trainerName;    // lower case
    int daysBefore = -1;        // since the start before; -1 for the first start
    bool layoff = false;        // kLayoffDays or more since the start before
    // The first charted start under another trainer than the latest charted start before it;
    // claimed when that start was a claiming race (the charts keep no claims: a horse that
    // leaves a claiming race for another barn was claimed out of it).
    bool newTrainer = false;
    bool claimed = false;
    std::optional<unsigned> claimPrice;  // dollars

    DayNumber Day() const { return key.Day(); }
};

struct HorseCareer {
    std::string name;  // without its trailing blanks
    int age = 0;
    bool female = false;              // the "+" sex mark
    std::uint16_t trainer = 0;        // the horse's current trainer
    std::string trainerName;          // lower case
    std::vector<CareerStart> starts;  // oldest first
    // The horse's trainer is another than the one of its newest charted start: it moved after
    // that start (claimed, when that was a claiming race).
    bool movedSince = false;
    bool claimedSince = false;
    std::optional<unsigned> claimedSincePrice;
};

// The career of the horse of HORSE.IDX record, as the horse report would show it today: the
// starts of its chain that the chart file holds, none after today; its age as the report's.
HorseCareer CareerOfHorse(Database& db, std::int32_t horseRecord);
// The career of the starter at CHART.IDX record up to and including that start, the horse
// as the race chart shows it (its age in the race's year).
HorseCareer CareerOfStarter(Database& db, std::int64_t starterRecord);

}  // namespace furlox
