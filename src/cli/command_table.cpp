// The commands of furlox, in the order `furlox --help` lists them.
//
// A new command is a file of its own and a row here. The file defines a Command (see
// calendar_command.cpp for a small one): its word, its lines in the command list of
// `furlox --help`, the text of its own --help beside it, whether it takes --json or --csv, and
// a Declare function that adds the command's own options to its subcommand of the parser and
// returns what runs it; the values of those options live in what it returns (a shared_ptr the
// runner holds), so each line parsed has its own. The parser (cli.cpp) gives every command the
// global options in any position, its words, --help and one usage message a fault. A command
// that takes --json or --csv is named in those options' lines of the program's help (cli.cpp).
// Outside the program, its word goes into the command lists of the bash completion script
// (furlox-completion.bash) and of the man page (man-include.cmake).
#include <iterator>

#include "cli/command.h"

namespace furlox {

extern const Command kHorse, kChart, kRace;  // lookup_commands.cpp
extern const Command kCard;                  // card_command.cpp
extern const Command kTrainer, kJockey;      // person_commands.cpp
extern const Command kCalendar;              // calendar_command.cpp
extern const Command kMakeSample;            // make_sample_command.cpp
extern const Command kImport;                // import_command.cpp
extern const Command kSheet;                 // sheet_command.cpp
extern const Command kStats;                 // stats_command.cpp
extern const Command kComplete;              // complete_command.cpp

namespace {

const Command* const kCommands[] = {
    &kHorse,    &kChart,      &kRace,   &kCard,  &kTrainer, &kJockey,
    &kCalendar, &kMakeSample, &kImport, &kSheet, &kStats,   &kComplete,
};

}  // namespace

std::span<const Command* const> CommandTable() {
    return {std::begin(kCommands), std::end(kCommands)};
}

}  // namespace furlox
