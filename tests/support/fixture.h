// Small databases made with the data writer, in temporary folders.
#pragma once

#include <cstdint>
#include <string>

#include "database/day_numbers.h"
#include "datafiles/conditions.h"
#include "datafiles/model.h"
#include "support/files.h"

namespace furlox::test {

// Builders. Each adds one item with plain defaults and returns it for further changes; the
// reference is good until the next item of the same kind is added.

// Foaled in 2022 (birth byte 42), no sex mark, no trainer or jockey of its own.
HorseModel& AddHorse(DatabaseModel& model, std::int32_t number, const std::string& name);
PersonModel& AddTrainer(DatabaseModel& model, std::uint16_t number, const std::string& name);
PersonModel& AddJockey(DatabaseModel& model, std::uint16_t number, const std::string& name);
// Six furlongs on a fast main track, variant 0, 1:10.00, par 120 (offset 0), claiming $25,000.
RaceModel& AddRace(DatabaseModel& model, DayNumber day, int track, int race);
// The next finisher of the race: finish position = its place, beaten one length per place
// behind the winner, all four figures 120 (offset 0).
StarterModel& AddStarter(RaceModel& race, std::int32_t horse, std::uint16_t trainer,
                         std::uint16_t jockey);

// Writes model with the data writer into a new temporary folder.
TempDir WriteFixture(const DatabaseModel& model);
// Writes model into the data folder Vellacor/Furlox/Data of a new temporary profile folder
// and returns the profile folder.
TempDir WriteProfileFixture(const DatabaseModel& model);

}  // namespace furlox::test

namespace furlox::fixture {

// What a test of a small database uses: the builders, the writer and the temporary folder, in
// one `using namespace furlox::fixture;` of the test file.
using test::AddHorse;
using test::AddJockey;
using test::AddRace;
using test::AddStarter;
using test::AddTrainer;
using test::TempDir;
using test::WriteFixture;

}  // namespace furlox::fixture
