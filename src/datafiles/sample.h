// Invented racing data for tests, the demonstration and the benchmarks: the same seed always
// gives the same database, byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "database/day_numbers.h"
#include "datafiles/model.h"
#include "datafiles/writer.h"

namespace furlox {

enum class SampleScale {
    // About 2,000 horses, 300 trainers, 150 jockeys and 120 race days at a dozen tracks.
    Small,
    // About 500,000 horses and 450,000 races (4,000,000 chart records) at 121 tracks over
    // some 2,000 race days, 32,000 trainers and 16,000 jockeys: close to what the files hold.
    Full,
};

// The day of the newest races of every sample: Tue 15-Dec-2026.
DayNumber SampleLastDay();

// The trainer with the largest stable; its horse list holds exactly 255 horses.
inline constexpr std::uint16_t kSampleBigStableTrainer = 1;

DatabaseModel MakeSample(std::uint32_t seed, SampleScale scale);

// Creates folder (and its parents) and writes the sample's twelve files into it; returns how
// the horse lists were cut to fit (at full scale they keep the horses in training).
ListCuts WriteSample(const std::string& folder, std::uint32_t seed, SampleScale scale);

}  // namespace furlox
