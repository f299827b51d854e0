#include "cli/cli.h"
#include "cli/documents.h"
#include "cli/sheet.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <unistd.h>
#include <ostream>
#include <stdexcept>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import.h"
#include "datafiles/import_mapping.h"
#include "datafiles/replace.h"
#include "datafiles/sample.h"
#include "reports/calendar.h"
#include "reports/cp437.h"
#include "reports/neighbourhood.h"
#include "reports/reportrows.h"
#include "reports/session.h"
#include "reports/stats.h"
#include "shell/profile.h"

namespace furlox {

namespace {

constexpr int kSuccess = 0;
constexpr int kNotFound = 1;
constexpr int kUsageError = 2;
constexpr int kDataError = 3;

const char* const kUsage =
    "usage: furlox [--data DIR] [--today YYYY-MM-DD] [--view N] COMMAND [ARGS]\n"
    "\n"
    "Shows as text what the windows of Furlox32 show.\n"
    "\n"
    "commands:\n"
    "  horse NAME [--nth K]         rows 1-24 of the horse report page (K: the K-th horse of\n"
    "                               that name)\n"
    "  chart NAME [N] [--nth K]     the race chart of the horse's N-th latest start (1 = newest)\n"
    "  race YYYY-MM-DD TRACK RACE   the race chart of one race (track code as in the track\n"
    "                               table, any case)\n"
    "  trainer NAME [--sort horse|person|track|date]\n"
    "                               the combination lines of the trainer whose name begins\n"
    "                               with NAME; without --sort in the order the list is built\n"
    "  jockey NAME [--sort horse|person|track|date]\n"
    "                               the same for a jockey\n"
    "  calendar                     one line per race day, newest first: the day, then the\n"
    "                               codes of that day's tracks in track-number order\n"
    "  make-sample DIR [--seed N] [--scale small|full]\n"
    "                               write a sample database into DIR\n"
    "  import [--into DATADIR] FILE_OR_FOLDER...\n"
    "                               add chart XML files to a database\n"
    "  sheet NAME [--nth K] [-o FILE] | sheet --card YYYY-MM-DD TRACK RACE -o FILE\n"
    "                               the figure sheet of a horse, or of a race's\n"
    "                               field, as PNG, SVG or PDF\n"
    "  stats trainer NAME | stats jockey NAME | stats combo TRAINER JOCKEY [FILTERS]\n"
    "                               starts, wins, seconds, thirds, win %, in-the-money % and\n"
    "                               the median figure of a trainer, a jockey or the pair, for\n"
    "                               all starts and split by surface, distance, class, sex,\n"
    "                               age, first-time starters, layoffs and new trainers\n"
    "\n"
    "options:\n"
    "  --data DIR          the data folder; default: the profile folder ($USERPROFILE, else\n"
    "                      $HOME) followed by /Vellacor/Furlox/Data/\n"
    "  --today YYYY-MM-DD  today's date; default: the local date. Charts of later days are\n"
    "                      not shown\n"
    "  --view N            the figure view of the horse report, 0 to 3; default 0\n"
    "  --json              one JSON document of the values instead of the report's text\n"
    "                      (horse, chart, race, trainer, jockey, calendar, stats, import;\n"
    "                      docs/json.md)\n"
    "  --csv               a CSV table instead of the text (trainer, jockey, calendar, stats)\n"
    "  --help              this text; furlox COMMAND --help describes one command\n"
    "\n"
    "Names are folded as the importer folds the names of the charts: accents are taken off,\n"
    "characters outside the names' alphabet dropped, small letters count as capitals.\n"
    "Output is UTF-8, each row without its trailing blanks.\n"
    "Exit status: 0 success; 1 not found; 2 usage error; 3 data error (a data file cannot be\n"
    "read).\n";

const std::map<std::string, std::string>& CommandHelp() {
    static const std::map<std::string, std::string> help{
        {"horse",
         "usage: furlox [OPTIONS] horse NAME [--nth K]\n"
         "\n"
         "Prints rows 1-24 of the horse report of NAME (the words of NAME are joined with\n"
         "blanks and folded as imported names are: accents off, characters outside the\n"
         "names' alphabet dropped, small letters as capitals). --view N picks the figure view.\n"
         "When no horse has that name the exit status is 1 and the 15 lines the horse picker\n"
         "would show are printed, centred where the name would stand.\n"
         "When several horses have that name, stderr says how many and which one is shown;\n"
         "--nth K shows the K-th of them in the order of the horse file (exit status 1 when\n"
         "there are fewer).\n"},
        {"chart",
         "usage: furlox [OPTIONS] chart NAME [N] [--nth K]\n"
         "\n"
         "Prints the race chart of the N-th latest start of the horse NAME (1 = the newest,\n"
         "the default); --nth K takes the K-th horse of that name, as horse does. Exit status\n"
         "1 when there is no such horse or start, or when the race is after today (--today).\n"},
        {"race",
         "usage: furlox [OPTIONS] race YYYY-MM-DD TRACK RACE\n"
         "\n"
         "Prints the race chart of race number RACE (0 to 15) at TRACK on that day. TRACK is\n"
         "the three-character code of the track table in any case; the small \"x\" that fills\n"
         "short codes may be left out (CD finds CDx). Exit status 1 when the chart file has no\n"
         "such race or the race is after today (--today).\n"},
        {"trainer",
         "usage: furlox [OPTIONS] trainer NAME [--sort horse|person|track|date]\n"
         "\n"
         "Prints the combination lines of the trainer whose name begins with NAME: the match\n"
         "the trainer picker's typed search makes. One line per horse: age and sex mark, name,\n"
         "the jockey of its latest start, and the date, race, track and starter slot of that\n"
         "start. Without --sort the lines are in the order the list is built; --sort orders\n"
         "them by horse, by jockey (person), by track or by date (latest first). Exit status 1\n"
         "when no trainer's name begins with NAME.\n"},
        {"jockey",
         "usage: furlox [OPTIONS] jockey NAME [--sort horse|person|track|date]\n"
         "\n"
         "The same as trainer for the jockey whose name begins with NAME; the other person of\n"
         "each line is the trainer of the horse's latest start.\n"},
        {"calendar",
         "usage: furlox [OPTIONS] calendar\n"
         "\n"
         "Prints one line per race day of the chart file, newest first: the 15-character day\n"
         "text, then for each track that raced that day, in track-number order, two blanks and\n"
         "its code.\n"},
        {"make-sample",
         "usage: furlox make-sample DIR [--seed N] [--scale small|full]\n"
         "\n"
         "Writes an invented sample database (the twelve data files) into DIR, creating it.\n"
         "The same seed (default 1) always gives the same files. small (the default) has\n"
         "about 2,000 horses; full is close to what the files can hold and takes a while.\n"},
        {"sheet", kSheetHelp},
        {"stats",
         "usage: furlox [OPTIONS] stats trainer NAME [FILTERS]\n"
         "       furlox [OPTIONS] stats jockey NAME [FILTERS]\n"
         "       furlox [OPTIONS] stats combo TRAINER JOCKEY [FILTERS]\n"
         "\n"
         "Counts every start in the chart file by the trainer, the jockey or the two together\n"
         "(quote a name of several words for combo): starts, wins, seconds, thirds, win %,\n"
         "in-the-money % (first, second or third) and the median race figure against the\n"
         "race's par, for all starts and split by surface (dirt, turf, inner), distance (short:\n"
         "below 8 furlongs; long: 8 furlongs and more), class (maiden, claiming, allowance,\n"
         "handicap, stakes, from the race conditions; maiden claiming races are maiden), sex\n"
         "(male: colts, horses and geldings; female: fillies and mares), age in the race's year\n"
         "(2, 3, 4+), first-time starters, starts after a layoff of 60 days or more, and first\n"
         "starts for the trainer (after a claim, or a horse new to the barn).\n"
         "A person is found as furlox trainer finds one, by the beginning of the name; when\n"
         "several names begin so, stderr says which was taken and which others there are.\n"
         "A dead heat counts its shared place for each horse in it: a dead heat for the win is a\n"
         "win for each. A start without an official finish is a start, not a win or a place.\n"
         "Known starts (races the charts know only from later entries' previous-start lines)\n"
         "are no trainer's or jockey's starts; they count as a horse's earlier start for\n"
         "first-time starters and layoffs. A first start for a trainer is judged by the horse's\n"
         "latest earlier start with a trainer; one known only from known starts is not counted.\n"
         "\n"
         "filters (they narrow the starts counted):\n"
         "  --since YYYY-MM-DD, --until YYYY-MM-DD   races of these days (both included)\n"
         "  --surface dirt|turf|inner   --distance short|long\n"
         "  --class maiden|claiming|allowance|handicap|stakes\n"
         "  --sex male|female   --age 2|3|4   --first-time   --layoff   --new-trainer\n"
         "Exit status 1 when no trainer's or jockey's name begins with NAME.\n"},
    };
    return help;
}

// A usage error: the reason and the usage on err.
int Usage(std::ostream& err, const std::string& reason, const std::string& command = {}) {
    err << "furlox: " << reason << "\n";
    const auto& help = CommandHelp();
    const auto it = help.find(command);
    err << (it != help.end() ? it->second : kUsage);
    return kUsageError;
}

void PrintRow(std::ostream& out, std::string_view row) {
    const std::size_t end = row.find_last_not_of(' ');
    row = end == std::string_view::npos ? std::string_view() : row.substr(0, end + 1);
    out << Cp437ToUtf8(row) << "\n";
}

void PrintRows(std::ostream& out, const std::vector<std::string>& rows) {
    for (const std::string& row : rows) PrintRow(out, row);
}

}  // namespace

std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// YYYY-MM-DD within the range of day numbers (28 November 1973 to 3 May 2153).
std::optional<DayNumber> ParseDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = ParseNumber(text.substr(0, 4), 0, 9999);
    const auto month = ParseNumber(text.substr(5, 2), 1, 12);
    const auto day = ParseNumber(text.substr(8, 2), 1, 31);
    if (!year || !month || !day) return std::nullopt;
    const CalendarDate probe{static_cast<std::uint16_t>(*month), static_cast<std::uint16_t>(*day),
                             static_cast<std::uint16_t>(*year)};
    const std::int64_t serial = SerialDate(probe.year, probe.month, probe.day) - 26996;
    if (serial < 0 || serial > 65535) return std::nullopt;
    const DayNumber d = static_cast<DayNumber>(serial);
    // 31 February and the like come back as another date.
    const CalendarDate back = DayToDate(d);
    if (back.year != probe.year || back.month != probe.month || back.day != probe.day) {
        return std::nullopt;
    }
    return d;
}

namespace {

DayNumber LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string JoinWords(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    return joined;
}

// A typed name folded as the importer folds the names of the charts ("Hong Kong Harry (IRE)"
// is HONG KONG HARRY IRE), so what a card spells is found as it is spelled.
std::string TypedName(const std::vector<std::string>& words, std::size_t width) {
    return FoldName(JoinWords(words), width);
}

// What a command writes on stdout: the report's text rows, one JSON document, or a CSV table.
enum class Output { Text, Json, Csv };

struct Options {
    std::string dataFolder;
    DayNumber today = 0;
    int view = 0;
    Output output = Output::Text;
};

void PrintJson(std::ostream& out, const nlohmann::ordered_json& doc) {
    out << doc.dump(2) << "\n";
}

struct Context {
    const Options& options;
    std::ostream& out;
    std::ostream& err;
};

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

// The value of --nth in nth (0 when not given); a usage error's status otherwise.
std::optional<int> ParseNth(const Context& c, const std::optional<std::string>& text, long& nth,
                            const std::string& command) {
    nth = 0;
    if (!text) return std::nullopt;
    const auto parsed = ParseNumber(*text, 1, 524287);
    if (!parsed) return Usage(c.err, "--nth must be a number from 1", command);
    nth = *parsed;
    return std::nullopt;
}

// The horse report of name, or with nth of the nth horse of that name in index order; false
// (with the message on err) when there is none. Several horses of the name are said on err.
bool ReportNamedHorse(Session& session, const std::string& name, long nth, const Context& c,
                      bool printPicker, ShowRequest& page) {
    const std::vector<std::int32_t> records = HorsesNamed(session.Db, name);
    const std::string shown = UpperCaseAscii(name);
    if (nth > 0 && !records.empty()) {
        if (nth > static_cast<long>(records.size())) {
            c.err << "furlox: " << records.size()
                  << (records.size() == 1 ? " horse is" : " horses are") << " named \"" << shown
                  << "\"; --nth " << nth << " has none\n";
            return false;
        }
        session.HorseReportOfRecord(records[static_cast<std::size_t>(nth - 1)]);
        page = session.Page.ShowPage(ShowMode::Append, kBlack, kAqua);
        return true;
    }
    if (!ReportHorse(session, name, c.out, c.err, printPicker, page)) return false;
    if (records.size() > 1) {
        const auto it = std::find(records.begin(), records.end(), session.RaceList[0].RecordNo);
        c.err << "furlox: " << records.size() << " horses are named \"" << shown << "\"";
        if (it != records.end()) c.err << "; this is number " << (it - records.begin() + 1);
        c.err << "; --nth 1 to " << records.size() << " picks one\n";
    }
    return true;
}

int HorseCommand(const Context& c, const std::vector<std::string>& args,
                 const std::optional<std::string>& nthText) {
    long nth = 0;
    if (const auto status = ParseNth(c, nthText, nth, "horse")) return *status;
    const std::string name = TypedName(args, kHorseNameWidth);
    if (name.empty()) return Usage(c.err, "horse needs a name", "horse");
    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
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
    if (const auto status = ParseNth(c, nthText, nth, "chart")) return *status;
    long n = 1;
    // A last word of digits is the start's number; names hold no digits.
    if (args.size() > 1 && !args.back().empty() &&
        args.back().find_first_not_of("0123456789") == std::string::npos) {
        const auto parsed = ParseNumber(args.back(), 1, 30);
        if (!parsed) return Usage(c.err, "N must be 1 to 30", "chart");
        n = *parsed;
        args.pop_back();
    }
    const std::string name = TypedName(args, kHorseNameWidth);
    if (name.empty()) return Usage(c.err, "chart needs a name", "chart");
    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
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
    if (args.size() != 3) return Usage(c.err, "race needs a date, a track and a race", "race");
    const auto day = ParseDate(args[0]);
    if (!day) return Usage(c.err, "not a date: " + args[0], "race");
    const auto track = TrackOfCode(args[1]);
    if (!track) return Usage(c.err, "no track has the code " + args[1], "race");
    const auto race = ParseNumber(args[2], 0, 15);
    if (!race) return Usage(c.err, "the race number must be 0 to 15", "race");

    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
    Session session(db);
    const ChartKey key = ChartKey::Make(*day, MakeRaceRef(*track, static_cast<int>(*race), 0));
    ChartRecord record;
    const std::int32_t found = db.Charts.FindChart(key, record);
    if (found < 1) {
        c.err << "furlox: the chart file has no race " << *race << " at " << TrackCode(*track)
              << " on " << DayText(*day) << "\n";
        return kNotFound;
    }
    session.RaceList[0] = RaceSlot{key, found};
    const auto chart = session.ShowChart(ChartOption::ShowSlot0);
    if (!chart) {
        c.err << "furlox: the chart of that race is not shown: its day is after today\n";
        return kNotFound;
    }
    if (c.options.output == Output::Json) {
        PrintJson(c.out, RaceDocument(db, key, found));
        return kSuccess;
    }
    PrintRows(c.out, chart->lines);
    return kSuccess;
}

int PersonCommand(const Context& c, const std::vector<std::string>& words,
                  const std::optional<std::string>& sortText, PersonRole role) {
    const std::string command = role == PersonRole::Trainer ? "trainer" : "jockey";
    std::optional<ComboSort> sortMode;
    if (sortText) {
        static const std::map<std::string, ComboSort> kModes{{"horse", ComboSort::Horse},
                                                             {"person", ComboSort::OtherPerson},
                                                             {"track", ComboSort::Track},
                                                             {"date", ComboSort::Date}};
        const auto it = kModes.find(*sortText);
        if (it == kModes.end()) return Usage(c.err, "unknown order " + *sortText, command);
        sortMode = it->second;
    }
    const std::string name = TypedName(words, kPersonNameWidth);
    if (name.empty()) return Usage(c.err, command + " needs a name", command);

    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
    Session session(db);
    const PickerKind kind = role == PersonRole::Trainer ? PickerKind::Trainer : PickerKind::Jockey;
    const int position = TypedSearchPosition(db, kind, name);
    if (position == 0) {
        c.err << "furlox: no " << command << "'s name begins with \"" << UpperCaseAscii(name)
              << "\"\n";
        return kNotFound;
    }
    // The command as the window runs it, with the typed search's match on the middle line.
    session.BeginPersonCommand(role);
    NameNeighbourhood& picker = session.Picker(role);
    picker.FillNeighbourhood(db, position);
    ComboCaptions captions;
    if (!session.AcceptPerson(role, captions)) {
        c.err << "furlox: no " << command << " at that place of the name index\n";
        return kNotFound;
    }
    if (sortMode) session.Combo.SortBy(*sortMode);
    if (c.options.output == Output::Text) {
        PrintRows(c.out, session.Combo.Lines());
        return kSuccess;
    }
    const nlohmann::ordered_json doc = PersonDocument(session, role, picker.SelectedEntry().Number);
    if (c.options.output == Output::Json) {
        PrintJson(c.out, doc);
    } else {
        WritePersonCsv(c.out, doc);
    }
    return kSuccess;
}

int CalendarCommand(const Context& c, const std::vector<std::string>& args) {
    if (!args.empty()) return Usage(c.err, "calendar takes no arguments", "calendar");
    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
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

// The filters of `furlox stats` as typed.
struct StatsOptions {
    std::optional<std::string> surface, distance, raceClass, sex, age, since, until;
    bool firstTime = false, layoff = false, newTrainer = false;
};

template <typename T>
std::optional<T> ChoiceOf(const std::string& text,
                          const std::vector<std::pair<const char*, T>>& choices) {
    for (const auto& [name, value] : choices) {
        if (text == name) return value;
    }
    return std::nullopt;
}

// The filter of the options; a usage message in reason when one cannot be read.
std::optional<StatsFilter> StatsFilterOf(const StatsOptions& o, std::string& reason) {
    StatsFilter f;
    const auto take = [&](const std::optional<std::string>& text, const char* option, auto& into,
                          const auto& choices) {
        if (!text) return true;
        into = ChoiceOf(*text, choices);
        if (!into) reason = std::string("unknown ") + option + " " + *text;
        return into.has_value();
    };
    if (!take(o.surface, "surface", f.surface,
              std::vector<std::pair<const char*, StatsSurface>>{{"dirt", StatsSurface::Dirt},
                                                                {"turf", StatsSurface::Turf},
                                                                {"inner", StatsSurface::Inner}}) ||
        !take(o.distance, "distance", f.distance,
              std::vector<std::pair<const char*, StatsDistance>>{{"short", StatsDistance::Short},
                                                                 {"long", StatsDistance::Long}}) ||
        !take(o.raceClass, "class", f.raceClass,
              std::vector<std::pair<const char*, StatsClass>>{{"maiden", StatsClass::Maiden},
                                                              {"claiming", StatsClass::Claiming},
                                                              {"allowance", StatsClass::Allowance},
                                                              {"handicap", StatsClass::Handicap},
                                                              {"stakes", StatsClass::Stakes}}) ||
        !take(o.sex, "sex", f.sex,
              std::vector<std::pair<const char*, StatsSex>>{{"male", StatsSex::Male},
                                                            {"female", StatsSex::Female}}) ||
        !take(o.age, "age", f.age,
              std::vector<std::pair<const char*, StatsAge>>{{"2", StatsAge::Two},
                                                            {"3", StatsAge::Three},
                                                            {"4", StatsAge::FourUp},
                                                            {"4+", StatsAge::FourUp}})) {
        return std::nullopt;
    }
    for (const auto& [text, option, into] :
         {std::tuple{&o.since, "--since", &f.since}, std::tuple{&o.until, "--until", &f.until}}) {
        if (!*text) continue;
        const auto day = ParseDate(**text);
        if (!day) {
            reason = std::string("not a date for ") + option + ": " + **text;
            return std::nullopt;
        }
        *into = *day;
    }
    if (f.since > f.until) {
        reason = "--since is after --until";
        return std::nullopt;
    }
    f.firstTime = o.firstTime;
    f.layoff = o.layoff;
    f.newTrainer = o.newTrainer;
    return f;
}

std::string TrimmedName(const std::string& area) {
    std::string name = area.substr(0, std::min<std::size_t>(area.size(), 32));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

// The person a typed name finds, as the typed search of `furlox trainer` finds one. When
// several names begin with it, err says which was taken and names the others.
std::optional<std::uint16_t> FindPersonByTypedName(const Context& c, Database& db, PersonRole role,
                                                   const std::string& name) {
    const std::string command = role == PersonRole::Trainer ? "trainer" : "jockey";
    const PickerKind kind = role == PersonRole::Trainer ? PickerKind::Trainer : PickerKind::Jockey;
    PersonFiles& files = role == PersonRole::Trainer ? db.Trainers : db.Jockeys;
    const int position = TypedSearchPosition(db, kind, name);
    if (position == 0) {
        c.err << "furlox: no " << command << "'s name begins with \"" << name << "\"\n";
        return std::nullopt;
    }
    PersonEntry entry;
    files.ReadEntry(position, entry);
    const std::string taken = TrimmedName(entry.Name);
    const auto number = static_cast<std::uint16_t>(entry.Number & files.Kind().numberMask);
    // Number 0 would stand for anyone in the statistics.
    if (number == 0) {
        c.err << "furlox: the " << command << " \"" << LowerCaseAscii(taken)
              << "\" has no number in the name index\n";
        return std::nullopt;
    }
    if ((files.Find(name) & 0x8000) != 0) {
        // The neighbours in the name index that begin with the same letters.
        constexpr int kNamed = 5;
        std::vector<std::string> others;
        for (const int step : {-1, 1}) {
            for (int q = position + step, k = 0; q >= 1 && q <= files.RecordTotal() && k < kNamed;
                 q += step, ++k) {
                PersonEntry e;
                files.ReadEntry(q, e);
                const std::string other = TrimmedName(e.Name);
                if (other.compare(0, name.size(), name) != 0) break;
                others.push_back(LowerCaseAscii(other));
            }
        }
        c.err << "furlox: more than one " << command << "'s name begins with \"" << name
              << "\"; taken: " << LowerCaseAscii(taken) << "; also:";
        for (std::size_t i = 0; i < others.size(); ++i) c.err << (i ? ", " : " ") << others[i];
        c.err << "; name another with more of its name\n";
    }
    return number;
}

nlohmann::ordered_json StatsDocument(Database& db, const StatsSubject& subject,
                                     const StatsFilter& filter,
                                     const std::vector<StatsLine>& lines) {
    using json = nlohmann::ordered_json;
    const auto person = [&](PersonRole role, std::uint16_t n) -> json {
        if (n == 0) return nullptr;
        const std::string area =
            role == PersonRole::Trainer ? db.TrainerNameByNumber(n) : db.JockeyNameByNumber(n);
        const std::string name = TrimmedName(area);
        return {{"number", n}, {"name", name.empty() || name[0] == '\x7f' ? json() : json(name)}};
    };
    json filters;
    filters["since"] = filter.since > 0 ? json(IsoDate(filter.since)) : json();
    filters["until"] = filter.until < 0xFFFF ? json(IsoDate(filter.until)) : json();
    filters["surface"] = filter.surface ? json(SurfaceName(*filter.surface)) : json();
    filters["distance"] = filter.distance ? json(DistanceName(*filter.distance)) : json();
    filters["class"] = filter.raceClass ? json(ClassName(*filter.raceClass)) : json();
    filters["sex"] = filter.sex ? json(SexName(*filter.sex)) : json();
    filters["age"] = filter.age ? json(AgeName(*filter.age)) : json();
    filters["firstTime"] = filter.firstTime;
    filters["layoff"] = filter.layoff;
    filters["newTrainer"] = filter.newTrainer;
    json rows = json::array();
    for (const StatsLine& l : lines) {
        rows.push_back({{"split", l.split},
                        {"group", l.group},
                        {"starts", l.starts},
                        {"wins", l.wins},
                        {"seconds", l.seconds},
                        {"thirds", l.thirds},
                        {"winPercent", l.WinPercent()},
                        {"inTheMoneyPercent", l.InMoneyPercent()},
                        {"medianFigure", l.medianFigure ? json(*l.medianFigure) : json()}});
    }
    return {{"trainer", person(PersonRole::Trainer, subject.trainer)},
            {"jockey", person(PersonRole::Jockey, subject.jockey)},
            {"filters", filters},
            {"lines", rows}};
}

std::string Decimal(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", x);
    return text;
}

int StatsCommand(const Context& c, const std::vector<std::string>& words, const StatsOptions& o) {
    if (words.empty()) return Usage(c.err, "stats needs trainer, jockey or combo", "stats");
    const std::string& kind = words[0];
    const std::vector<std::string> names(words.begin() + 1, words.end());
    if (kind != "trainer" && kind != "jockey" && kind != "combo") {
        return Usage(c.err, "stats of trainer, jockey or combo, not " + kind, "stats");
    }
    if (kind == "combo" && names.size() != 2) {
        return Usage(c.err,
                     "stats combo needs a trainer and a jockey (quote names of several words)",
                     "stats");
    }
    std::vector<std::string> typed;
    if (kind == "combo") {
        typed = {TypedName({names[0]}, kPersonNameWidth), TypedName({names[1]}, kPersonNameWidth)};
    } else {
        typed = {TypedName(names, kPersonNameWidth)};
    }
    for (const std::string& t : typed) {
        if (t.empty()) return Usage(c.err, "stats " + kind + " needs a name", "stats");
    }
    std::string reason;
    const std::optional<StatsFilter> filter = StatsFilterOf(o, reason);
    if (!filter) return Usage(c.err, reason, "stats");

    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
    StatsSubject subject;
    if (kind != "jockey") {
        const auto trainer = FindPersonByTypedName(c, db, PersonRole::Trainer, typed[0]);
        if (!trainer) return kNotFound;
        subject.trainer = *trainer;
    }
    if (kind != "trainer") {
        const auto jockey = FindPersonByTypedName(c, db, PersonRole::Jockey, typed.back());
        if (!jockey) return kNotFound;
        subject.jockey = *jockey;
    }
    const std::vector<StatsLine> lines = TabulateStarts(CollectStarts(db, subject, *filter));
    if (c.options.output == Output::Json) {
        PrintJson(c.out, StatsDocument(db, subject, *filter, lines));
        return kSuccess;
    }
    if (c.options.output == Output::Csv) {
        std::vector<std::vector<std::string>> rows;
        for (const StatsLine& l : lines) {
            rows.push_back({l.split, l.group, std::to_string(l.starts), std::to_string(l.wins),
                            std::to_string(l.seconds), std::to_string(l.thirds),
                            Decimal(l.WinPercent()), Decimal(l.InMoneyPercent()),
                            l.medianFigure ? Decimal(*l.medianFigure) : std::string()});
        }
        WriteCsv(c.out,
                 {"split", "group", "starts", "wins", "seconds", "thirds", "win_percent",
                  "itm_percent", "median_figure"},
                 rows);
        return kSuccess;
    }
    std::string title;
    if (subject.trainer) {
        title = "trainer " + LowerCaseAscii(TrimmedName(db.TrainerNameByNumber(subject.trainer)));
    }
    if (subject.jockey) {
        title += std::string(title.empty() ? "" : " with ") + "jockey " +
                 LowerCaseAscii(TrimmedName(db.JockeyNameByNumber(subject.jockey)));
    }
    c.out << title << "\n";
    char row[160];
    std::snprintf(row, sizeof row, "%-12s %-10s %6s %5s %5s %5s %6s %6s %7s", "split", "group",
                  "starts", "wins", "2nd", "3rd", "win%", "itm%", "median");
    PrintRow(c.out, row);
    for (const StatsLine& l : lines) {
        std::snprintf(row, sizeof row, "%-12s %-10s %6d %5d %5d %5d %6s %6s %7s", l.split.c_str(),
                      l.group.c_str(), l.starts, l.wins, l.seconds, l.thirds,
                      Decimal(l.WinPercent()).c_str(), Decimal(l.InMoneyPercent()).c_str(),
                      l.medianFigure ? Decimal(*l.medianFigure).c_str() : "-");
        PrintRow(c.out, row);
    }
    return kSuccess;
}

// `furlox complete horse|trainer|jockey PREFIX`, for the shell's completion: the names of the
// database that begin with the folded PREFIX, in name order, one a line (at most kCompletions).
// Not in the help: the completion script calls it.
constexpr std::size_t kCompletions = 50;

int CompleteCommand(const Context& c, const std::vector<std::string>& words) {
    if (words.empty()) return kUsageError;
    const std::string& kind = words[0];
    if (kind != "horse" && kind != "trainer" && kind != "jockey") return kUsageError;
    const bool horse = kind == "horse";
    const std::vector<std::string> typed(words.begin() + 1, words.end());
    // The fold drops a trailing blank; a name of several words is completed after it too.
    std::string prefix = TypedName(typed, horse ? kHorseNameWidth : kPersonNameWidth);
    if (!typed.empty() && !typed.back().empty() && typed.back().back() == ' ') prefix += ' ';
    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
    PersonFiles& persons = kind == "trainer" ? db.Trainers : db.Jockeys;
    const auto nameAt = [&](std::int64_t p) {
        std::string name;
        if (horse) {
            name = db.Horses.ReadHorseRecord(p).DecodedName();
        } else {
            PersonEntry e;
            persons.ReadEntry(p, e);
            name = e.Name.substr(0, 32);
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    };
    const std::int64_t first = horse ? db.Horses.Section1Count() : persons.Section1Count();
    const std::int64_t second = horse ? db.Horses.Section2Count() : persons.Section2Count();
    std::vector<std::string> names;
    // Each section is sorted on its own: the first name not below the prefix, then onwards.
    for (const auto& [lo, hi] :
         {std::pair{std::int64_t{1}, first}, std::pair{first + 1, first + second}}) {
        std::int64_t a = lo, b = hi + 1;
        while (a < b) {
            const std::int64_t m = a + (b - a) / 2;
            if (nameAt(m) < prefix) {
                a = m + 1;
            } else {
                b = m;
            }
        }
        for (std::int64_t p = a; p <= hi && names.size() < 4 * kCompletions; ++p) {
            const std::string name = nameAt(p);
            if (name.compare(0, prefix.size(), prefix) != 0) break;
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() > kCompletions) names.resize(kCompletions);
    for (const std::string& name : names) c.out << name << "\n";
    return kSuccess;
}

int MakeSampleCommand(const Context& c, const std::vector<std::string>& words,
                      const std::optional<std::string>& seedText,
                      const std::optional<std::string>& scaleText) {
    std::uint32_t seed = 1;
    SampleScale scale = SampleScale::Small;
    if (seedText) {
        const auto parsed = ParseNumber(*seedText, 0, 4294967295L);
        if (!parsed) return Usage(c.err, "not a seed: " + *seedText, "make-sample");
        seed = static_cast<std::uint32_t>(*parsed);
    }
    if (scaleText) {
        if (*scaleText == "small") {
            scale = SampleScale::Small;
        } else if (*scaleText == "full") {
            scale = SampleScale::Full;
        } else {
            return Usage(c.err, "unknown scale " + *scaleText, "make-sample");
        }
    }
    if (words.size() > 1) return Usage(c.err, "make-sample writes one folder", "make-sample");
    const std::string folder = words.empty() ? std::string() : words[0];
    if (folder.empty()) return Usage(c.err, "make-sample needs a folder", "make-sample");
    WriteSample(folder, seed, scale);
    c.out << "wrote a sample database into " << folder << "\n";
    return kSuccess;
}

// `furlox import --json`: the importer's summary as one JSON document. The words are read as
// the importer reads them; anything it would not take (and --help) goes to it for its message.
int ImportAsJson(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                 const std::string& defaultDataFolder) {
    std::optional<std::string> into;
    std::vector<std::string> paths;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& a = words[i];
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a == "--into" && i + 1 < words.size()) {
            into = words[++i];
        } else if (!optionsEnd && a.rfind("--into=", 0) == 0) {
            into = a.substr(7);
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            return RunImport(words, out, err, defaultDataFolder);
        } else {
            paths.push_back(a);
        }
    }
    ImportOptions options;
    options.dataFolder = into ? *into : defaultDataFolder;
    if (paths.empty() || options.dataFolder.empty()) {
        return RunImport(words, out, err, defaultDataFolder);
    }
    options.progress = ::isatty(STDERR_FILENO) == 1;
    ImportResult result;
    try {
        result = ImportCharts(paths, options, err);
    } catch (const std::exception& e) {
        err << "furlox import: " << e.what() << "\nfurlox import: the database in "
            << options.dataFolder << " is unchanged\n";
        return kDataError;
    }
    PrintJson(out, ImportDocument(result));
    return result.skipped.empty() ? kSuccess : kDataError;
}

// The words and options of one command as the parser leaves them.
struct Parsed {
    bool help = false;
    std::optional<std::string> data, today, view;
    std::vector<std::string> words;
    std::optional<std::string> sort, seed, scale, nth;
    bool json = false, csv = false;
    StatsOptions stats;
};

// The reason of a parse error in the words of today's messages.
std::string ParseErrorReason(const CLI::ParseError& e) {
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // "--data: 1 required TEXT missing": the option's name comes first.
        const std::string what = e.what();
        return what.substr(0, what.find(':')) + " needs a value";
    }
    return e.what();
}

// What is left over after parsing: an unknown option, command or word.
std::string ExtraReason(const std::string& extra, bool commandGiven) {
    if (extra.rfind("-", 0) == 0) return "unknown option " + extra;
    if (!commandGiven) return "unknown command " + extra;
    return "unexpected " + extra;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Parsed p;
    CLI::App app{"furlox"};
    // The help texts are our own (kUsage, CommandHelp), printed as they stand.
    app.set_help_flag();
    app.allow_extras();
    app.require_subcommand(0, 1);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("-h,--help", p.help);
    bool version = false;
    app.add_flag("--version", version);
    app.add_option("--data", p.data);
    app.add_option("--today", p.today);
    app.add_option("--view", p.view);
    app.add_flag("--json", p.json);
    app.add_flag("--csv", p.csv);

    // Each command takes the global options after it too (names never begin with "--").
    const auto command = [&](const std::string& name) {
        CLI::App* sub = app.add_subcommand(name);
        sub->allow_extras();
        sub->fallthrough();
        sub->add_flag("-h,--help", p.help);
        sub->add_option("words", p.words);
        return sub;
    };
    command("horse")->add_option("--nth", p.nth);
    command("chart")->add_option("--nth", p.nth);
    command("race");
    command("trainer")->add_option("--sort", p.sort);
    command("jockey")->add_option("--sort", p.sort);
    command("calendar");
    CLI::App* stats = command("stats");
    stats->add_option("--surface", p.stats.surface);
    stats->add_option("--distance", p.stats.distance);
    stats->add_option("--class", p.stats.raceClass);
    stats->add_option("--sex", p.stats.sex);
    stats->add_option("--age", p.stats.age);
    stats->add_option("--since", p.stats.since);
    stats->add_option("--until", p.stats.until);
    stats->add_flag("--first-time", p.stats.firstTime);
    stats->add_flag("--layoff", p.stats.layoff);
    stats->add_flag("--new-trainer", p.stats.newTrainer);
    SheetArgs sheet;
    AddSheetOptions(*command("sheet"), sheet);
    command("complete")->group("");
    CLI::App* makeSample = command("make-sample");
    makeSample->add_option("--seed", p.seed);
    makeSample->add_option("--scale", p.scale);
    // The importer parses its own words.
    CLI::App* import = app.add_subcommand("import");
    import->prefix_command();

    const auto commandName = [&]() -> std::string {
        for (const CLI::App* sub : app.get_subcommands({})) {
            if (sub->parsed()) return sub->get_name();
        }
        return {};
    };
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return Usage(err, ParseErrorReason(e), commandName());
    }
    const std::string name = commandName();
    if (name == "import") {
        const std::string dataFolder = p.data ? *p.data : DefaultDataFolder();
        std::vector<std::string> words = import->remaining();
        bool json = p.json;
        // --json may stand among the importer's words too (before a "--").
        for (auto it = words.begin(); it != words.end() && *it != "--";) {
            if (*it == "--json") {
                json = true;
                it = words.erase(it);
            } else {
                ++it;
            }
        }
        if (p.csv) return Usage(err, "import has no --csv");
        return json ? ImportAsJson(words, out, err, dataFolder)
                    : RunImport(words, out, err, dataFolder);
    }
    if (version && name.empty()) {
        out << "furlox " << FURLOX_VERSION << "\n";
        return kSuccess;
    }
    if (p.help) {
        const auto& help = CommandHelp();
        const auto it = help.find(name);
        out << (it != help.end() ? it->second : kUsage);
        return kSuccess;
    }
    std::vector<std::string> extras = app.remaining();
    for (const CLI::App* sub : app.get_subcommands({})) {
        const auto more = sub->remaining();
        extras.insert(extras.end(), more.begin(), more.end());
    }
    if (!extras.empty()) return Usage(err, ExtraReason(extras.front(), !name.empty()), name);
    if (name.empty()) return Usage(err, "no command given");
    if (p.json && p.csv) return Usage(err, "--json and --csv exclude each other", name);
    static const std::set<std::string> kJsonCommands{"horse",  "chart",    "race", "trainer",
                                                     "jockey", "calendar", "stats"};
    static const std::set<std::string> kCsvCommands{"trainer", "jockey", "calendar", "stats"};
    if (p.json && !kJsonCommands.contains(name)) return Usage(err, name + " has no --json", name);
    if (p.csv && !kCsvCommands.contains(name)) return Usage(err, name + " has no --csv", name);

    Options options;
    options.output = p.json ? Output::Json : p.csv ? Output::Csv : Output::Text;
    if (p.data) {
        if (p.data->empty()) return Usage(err, "--data needs a folder");
        options.dataFolder = *p.data;
    } else {
        options.dataFolder = DefaultDataFolder();
    }
    if (p.today) {
        const auto today = ParseDate(*p.today);
        if (!today) return Usage(err, "not a date (YYYY-MM-DD from 1973-11-28): " + *p.today);
        options.today = *today;
    } else {
        options.today = LocalToday();
    }
    if (p.view) {
        const auto view = ParseNumber(*p.view, 0, 3);
        if (!view) return Usage(err, "--view must be 0 to 3");
        options.view = static_cast<int>(*view);
    }

    if (name != "make-sample") {
        // What an interrupted import left is put right before the files are opened.
        for (const std::string& m : RecoverDataFolderIfIdle(options.dataFolder))
            err << "furlox: " << m << "\n";
    }
    const Context c{options, out, err};
    if (name == "horse") return HorseCommand(c, p.words, p.nth);
    if (name == "chart") return ChartCommand(c, p.words, p.nth);
    if (name == "race") return RaceCommand(c, p.words);
    if (name == "trainer") return PersonCommand(c, p.words, p.sort, PersonRole::Trainer);
    if (name == "jockey") return PersonCommand(c, p.words, p.sort, PersonRole::Jockey);
    if (name == "calendar") return CalendarCommand(c, p.words);
    if (name == "stats") return StatsCommand(c, p.words, p.stats);
    if (name == "complete") return CompleteCommand(c, p.words);
    if (name == "sheet") {
        if (const auto status = CheckSheetArgs(sheet, p.words, err)) return *status;
        Database db;
        db.OpenDatabase(options.dataFolder, options.today);
        return SheetCommand(sheet, p.words, db, out, err);
    }
    return MakeSampleCommand(c, p.words, p.seed, p.scale);
}
}  // namespace

std::string DefaultDataFolder() {
    return Database::DataFolderFor(ProfileFolder());
}

int RunFurlox(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        return Run(args, out, err);
    } catch (const std::exception& e) {
        // IoError names the file and the record; the writer's errors name the folder.
        err << "furlox: " << e.what() << "\n";
    }
    return kDataError;
}

int RunFurlox(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return RunFurlox(args, out, err);
}

}  // namespace furlox
