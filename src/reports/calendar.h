// The chart browser's lists: every race day, and the tracks of one day.
#pragma once

#include <string>
#include <vector>

#include "database/database.h"

namespace furlox {

std::vector<std::string> DateListLines(const Database& db);
// The lines "1" to "30" the track list shows before the first day is picked.
std::vector<std::string> InitialTrackLines();
// The tracks of calendar row line + 1 in track-number order, then hyphen lines up to 30.
std::vector<std::string> TrackListLines(const Database& db, int line);

}  // namespace furlox
