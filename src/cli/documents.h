// The reports of the command line as data: one JSON document a command, and the rows of the
// CSV tables. Values, not the report's text: names, ISO dates, positions, lengths, figures.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/database.h"
#include "reports/session.h"

namespace furlox {

struct ImportResult;

// "YYYY-MM-DD"
std::string IsoDate(DayNumber day);
// {"code", "name"} of a track of the track table.
nlohmann::ordered_json TrackJson(int track);

// The horse report of the horse the session's last lookup found: the horse, its trainer and
// the starts the report collected (up to 30, newest first).
nlohmann::ordered_json HorseDocument(Session& session);
// The race whose header is record headerNo, with all its starters.
nlohmann::ordered_json RaceDocument(Database& db, ChartKey key, std::int64_t headerNo);
// The combination lines of the session's list, in the order shown.
nlohmann::ordered_json PersonDocument(Session& session, PersonRole role, std::uint16_t person);
// Every race day, newest first, with its tracks.
nlohmann::ordered_json CalendarDocument(const Database& db);
// The importer's summary.
nlohmann::ordered_json ImportDocument(const ImportResult& result);

// A CSV table: a header row and its rows, fields quoted where they must be.
void WriteCsv(std::ostream& out, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows);
// The rows of a person's combination lines and of the calendar as CSV.
void WritePersonCsv(std::ostream& out, const nlohmann::ordered_json& person);
void WriteCalendarCsv(std::ostream& out, const nlohmann::ordered_json& calendar);

}  // namespace furlox
