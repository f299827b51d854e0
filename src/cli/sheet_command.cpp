// furlox sheet: the figure sheet of a horse, or of a race's field, as a PNG, SVG or PDF file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "cli/command.h"
#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import_mapping.h"
#include "reports/career.h"
#include "reports/neighbourhood.h"
#include "sheet/sheet.h"

namespace furlox {

namespace {

constexpr char kSheetSummary[] =
    "  sheet NAME [--nth K] [-o FILE] | sheet --card YYYY-MM-DD TRACK RACE -o FILE\n"
    "                               the figure sheet of a horse, or of a race's\n"
    "                               field, as PNG, SVG or PDF\n";

constexpr char kSheetHelp[] =
    "usage: furlox [OPTIONS] sheet NAME [--nth K] [-o FILE]\n"
    "       furlox [OPTIONS] sheet --card YYYY-MM-DD TRACK RACE -o FILE\n"
    "\n"
    "Draws the figure sheet of the horse NAME: every start of the horse in the chart\n"
    "file, oldest to newest along the days, at the race figure the horse report's box\n"
    "shows. The mark of a start tells the course (dirt, turf, inner track, inner\n"
    "turf), a short race from a long one (a mile or more), the finish and the class;\n"
    "the race's par is a faint line across it; rests of 60 days or more and changes\n"
    "of trainer (claims named) stand between the starts; known starts are shown by\n"
    "their finish only. Starts after today (--today) are left out. --nth K takes the\n"
    "K-th horse of that name, as horse does.\n"
    "FILE ends in .png (1000 x 600 pixels), .svg or .pdf (one A4 page); without -o\n"
    "the sheet is written to NAME.png in the current folder.\n"
    "--card draws the field of one race on one page: a small sheet for each starter,\n"
    "in order of finish, all on one scale, each ending with that race (ringed).\n"
    "docs/sheet.md describes the marks. Exit status 1 when there is no such horse or\n"
    "race, 3 when the file cannot be written.\n";

// The options of the command; its words are NAME, or with --card DATE TRACK RACE.
struct SheetArgs {
    // An output that is not set leads to a default name for a horse, but is refused with --card.
    std::optional<std::string> nth, output;
    bool card = false;
};

// A file name from a horse's name: small letters, blanks as hyphens.
std::string DefaultFileName(const std::string& name) {
    std::string file = LowerCaseAscii(name);
    std::replace(file.begin(), file.end(), ' ', '-');
    // For "SEA BISCUIT" the result is "sea-biscuit.png", and "sheet.png" if the name is empty.
    return (file.empty() ? "sheet" : file) + ".png";
}

// Last step of both kinds of sheet; its result is the exit status of the command. A
// std::runtime_error from the writing is reported and turned into kDataError, while other
// exceptions travel on to the caller.
int Write(const Context& c, const SheetPage& page, const std::string& path) {
    try {
        WriteSheetFile(page, path);
    } catch (const std::runtime_error& e) {
        c.err << "furlox: " << e.what() << "\n";
        return kDataError;
    }
    c.out << "wrote " << path << "\n";
    return kSuccess;
}

// nth is already a number here: 0 stands for no --nth, and a value from 1 picks by place among the
// horses of that name.
int HorseSheet(const Context& c, const SheetArgs& args, const Words& words, Database& db,
               long nth) {
    const std::string name = TypedName(words, kHorseNameWidth);
    const std::vector<std::int32_t> records = HorsesNamed(db, name);
    std::int32_t record = 0;
    if (nth > 0) {
        // The list has to be long enough before it is indexed: of two horses, --nth 2 is
        // records[1], while --nth 3 ends with kNotFound.
        if (nth > static_cast<long>(records.size())) {
            SayNthHasNone(c.err, records, name, nth);
            return kNotFound;
        }
        record = records[static_cast<std::size_t>(nth - 1)];
    } else {
        HorseRecord found;
        // Without --nth the horse file decides which horse of the name is taken. It is asked with
        // the name padded to its full width and answers below 1 when there is none.
        record = db.Horses.FindHorse(PadToWidth(kHorseNameWidth, name), found);
        if (record < 1) {
            c.err << "furlox: no horse named \"" << name << "\"\n";
            return kNotFound;
        }
        // Called with the whole list and the chosen record; whatever it says goes to err, and the
        // sheet is drawn all the same.
        SaySeveralNamed(c.err, records, name, record);
    }
    const HorseCareer career = CareerOfHorse(db, record);
    // A given -o is used as it is; otherwise the file name is made from the folded name, not from
    // the words as typed.
    return Write(c, LayOutHorseSheet(career, db.TodayDay),
                 args.output.value_or(DefaultFileName(name)));
}

// Takes the words in parsed form. The race is an optional in CardWords, and reading it without a
// test relies on SheetCommand having passed three words through ParseCardWords.
int CardSheet(const Context& c, const SheetArgs& args, const CardWords& card, Database& db) {
    const DayNumber day = card.day;
    const int race = *card.race;
    const ChartKey key = ChartKey::Make(day, MakeRaceRef(card.track, race, 0));
    ChartRecord record;
    // The race is looked up first and whether it may be shown is tested afterwards. That way a
    // stored race that is held back gets its own message below instead of being reported as
    // missing.
    const std::int32_t header = db.Charts.FindStoredChart(key, record);
    if (header < 1) {
        SayNoRaces(c.err, card);
        return kNotFound;
    }
    // Two conditions hold a race back, and the message tells them apart. A day later than today is
    // "after today"; a day up to today that Charts does not show is "not before --today". Both end
    // with kNotFound.
    if (day > db.TodayDay || !db.Charts.Shows(day)) {
        c.err << "furlox: the sheet of that race is not drawn: its day is "
              << (day > db.TodayDay ? "after today" : "not before --today") << "\n";
        return kNotFound;
    }
    const RaceHeaderRecord raceHeader = db.Charts.ReadRaceHeader(header);
    std::vector<HorseCareer> field;
    // Counts from 1 because header itself is the race's own record: header + 1 is the first
    // starter and header + StarterCount() the last. A header without starters leaves the field
    // empty.
    for (int i = 1; i <= raceHeader.StarterCount(); ++i)
        field.push_back(CareerOfStarter(db, header + i));
    // The count in the title is that of the careers collected, with the singular for exactly one:
    // "1 starter", but "0 starters" and "8 starters".
    const std::string title =
        "Race " + std::to_string(race) + " at " + WithoutTrailingBlanks(TrackName(card.track)) +
        ", " + DayText(day) + ": " + std::to_string(field.size()) +
        (field.size() == 1 ? " starter" : " starters") + " in order of finish";
    // The dereference is covered by SheetCommand, which ends --card without -o as a usage error.
    return Write(c, LayOutCardSheet(title, field), *args.output);
}

// What the words and options ask for is checked before the database is opened.
int SheetCommand(const Context& c, const SheetArgs& args, const Words& words) {
    // Tested for both kinds of sheet. Without -o there is nothing to test, as the default name
    // ends in .png.
    if (args.output && !SheetFormatOfPath(*args.output))
        return c.Usage("the sheet's file must end in .png, .svg or .pdf: " + *args.output);
    // Remains 0 when --card is given or --nth is not, which HorseSheet reads as no choice by
    // place.
    long nth = 0;
    CardWords card;
    if (args.card) {
        if (args.nth) return c.Usage("--card takes no --nth");
        if (words.size() != 3) return c.Usage("--card needs a date, a track and a race");
        // A status that is set means the words were refused and is passed on as the result. The
        // test for three words comes before it, so the race word is there to be parsed.
        if (const auto status = ParseCardWords(c, words, card)) return *status;
        if (!args.output) return c.Usage("--card needs -o FILE");
    } else {
        if (TypedName(words, kHorseNameWidth).empty()) return c.Usage("sheet needs a name");
        // ParseNth gives back its number through nth and, like ParseCardWords, a status when the
        // command must end.
        if (const auto status = ParseNth(c, args.nth, nth)) return *status;
    }
    // The database lives in this function and is lent to the drawing functions by reference, so it
    // outlasts the careers and the page made from it.
    Database db;
    c.OpenDatabase(db);
    return args.card ? CardSheet(c, args, card, db) : HorseSheet(c, args, words, db, nth);
}

// One shared SheetArgs serves the parser and the runner. The options are tied to its members now,
// filled during parsing and read when the runner is called; the pointer in the lambda keeps the
// object alive until then.
Runner DeclareSheet(CLI::App& sub) {
    auto args = std::make_shared<SheetArgs>();
    sub.add_option("--nth", args->nth);
    sub.add_option("-o,--output", args->output);
    sub.add_flag("--card", args->card);
    return [args](const Context& c, const Words& words) { return SheetCommand(c, *args, words); };
}

}  // namespace

// Members not named here, such as .json and .csv, keep the defaults of Command. The named ones
// must stand in the order in which Command declares them.
extern const Command kSheet{
    .name = "sheet", .summary = kSheetSummary, .help = kSheetHelp, .declare = DeclareSheet};

}  // namespace furlox
