// furlox calendar: one line per race day of the chart file, newest first, with its tracks.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/command.h"
#include "cli/documents.h"
#include "database/database.h"
#include "database/tracks.h"
#include "reports/calendar.h"

namespace furlox {

namespace {

// ProgramHelp in cli.cpp joins the summaries with no separator between them, so this text must
// bring its own indentation and end in a newline.
constexpr char kCalendarSummary[] =
    "  calendar [--since D] [--until D]\n"
    "                               one line per race day, newest first: the\n"
    "                               day, then the codes of that day's tracks\n"
    "                               in track-number order\n";

constexpr char kCalendarHelp[] =
    "usage: furlox [OPTIONS] calendar [--since DAY] [--until DAY]\n"
    "\n"
    "Prints one line per race day of the chart file, newest first: the\n"
    "15-character day text, then for each track that raced that day, in\n"
    "track-number order, two blanks and its code. --since and --until\n"
    "(YYYY-MM-DD) keep the days from and through those dates.\n";

// Values stay as typed until CalendarCommand parses them; an option not given stays empty and
// leaves that side unbounded.
struct CalendarArgs {
    std::optional<std::string> since, until;
};

int CalendarCommand(const Context& c, const CalendarArgs& a, const std::vector<std::string>& args) {
    if (!args.empty()) return c.Usage("calendar takes no arguments");
    DayNumber since = 0, until = 0xFFFF;
    // Each tuple holds pointers, so writing through day sets since or until itself, and option
    // names the culprit in the usage error.
    for (const auto& [text, day, option] :
         {std::tuple{&a.since, &since, "--since"}, std::tuple{&a.until, &until, "--until"}}) {
        if (!*text) continue;
        const auto parsed = ParseDate(**text);
        if (!parsed) return c.Usage(std::string(option) + " is not a date: " + **text);
        *day = *parsed;
    }
    Database db;
    c.OpenDatabase(db);
    if (c.options.output != Output::Text) {
        // JSON and CSV are both made from this one document, which gets the same bounds as the
        // text rows below.
        const nlohmann::ordered_json doc = CalendarDocument(db, since, until);
        if (c.options.output == Output::Json) {
            PrintJson(c.out, doc);
        } else {
            WriteCalendarCsv(c.out, doc);
        }
        return kSuccess;
    }
    const std::vector<std::string> days = DateListLines(db);
    // days counts from 0 but RaceDates and ChartCalendar are read from entry 1, so days[0] belongs
    // to RaceDates[1]. Filtered days are skipped in place to keep the three in step; a day equal
    // to either bound is kept.
    for (std::size_t i = 0; i < days.size(); ++i) {
        const DayNumber day = db.RaceDates[i + 1];
        if (day < since || day > until) continue;
        std::string line = days[i];
        const auto& tracks = db.ChartCalendar[i + 1];
        for (int t = 0; t < kTrackCount; ++t) {
            if (tracks[t]) line += "  " + TrackCode(t);
        }
        PrintRow(c.out, line);
    }
    return kSuccess;
}

Runner DeclareCalendar(CLI::App& sub) {
    // The parser writes into these fields after this function has returned; the runner's copy of
    // the shared pointer keeps them alive until then.
    auto args = std::make_shared<CalendarArgs>();
    sub.add_option("--since", args->since);
    sub.add_option("--until", args->until);
    return
        [args](const Context& c, const Words& words) { return CalendarCommand(c, *args, words); };
}

}  // namespace

extern const Command kCalendar{.name = "calendar",
                               .summary = kCalendarSummary,
                               .help = kCalendarHelp,
                               .json = true,
                               .csv = true,
                               .declare = DeclareCalendar};

}  // namespace furlox
