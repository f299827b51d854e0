// A command of furlox: what the command table (command_table.cpp) knows of it, what it runs
// with, and the helpers the commands share.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "database/day_numbers.h"
#include "reports/session.h"

namespace CLI {
class App;
}

namespace furlox {

inline constexpr int kSuccess = 0;
inline constexpr int kNotFound = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kDataError = 3;

// What a command writes on stdout: the report's text rows, one JSON document, or a CSV table.
enum class Output { Text, Json, Csv };

// The global options, read and checked.
struct Options {
    std::string dataFolder;
    DayNumber today = 0;
    // With --today the database as of the morning of that day; without it the whole of it.
    ChartView chartView = ChartView::Whole;
    int view = 0;
    Output output = Output::Text;
};

struct Command;

// A person's name area without its trailing blanks and NULs.
std::string TrimmedName(const std::string& area);
// The line that says which person the typed name took at position of the name index and
// names the neighbours whose names also begin with it.
void SayOtherMatches(std::ostream& err, PersonRole role, PersonFiles& files, int position,
                     const std::string& name);

// Opens the database of folder; a folder that does not exist is said so (a runtime_error, exit
// status 3) rather than as its first missing file.
void OpenDataFolder(Database& db, const std::string& folder, DayNumber today, ChartView view);

// What a command runs with.
struct Context {
    const Options& options;
    std::ostream& out;
    std::ostream& err;
    const Command& command;

    // A usage error of the command: the reason and where its help is, one line on err.
    int Usage(const std::string& reason) const;
    // Opens the database of the options: their data folder, today and chart view.
    void OpenDatabase(Database& db) const {
        OpenDataFolder(db, options.dataFolder, options.today, options.chartView);
    }
};

// The words of the line that are no option: what follows the command's word.
using Words = std::vector<std::string>;
// Runs a command once the line is parsed, with the values of the options its Declare bound.
using Runner = std::function<int(const Context&, const Words&)>;

struct Command {
    const char* name;
    // Its lines in the command list of `furlox --help`, and the text of `furlox NAME --help`;
    // none for a command the help does not list (both texts are then the program's help).
    const char* summary = nullptr;
    const char* help = nullptr;
    bool json = false;  // takes --json
    bool csv = false;   // takes --csv
    // Reads the data folder: what an interrupted import left is put right before it runs.
    bool opensDatabase = true;
    // Declares the command's own options on its subcommand of the parser (the global options
    // and the words are declared for every command) and returns what runs it.
    Runner (*declare)(CLI::App& sub);
};

// Every command, in the order `furlox --help` lists them.
std::span<const Command* const> CommandTable();

// A usage error: one line on err with the reason and the command's --help (the program's
// without a command).
int UsageError(std::ostream& err, const std::string& reason, const Command* command = nullptr);

// A report's row as UTF-8 without its trailing blanks.
void PrintRow(std::ostream& out, std::string_view row);
void PrintRows(std::ostream& out, const std::vector<std::string>& rows);
void PrintJson(std::ostream& out, const nlohmann::ordered_json& doc);

// A whole decimal number from low to high; none for anything else.
std::optional<long> ParseNumber(const std::string& text, long low, long high);
// YYYY-MM-DD within the range of day numbers (28 November 1973 to 3 May 2153).
std::optional<DayNumber> ParseDate(const std::string& text);

// text without the blanks at its end (track names and codes, decoded names).
std::string WithoutTrailingBlanks(std::string text);

// The words DATE TRACK [RACE] of race and card.
struct CardWords {
    DayNumber day = 0;
    int track = 0;
    std::optional<int> race;  // none: every race of the card
};
// The card's words into card; a usage error's status otherwise.
std::optional<int> ParseCardWords(const Context& c, const Words& words, CardWords& card);
// On err: that the chart file has no such race, or no such card.
void SayNoRaces(std::ostream& err, const CardWords& card);

// The value of --nth in nth (0 when not given); a usage error's status otherwise.
std::optional<int> ParseNth(const Context& c, const std::optional<std::string>& text, long& nth);
// On err: that --nth asks for more horses of the name than there are.
void SayNthHasNone(std::ostream& err, const std::vector<std::int32_t>& records,
                   const std::string& shown, long nth);
// On err, when several horses have the name: how many, which one (its HORSE.IDX record) is
// shown, and how --nth picks another.
void SaySeveralNamed(std::ostream& err, const std::vector<std::int32_t>& records,
                     const std::string& shown, std::int32_t record);

// A typed name folded as the importer folds the names of the charts ("Hong Kong Harry (IRE)"
// is HONG KONG HARRY IRE), so what a card spells is found as it is spelled; "@" and character
// 127, which the data files' names may hold, are kept.
std::string TypedName(const std::vector<std::string>& words, std::size_t width);
// The first of the words that is only digits: no part of a name (names hold no digits), so a
// word the command does not take; none when there is none.
std::optional<std::string> NumberWord(const std::vector<std::string>& words);
// The same as the beginning of names: a blank at its end is kept ("AA " is a word of two
// letters).
std::string TypedPrefix(const std::vector<std::string>& words, std::size_t width);

}  // namespace furlox
