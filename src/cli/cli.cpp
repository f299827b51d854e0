// The parser of furlox: one CLI11 app for every command of the command table, the global
// options in any position, the help texts and the usage messages.
#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/output_file.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "datafiles/replace.h"
#include "shell/profile.h"

namespace furlox {

namespace {

// `furlox --help`: this head, each command's lines of the command table, then the tail.
constexpr char kHelpHead[] =
    "Usage: furlox [--data DIR] [--today DAY] [--view N] [--json|--csv] COMMAND ...\n"
    "  or:  furlox [COMMAND] --help\n"
    "  or:  furlox --version\n"
    "\n"
    "Shows as text what the windows of Furlox32 show.\n"
    "\n"
    "commands:\n";

constexpr char kHelpTail[] =
    "\n"
    "options:\n"
    "  --data DIR          the data folder; default: the profile folder\n"
    "                      ($USERPROFILE, else $HOME) followed by\n"
    "                      /Vellacor/Furlox/Data/\n"
    "  --today DAY         the database as of the morning of DAY (YYYY-MM-DD):\n"
    "                      its races of that day and later are left out\n"
    "                      everywhere, days are counted to it (also --as-of).\n"
    "                      Default: the local date, and the whole database;\n"
    "                      charts of later days are not shown\n"
    "  --view N            the figure view of the horse report, 0 to 3;\n"
    "                      default 0\n"
    "  --json              JSON documents of the values instead of the\n"
    "                      report's text (horse, chart, race, card, trainer,\n"
    "                      jockey, calendar, stats, import; described in\n"
    "                      json.md, see furlox(1))\n"
    "  --csv               a CSV table instead of the text (horse, chart,\n"
    "                      race, card, trainer, jockey, calendar, stats)\n"
    "  --help              this text; furlox COMMAND --help describes one\n"
    "                      command\n"
    "  --version           the version of furlox\n"
    "  --                  ends the options: the words after it are the\n"
    "                      command's, even those that begin with a dash (a\n"
    "                      name such as -ONE)\n"
    "\n"
    "Names are folded as the importer folds the names of the charts: accents\n"
    "are taken off, characters outside the names' alphabet dropped, small\n"
    "letters count as capitals. Output is UTF-8, each row without its\n"
    "trailing blanks.\n"
    "Exit status: 0 success; 1 not found; 2 usage error (one line on\n"
    "stderr); 3 data error (a data file cannot be read) or output that\n"
    "cannot be written.\n";

const std::string& ProgramHelp() {
    static const std::string help = [] {
        std::string text = kHelpHead;
        for (const Command* command : CommandTable()) {
            if (command->summary) text += command->summary;
        }
        return text + kHelpTail;
    }();
    return help;
}

// The text of `furlox NAME --help`; the program's help without a command.
std::string_view HelpOf(const Command* command) {
    return command && command->help ? std::string_view(command->help) : ProgramHelp();
}

// The day is that of the local time zone, not UTC, so it changes at local midnight. The C library
// counts years from 1900 and months from 0, hence the two corrections before the day number is
// made.
DayNumber LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The reason of a parse error in the words of the other messages.
std::string ParseErrorReason(const CLI::ParseError& e) {
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // "--data: 1 required TEXT missing": the option's name comes first.
        const std::string what = e.what();
        // For the message quoted above the colon is at index 6, so the first six characters,
        // "--data", are kept and the result is "--data needs a value".
        return what.substr(0, what.find(':')) + " needs a value";
    }
    return e.what();
}

// What is left over after parsing: an unknown option, command or word.
std::string ExtraReason(const std::string& extra, bool commandGiven) {
    // The dash is tested first, so a mistyped option is called an option whether or not a command
    // was given. Without a command, the first plain word left over must have been meant as one.
    if (extra.rfind("-", 0) == 0) return "unknown option " + extra;
    if (!commandGiven) return "unknown command " + extra;
    return "unexpected " + extra;
}

// A command's subcommand of the parser, and what runs the command.
struct Sub {
    CLI::App* app;
    const Command* command;
    Runner run;
};

// The parser of a line: the global options, and a subcommand a command.
class Parser {
  public:
    // The global options as typed, and the words of the command.
    bool help = false, version = false, json = false, csv = false;
    std::optional<std::string> data, today, view;
    Words words;

    Parser() : app_("furlox") {
        // The help texts are our own, printed as they stand; so are the usage messages: what
        // the parser does not know is left over (allow_extras) and named by Run.
        app_.set_help_flag();
        app_.allow_extras();
        app_.require_subcommand(0, 1);
        app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app_.add_flag("-h,--help", help);
        app_.add_flag("--version", version);
        app_.add_option("--data", data);
        app_.add_option("--today,--as-of", today);
        app_.add_option("--view", view);
        app_.add_flag("--json", json);
        app_.add_flag("--csv", csv);
        // Each command takes the global options after its word too: an option the command does
        // not declare falls through to the program's (fallthrough), so they may stand anywhere.
        for (const Command* command : CommandTable()) {
            CLI::App* sub = app_.add_subcommand(command->name);
            sub->allow_extras();
            sub->fallthrough();
            sub->add_flag("-h,--help", help);
            sub->add_option("words", words);
            subs_.push_back({sub, command, command->declare(*sub)});
        }
    }
    Parser(const Parser&) = delete;  // the parser holds the places of the values
    Parser& operator=(const Parser&) = delete;

    // Parses the words of a line; false with the reason of a fault.
    bool Parse(const std::vector<std::string>& line, std::string& reason) {
        // CLI11 takes a vector of words last word first: it parses them off the back.
        std::vector<std::string> reversed(line.rbegin(), line.rend());
        try {
            app_.parse(reversed);
        } catch (const CLI::ParseError& e) {
            reason = ParseErrorReason(e);
            return false;
        }
        return true;
    }

    // The command whose word the line gave, or none.
    const Sub* Given() const {
        for (const Sub& sub : subs_) {
            if (sub.app->parsed()) return &sub;
        }
        return nullptr;
    }

    // What the parser did not know, in the order of the program's words, then the command's.
    std::vector<std::string> Extras() const {
        std::vector<std::string> extras = app_.remaining();
        for (const Sub& sub : subs_) {
            const auto more = sub.app->remaining();
            extras.insert(extras.end(), more.begin(), more.end());
        }
        return extras;
    }

    // The option of the program or of a command named name ("--into"), or none.
    const CLI::Option* OptionNamed(const std::string& name) const {
        const CLI::Option* option = app_.get_option_no_throw(name);
        for (const Sub& sub : subs_) {
            if (!option) option = sub.app->get_option_no_throw(name);
        }
        return option;
    }

    // The first option given an empty value ("--into=" or "--into ''"), or none.
    std::optional<std::string> EmptyValue() const {
        const auto empty = [](const CLI::Option* o) {
            const auto& results = o->results();
            return !o->get_lnames().empty() && o->get_items_expected_max() > 0 &&
                   std::find(results.begin(), results.end(), "") != results.end();
        };
        for (const CLI::Option* o : app_.get_options()) {
            if (empty(o)) return o->get_name();
        }
        for (const Sub& sub : subs_) {
            for (const CLI::Option* o : sub.app->get_options()) {
                if (empty(o)) return o->get_name();
            }
        }
        return std::nullopt;
    }

  private:
    CLI::App app_;
    std::vector<Sub> subs_;
};

// The line as the parser takes it: each empty value ("--into=") of an option as two words, the
// option and an empty value, since CLI11 would take the next word for it; a flag given a value
// ("--json=1") in flagValue, without the word.
std::vector<std::string> EmptyValuesKept(const Parser& parser, const std::vector<std::string>& line,
                                         std::string& flagValue) {
    std::vector<std::string> kept;
    for (const std::string& word : line) {
        const std::size_t equals = word.find('=');
        const CLI::Option* option = word.rfind("--", 0) == 0 && equals != std::string::npos
                                        ? parser.OptionNamed(word.substr(0, equals))
                                        : nullptr;
        if (option && option->get_items_expected_max() == 0) {
            if (flagValue.empty()) flagValue = word.substr(0, equals) + " takes no value";
        } else if (option && equals + 1 == word.size()) {
            kept.push_back(word.substr(0, equals));
            kept.emplace_back();
        } else {
            kept.push_back(word);
        }
    }
    return kept;
}

// Runs the line; command is the command it gave, if any.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Command*& command) {
    // "--" ends the options: the words after it are the command's whatever they begin with (the
    // command's word too, when none stands before it).
    const auto end = std::find(args.begin(), args.end(), "--");
    Words optionsEnded;
    if (end != args.end()) optionsEnded.assign(end + 1, args.end());
    std::string flagValue;
    auto parser = std::make_unique<Parser>();
    std::vector<std::string> line = EmptyValuesKept(*parser, {args.begin(), end}, flagValue);
    std::string reason;
    bool parsed = parser->Parse(line, reason);
    if (parsed && !parser->Given() && !optionsEnded.empty()) {
        line.push_back(optionsEnded.front());
        optionsEnded.erase(optionsEnded.begin());
        parser = std::make_unique<Parser>();
        parsed = parser->Parse(line, reason);
    }
    const Parser& p = *parser;
    const Sub* given = p.Given();
    command = given ? given->command : nullptr;
    if (!parsed) return UsageError(err, reason, command);
    if (!flagValue.empty()) return UsageError(err, flagValue, command);
    if (p.version && !command) {
        out << "furlox " << FURLOX_VERSION << "\n";
        return kSuccess;
    }
    if (p.help) {
        out << HelpOf(command);
        return kSuccess;
    }
    const std::vector<std::string> extras = p.Extras();
    if (!extras.empty())
        return UsageError(err, ExtraReason(extras.front(), given != nullptr), command);
    if (!command) return UsageError(err, "no command given");
    if (const auto option = p.EmptyValue()) {
        return UsageError(err, *option + " needs a value", command);
    }
    const std::string name = command->name;
    if (p.json && p.csv) return UsageError(err, "--json and --csv exclude each other", command);
    if (p.json && !command->json) return UsageError(err, name + " has no --json", command);
    if (p.csv && !command->csv) return UsageError(err, name + " has no --csv", command);

    // The global options are checked for every command, whether it uses them or not.
    Options options;
    options.output = p.json ? Output::Json : p.csv ? Output::Csv : Output::Text;
    options.dataFolder = p.data ? *p.data : DefaultDataFolder();
    if (p.today) {
        const auto today = ParseDate(*p.today);
        if (!today) {
            return UsageError(err, "not a date (YYYY-MM-DD from 1973-11-28): " + *p.today, command);
        }
        options.today = *today;
        options.chartView = ChartView::BeforeToday;
    } else {
        options.today = LocalToday();
    }
    if (p.view) {
        const auto view = ParseNumber(*p.view, 0, 3);
        if (!view) return UsageError(err, "--view must be 0 to 3", command);
        options.view = static_cast<int>(*view);
    }

    if (command->opensDatabase) {
        // What an interrupted import left is put right before the files are opened.
        for (const std::string& m : RecoverDataFolderIfIdle(options.dataFolder))
            err << "furlox: " << m << "\n";
    }
    Words words = p.words;
    words.insert(words.end(), optionsEnded.begin(), optionsEnded.end());
    return given->run(Context{options, out, err, *command}, words);
}

// The status of a run whose output was meant for out: a stream that could not take it all
// (a full disk, an I/O error) is said on err and gives status 3. A reader that went away
// before the end (EPIPE) is no fault: the status stays.
int OutputChecked(std::ostream& out, std::ostream& err, int status, const Command* command) {
    out.flush();
    if (out) return status;
    const auto* file = dynamic_cast<const OutputFile*>(out.rdbuf());
    const int code = file ? file->Error() : 0;
    if (code == EPIPE) return status;
    err << "furlox: " << (command ? std::string(command->name) + ": " : "")
        << "cannot write the output" << (code ? std::string(": ") + std::strerror(code) : "")
        << "\n";
    return kDataError;
}

}  // namespace

int UsageError(std::ostream& err, const std::string& reason, const Command* command) {
    err << "furlox: " << reason << "; see furlox "
        << (command && command->help ? std::string(command->name) + " " : "") << "--help\n";
    return kUsageError;
}

int Context::Usage(const std::string& reason) const {
    return UsageError(err, reason, &command);
}

std::string DefaultDataFolder() {
    return Database::DataFolderFor(ProfileFolder());
}

int RunFurlox(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Command* command = nullptr;
    int status = kDataError;
    try {
        status = Run(args, out, err, command);
    } catch (const std::exception& e) {
        // IoError names the file and the record; the writer's errors name the folder.
        err << "furlox: " << e.what() << "\n";
    }
    return OutputChecked(out, err, status, command);
}

int RunFurlox(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    // The loop starts at 1 because argv[0] is the program's own name and not a command.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return RunFurlox(args, out, err);
}

}  // namespace furlox
