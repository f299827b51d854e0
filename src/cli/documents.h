// The reports of the command line as data: one JSON document a command, and the rows of the
// CSV tables. Values, not the report's text: names, ISO dates, positions, lengths, figures.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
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
// Every race day from since through until, newest first, with its tracks.
nlohmann::ordered_json CalendarDocument(const Database& db, DayNumber since = 0,
                                        DayNumber until = 0xFFFF);
// A race of a card and its field as the horse reports of the session's database show it: each
// starter with its people of that race and the starts of its report. The database is the one
// of the morning of the race.
nlohmann::ordered_json CardRaceDocument(Session& session, ChartKey key, std::int64_t headerNo);
// The races of the card of day at track (or its race number race alone) that the chart file
// holds, whatever the view: their keys (slot 0) and header records.
std::vector<std::pair<ChartKey, std::int64_t>> RacesOfCard(Database& db, DayNumber day, int track,
                                                           std::optional<int> race);
// The importer's summary.
nlohmann::ordered_json ImportDocument(const ImportResult& result);

// A CSV table: a header row and its rows, fields quoted where they must be.
void WriteCsv(std::ostream& out, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows);
// The rows of a person's combination lines and of the calendar as CSV.
void WritePersonCsv(std::ostream& out, const nlohmann::ordered_json& person);
void WriteCalendarCsv(std::ostream& out, const nlohmann::ordered_json& calendar);
// One table of the documents of horse (a row a start), chart and race (a row a starter) and
// card (a row a starter and earlier start; one row with empty start columns for a starter
// without one).
void WriteHorseCsv(std::ostream& out, const std::vector<nlohmann::ordered_json>& horses);
void WriteRaceCsv(std::ostream& out, const std::vector<nlohmann::ordered_json>& races);
void WriteCardCsv(std::ostream& out, const std::vector<nlohmann::ordered_json>& races);

}  // namespace furlox
