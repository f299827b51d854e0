// furlox trainer and jockey: the combination lines of a person, as the trainer and jockey
// commands of the window build them. One routine serves both.
#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/documents.h"
#include "database/database.h"
#include "database/text.h"
#include "datafiles/import_mapping.h"
#include "reports/combo.h"
#include "reports/neighbourhood.h"
#include "reports/session.h"

namespace furlox {

namespace {

constexpr char kTrainerSummary[] =
    "  trainer NAME [--sort horse|person|track|date]\n"
    "                               the combination lines of the trainer\n"
    "                               whose name begins with NAME; without\n"
    "                               --sort in the order the list is built\n";

// The 255 is written out here, while the message in PersonCommand prints ComboList::kCapacity: if
// the capacity changes, this text must be changed too.
constexpr char kTrainerHelp[] =
    "usage: furlox [OPTIONS] trainer NAME [--sort horse|person|track|date]\n"
    "\n"
    "Prints the combination lines of the trainer whose name is NAME, though\n"
    "other names begin with it; else of the trainer whose name begins with\n"
    "NAME: the match the trainer picker's typed search makes. A NAME that\n"
    "ends in a blank is only a prefix. One line per horse: age and sex mark,\n"
    "name, the jockey of its latest start, and the date, race, track and\n"
    "starter slot of that start. Without --sort the lines are in the order\n"
    "the list is built; --sort orders them by horse, by jockey (person), by\n"
    "track or by date (latest first). A list holds 255 horses at most: a\n"
    "full one holds the newest only. A list that holds no horse prints no\n"
    "line (exit status 0). stderr says when a list is full or empty, and\n"
    "for an empty one names the others whose names begin with NAME. Exit\n"
    "status 1 when no trainer's name begins with NAME.\n";

constexpr char kJockeySummary[] =
    "  jockey NAME [--sort horse|person|track|date]\n"
    "                               the same for a jockey\n";

constexpr char kJockeyHelp[] =
    "usage: furlox [OPTIONS] jockey NAME [--sort horse|person|track|date]\n"
    "\n"
    "The same as trainer for the jockey whose name begins with NAME; the\n"
    "other person of each line is the trainer of the horse's latest start.\n";

// Runs in three stages: check the words, build the list through the session, then print it in the
// chosen format. Notes about the list go to err, so that out carries nothing but the lines or the
// document. The role picks the wording, the picker and the person file; the steps are the same for
// both.
int PersonCommand(const Context& c, const std::vector<std::string>& words,
                  const std::optional<std::string>& sortText, PersonRole role) {
    const std::string command = role == PersonRole::Trainer ? "trainer" : "jockey";
    // Stays empty without --sort. No ComboSort value is used for the order the list is built in:
    // that order is kept by not sorting at all.
    std::optional<ComboSort> sortMode;
    if (sortText) {
        // "person" means the other person of the line: the jockey under trainer, the trainer under
        // jockey.
        static const std::map<std::string, ComboSort> kModes{{"horse", ComboSort::Horse},
                                                             {"person", ComboSort::OtherPerson},
                                                             {"track", ComboSort::Track},
                                                             {"date", ComboSort::Date}};
        const auto it = kModes.find(*sortText);
        if (it == kModes.end()) return c.Usage("unknown order " + *sortText);
        sortMode = it->second;
    }
    if (const auto word = NumberWord(words)) return c.Usage("unexpected " + *word);
    // The prefix is kept as typed as far as a blank at its end, which per the help text makes NAME
    // a prefix and no longer a whole name.
    const std::string name = TypedPrefix(words, kPersonNameWidth);
    if (name.empty()) return c.Usage(command + " needs a name");

    // The database is opened after the last usage check, so a mistyped command ends without
    // touching the data files.
    Database db;
    c.OpenDatabase(db);
    Session session(db);
    const PickerKind kind = role == PersonRole::Trainer ? PickerKind::Trainer : PickerKind::Jockey;
    const TypedPerson typed = FindTypedPerson(db, kind, name);
    const int position = typed.position;
    // Places in the name index count from 1 here; 0 means that no name matched.
    if (position == 0) {
        c.err << "furlox: no " << command << "'s name begins with \"" << UpperCaseAscii(name)
              << "\"\n";
        return kNotFound;
    }
    // The command as the window runs it, with the typed search's match on the middle line.
    session.BeginPersonCommand(role);
    // A reference into the session, not a copy: filling it sets the entry that AcceptPerson takes
    // below, and SelectedEntry is read from it again for the messages and the document.
    // BeginPersonCommand has to come first, and the filling before the accepting.
    NameNeighbourhood& picker = session.Picker(role);
    picker.FillNeighbourhood(db, position);
    ComboCaptions captions;
    if (!session.AcceptPerson(role, captions)) {
        c.err << "furlox: no " << command << " at that place of the name index\n";
        return kNotFound;
    }
    // Sorting has to wait until AcceptPerson has succeeded, since it works on the lines that call
    // has put into session.Combo.
    if (sortMode) session.Combo.SortBy(*sortMode);
    // The list is printed as it is, empty or full (status 0); err says which.
    const std::size_t held = session.Combo.Lines().size();
    // The blanks that pad the stored name are trimmed and the letters made small: "SMITH J   " is
    // shown as "smith j".
    const std::string who = LowerCaseAscii(TrimmedName(picker.SelectedEntry().Name));
    // An empty list is a valid answer and does not change the exit status. The other matches are
    // named in this case alone, as the user may have meant one of them.
    if (held == 0) {
        c.err << "furlox: the horse list of " << command << " " << who << " holds no horse\n";
        PersonFiles& files = role == PersonRole::Trainer ? db.Trainers : db.Jockeys;
        if (typed.othersBegin) SayOtherMatches(c.err, role, files, position, name);
    } else if (held == static_cast<std::size_t>(ComboList::kCapacity)) {
        // The test is for equality with the capacity: 255 lines bring this note, 254 do not.
        c.err << "furlox: the horse list of " << command << " " << who << " holds the "
              << ComboList::kCapacity << " newest horses only\n";
    }
    if (c.options.output == Output::Text) {
        PrintRows(c.out, session.Combo.Lines());
        return kSuccess;
    }
    // CSV is written from the same document as JSON, so a change in PersonDocument reaches both
    // formats. Text output has returned above and never builds it.
    const nlohmann::ordered_json doc = PersonDocument(session, role, picker.SelectedEntry().Number);
    if (c.options.output == Output::Json) {
        PrintJson(c.out, doc);
    } else {
        WritePersonCsv(c.out, doc);
    }
    return kSuccess;
}

// The role is a template argument so that each instance is a function taking just the subcommand,
// the form that .declare is given for the other commands too. The role is then fixed in the
// lambda, and the option's value is shared with it because parsing happens after this returns.
template <PersonRole role>
Runner DeclarePerson(CLI::App& sub) {
    auto sort = std::make_shared<std::optional<std::string>>();
    sub.add_option("--sort", *sort);
    return [sort](const Context& c, const Words& words) {
        return PersonCommand(c, words, *sort, role);
    };
}

}  // namespace

// The json and csv flags go with the two branches at the end of PersonCommand; a format dropped
// there must be dropped here and in kJockey.
extern const Command kTrainer{.name = "trainer",
                              .summary = kTrainerSummary,
                              .help = kTrainerHelp,
                              .json = true,
                              .csv = true,
                              .declare = DeclarePerson<PersonRole::Trainer>};
extern const Command kJockey{.name = "jockey",
                             .summary = kJockeySummary,
                             .help = kJockeyHelp,
                             .json = true,
                             .csv = true,
                             .declare = DeclarePerson<PersonRole::Jockey>};

}  // namespace furlox
