// furlox horse, chart and race: the horse report page of a horse, the race chart of one of its
// starts, and the race chart of one race.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/documents.h"
#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import_mapping.h"
#include "reports/neighbourhood.h"
#include "reports/page.h"
#include "reports/session.h"

namespace furlox {

namespace {

constexpr char kHorseSummary[] =
    "  horse NAME [--nth K]         rows 1-24 of the horse report page (K: the K-th horse of\n"
    "                               that name)\n";

constexpr char kHorseHelp[] =
    "usage: furlox [OPTIONS] horse NAME [--nth K]\n"
    "\n"
    "Prints rows 1-24 of the horse report of NAME (the words of NAME are joined with\n"
    "blanks and folded as imported names are: accents off, characters outside the\n"
    "names' alphabet dropped, small letters as capitals). --view N picks the figure view.\n"
    "When no horse has that name the exit status is 1 and the 15 lines the horse picker\n"
    "would show are printed, centred where the name would stand.\n"
    "When several horses have that name, stderr says how many and which one is shown;\n"
    "--nth K shows the K-th of them in the order of the horse file (exit status 1 when\n"
    "there are fewer).\n";

constexpr char kChartSummary[] =
    "  chart NAME [N] [--nth K]     the race chart of the horse's N-th latest start (1 = newest)\n";

constexpr char kChartHelp[] =
    "usage: furlox [OPTIONS] chart NAME [N] [--nth K]\n"
    "\n"
    "Prints the race chart of the N-th latest start of the horse NAME (1 = the newest,\n"
    "the default); --nth K takes the K-th horse of that name, as horse does. Exit status\n"
    "1 when there is no such horse or start, or when the race is after today (--today).\n";

constexpr char kRaceSummary[] =
    "  race YYYY-MM-DD TRACK RACE   the race chart of one race (track code as in the track\n"
    "                               table, any case)\n";

constexpr char kRaceHelp[] =
    "usage: furlox [OPTIONS] race YYYY-MM-DD TRACK RACE\n"
    "\n"
    "Prints the race chart of race number RACE (0 to 15) at TRACK on that day. TRACK is\n"
    "the three-character code of the track table in any case; the small \"x\" that fills\n"
    "short codes may be left out (CD finds CDx). Exit status 1 when the chart file has no\n"
    "such race or the race is after today (--today).\n";

// The horse report of name; false (with the message on err) when there is no such horse.
bool ReportHorse(Session& session, const std::string& name, std::ostream& out, std::ostream& err,
                 bool printPicker, ShowRequest& page) {
    bool pickerShown = false;
    page = session.LookupName(name, [&](NameNeighbourhood&) {
        pickerShown = true;
        return false;
    });
    if (!pickerShown) return true;
    err << "furlox: no horse named \"" << UpperCaseAscii(name) << "\"";
    if (printPicker) {
        err << "; the horse picker shows:\n";
        PrintRows(out, session.HorsePicker.Lines());
    } else {
        err << "\n";
    }
    return false;
}

// The horse report of name, or with nth of the nth horse of that name in index order; false
// (with the message on err) when there is none. Several horses of the name are said on err.
bool ReportNamedHorse(Session& session, const std::string& name, long nth, const Context& c,
                      bool printPicker, ShowRequest& page) {
    const std::vector<std::int32_t> records = HorsesNamed(session.Db, name);
    const std::string shown = UpperCaseAscii(name);
    if (nth > 0 && !records.empty()) {
        if (nth > static_cast<long>(records.size())) {
            SayNthHasNone(c.err, records, shown, nth);
            return false;
        }
        session.HorseReportOfRecord(records[static_cast<std::size_t>(nth - 1)]);
        page = session.Page.ShowPage(ShowMode::Append, kBlack, kAqua);
        return true;
    }
    if (!ReportHorse(session, name, c.out, c.err, printPicker, page)) return false;
    SaySeveralNamed(c.err, records, shown, session.RaceList[0].RecordNo);
    return true;
}

int HorseCommand(const Context& c, const std::vector<std::string>& args,
                 const std::optional<std::string>& nthText) {
    long nth = 0;
    if (const auto status = ParseNth(c, nthText, nth)) return *status;
    const std::string name = TypedName(args, kHorseNameWidth);
    if (name.empty()) return c.Usage("horse needs a name");
    Database db;
    c.OpenDatabase(db);
    Session session(db);
    session.ViewMode = c.options.view;
    ShowRequest page;
    const bool text = c.options.output == Output::Text;
    if (!ReportNamedHorse(session, name, nth, c, text, page)) return kNotFound;
    if (text) {
        PrintRows(c.out, page.lines);
    } else {
        PrintJson(c.out, HorseDocument(session));
    }
    return kSuccess;
}

int ChartCommand(const Context& c, std::vector<std::string> args,
                 const std::optional<std::string>& nthText) {
    long nth = 0;
    if (const auto status = ParseNth(c, nthText, nth)) return *status;
    long n = 1;
    // A last word of digits is the start's number; names hold no digits.
    if (args.size() > 1 && !args.back().empty() &&
        args.back().find_first_not_of("0123456789") == std::string::npos) {
        const auto parsed = ParseNumber(args.back(), 1, 30);
        if (!parsed) return c.Usage("N must be 1 to 30");
        n = *parsed;
        args.pop_back();
    }
    const std::string name = TypedName(args, kHorseNameWidth);
    if (name.empty()) return c.Usage("chart needs a name");
    Database db;
    c.OpenDatabase(db);
    Session session(db);
    session.ViewMode = c.options.view;
    ShowRequest page;
    if (!ReportNamedHorse(session, name, nth, c, false, page)) return kNotFound;
    if (n > session.RaceCount) {
        c.err << "furlox: " << UpperCaseAscii(name) << " has " << session.RaceCount
              << (session.RaceCount == 1 ? " start" : " starts") << " in the chart file\n";
        return kNotFound;
    }
    session.ChartCursor = static_cast<int>(n);
    const auto chart = session.ShowChart(ChartOption::KeepCursor);
    if (!chart) {
        c.err << "furlox: the chart of that start is not shown: its day is before the first "
                 "chart day or after today\n";
        return kNotFound;
    }
    if (c.options.output == Output::Json) {
        const RaceSlot& slot = session.RaceList[static_cast<std::size_t>(n)];
        PrintJson(c.out,
                  RaceDocument(db, slot.Key, slot.RecordNo - UnpackRaceRef(slot.Key.Ref()).slot));
        return kSuccess;
    }
    PrintRows(c.out, chart->lines);
    return kSuccess;
}

int RaceCommand(const Context& c, const std::vector<std::string>& args) {
    if (args.size() != 3) return c.Usage("race needs a date, a track and a race");
    const auto day = ParseDate(args[0]);
    if (!day) return c.Usage("not a date: " + args[0]);
    const auto track = TrackOfCode(args[1]);
    if (!track) return c.Usage("no track has the code " + args[1]);
    const auto race = ParseNumber(args[2], 0, 15);
    if (!race) return c.Usage("the race number must be 0 to 15");

    Database db;
    c.OpenDatabase(db);
    Session session(db);
    const ChartKey key = ChartKey::Make(*day, MakeRaceRef(*track, static_cast<int>(*race), 0));
    ChartRecord record;
    // Found whatever the view, so that a race it leaves out is said to be so.
    const std::int32_t found = db.Charts.FindStoredChart(key, record);
    if (found < 1) {
        c.err << "furlox: the chart file has no race " << *race << " at " << TrackCode(*track)
              << " on " << DayText(*day) << "\n";
        return kNotFound;
    }
    session.RaceList[0] = RaceSlot{key, found};
    const auto chart = session.ShowChart(ChartOption::ShowSlot0);
    if (!chart) {
        c.err << "furlox: the chart of that race is not shown: its day is "
              << (*day > db.TodayDay ? "after today" : "not before --today") << "\n";
        return kNotFound;
    }
    if (c.options.output == Output::Json) {
        PrintJson(c.out, RaceDocument(db, key, found));
        return kSuccess;
    }
    PrintRows(c.out, chart->lines);
    return kSuccess;
}

// horse and chart: the name's words and --nth.
template <auto command>
Runner DeclareNth(CLI::App& sub) {
    auto nth = std::make_shared<std::optional<std::string>>();
    sub.add_option("--nth", *nth);
    return [nth](const Context& c, const Words& words) { return command(c, words, *nth); };
}

Runner DeclareRace(CLI::App&) {
    return RaceCommand;
}

}  // namespace

extern const Command kHorse{.name = "horse",
                            .summary = kHorseSummary,
                            .help = kHorseHelp,
                            .json = true,
                            .declare = DeclareNth<HorseCommand>};
extern const Command kChart{.name = "chart",
                            .summary = kChartSummary,
                            .help = kChartHelp,
                            .json = true,
                            .declare = DeclareNth<ChartCommand>};
extern const Command kRace{.name = "race",
                           .summary = kRaceSummary,
                           .help = kRaceHelp,
                           .json = true,
                           .declare = DeclareRace};

}  // namespace furlox
