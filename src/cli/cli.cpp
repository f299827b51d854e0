#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import.h"
#include "datafiles/replace.h"
#include "datafiles/sample.h"
#include "reports/calendar.h"
#include "reports/cp437.h"
#include "reports/neighbourhood.h"
#include "reports/session.h"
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
    "\n"
    "options:\n"
    "  --data DIR          the data folder; default: the profile folder ($USERPROFILE, else\n"
    "                      $HOME) followed by /Vellacor/Furlox/Data/\n"
    "  --today YYYY-MM-DD  today's date; default: the local date. Charts of later days are\n"
    "                      not shown\n"
    "  --view N            the figure view of the horse report, 0 to 3; default 0\n"
    "  --help              this text; furlox COMMAND --help describes one command\n"
    "\n"
    "Output is UTF-8, each row without its trailing blanks.\n"
    "Exit status: 0 success; 1 not found; 2 usage error; 3 data error (a data file cannot be\n"
    "read).\n";

const std::map<std::string, std::string>& CommandHelp() {
    static const std::map<std::string, std::string> help{
        {"horse",
         "usage: furlox [OPTIONS] horse NAME [--nth K]\n"
         "\n"
         "Prints rows 1-24 of the horse report of NAME (the words of NAME are joined with\n"
         "blanks; small letters count as capitals). --view N picks the figure view.\n"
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

struct Options {
    std::string dataFolder;
    DayNumber today = 0;
    int view = 0;
};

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

// Takes "--nth K" (or "--nth=K") out of args into nth; a usage error's status otherwise.
std::optional<int> TakeNth(const Context& c, std::vector<std::string>& args, long& nth,
                           const std::string& command) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--nth" && a.rfind("--nth=", 0) != 0) continue;
        std::string value;
        std::size_t used = 1;
        if (a == "--nth") {
            if (i + 1 >= args.size()) return Usage(c.err, "--nth needs a number", command);
            value = args[i + 1];
            used = 2;
        } else {
            value = a.substr(6);
        }
        const auto parsed = ParseNumber(value, 1, 524287);
        if (!parsed) return Usage(c.err, "--nth must be a number from 1", command);
        nth = *parsed;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + used));
        --i;
    }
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

int HorseCommand(const Context& c, std::vector<std::string> args) {
    long nth = 0;
    if (const auto status = TakeNth(c, args, nth, "horse")) return *status;
    const std::string name = JoinWords(args);
    if (name.empty()) return Usage(c.err, "horse needs a name", "horse");
    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
    Session session(db);
    session.ViewMode = c.options.view;
    ShowRequest page;
    if (!ReportNamedHorse(session, name, nth, c, true, page)) return kNotFound;
    PrintRows(c.out, page.lines);
    return kSuccess;
}

int ChartCommand(const Context& c, std::vector<std::string> args) {
    long nth = 0;
    if (const auto status = TakeNth(c, args, nth, "chart")) return *status;
    long n = 1;
    // A last word of digits is the start's number; names hold no digits.
    if (args.size() > 1 && !args.back().empty() &&
        args.back().find_first_not_of("0123456789") == std::string::npos) {
        const auto parsed = ParseNumber(args.back(), 1, 30);
        if (!parsed) return Usage(c.err, "N must be 1 to 30", "chart");
        n = *parsed;
        args.pop_back();
    }
    const std::string name = JoinWords(args);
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
    PrintRows(c.out, chart->lines);
    return kSuccess;
}

int PersonCommand(const Context& c, const std::vector<std::string>& args, PersonRole role) {
    const std::string command = role == PersonRole::Trainer ? "trainer" : "jockey";
    std::vector<std::string> words;
    std::optional<ComboSort> sortMode;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--sort" || a.rfind("--sort=", 0) == 0) {
            std::string value;
            if (a == "--sort") {
                if (i + 1 >= args.size()) return Usage(c.err, "--sort needs an order", command);
                value = args[++i];
            } else {
                value = a.substr(7);
            }
            static const std::map<std::string, ComboSort> kModes{{"horse", ComboSort::Horse},
                                                                 {"person", ComboSort::OtherPerson},
                                                                 {"track", ComboSort::Track},
                                                                 {"date", ComboSort::Date}};
            const auto it = kModes.find(value);
            if (it == kModes.end()) return Usage(c.err, "unknown order " + value, command);
            sortMode = it->second;
        } else if (a.rfind("--", 0) == 0) {
            return Usage(c.err, "unknown option " + a, command);
        } else {
            words.push_back(a);
        }
    }
    const std::string name = JoinWords(words);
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
    PrintRows(c.out, session.Combo.Lines());
    return kSuccess;
}

int CalendarCommand(const Context& c, const std::vector<std::string>& args) {
    if (!args.empty()) return Usage(c.err, "calendar takes no arguments", "calendar");
    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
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

int MakeSampleCommand(const Context& c, const std::vector<std::string>& args) {
    std::string folder;
    std::uint32_t seed = 1;
    SampleScale scale = SampleScale::Small;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--seed" || a == "--scale") {
            if (i + 1 >= args.size()) return Usage(c.err, a + " needs a value", "make-sample");
            const std::string& value = args[++i];
            if (a == "--seed") {
                const auto parsed = ParseNumber(value, 0, 4294967295L);
                if (!parsed) return Usage(c.err, "not a seed: " + value, "make-sample");
                seed = static_cast<std::uint32_t>(*parsed);
            } else if (value == "small") {
                scale = SampleScale::Small;
            } else if (value == "full") {
                scale = SampleScale::Full;
            } else {
                return Usage(c.err, "unknown scale " + value, "make-sample");
            }
        } else if (a.rfind("--", 0) == 0) {
            return Usage(c.err, "unknown option " + a, "make-sample");
        } else if (folder.empty()) {
            folder = a;
        } else {
            return Usage(c.err, "make-sample writes one folder", "make-sample");
        }
    }
    if (folder.empty()) return Usage(c.err, "make-sample needs a folder", "make-sample");
    WriteSample(folder, seed, scale);
    c.out << "wrote a sample database into " << folder << "\n";
    return kSuccess;
}

bool IsHelp(const std::string& a) {
    return a == "--help" || a == "-h";
}

struct Globals {
    std::optional<std::string> data;
    std::optional<DayNumber> today;
    int view = 0;
};

std::string OptionName(const std::string& a) {
    return a.substr(0, a.find('='));
}

bool IsGlobalOption(const std::string& a) {
    const std::string name = OptionName(a);
    return name == "--data" || name == "--today" || name == "--view";
}

// Takes the global option at args[i] and its value (i moves past them); an exit status on a
// usage error.
std::optional<int> TakeGlobalOption(const std::vector<std::string>& args, std::size_t& i,
                                    Globals& g, std::ostream& err) {
    const std::string& a = args[i];
    const std::string option = OptionName(a);
    std::string value;
    if (option.size() < a.size()) {
        value = a.substr(option.size() + 1);
    } else {
        if (i + 1 >= args.size()) return Usage(err, option + " needs a value");
        value = args[++i];
    }
    if (option == "--data") {
        if (value.empty()) return Usage(err, "--data needs a folder");
        g.data = value;
    } else if (option == "--today") {
        g.today = ParseDate(value);
        if (!g.today) return Usage(err, "not a date (YYYY-MM-DD from 1973-11-28): " + value);
    } else {
        const auto view = ParseNumber(value, 0, 3);
        if (!view) return Usage(err, "--view must be 0 to 3");
        g.view = static_cast<int>(*view);
    }
    return std::nullopt;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Globals globals;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (IsHelp(a)) {
            out << kUsage;
            return kSuccess;
        }
        if (a.rfind("--", 0) != 0) break;
        if (!IsGlobalOption(a)) return Usage(err, "unknown option " + a);
        if (const auto status = TakeGlobalOption(args, i, globals, err)) return *status;
    }
    if (i >= args.size()) return Usage(err, "no command given");
    const std::string command = args[i];
    std::vector<std::string> rest;
    const auto& help = CommandHelp();
    if (command == "import") {
        rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    } else {
        if (help.find(command) == help.end()) return Usage(err, "unknown command " + command);
        // The global options may also follow the command (names never begin with "--").
        for (++i; i < args.size(); ++i) {
            if (IsHelp(args[i])) {
                out << help.at(command);
                return kSuccess;
            }
            if (IsGlobalOption(args[i])) {
                if (const auto status = TakeGlobalOption(args, i, globals, err)) return *status;
            } else {
                rest.push_back(args[i]);
            }
        }
    }

    Options options;
    options.dataFolder = globals.data ? *globals.data : DefaultDataFolder();
    options.today = globals.today ? *globals.today : LocalToday();
    options.view = globals.view;
    if (command == "import") return RunImport(rest, out, err, options.dataFolder);

    if (command != "make-sample") {
        // What an interrupted import left is put right before the files are opened.
        for (const std::string& m : RecoverDataFolderIfIdle(options.dataFolder))
            err << "furlox: " << m << "\n";
    }
    const Context c{options, out, err};
    if (command == "horse") return HorseCommand(c, rest);
    if (command == "chart") return ChartCommand(c, rest);
    if (command == "race") return RaceCommand(c, rest);
    if (command == "trainer") return PersonCommand(c, rest, PersonRole::Trainer);
    if (command == "jockey") return PersonCommand(c, rest, PersonRole::Jockey);
    if (command == "calendar") return CalendarCommand(c, rest);
    return MakeSampleCommand(c, rest);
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
