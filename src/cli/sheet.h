// `furlox sheet`: the figure sheet of a horse, or of a race's field, as a PNG, SVG or PDF file.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"

namespace CLI {
class App;
}

namespace furlox {

extern const char* const kSheetHelp;

// The options of the command; its words are NAME, or with --card DATE TRACK RACE.
struct SheetArgs {
    std::optional<std::string> nth, output;
    bool card = false;
};

// The command's own options, on its subcommand.
void AddSheetOptions(CLI::App& command, SheetArgs& args);

// Draws the sheet asked for from db and writes it; the exit status (0, 1 not found, 2 usage,
// 3 the file cannot be written).
int SheetCommand(const SheetArgs& args, const std::vector<std::string>& words, Database& db,
                 std::ostream& out, std::ostream& err);

// Whether the words ask for a sheet that can be drawn at all; the usage message on err and
// status 2 when not. Called before the database is opened.
std::optional<int> CheckSheetArgs(const SheetArgs& args, const std::vector<std::string>& words,
                                  std::ostream& err);

// Day numbers and bounded numbers as the command line reads them.
std::optional<DayNumber> ParseDate(const std::string& text);
std::optional<long> ParseNumber(const std::string& text, long low, long high);

}  // namespace furlox
