// furlox card: the field of each race of a card as it stood on the morning of its day, each
// starter's horse report as `furlox horse` shows it with --today that day.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/documents.h"
#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/tracks.h"
#include "reports/page.h"
#include "reports/session.h"

namespace furlox {

namespace {

constexpr char kCardSummary[] =
    "  card YYYY-MM-DD TRACK [RACE] each race's field as of that morning: its\n"
    "                               starters' horse reports\n";

// Printed as it stands by HelpOf. Because it is set, usage errors of this command also point to
// `furlox card --help`.
constexpr char kCardHelp[] =
    "usage: furlox [OPTIONS] card YYYY-MM-DD TRACK [RACE]\n"
    "\n"
    "Prints each race of the card of TRACK on that day (or race RACE alone)\n"
    "with its field as the database stood on the morning of the day: a\n"
    "heading a race, then each starter's horse report as\n"
    "`furlox --today YYYY-MM-DD horse` prints it, in the order of the race's\n"
    "records. --json gives a document a race, --csv a row a starter and\n"
    "earlier start. Exit status 1 when the chart file has no such card or\n"
    "race, or when its day is after today (--today).\n";

// The heading of a race of the card and its starters' horse reports.
void PrintCardRace(const Context& c, Session& session, ChartKey key, std::int64_t headerNo) {
    Database& db = session.Db;
    const RaceHeaderRecord race = db.Charts.ReadRaceHeader(headerNo);
    const RaceRefParts ref = UnpackRaceRef(key.Ref());
    const int n = race.StarterCount();
    PrintRow(c.out, "Race " + std::to_string(ref.race) + " at " +
                        WithoutTrailingBlanks(TrackName(ref.track)) + " (" +
                        WithoutTrailingBlanks(TrackCode(ref.track)) + "), " + DayText(key.Day()) +
                        ": " + std::to_string(n) + (n == 1 ? " starter" : " starters"));
    for (int i = 1; i <= n; ++i) {
        // The starters' records follow the header directly, slot i at headerNo + i: a header at
        // 100 with 8 starters is followed by records 101 to 108.
        const StarterRecord starter = db.Charts.ReadStarter(headerNo + i);
        const std::int32_t record = db.Horses.RecordOfNumber(starter.HorseNumber());
        // A starter without a horse record gets a line with its number and slot in place of a
        // report, and the loop goes on with the next slot.
        if (record < 1) {
            PrintRow(c.out, "");
            PrintRow(c.out, "  horse " + std::to_string(starter.HorseNumber()) + " of slot " +
                                std::to_string(i) + " is not in the horse file");
            continue;
        }
        // The report is built into session.Page, which the next line renders. The session is
        // shared by all starters, so each page must be printed before the next horse's report is
        // made.
        session.HorseReportOfRecord(record);
        PrintRows(c.out, session.Page.ShowPage(ShowMode::Append, kBlack, kAqua).lines);
    }
}

int CardCommand(const Context& c, const Words& args) {
    CardWords card;
    // A status here means the words were refused and the command ends with it; otherwise card is
    // filled in.
    if (const auto status = ParseCardWords(c, args, card)) return *status;
    // The database of the morning of the card's day.
    Database db;
    // The card's own day stands in for today, so the reports are as of that morning whatever
    // --today says. In this function --today serves only the check further down.
    OpenDataFolder(db, c.options.dataFolder, card.day, ChartView::BeforeToday);
    const auto races = RacesOfCard(db, card.day, card.track, card.race);
    if (races.empty()) {
        SayNoRaces(c.err, card);
        return kNotFound;
    }
    // Only a later day is refused, so a card of today itself is shown. A card that does not exist
    // has already been reported as such, even for a later day; both cases return kNotFound.
    if (card.day > c.options.today) {
        c.err << "furlox: that card is not shown: its day is after today\n";
        return kNotFound;
    }
    Session session(db);
    session.ViewMode = c.options.view;
    // Filled for CSV alone: text and JSON are printed race by race inside the loop, while
    // WriteCardCsv takes all races in a single call after it.
    std::vector<nlohmann::ordered_json> documents;
    for (const auto& [key, headerNo] : races) {
        switch (c.options.output) {
            case Output::Text:
                PrintCardRace(c, session, key, headerNo);
                break;
            case Output::Json:
                PrintJson(c.out, CardRaceDocument(session, key, headerNo));
                break;
            case Output::Csv:
                documents.push_back(CardRaceDocument(session, key, headerNo));
                break;
        }
    }
    if (c.options.output == Output::Csv) WriteCardCsv(c.out, documents);
    return kSuccess;
}

// The card command declares no options of its own, so the function itself serves as the runner and
// gets day, track and race as plain words.
Runner DeclareCard(CLI::App&) {
    return CardCommand;
}

}  // namespace

extern const Command kCard{.name = "card",
                           .summary = kCardSummary,
                           .help = kCardHelp,
                           .json = true,
                           .csv = true,
                           .declare = DeclareCard};

}  // namespace furlox
