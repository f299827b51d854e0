/*
 * Turns the words and options of a sheet command into a drawn file and an exit status.
 * SheetCommand first runs CheckSheetArgs, then goes to HorseSheet or, with --card, to CardSheet;
 * both look up their records in the open database, collect careers, lay out a page and hand it to
 * Write. The two drawing functions parse the words again and dereference the results without a
 * test, so they depend on that check having passed with the same limits. Messages go to err, and
 * the name of the written file to out.
 */
#include "cli/sheet.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import_mapping.h"
#include "reports/career.h"
#include "reports/neighbourhood.h"
#include "sheet/sheet.h"

namespace furlox {

// The declaration in the header gives this constant external linkage; without it a const pointer
// at namespace scope would be local to this file.
const char* const kSheetHelp =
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

namespace {

// These values are the exit status of the program and are promised in the help text and the
// header, so they cannot be renumbered freely. Success is the plain 0 in Write.
constexpr int kNotFound = 1;
constexpr int kUsageError = 2;
constexpr int kDataError = 3;

// Returns the status so that a check can report and leave in one statement.
int SheetUsage(std::ostream& err, const std::string& reason) {
    err << "furlox: " << reason << "\n" << kSheetHelp;
    return kUsageError;
}

// A name may come as several words: "Sea" and "Biscuit" are joined with one blank to "Sea Biscuit"
// and then folded to the width of a horse's name. With no words the joined text is empty.
std::string JoinedName(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
    return FoldName(joined, kHorseNameWidth);
}

// A file name from a horse's name: small letters, blanks as hyphens.
std::string DefaultFileName(const std::string& name) {
    // "SEA BISCUIT" becomes "sea-biscuit.png"; an empty name gives "sheet.png".
    std::string file = LowerCaseAscii(name);
    std::replace(file.begin(), file.end(), ' ', '-');
    return (file.empty() ? "sheet" : file) + ".png";
}

// A std::runtime_error, or a type derived from it, becomes a message and status 3; other
// exceptions pass through to the caller. The "wrote" line is printed after the file is done, so it
// does not appear for a failed write.
int Write(const SheetPage& page, const std::string& path, std::ostream& out, std::ostream& err) {
    try {
        WriteSheetFile(page, path);
    } catch (const std::runtime_error& e) {
        err << "furlox: " << e.what() << "\n";
        return kDataError;
    }
    out << "wrote " << path << "\n";
    return 0;
}

// Picks one record in one of two ways: by its place among the horses of that name with --nth, or
// else by the lookup in the horse file. From there on both ways are the same.
int HorseSheet(const SheetArgs& args, const std::vector<std::string>& words, Database& db,
               std::ostream& out, std::ostream& err) {
    const std::string name = JoinedName(words);
    const std::vector<std::int32_t> records = HorsesNamed(db, name);
    std::int32_t record = 0;
    if (args.nth) {
        // The dereference relies on CheckSheetArgs having accepted this text with the same bounds.
        // Change the limits in both places or in neither.
        const long nth = *ParseNumber(*args.nth, 1, 524287);
        // nth counts from 1: with three horses of the name, 3 takes records[2] and 4 is refused.
        // With no horse of the name, every nth is refused here.
        if (nth > static_cast<long>(records.size())) {
            err << "furlox: " << records.size()
                << (records.size() == 1 ? " horse is" : " horses are") << " named \"" << name
                << "\"; --nth " << nth << " has none\n";
            return kNotFound;
        }
        record = records[static_cast<std::size_t>(nth - 1)];
    } else {
        HorseRecord found;
        // The lookup is given the name padded with blanks to the full field width. A result below
        // 1 means not found.
        record = db.Horses.FindHorse(PadToWidth(24, name), found);
        if (record < 1) {
            err << "furlox: no horse named \"" << name << "\"\n";
            return kNotFound;
        }
        if (records.size() > 1) {
            // The note does not stop the sheet. The place is printed only if the record is in the
            // list: the second of three gives "this is number 2; --nth 1 to 3 picks one".
            const auto it = std::find(records.begin(), records.end(), record);
            err << "furlox: " << records.size() << " horses are named \"" << name << "\"";
            if (it != records.end()) err << "; this is number " << (it - records.begin() + 1);
            err << "; --nth 1 to " << records.size() << " picks one\n";
        }
    }
    const HorseCareer career = CareerOfHorse(db, record);
    // The default name has no folder in it, so without -o the file lands in the current folder.
    // The layout is given today's day as well as the career.
    return Write(LayOutHorseSheet(career, db.TodayDay), args.output.value_or(DefaultFileName(name)),
                 out, err);
}

int CardSheet(const SheetArgs& args, const std::vector<std::string>& words, Database& db,
              std::ostream& out, std::ostream& err) {
    // The three words have passed CheckSheetArgs, which is what makes these dereferences and the
    // indexes valid.
    const DayNumber day = *ParseDate(words[0]);
    const int track = *TrackOfCode(words[1]);
    const int race = static_cast<int>(*ParseNumber(words[2], 0, 15));
    // With 0 as its last part the reference leads to the header of the race; the starters are read
    // from the records behind it.
    const ChartKey key = ChartKey::Make(day, MakeRaceRef(track, race, 0));
    ChartRecord record;
    const std::int32_t header = db.Charts.FindChart(key, record);
    if (header < 1) {
        err << "furlox: the chart file has no race " << race << " at " << TrackCode(track) << " on "
            << DayText(day) << "\n";
        return kNotFound;
    }
    // Tested after the lookup, so that a race the file does not hold is reported as missing
    // whatever its day.
    if (day > db.TodayDay) {
        err << "furlox: the sheet of that race is not drawn: its day is after today\n";
        return kNotFound;
    }
    const RaceHeaderRecord raceHeader = db.Charts.ReadRaceHeader(header);
    std::vector<HorseCareer> field;
    // The starters stand directly behind the header: for a header at record 100 with 8 starters,
    // records 101 to 108 are read. The field keeps that order, and the title calls it the order of
    // finish.
    for (int i = 1; i <= raceHeader.StarterCount(); ++i)
        field.push_back(CareerOfStarter(db, header + i));
    // Blanks at the end of the name would otherwise stand before the comma in the title. The test
    // for empty comes first because back() on an empty string is undefined.
    std::string trackName = TrackName(track);
    while (!trackName.empty() && trackName.back() == ' ') trackName.pop_back();
    const std::string title = "Race " + std::to_string(race) + " at " + trackName + ", " +
                              DayText(day) + ": " + std::to_string(field.size()) +
                              (field.size() == 1 ? " starter" : " starters") +
                              " in order of finish";
    // CheckSheetArgs has refused --card without -o, so the output is set; there is no default name
    // for a card.
    return Write(LayOutCardSheet(title, field), *args.output, out, err);
}

}  // namespace

// The parser keeps references to these members, so args must stay alive and in place until parsing
// is over.
void AddSheetOptions(CLI::App& command, SheetArgs& args) {
    command.add_option("--nth", args.nth);
    command.add_option("-o,--output", args.output);
    command.add_flag("--card", args.card);
}

// An empty result means that drawing may go ahead; a value is the status to end with. The
// dereferences in HorseSheet and CardSheet rest on the tests here.
std::optional<int> CheckSheetArgs(const SheetArgs& args, const std::vector<std::string>& words,
                                  std::ostream& err) {
    if (args.output && !SheetFormatOfPath(*args.output))
        return SheetUsage(err, "the sheet's file must end in .png, .svg or .pdf: " + *args.output);
    if (args.card) {
        if (args.nth) return SheetUsage(err, "--card takes no --nth");
        // The count has to be tested before words[0] to words[2] are read below.
        if (words.size() != 3) return SheetUsage(err, "--card needs a date, a track and a race");
        if (!ParseDate(words[0])) return SheetUsage(err, "not a date: " + words[0]);
        if (!TrackOfCode(words[1])) return SheetUsage(err, "no track has the code " + words[1]);
        if (!ParseNumber(words[2], 0, 15))
            return SheetUsage(err, "the race number must be 0 to 15");
        if (!args.output) return SheetUsage(err, "--card needs -o FILE");
        return std::nullopt;
    }
    if (JoinedName(words).empty()) return SheetUsage(err, "sheet needs a name");
    if (args.nth && !ParseNumber(*args.nth, 1, 524287))
        return SheetUsage(err, "--nth must be a number from 1");
    return std::nullopt;
}

// The check runs here even if the caller has already made it, so the drawing functions are not
// reached with unchecked words.
int SheetCommand(const SheetArgs& args, const std::vector<std::string>& words, Database& db,
                 std::ostream& out, std::ostream& err) {
    if (const auto status = CheckSheetArgs(args, words, err)) return *status;
    return args.card ? CardSheet(args, words, db, out, err) : HorseSheet(args, words, db, out, err);
}

}  // namespace furlox
