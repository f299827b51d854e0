// The database as of a day (--today), and furlox card: the fields of a card as of its morning,
// against the horse reports of their starters in text, JSON and CSV.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>

#include "cli_support.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/layout.h"
#include "database/text.h"

namespace furlox {
namespace {

using namespace clitest;
using nlohmann::ordered_json;
using test::ReadCsv;
using test::SplitDocuments;

const DayNumber kDay1 = DayNumberOf(2026, 3, 1);   // Aqu race 1
const DayNumber kDay2 = DayNumberOf(2026, 3, 14);  // CDx race 5
const DayNumber kDay3 = DayNumberOf(2026, 4, 1);   // CDx races 5 and 6
constexpr int kAqu = 2, kCd = 7;

// ALPHA runs on all three days: for BAXTER on the first two, claimed out of the second by
// BARNES, for BARNES on the third. BRAVO runs on the first and third days for BARNES; DELTA on
// the second and third for BAXTER; CHARLIE and ECHO only on the third, where CHARLIE and DELTA
// dead-heat for the win.
class CliAsOf : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DatabaseModel m;
        AddTrainer(m, 1, "BAXTER ROY");
        AddTrainer(m, 2, "BARNES EVE");
        AddJockey(m, 5, "JONES AL");
        AddJockey(m, 6, "KING BO");
        for (const auto& [number, name] : std::map<int, std::string>{
                 {1, "ALPHA"}, {2, "BRAVO"}, {3, "CHARLIE"}, {4, "DELTA"}, {5, "ECHO"}}) {
            AddHorse(m, number, name);
        }
        RaceModel& first = AddRace(m, kDay1, kAqu, 1);
        AddStarter(first, 1, 1, 5);
        AddStarter(first, 2, 2, 6);
        RaceModel& second = AddRace(m, kDay2, kCd, 5);
        AddStarter(second, 4, 1, 5);
        AddStarter(second, 1, 1, 6).claimedBy = 2;
        RaceModel& third = AddRace(m, kDay3, kCd, 5);
        AddStarter(third, 2, 2, 6);
        AddStarter(third, 1, 2, 5);
        RaceModel& deadHeat = AddRace(m, kDay3, kCd, 6);
        AddStarter(deadHeat, 3, 2, 6);
        StarterModel& alsoWon = AddStarter(deadHeat, 4, 1, 5);
        alsoWon.finish = 1;
        alsoWon.beatenMargin = 6;  // the winning margin, as the second winner's record holds it
        AddStarter(deadHeat, 5, 1, 6).beatenMargin = 6;
        dir_ = std::make_unique<TempDir>(WriteFixture(m));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static Result Furlox(const std::string& today, std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", dir_->Path(), "--today", today});
        return RunCli(args);
    }
    static ordered_json Json(const std::string& today, std::vector<std::string> args) {
        args.push_back("--json");
        const Result r = Furlox(today, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? ordered_json::parse(r.out) : ordered_json();
    }

    static inline std::unique_ptr<TempDir> dir_;
};

std::vector<std::string> DatesOf(const ordered_json& starts) {
    std::vector<std::string> dates;
    for (const auto& s : starts) dates.push_back(s["date"]);
    return dates;
}

// Each person line's horse and the date of its last start.
std::map<std::string, std::string> LinesOf(const ordered_json& doc) {
    std::map<std::string, std::string> lines;
    for (const auto& l : doc["lines"]) lines[l["horse"]["name"]] = l["lastStart"]["date"];
    return lines;
}

struct AsOfCase {
    const char* name;
    const char* today;
    std::vector<std::string> alphaStarts;       // newest first
    std::optional<int> alphaDays;               // since its latest start shown
    int alphaTrainer;                           // the trainer of the horse's line
    std::map<std::string, std::string> barnes;  // BARNES's lines: horse, last start
    std::map<std::string, std::string> jones;   // JONES's lines
    int baxterStarts;                           // stats trainer BAXTER, all starts
};

const AsOfCase kAsOfCases[] = {
    {"after every race",
     "2026-12-31",
     {"2026-04-01", "2026-03-14", "2026-03-01"},
     274,
     2,
     {{"ALPHA", "2026-04-01"}, {"BRAVO", "2026-04-01"}, {"CHARLIE", "2026-04-01"}},
     {{"ALPHA", "2026-04-01"}, {"DELTA", "2026-04-01"}},
     5},
    // The day's own races are left out: the morning of the day.
    {"on the day of the newest start",
     "2026-04-01",
     {"2026-03-14", "2026-03-01"},
     18,
     1,
     {{"BRAVO", "2026-03-01"}},
     {{"ALPHA", "2026-03-14"}, {"DELTA", "2026-03-14"}},
     3},
    {"before the newest start",
     "2026-03-31",
     {"2026-03-14", "2026-03-01"},
     17,
     1,
     {{"BRAVO", "2026-03-01"}},
     {{"ALPHA", "2026-03-14"}, {"DELTA", "2026-03-14"}},
     3},
    {"between two starts",
     "2026-03-10",
     {"2026-03-01"},
     9,
     1,
     {{"BRAVO", "2026-03-01"}},
     {{"ALPHA", "2026-03-01"}},
     1},
    // A horse with no start yet: no days, no lines; its trainer the record's.
    {"before the first start", "2026-02-01", {}, std::nullopt, 2, {}, {}, 0},
};

void PrintTo(const AsOfCase& c, std::ostream* os) {
    *os << c.name << " (--today " << c.today << ")";
}

class CliAsOfCases : public CliAsOf, public ::testing::WithParamInterface<AsOfCase> {};

TEST_P(CliAsOfCases, EveryCommandShowsTheDatabaseOfThatMorning) {
    const AsOfCase& c = GetParam();
    const ordered_json horse = Json(c.today, {"horse", "ALPHA"});
    EXPECT_EQ(DatesOf(horse["starts"]), c.alphaStarts);
    EXPECT_EQ(horse["daysSinceLastStart"],
              c.alphaDays ? ordered_json(*c.alphaDays) : ordered_json());
    EXPECT_EQ(horse["trainer"]["number"], c.alphaTrainer);
    // The text counts the same days on the horse's line, and draws a row a start.
    const Result text = Furlox(c.today, {"horse", "ALPHA"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> rows = text.Lines();
    ASSERT_GE(rows.size(), 3u);
    // Without a start the column keeps the box's tick.
    char days[8] = "  -";
    if (c.alphaDays) std::snprintf(days, sizeof days, "%3d", *c.alphaDays);
    EXPECT_EQ(rows[2].substr(0, 3), days);
    int startRows = 0;
    for (const std::string& row : rows)
        startRows += row.find("Aqu") != std::string::npos || row.find("CDx") != std::string::npos;
    EXPECT_EQ(startRows, static_cast<int>(c.alphaStarts.size()));

    // The chart of the latest start is that of the newest start shown.
    const Result chart = Furlox(c.today, {"chart", "ALPHA", "--json"});
    if (c.alphaStarts.empty()) {
        EXPECT_EQ(chart.status, 1);
        EXPECT_NE(chart.err.find("0 starts"), std::string::npos) << chart.err;
    } else {
        ASSERT_EQ(chart.status, 0) << chart.err;
        EXPECT_EQ(ordered_json::parse(chart.out)["race"]["date"], c.alphaStarts.front());
    }

    EXPECT_EQ(LinesOf(Json(c.today, {"trainer", "BARNES"})), c.barnes);
    EXPECT_EQ(LinesOf(Json(c.today, {"jockey", "JONES"})), c.jones);
    const ordered_json stats = Json(c.today, {"stats", "trainer", "BAXTER"});
    EXPECT_EQ(stats["lines"][0]["starts"], c.baxterStarts);
    EXPECT_TRUE(stats["filters"]["until"].is_null());

    // A race on or after the day is refused; the calendar ends before it.
    EXPECT_EQ(Furlox(c.today, {"race", "2026-04-01", "CD", "5"}).status,
              std::string(c.today) > "2026-04-01" ? 0 : 1);
    const ordered_json calendar = Json(c.today, {"calendar"});
    for (const auto& day : calendar["days"]) EXPECT_LT(day["date"].get<std::string>(), c.today);
}

INSTANTIATE_TEST_SUITE_P(Days, CliAsOfCases, ::testing::ValuesIn(kAsOfCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) ch = ch == ' ' ? '_' : ch;
    return name;
});

// The view the commands open: the last chart day and the calendar's days before the day, and
// a horse record whose latest start is left out walked down to the one before.
TEST_F(CliAsOf, TheDatabaseViewEndsBeforeItsDay) {
    const struct {
        DayNumber today;
        DayNumber lastChartDay;  // 0: none shown
        std::int32_t raceDays;
        std::uint32_t alphaLastRace;  // the key's day, 0xFFFF: none
    } cases[] = {
        {0xFFFE, kDay3, 3, kDay3},
        {kDay3, kDay2, 2, kDay2},
        {static_cast<DayNumber>(kDay2 + 1), kDay2, 2, kDay2},
        {kDay2, kDay1, 1, kDay1},
        {kDay1, 0, 0, 0xFFFF},
    };
    for (const auto& c : cases) {
        Database db;
        db.OpenDatabase(dir_->Path(), c.today, ChartView::BeforeToday);
        EXPECT_EQ(db.LastChartDay, c.lastChartDay) << c.today;
        EXPECT_EQ(db.RaceDateCount, c.raceDays) << c.today;
        HorseRecord alpha;
        ASSERT_GE(db.Horses.FindHorse(PadToWidth(24, "ALPHA"), alpha), 1);
        const HorseRecord seen = db.HorseInView(alpha);
        EXPECT_EQ(seen.LastRace().Day(), c.alphaLastRace) << c.today;
        EXPECT_EQ(seen.HorseNumber(), alpha.HorseNumber());
        EXPECT_EQ(seen.TrainerWord() & ~HorseLayout::kTrainerMask,
                  alpha.TrainerWord() & ~HorseLayout::kTrainerMask);
    }
    // The whole view keeps the record as it is, whatever today.
    Database db;
    db.OpenDatabase(dir_->Path(), kDay1);
    HorseRecord alpha;
    ASSERT_GE(db.Horses.FindHorse(PadToWidth(24, "ALPHA"), alpha), 1);
    EXPECT_EQ(db.HorseInView(alpha).data, alpha.data);
    EXPECT_EQ(db.LastChartDay, kDay3);
}

TEST_F(CliAsOf, TheAliasAndTheSheetTakeTheSameDay) {
    EXPECT_EQ(RunCli({"--data", dir_->Path(), "--as-of", "2026-03-31", "horse", "ALPHA"}),
              Furlox("2026-03-31", {"horse", "ALPHA"}));
    // A horse's sheet draws the starts before the day; the field of a race of the day itself
    // is not drawn as of that morning.
    TempDir out;
    for (const auto& [today, drawn, left] :
         {std::tuple{"2026-03-31", "2026-03-14", "2026-04-01"},
          std::tuple{"2026-03-10", "2026-03-01", "2026-03-14"}}) {
        const std::string svg = out.Path() + "/alpha-" + today + ".svg";
        ASSERT_EQ(Furlox(today, {"sheet", "ALPHA", "-o", svg}).status, 0);
        std::ifstream in(svg);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(drawn), std::string::npos) << today;
        EXPECT_EQ(text.find(left), std::string::npos) << today;
    }
    const Result sheet = Furlox(
        "2026-04-01", {"sheet", "--card", "2026-04-01", "CD", "5", "-o", out.Path() + "/card.svg"});
    EXPECT_EQ(sheet.status, 1);
    EXPECT_NE(sheet.err.find("not before --today"), std::string::npos) << sheet.err;
}

// Each card of the fixture: the blocks, documents and rows of its starters are those of the
// horse reports of the morning of its day.
TEST_F(CliAsOf, CardShowsTheHorseReportsOfItsStartersAsOfItsDay) {
    const struct {
        const char* date;
        const char* track;
        std::vector<std::vector<std::string>> fields;  // a race's starters in order
    } cards[] = {
        {"2026-03-01", "Aqu", {{"ALPHA", "BRAVO"}}},
        {"2026-03-14", "CD", {{"DELTA", "ALPHA"}}},
        {"2026-04-01", "CD", {{"BRAVO", "ALPHA"}, {"CHARLIE", "DELTA", "ECHO"}}},
    };
    for (const auto& card : cards) {
        SCOPED_TRACE(card.date);
        // The text: a heading a race, then each starter's report as `horse` prints it.
        std::string expected;
        for (std::size_t r = 0; r < card.fields.size(); ++r) {
            const std::string race = std::string(card.track) == "Aqu" ? "1" : r == 0 ? "5" : "6";
            const std::string heading =
                "Race " + race + " at " +
                (std::string(card.track) == "Aqu" ? "Aqueduct (Aqu)" : "Churchill Downs (CDx)");
            const Result one = Furlox("2026-12-31", {"card", card.date, card.track, race});
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_EQ(one.out.rfind(heading, 0), 0u) << one.out.substr(0, 80);
            std::string block = one.out.substr(0, one.out.find('\n') + 1);
            for (const std::string& horse : card.fields[r])
                block += Furlox(card.date, {"horse", horse}).out;
            EXPECT_EQ(one.out, block);
            expected += block;
        }
        const Result whole = Furlox("2026-12-31", {"card", card.date, card.track});
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(whole.out, expected);

        // The documents: a race each, its starters' starts those of their horse documents.
        const std::vector<std::string> docs =
            SplitDocuments(Furlox("2026-12-31", {"card", card.date, card.track, "--json"}).out);
        ASSERT_EQ(docs.size(), card.fields.size());
        std::vector<std::vector<std::string>> expectedRows;
        for (std::size_t r = 0; r < docs.size(); ++r) {
            const ordered_json doc = ordered_json::parse(docs[r]);
            EXPECT_EQ(doc["race"]["date"], card.date);
            ASSERT_EQ(doc["starters"].size(), card.fields[r].size());
            for (std::size_t i = 0; i < card.fields[r].size(); ++i) {
                const ordered_json& starter = doc["starters"][i];
                const ordered_json report = Json(card.date, {"horse", card.fields[r][i]});
                EXPECT_EQ(starter["horse"], report["horse"]);
                EXPECT_EQ(starter["slot"], i + 1);
                EXPECT_EQ(starter["daysSinceLastStart"], report["daysSinceLastStart"]);
                EXPECT_EQ(starter["starts"], report["starts"]);
                const std::size_t rows = std::max<std::size_t>(1, report["starts"].size());
                for (std::size_t k = 0; k < rows; ++k) {
                    const bool none = report["starts"].empty();
                    const ordered_json& start = none ? ordered_json() : report["starts"][k];
                    expectedRows.push_back({doc["race"]["race"].dump(), card.fields[r][i],
                                            none ? "" : start["date"].get<std::string>(),
                                            none ? "" : start["finish"].dump()});
                }
            }
        }
        // The table: a row a starter and earlier start, one with empty start columns for a
        // starter without one.
        const auto table =
            ReadCsv(Furlox("2026-12-31", {"card", card.date, card.track, "--csv"}).out);
        ASSERT_EQ(table.size(), expectedRows.size() + 1);
        const auto column = [&](const std::string& name) {
            const auto it = std::find(table[0].begin(), table[0].end(), name);
            EXPECT_NE(it, table[0].end()) << name;
            return static_cast<std::size_t>(it - table[0].begin());
        };
        for (std::size_t i = 0; i < expectedRows.size(); ++i) {
            const auto& row = table[i + 1];
            ASSERT_EQ(row.size(), table[0].size());
            EXPECT_EQ(row[column("date")], card.date);
            EXPECT_EQ(
                (std::vector<std::string>{row[column("race")], row[column("horse")],
                                          row[column("startDate")], row[column("startFinish")]}),
                expectedRows[i]);
        }
    }
    // A card after today is not shown; a day or track without races is not found.
    EXPECT_EQ(Furlox("2026-04-01", {"card", "2026-04-01", "CD"}).out,
              Furlox("2026-12-31", {"card", "2026-04-01", "CD"}).out);
    const Result later = Furlox("2026-03-31", {"card", "2026-04-01", "CD"});
    EXPECT_EQ(later.status, 1);
    EXPECT_NE(later.err.find("after today"), std::string::npos) << later.err;
    EXPECT_EQ(Furlox("2026-12-31", {"card", "2026-03-15", "CD"}).status, 1);
    EXPECT_EQ(Furlox("2026-12-31", {"card", "2026-04-01", "CD", "7"}).status, 1);
    EXPECT_EQ(Furlox("2026-12-31", {"card", "2026-04-01"}).status, 2);
}

TEST_F(CliAsOf, DeadHeatWinnersAreBeatenByNothing) {
    const ordered_json race = Json("2026-12-31", {"race", "2026-04-01", "CD", "6"});
    const ordered_json& s = race["starters"];
    ASSERT_EQ(s.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(s[i]["finish"], 1);
        EXPECT_EQ(s[i]["beatenLengths"], 0.0);
        EXPECT_EQ(s[i]["aheadLengths"], s[2]["beatenLengths"]);
    }
    EXPECT_EQ(s[2]["beatenLengths"], 1.5);
    // A horse's start carries the same starter keys, its horse among them.
    const ordered_json delta = Json("2026-12-31", {"horse", "DELTA"});
    EXPECT_EQ(delta["starts"][0]["beatenLengths"], 0.0);
    EXPECT_EQ(delta["starts"][0]["horse"], s[1]["horse"]);
}

TEST_F(CliAsOf, RaceWithoutANumberShowsTheWholeCard) {
    const Result whole = Furlox("2026-12-31", {"race", "2026-04-01", "CD"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, Furlox("2026-12-31", {"race", "2026-04-01", "CD", "5"}).out +
                             Furlox("2026-12-31", {"race", "2026-04-01", "CD", "6"}).out);
    const auto docs =
        SplitDocuments(Furlox("2026-12-31", {"race", "2026-04-01", "CD", "--json"}).out);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(ordered_json::parse(docs[1]), Json("2026-12-31", {"race", "2026-04-01", "CD", "6"}));
    const auto table = ReadCsv(Furlox("2026-12-31", {"race", "2026-04-01", "CD", "--csv"}).out);
    EXPECT_EQ(table.size(), 1u + 2u + 3u);
    EXPECT_EQ(Furlox("2026-12-31", {"race", "2026-03-15", "CD"}).status, 1);
}

TEST_F(CliAsOf, CalendarKeepsTheDaysSinceAndUntil) {
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> days;
    } cases[] = {
        {{}, {"2026-04-01", "2026-03-14", "2026-03-01"}},
        {{"--since", "2026-03-14"}, {"2026-04-01", "2026-03-14"}},
        {{"--until", "2026-03-14"}, {"2026-03-14", "2026-03-01"}},
        {{"--since", "2026-03-02", "--until", "2026-03-31"}, {"2026-03-14"}},
        {{"--since", "2026-04-02"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"calendar"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ordered_json doc = Json("2026-12-31", args);
        std::vector<std::string> days;
        for (const auto& d : doc["days"]) days.push_back(d["date"]);
        EXPECT_EQ(days, c.days) << testing::PrintToString(c.options);
        EXPECT_EQ(Furlox("2026-12-31", args).Lines().size(), c.days.size());
    }
    EXPECT_EQ(Furlox("2026-12-31", {"calendar", "--since", "2026-02-30"}).status, 2);
}

TEST_F(CliAsOf, HorseTakesManyNamesFromAFileOrStdin) {
    TempDir dir;
    const std::string file = dir.Path() + "/names.txt";
    {
        std::ofstream out(file);
        out << "alpha\n\nNOBODY\r\nDELTA\n";
    }
    const Result many = Furlox("2026-12-31", {"horse", "--names-from", file});
    EXPECT_EQ(many.status, 1);  // a name not found
    EXPECT_NE(many.err.find("NOBODY"), std::string::npos);
    EXPECT_EQ(many.out, Furlox("2026-12-31", {"horse", "ALPHA"}).out +
                            Furlox("2026-12-31", {"horse", "DELTA"}).out);
    const auto docs =
        SplitDocuments(Furlox("2026-12-31", {"horse", "--names-from", file, "--json"}).out);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(ordered_json::parse(docs[1]), Json("2026-12-31", {"horse", "DELTA"}));
    const auto table = ReadCsv(Furlox("2026-12-31", {"horse", "--names-from", file, "--csv"}).out);
    EXPECT_EQ(table.size(), 1u + 3u + 2u);  // ALPHA's three starts, DELTA's two
    EXPECT_EQ(Furlox("2026-12-31", {"horse", "--names-from", dir.Path() + "/none"}).status, 3);
    EXPECT_EQ(Furlox("2026-12-31", {"horse", "ALPHA", "--names-from", file}).status, 2);
}

}  // namespace
}  // namespace furlox
