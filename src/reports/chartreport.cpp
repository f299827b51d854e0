// The race chart report: the race's heading, then one row for each of its first fourteen
// starters in order of finish.
#include <cstdlib>

#include "database/tracks.h"
#include "reports/figures.h"
#include "reports/reportrows.h"
#include "reports/session.h"

namespace furlox {

namespace {

constexpr int kShownStarters = 14;

// The heading above the starters: labels on the left and in the middle, each followed by its
// value, and the column titles between two rules.
struct ChartHeadingLayout {
    int dateRow;
    int trackRow;
    int raceRow;
    int finalTimeRow;
    int knownRow;  // what a known start's chart says of itself
    int ruleRow;
    int titlesRow;
    int secondRuleRow;
    int labelColumn;
    int valueColumn;
    int raceLabelColumn;  // the labels of the race's conditions, distance, going and time
    int raceValueColumn;
    int knownColumn;
};
constexpr ChartHeadingLayout kHeading{.dateRow = 2,
                                      .trackRow = 3,
                                      .raceRow = 4,
                                      .finalTimeRow = 5,
                                      .knownRow = 6,
                                      .ruleRow = 7,
                                      .titlesRow = 8,
                                      .secondRuleRow = 9,
                                      .labelColumn = 1,
                                      .valueColumn = 9,
                                      .raceLabelColumn = 29,
                                      .raceValueColumn = 49,
                                      .knownColumn = 3};

constexpr const char* kKnownStartLine =
    "Known from later charts: only the finishes of these horses";

// A starter's row; the winner's row also carries the second's margin, and the row below the
// last one shown the number of starters when some are not shown.
struct StarterRowColumns {
    int firstRow;
    int lastRace;
    int horse;
    int horseWidth;
    int finish;
    int winnerMargin;
    int margin;
    int figure;
    int trainer;
    int jockey;
    int countRow;
    int count;
};
constexpr StarterRowColumns kStarterRow{.firstRow = 10,
                                        .lastRace = 1,
                                        .horse = 16,
                                        .horseWidth = 23,
                                        .finish = 37,
                                        .winnerMargin = 40,
                                        .margin = 41,
                                        .figure = 45,
                                        .trainer = 51,
                                        .jockey = 67,
                                        .countRow = 24,
                                        .count = 37};

std::string SurfaceText(std::uint8_t surface) {
    const std::string mark = SurfaceMark(surface);
    return mark == "T"   ? " (T)"
           : mark == "i" ? " [i]"
           : mark == "t" ? " (t)"
           : mark == "*" ? " -*-"
                         : "    ";
}

}  // namespace

std::optional<ShowRequest> Session::ShowChart(ChartOption option) {
    const int entryCursor = ChartCursor;
    if (option == ChartOption::ShowSlot0) ChartCursor = 0;
    ShowingHorse = false;
    if (ChartCursor < 0 || ChartCursor >= static_cast<int>(RaceList.size())) return std::nullopt;
    const RaceSlot slot = RaceList[static_cast<std::size_t>(ChartCursor)];
    const ChartKey k = slot.Key;
    const DayNumber d = k.Day();
    if (d < Db.FirstChartDay || d > Db.TodayDay || !Db.Charts.Shows(d)) return std::nullopt;
    RaceList[0] = slot;
    slot0IsRace_ = true;

    const std::int64_t headerNo =
        static_cast<std::int64_t>(slot.RecordNo) - UnpackRaceRef(k.Ref()).slot;
    const RaceHeaderRecord race = Db.Charts.ReadRaceHeader(headerNo);
    Page.BlankPage();
    PutChartHeading(k, race);
    PutChartStarters(headerNo, race, DayToDate(d).year);
    // A known start has no conditions to show.
    if (!race.IsKnownStart()) {
        const ClosingRecord closing =
            Db.Charts.ReadClosingRecord(headerNo + race.StarterCount() + 1);
        Page.PutText(kHeading.dateRow, kHeading.raceValueColumn,
                     RaceConditionsText(closing.RaceConditions()));
    }
    ChartCursor = entryCursor;
    return Page.ShowPage(ShowMode::Replace, kDarkGrey, kYellow);
}

void Session::PutChartHeading(ChartKey k, const RaceHeaderRecord& race) {
    const ChartHeadingLayout& h = kHeading;
    Page.PutText(h.dateRow, h.labelColumn, "  Date: ");
    Page.PutText(h.trackRow, h.labelColumn, " Track: ");
    Page.PutText(h.raceRow, h.labelColumn, " Race#: ");
    Page.PutText(h.dateRow, h.raceLabelColumn, "   Race Conditions: ");
    Page.PutText(h.trackRow, h.raceLabelColumn, "  Distance-Surface: ");
    Page.PutText(h.raceRow, h.raceLabelColumn, "   Track Condition: ");
    Page.PutText(h.finalTimeRow, h.raceLabelColumn, "        Final Time: ");
    const std::string rule(Row::kWidth, kLine);
    Page.PutText(h.ruleRow, 1, rule);
    Page.PutText(
        h.titlesRow, 1,
        "   last race      horse               finish  ##  trainer         jockey        ");
    Page.PutText(h.secondRuleRow, 1, rule);

    const RaceRefParts ref = UnpackRaceRef(k.Ref());
    Page.PutText(h.dateRow, h.valueColumn, DayText(k.Day()));
    Page.PutText(h.trackRow, h.valueColumn, TrackName(ref.track));
    Page.PutText(h.raceRow, h.valueColumn, RightAligned(ref.race, 2));
    if (race.IsKnownStart()) {
        // Only the day, track, number and finishes are known: the race's values stay blank.
        Page.PutText(h.knownRow, h.knownColumn, kKnownStartLine);
        return;
    }
    const std::uint8_t surface = race.SurfaceBits();
    const int variant = static_cast<std::int8_t>(static_cast<std::uint8_t>(race.Variant() - 120));
    Page.PutText(h.trackRow, h.raceValueColumn,
                 FurlongsText(race.Distance()) + "f" + SurfaceText(surface));
    Page.PutText(h.raceRow, h.raceValueColumn,
                 RightAligned(std::abs(variant) / 4, 2) +
                     SignMark(static_cast<std::int16_t>(variant)) +
                     std::string(GoingWord(surface & 1, GoingCode(surface))));
    Page.PutText(h.finalTimeRow, h.raceValueColumn, FinalTimeText(race.FinalTime()));
}

// The starters' rows; an age is counted in the year of the race.
void Session::PutChartStarters(std::int64_t headerNo, const RaceHeaderRecord& race, int year) {
    const StarterRowColumns& c = kStarterRow;
    const int n = race.StarterCount();
    const int par = ParOffset(race.RacePar());
    const bool known = race.IsKnownStart();
    for (int i = 1; i <= n && i <= kShownStarters; ++i) {
        const StarterRecord starter = Db.Charts.ReadStarter(headerNo + i);
        const int r = c.firstRow + i - 1;
        const ChartKey previous = starter.PreviousRace();
        Page.PutText(r, c.lastRace,
                     previous.IsEnd()
                         ? std::string("       -       ")
                         : ShortDateText(previous.Day()) + "-" + RaceRefText(previous.Ref()));
        // A horse number without a record in the horse file leaves the name field blank.
        const std::int32_t horseRecord = Db.Horses.RecordOfNumber(starter.HorseNumber());
        if (horseRecord > 0) {
            const HorseRecord horse = Db.Horses.ReadHorseRecord(horseRecord);
            const auto age = static_cast<std::uint8_t>(year - 1980 - (horse.BirthByte() & 0x7F));
            const std::string field = RightAligned(age, 2) +
                                      ((horse.BirthByte() & 0x80) ? "+" : "^") +
                                      horse.DecodedName(20);
            Page.PutText(r, c.horse, field.substr(0, static_cast<std::size_t>(c.horseWidth)));
        }
        const int finish = starter.Finish();
        const std::string finishText =
            finish >= 1 && finish <= 30 ? RightAligned(finish, 3) + "-" : std::string("   -");
        if (known) {
            // Of a known start only the finish is known: no people, figure or margin.
            Page.PutText(r, c.finish, finishText.substr(0, 3));
            continue;
        }
        Page.PutText(r, c.trainer,
                     NameField(Db.Trainers.NameViewByNumber(starter.TrainerNumber())));
        Page.PutText(r, c.jockey, NameField(Db.Jockeys.NameViewByNumber(starter.JockeyNumber())));
        // Without a race figure the column stays blank rather than showing a high figure.
        const std::uint8_t figure = starter.Figure(4);
        Page.PutText(
            r, c.figure,
            "  " +
                (NoFigure(figure) ? std::string("  ") : FigureScale(par + FigureOffset(figure))) +
                "  ");
        Page.PutText(r, c.finish, finishText);
        Page.PutText(r, c.margin, LengthsText(starter.BeatenMargin()));
        // The second's margin is the winner's, shown on the winner's row. A winner of a dead
        // heat after the first carries the winning margin too: it is shown as won, not beaten.
        if (i == 2)
            Page.PutText(c.firstRow, c.winnerMargin, "+" + LengthsText(starter.BeatenMargin()));
        if (i >= 2 && finish == 1)
            Page.PutText(r, c.winnerMargin, "+" + LengthsText(starter.BeatenMargin()));
    }
    if (n > kShownStarters) Page.PutText(c.countRow, c.count, "(" + RightAligned(n, 2) + ")");
}

}  // namespace furlox
