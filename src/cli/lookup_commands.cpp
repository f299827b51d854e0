// furlox horse, chart and race: the horse report page of a horse, the race chart of one of its
// starts, and the race chart of one race.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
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

// The summary and help texts below are wrapped by hand and reach the program only through the
// Command records at the end. They state exit statuses and option rules that the command functions
// carry out, so a change of behaviour there needs the same change here.
constexpr char kHorseSummary[] =
    "  horse NAME [--nth K]         rows 1-24 of the horse report page (K:\n"
    "                               the K-th horse of that name)\n"
    "  horse --names-from FILE|-    the same for each name of FILE (- for\n"
    "                               stdin)\n";

constexpr char kHorseHelp[] =
    "usage: furlox [OPTIONS] horse NAME [--nth K]\n"
    "\n"
    "Prints rows 1-24 of the horse report of NAME (the words of NAME are\n"
    "joined with blanks and folded as imported names are: accents off,\n"
    "characters outside the names' alphabet dropped, small letters as\n"
    "capitals). --view N picks the figure view. When no horse has that name\n"
    "the exit status is 1 and the 15 lines the horse picker would show are\n"
    "printed, centred where the name would stand. When several horses have\n"
    "that name, stderr says how many and which one is shown; --nth K shows\n"
    "the K-th of them in the order of the horse file (exit status 1 when\n"
    "there are fewer).\n"
    "--names-from FILE (- for stdin) reports each name of FILE, one a line,\n"
    "one after the other (--json: a document a name; --csv: one table); a\n"
    "name not found is said on stderr and the exit status is 1.\n";

constexpr char kChartSummary[] =
    "  chart NAME [N] [--nth K]     the race chart of the horse's N-th latest\n"
    "                               start (1 = newest)\n";

constexpr char kChartHelp[] =
    "usage: furlox [OPTIONS] chart NAME [N] [--nth K]\n"
    "\n"
    "Prints the race chart of the N-th latest start of the horse NAME (1 =\n"
    "the newest, the default); --nth K takes the K-th horse of that name, as\n"
    "horse does. Exit status 1 when there is no such horse or start, or when\n"
    "the race is after today (--today).\n";

constexpr char kRaceSummary[] =
    "  race YYYY-MM-DD TRACK [RACE] the race chart of one race (track code as\n"
    "                               in the track table, any case), or of the\n"
    "                               whole card\n";

constexpr char kRaceHelp[] =
    "usage: furlox [OPTIONS] race YYYY-MM-DD TRACK [RACE]\n"
    "\n"
    "Prints the race chart of race number RACE (1 to 15) at TRACK on that\n"
    "day; without RACE the chart of every race of that card, in race order\n"
    "(--json: a document a race; --csv: one table). TRACK is the\n"
    "three-character code of the track table in any case; the small \"x\"\n"
    "that fills short codes may be left out (CD finds CDx). Exit status 1\n"
    "when the chart file has no such race or the race is not before --today\n"
    "(after today without it).\n";

// A race chart as the output asks: its rows, its document, or its table.
void PrintRace(const Context& c, Database& db, ChartKey key, std::int64_t headerNo,
               const std::vector<std::string>& rows) {
    // Only the text form uses rows; the other two build the race's document from key and headerNo.
    // The Csv case writes a whole table with its header row, so a caller with several races must
    // collect the documents and write them once, as RaceCommand does.
    switch (c.options.output) {
        case Output::Text:
            PrintRows(c.out, rows);
            break;
        case Output::Json:
            PrintJson(c.out, RaceDocument(db, key, headerNo));
            break;
        case Output::Csv:
            WriteRaceCsv(c.out, {RaceDocument(db, key, headerNo)});
            break;
    }
}

// The horse report of name; false (with the message on err) when there is no such horse.
bool ReportHorse(Session& session, const std::string& name, std::ostream& out, std::ostream& err,
                 bool printPicker, ShowRequest& page) {
    // Whether the callback ran is the only sign of a failed lookup. page is assigned in both
    // cases, so a caller may use it only after a true result.
    bool pickerShown = false;
    page = session.LookupName(name, [&](NameNeighbourhood&) {
        pickerShown = true;
        return false;
    });
    if (!pickerShown) return true;
    err << "furlox: no horse named \"" << UpperCaseAscii(name) << "\"";
    if (printPicker) {
        err << "; the horse picker shows:\n";
        // The picker's rows go to out while the message goes to err, so redirected output holds
        // the rows alone.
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
    // nth is 0 when --nth was not given. With --nth and no horse of the name, the records are
    // empty and control falls through to ReportHorse, which gives the usual not-found message.
    const std::vector<std::int32_t> records = HorsesNamed(session.Db, name);
    const std::string shown = UpperCaseAscii(name);
    if (nth > 0 && !records.empty()) {
        // nth counts from 1 and records from 0: of two horses, --nth 2 takes records[1] and --nth
        // 3 ends here with a message.
        if (nth > static_cast<long>(records.size())) {
            SayNthHasNone(c.err, records, shown, nth);
            return false;
        }
        // The report is made from the record itself, since a lookup by name could not tell horses
        // of the same name apart. It has to come before ShowPage, which supplies the lines handed
        // back in page.
        session.HorseReportOfRecord(records[static_cast<std::size_t>(nth - 1)]);
        page = session.Page.ShowPage(ShowMode::Append, kBlack, kAqua);
        return true;
    }
    if (!ReportHorse(session, name, c.out, c.err, printPicker, page)) return false;
    // After a lookup slot 0 of RaceList stands for the horse, so its RecordNo tells which of the
    // namesakes was shown. The --nth branch has returned by now, as the user chose the horse
    // there.
    SaySeveralNamed(c.err, records, shown, session.RaceList[0].RecordNo);
    return true;
}

// The names of a file (or of stdin for "-"), one a line; none when it cannot be read.
std::optional<std::vector<std::string>> ReadNames(const std::string& path) {
    // Declared outside the branch because the reference taken below must outlive it; for "-" it
    // stays unopened.
    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) return std::nullopt;
    }
    std::istream& in = path == "-" ? std::cin : file;
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        // Files with CR LF line ends leave a CR on each line, which would otherwise become part of
        // the name. A line holding nothing else is then empty and is skipped below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) names.push_back(line);
    }
    // The loop also ends at the end of the file, which sets eof and fail but not bad. Only a real
    // read error gets here, and the names read so far are then dropped rather than reported as a
    // full list.
    if (in.bad()) return std::nullopt;
    return names;
}

// The options of horse as typed, unset when not given. nth stays text so that ParseNth can check
// it and answer with a usage message.
struct HorseArgs {
    std::optional<std::string> nth;
    std::optional<std::string> namesFrom;
};

// All checks of the words and the names file come before the database is opened, so a usage error
// does not depend on the data folder.
int HorseCommand(const Context& c, const std::vector<std::string>& args, const HorseArgs& a) {
    long nth = 0;
    if (const auto status = ParseNth(c, a.nth, nth)) return *status;
    std::vector<std::string> names;
    if (a.namesFrom) {
        if (!args.empty()) return c.Usage("--names-from takes no NAME");
        if (nth > 0) return c.Usage("--names-from takes no --nth");
        const auto read = ReadNames(*a.namesFrom);
        if (!read) {
            c.err << "furlox: cannot read the names of " << *a.namesFrom << "\n";
            return kDataError;
        }
        // The whole line goes in as one word. A line from which TypedName leaves nothing is kept
        // as an empty name, so that the loop below can report it and set the exit status.
        for (const std::string& line : *read) names.push_back(TypedName({line}, kHorseNameWidth));
    } else {
        if (const auto word = NumberWord(args)) return c.Usage("unexpected " + *word);
        names.push_back(TypedName(args, kHorseNameWidth));
        // This also ensures that an empty name in the loop below can only come from a file, where
        // namesFrom is set and may be dereferenced.
        if (names.front().empty()) return c.Usage("horse needs a name");
    }
    Database db;
    c.OpenDatabase(db);
    Session session(db);
    // One session serves all the names, and the view must be set before the first lookup.
    session.ViewMode = c.options.view;
    const Output output = c.options.output;
    // The picker's lines stand for the one name asked for; of many, only the message.
    const bool printPicker = output == Output::Text && !a.namesFrom;
    std::vector<nlohmann::ordered_json> documents;
    // One missing name turns this false for good, but the remaining names are still reported. A
    // file without names leaves it true and gives kSuccess.
    bool allFound = true;
    for (const std::string& name : names) {
        ShowRequest page;
        if (name.empty() || !ReportNamedHorse(session, name, nth, c, printPicker, page)) {
            if (name.empty()) c.err << "furlox: a line of " << *a.namesFrom << " names no horse\n";
            allFound = false;
            continue;
        }
        if (output == Output::Text) {
            PrintRows(c.out, page.lines);
        } else if (output == Output::Json) {
            // HorseDocument reads the session's last lookup, so it must be called before the next
            // name is looked up.
            PrintJson(c.out, HorseDocument(session));
        } else {
            // Kept until the loop ends, so that all horses share one table and one header row.
            documents.push_back(HorseDocument(session));
        }
    }
    // A table of the horses found; of one name asked for and not found, nothing.
    if (output == Output::Csv && (a.namesFrom || allFound)) WriteHorseCsv(c.out, documents);
    return allFound ? kSuccess : kNotFound;
}

// args is taken by value because the start's number is removed from its end before the name is
// built.
int ChartCommand(const Context& c, std::vector<std::string> args,
                 const std::optional<std::string>& nthText) {
    long nth = 0;
    if (const auto status = ParseNth(c, nthText, nth)) return *status;
    long n = 1;
    // A last word of digits is the start's number; names hold no digits.
    if (args.size() > 1 && !args.back().empty() &&
        args.back().find_first_not_of("0123456789") == std::string::npos) {
        // "chart SEA STAR 3" gives n = 3 and the name words SEA STAR; a last word of 0 or 31 is a
        // usage error. A single word is not treated as a number here, so "chart 3" goes on to the
        // NumberWord check.
        const auto parsed = ParseNumber(args.back(), 1, 30);
        if (!parsed) return c.Usage("N must be 1 to 30");
        n = *parsed;
        args.pop_back();
    }
    if (const auto word = NumberWord(args)) return c.Usage("unexpected " + *word);
    const std::string name = TypedName(args, kHorseNameWidth);
    if (name.empty()) return c.Usage("chart needs a name");
    Database db;
    c.OpenDatabase(db);
    Session session(db);
    session.ViewMode = c.options.view;
    ShowRequest page;
    // The report is made only to fill RaceList and RaceCount; page is not printed, and the picker
    // is left out.
    if (!ReportNamedHorse(session, name, nth, c, false, page)) return kNotFound;
    if (n > session.RaceCount) {
        c.err << "furlox: " << UpperCaseAscii(name) << " has " << session.RaceCount
              << (session.RaceCount == 1 ? " start" : " starts") << " in the chart file\n";
        return kNotFound;
    }
    // Slot 0 is the horse and the starts follow from slot 1, newest first, so n is the cursor
    // without any shift. The check against RaceCount above keeps it within the filled slots.
    session.ChartCursor = static_cast<int>(n);
    const auto chart = session.ShowChart(ChartOption::KeepCursor);
    if (!chart) {
        c.err << "furlox: the chart of that start is not shown: its day is before the first "
                 "chart day or after today\n";
        return kNotFound;
    }
    const RaceSlot& slot = session.RaceList[static_cast<std::size_t>(n)];
    // RecordNo is the record of the horse's own starter line, and the header lies as many records
    // before it as the slot in its key says: starter record 1207 with slot 7 gives header 1200.
    PrintRace(c, db, slot.Key, slot.RecordNo - UnpackRaceRef(slot.Key.Ref()).slot, chart->lines);
    return kSuccess;
}

int RaceCommand(const Context& c, const std::vector<std::string>& args) {
    CardWords card;
    if (const auto status = ParseCardWords(c, args, card)) return *status;
    Database db;
    c.OpenDatabase(db);
    Session session(db);
    // Found whatever the view, so that a race it leaves out is said to be so.
    const auto races = RacesOfCard(db, card.day, card.track, card.race);
    // An empty list means that the chart file lacks the race or card; a race that is there but may
    // not be shown is reported in the loop.
    if (races.empty()) {
        SayNoRaces(c.err, card);
        return kNotFound;
    }
    std::vector<nlohmann::ordered_json> documents;
    for (const auto& [key, headerNo] : races) {
        // ShowSlot0 draws the race in slot 0, so each race of the card is put there in turn. No
        // horse lookup is needed first.
        session.RaceList[0] = RaceSlot{key, static_cast<std::int32_t>(headerNo)};
        const auto chart = session.ShowChart(ChartOption::ShowSlot0);
        if (!chart) {
            // The wording follows the request: "race" when a number was given, otherwise "card". A
            // day equal to TodayDay is not greater than it, so it gets "not before --today". For
            // CSV nothing has been written at this point.
            c.err << "furlox: the chart of that " << (card.race ? "race" : "card")
                  << " is not shown: its day is "
                  << (card.day > db.TodayDay ? "after today" : "not before --today") << "\n";
            return kNotFound;
        }
        if (c.options.output == Output::Csv) {
            documents.push_back(RaceDocument(db, key, headerNo));
        } else {
            PrintRace(c, db, key, headerNo, chart->lines);
        }
    }
    // Written once after the last race, so that the whole card is one table with a single header
    // row.
    if (c.options.output == Output::Csv) WriteRaceCsv(c.out, documents);
    return kSuccess;
}

// chart: the name's words and --nth.
Runner DeclareChart(CLI::App& sub) {
    // CLI11 keeps a reference to the variable and fills it while parsing, after this function has
    // returned. The shared pointer captured by the runner keeps it alive until the command runs; a
    // local variable would be gone by then.
    auto nth = std::make_shared<std::optional<std::string>>();
    sub.add_option("--nth", *nth);
    return [nth](const Context& c, const Words& words) { return ChartCommand(c, words, *nth); };
}

// horse: the name's words, --nth and --names-from.
Runner DeclareHorse(CLI::App& sub) {
    // Shared with the runner for the same reason as in DeclareChart.
    auto args = std::make_shared<HorseArgs>();
    sub.add_option("--nth", args->nth);
    sub.add_option("--names-from", args->namesFrom);
    return [args](const Context& c, const Words& words) { return HorseCommand(c, words, *args); };
}

// race has no options of its own, so the parser is left alone and the function itself serves as
// the runner.
Runner DeclareRace(CLI::App&) {
    return RaceCommand;
}

}  // namespace

// A const object at namespace scope is private to its file unless declared extern, which lets
// other files refer to these records. Fields not named keep the defaults of Command.
extern const Command kHorse{.name = "horse",
                            .summary = kHorseSummary,
                            .help = kHorseHelp,
                            .json = true,
                            .csv = true,
                            .declare = DeclareHorse};
extern const Command kChart{.name = "chart",
                            .summary = kChartSummary,
                            .help = kChartHelp,
                            .json = true,
                            .csv = true,
                            .declare = DeclareChart};
extern const Command kRace{.name = "race",
                           .summary = kRaceSummary,
                           .help = kRaceHelp,
                           .json = true,
                           .csv = true,
                           .declare = DeclareRace};

}  // namespace furlox
