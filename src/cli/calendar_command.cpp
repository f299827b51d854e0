// furlox calendar: one line per race day of the chart file, newest first, with its tracks.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/documents.h"
#include "database/database.h"
#include "database/tracks.h"
#include "reports/calendar.h"

namespace furlox {

namespace {

constexpr char kCalendarSummary[] =
    "  calendar                     one line per race day, newest first: the day, then the\n"
    "                               codes of that day's tracks in track-number order\n";

constexpr char kCalendarHelp[] =
    "usage: furlox [OPTIONS] calendar\n"
    "\n"
    "Prints one line per race day of the chart file, newest first: the 15-character day\n"
    "text, then for each track that raced that day, in track-number order, two blanks and\n"
    "its code.\n";

int CalendarCommand(const Context& c, const std::vector<std::string>& args) {
    if (!args.empty()) return c.Usage("calendar takes no arguments");
    Database db;
    c.OpenDatabase(db);
    if (c.options.output != Output::Text) {
        const nlohmann::ordered_json doc = CalendarDocument(db);
        if (c.options.output == Output::Json) {
            PrintJson(c.out, doc);
        } else {
            WriteCalendarCsv(c.out, doc);
        }
        return kSuccess;
    }
    const std::vector<std::string> days = DateListLines(db);
    for (std::size_t i = 0; i < days.size(); ++i) {
        std::string line = days[i];
        const auto& tracks = db.ChartCalendar[i + 1];
        for (int t = 0; t < kTrackCount; ++t) {
            if (tracks[t]) line += "  " + TrackCode(t);
        }
        PrintRow(c.out, line);
    }
    return kSuccess;
}

Runner DeclareCalendar(CLI::App&) {
    return CalendarCommand;
}

}  // namespace

extern const Command kCalendar{.name = "calendar",
                               .summary = kCalendarSummary,
                               .help = kCalendarHelp,
                               .json = true,
                               .csv = true,
                               .declare = DeclareCalendar};

}  // namespace furlox
