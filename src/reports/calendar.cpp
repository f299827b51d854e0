#include "reports/calendar.h"

#include <algorithm>

#include "database/day_numbers.h"
#include "database/tracks.h"

namespace furlox {

namespace {

constexpr int kTrackLines = 30;

// Calendar rows the database really holds (the count and the tables agree when it opened).
std::int32_t RowCount(const Database& db) {
    const std::int64_t rows =
        std::min<std::int64_t>(static_cast<std::int64_t>(db.RaceDates.size()),
                               static_cast<std::int64_t>(db.ChartCalendar.size()));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(db.RaceDateCount, 0, rows - 1));
}

}  // namespace

std::vector<std::string> DateListLines(const Database& db) {
    std::vector<std::string> lines;
    const std::int32_t rows = RowCount(db);
    lines.reserve(static_cast<std::size_t>(rows));
    for (std::int32_t r = 1; r <= rows; ++r) lines.push_back(DayText(db.RaceDates[r]));
    return lines;
}

std::vector<std::string> InitialTrackLines() {
    std::vector<std::string> lines;
    for (int i = 1; i <= kTrackLines; ++i) lines.push_back(std::to_string(i));
    return lines;
}

std::vector<std::string> TrackListLines(const Database& db, int line) {
    std::vector<std::string> lines(kTrackLines, std::string(16, '-'));
    const std::int64_t row = static_cast<std::int64_t>(line) + 1;
    if (row < 1 || row > RowCount(db)) return lines;
    std::size_t q = 0;
    for (int t = 0; t < kTrackCount; ++t) {
        if (!db.ChartCalendar[static_cast<std::size_t>(row)][t]) continue;
        // A day with more than 30 tracks does not fit the 30 lines: the list grows to hold
        // every track rather than drop any.
        if (q < lines.size()) {
            lines[q] = TrackName(t);
        } else {
            lines.push_back(TrackName(t));
        }
        ++q;
    }
    return lines;
}

}  // namespace furlox
