// Imported cards as the reports show them: a horse report and a race chart, row by row
// against what the chart files say.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "datafiles/import.h"
#include "datafiles/import_mapping.h"
#include "datafiles/import_support.h"
#include "reports/session.h"

namespace furlox {
namespace {

using importtest::RunImport;
using importtest::Sample;
using test::TempDir;

// Columns first..last (1-based) of a report row.
std::string Columns(const std::string& row, int first, int last) {
    std::string padded = row;
    if (padded.size() < static_cast<std::size_t>(last)) padded.resize(last, ' ');
    return padded.substr(static_cast<std::size_t>(first - 1),
                         static_cast<std::size_t>(last - first + 1));
}

class ImportedReports : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(RunImport({"--into", data_.Path(), Sample("cd20240518tch.xml"),
                             Sample("cd20240525tch.xml"), Sample("del20240608tch.xml")},
                            out, err, "/nonexistent"),
                  0)
            << err.str();
        db_.OpenDatabase(data_.Path(), DayNumberOf(2024, 6, 30));
    }

    TempDir data_;
    Database db_;
};

TEST_F(ImportedReports, HorseReportOfAHorseThatRanOnTwoCards) {
    Session session(db_);
    session.HorseReport("PENNYWHISTLE PETE", [](NameNeighbourhood&) { return false; });
    const ReportPage& page = session.Page;
    // Four years old (gelding: "^"), trainer of the newest start.
    const std::string header = page.RowText(3);
    EXPECT_EQ(Columns(header, 1, 3), " 36");  // 25 May to 30 June
    EXPECT_EQ(Columns(header, 8, 27), " 4^PENNYWHISTLE PETE");
    EXPECT_EQ(Columns(header, 55, 68), "ostrander mari");
    // The two imported starts and the known start that the older one's entry names.
    EXPECT_EQ(session.RaceCount, 3);

    struct StartRow {
        const char* dateRaceTrack;  // columns 5-17
        const char* goingDistance;  // 19-28
        const char* finishMargin;   // 30-36
        const char* marker;         // the figure box, 38-60
        const char* jockey;         // 61-74
        const char* conditions;     // 77-80
    };
    // 25 May race 3: won on good turf at 1 1/8 miles by 1.3 lengths (1 1/4), speed 95 in a
    // race of class 99; 18 May race 2: fourth on firm turf at 1 1/16 miles, 2.5 lengths
    // behind, speed 88 in a race of class 96. The marker shows speed / 4, its column the
    // start against the newest race's class (99 / 4 = 24 at column 46).
    const std::vector<StartRow> expected = {
        {"25May24- 3CDx", "good  9.0T", " 1+ 1.1", "\xB3      -23            \xB3",
         "halvorsen cori", "A2  "},
        {"18May24- 2CDx", "firm  8.5T", " 4- 2.2", "\xB3     -22|            \xB3",
         "halvorsen cori", "A1  "},
    };
    std::vector<std::string> rows;
    for (int r = 4; r <= 24; ++r) {
        const std::string row = page.RowText(r);
        if (Columns(row, 12, 12) == "-" && Columns(row, 5, 11) != "       ") rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        EXPECT_EQ(Columns(rows[i], 5, 17), expected[i].dateRaceTrack);
        EXPECT_EQ(Columns(rows[i], 19, 28), expected[i].goingDistance);
        EXPECT_EQ(Columns(rows[i], 30, 36), expected[i].finishMargin);
        EXPECT_EQ(Columns(rows[i], 38, 60), expected[i].marker);
        EXPECT_EQ(Columns(rows[i], 61, 74), expected[i].jockey);
        EXPECT_EQ(Columns(rows[i], 77, 80), expected[i].conditions);
    }
    // 18 May came 56 days after the win at TP on 23 March that its entry names.
    EXPECT_EQ(Columns(rows[1], 1, 3), " 56");
    EXPECT_EQ(Columns(rows[2], 5, 17), "23Mar24- 9TPx");
    EXPECT_EQ(Columns(rows[2], 30, 31), " 1");
}

TEST_F(ImportedReports, ChartOfARaceWithADisqualification) {
    Session session(db_);
    const ChartKey key = ChartKey::Make(DayNumberOf(2024, 6, 8), MakeRaceRef(11, 2, 0));
    ChartRecord record;
    const std::int32_t found = db_.Charts.FindChart(key, record);
    ASSERT_GE(found, 1);
    session.RaceList[0] = RaceSlot{key, found};
    ASSERT_TRUE(session.ShowChart(ChartOption::ShowSlot0).has_value());
    const ReportPage& page = session.Page;
    EXPECT_EQ(Columns(page.RowText(2), 9, 23), "Sat 08-Jun-2024");
    EXPECT_EQ(Columns(page.RowText(4), 9, 10), " 2");
    EXPECT_EQ(Columns(page.RowText(2), 49, 52), "C10 ");       // claiming $10,000
    EXPECT_EQ(Columns(page.RowText(3), 49, 57), " 5.0f (T)");  // 5 furlongs, turf
    EXPECT_EQ(Columns(page.RowText(4), 49, 55), " 2-firm");    // DTV -2, firm
    EXPECT_EQ(Columns(page.RowText(5), 49, 55), " :57.12");

    struct ChartRow {
        const char* lastRace;  // columns 1-15
        const char* horse;     // 16-36: age, sex mark, first 18 letters
        const char* finish;    // 37-44
        const char* figure;    // 45-50
        const char* trainer;   // 51-64
        const char* jockey;    // 67-80
    };
    // In official order: Kettle Corn Kid crossed second, 0.3 lengths behind, and was placed
    // sixth; the horses behind it moved up. Speed ratings / 4 in the figure column. The last
    // race of each is the one its entry names, with the finish there; only Tiller's Folly's
    // is an imported card.
    const std::vector<ChartRow> expected = {
        {"22May24- 5Del1 ", " 5^FOGBOUND FREDDIE  ", "  1+ 1.1", "  16  ", "fairbairn luci",
         "castellane sil"},
        {"25May24- 1CDx4 ", " 6^TILLER'S FOLLY    ", "  2- 1.1", "  15  ", "dunmore perciv",
         "okafor imani r"},
        {"18May24- 6Prx1 ", " 4^EMBER STREET      ", "  3- 1.3", "  15  ", "van dusen gret",
         "o'keeffe bram "},
        {"11May24- 4Lrl1 ", " 4^QUARTERMASTER QUIN", "  4- 2.3", "  15  ", "pemberton igna",
         "barranco ezequ"},
        {"04May24- 8Prx2 ", " 4^GALLANT GOOSEBERRY", "  5- 4.1", "  14  ", "lassiter d mer",
         "ferrand renaud"},
        {"17May24- 9Pim1 ", " 3^KETTLE CORN KID   ", "  6- 0.1", "  16  ", "alcantar-reyes",
         "quillan mateo "},
        {"25May24- 7Del1 ", " 5+WENDY WICKHAM     ", "  7- 4.1", "  14  ", "ostrander mari",
         "vukovich nadia"},
        {"26May24- 2Mth1 ", " 6^PAPA'S LOAFER     ", "  8- 6.1", "  13  ", "dunmore perciv",
         "tillinghast wa"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string row = page.RowText(10 + static_cast<int>(i));
        SCOPED_TRACE(row);
        EXPECT_EQ(Columns(row, 1, 15), expected[i].lastRace);
        EXPECT_EQ(Columns(row, 16, 36), expected[i].horse);
        EXPECT_EQ(Columns(row, 37, 44), expected[i].finish);
        EXPECT_EQ(Columns(row, 45, 50), expected[i].figure);
        EXPECT_EQ(Columns(row, 51, 64), expected[i].trainer);
        EXPECT_EQ(Columns(row, 67, 80), expected[i].jockey);
    }
    EXPECT_EQ(Columns(page.RowText(18), 1, 80), std::string(80, ' '));
}

// The start rows of a horse report (a date in columns 5-11 and "-" in 12), top to bottom.
std::vector<std::string> StartRows(Session& session, const std::string& horse) {
    session.HorseReport(horse, [](NameNeighbourhood&) { return false; });
    std::vector<std::string> rows;
    for (int r = 4; r <= 24; ++r) {
        const std::string row = session.Page.RowText(r);
        if (Columns(row, 12, 12) == "-" && Columns(row, 5, 11) != "       ") rows.push_back(row);
    }
    return rows;
}

int ImportCards(const std::string& data, const std::vector<std::string>& files,
                std::string* summary = nullptr) {
    std::vector<std::string> args = {"--into", data};
    args.insert(args.end(), files.begin(), files.end());
    std::ostringstream out, err;
    const int status = RunImport(args, out, err, "/nonexistent");
    if (summary) *summary = out.str() + err.str();
    return status;
}

importtest::Starter Runner(const std::string& name, int finish, const std::string& lengths,
                           const std::string& lastPp = "") {
    importtest::Starter s;
    s.name = name;
    s.finish = finish;
    s.lengths = lengths;
    s.lastPp = lastPp;
    return s;
}

TEST(ImportedReportRows, PreviousStartsFollowTheEntriesLastRace) {
    TempDir data, charts;
    // Old Timer: 3 June at CD (imported), 10 June at Keeneland race 6 (named only by the next
    // entry, third there), 3 July at CD. Homebody: no track code in its line, so its previous
    // start is its latest earlier one, 3 June.
    importtest::Race june3;
    june3.starters = {Runner("Old Timer", 1, "0.0"), Runner("Homebody", 2, "1.0")};
    importtest::Race july3;
    july3.starters = {Runner("Old Timer", 1, "0.0", "KEE 2024-06-10 6 3"),
                      Runner("Homebody", 2, "2.0", "- 2024-06-20 5 2"),
                      Runner("Stranger", 3, "3.0", "KEE 2024-06-10 6 5")};
    importtest::WriteFile(charts.File("a.xml"),
                          importtest::CardXml("2024-06-03", "CD", "CHURCHILL DOWNS", {june3}));
    importtest::WriteFile(charts.File("b.xml"),
                          importtest::CardXml("2024-07-03", "CD", "CHURCHILL DOWNS", {july3}));
    std::string summary;
    ASSERT_EQ(ImportCards(data.Path(), {charts.File("a.xml"), charts.File("b.xml")}, &summary), 0)
        << summary;
    EXPECT_NE(summary.find("2 races, 5 starters, 1 known start,"), std::string::npos) << summary;
    Database db;
    db.OpenDatabase(data.Path(), DayNumberOf(2024, 7, 10));
    Session session(db);
    struct Case {
        const char* horse;
        std::vector<std::pair<const char*, const char*>> rows;  // days (1-3), date-race-track
    };
    const std::vector<Case> cases = {
        {"OLD TIMER",
         {{" 23", "03Jul24- 1CDx"}, {"  7", "10Jun24- 6Kee"}, {"  -", "03Jun24- 1CDx"}}},
        {"HOMEBODY", {{" 30", "03Jul24- 1CDx"}, {"  -", "03Jun24- 1CDx"}}},
        {"STRANGER", {{" 23", "03Jul24- 1CDx"}, {"  -", "10Jun24- 6Kee"}}},
    };
    for (const Case& c : cases) {
        const auto rows = StartRows(session, c.horse);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.horse;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i]);
            EXPECT_EQ(Columns(rows[i], 1, 3), c.rows[i].first);
            EXPECT_EQ(Columns(rows[i], 5, 17), c.rows[i].second);
        }
    }
    // The known start lists its two horses in their order of finish there.
    const ChartKey keeneland =
        ChartKey::Make(DayNumberOf(2024, 6, 10), MakeRaceRef(TrackNumberOfCode("KEE"), 6, 0));
    ChartRecord found;
    const std::int32_t at = db.Charts.FindChart(keeneland, found);
    ASSERT_GE(at, 1);
    const RaceHeaderRecord header(found);
    ASSERT_EQ(header.StarterCount(), 2);
    EXPECT_EQ(header.Distance(), 0);
    EXPECT_EQ(header.RacePar(), 255);
    EXPECT_TRUE(header.IsKnownStart());
    EXPECT_EQ(db.Charts.ReadStarter(at + 1).Finish(), 3);
    EXPECT_EQ(db.Charts.ReadStarter(at + 2).Finish(), 5);
    EXPECT_EQ(db.Charts.ReadStarter(at + 1).BeatenMargin(), 255);

    // The reports show of it what is known: the row of Old Timer's start there, and the
    // chart's heading and rows, blank where the charts say nothing.
    const auto rows = StartRows(session, "OLD TIMER");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(
        rows[1],
        "  7 10Jun24- 6Kee             3      \xB3        |            \xB3                    ");
    session.RaceList[0] = RaceSlot{keeneland, at};
    ASSERT_TRUE(session.ShowChart(ChartOption::ShowSlot0).has_value());
    EXPECT_EQ(Columns(session.Page.RowText(2), 49, 80), std::string(32, ' '));
    EXPECT_EQ(Columns(session.Page.RowText(5), 49, 80), std::string(32, ' '));
    EXPECT_EQ(Columns(session.Page.RowText(6), 3, 26), "Known from later charts:");
    EXPECT_EQ(Columns(session.Page.RowText(10), 1, 80),
              "03Jun24- 1CDx1  4^OLD TIMER           3                                         ");
    // The day of a card known only from previous starts is a day of the calendar too.
    EXPECT_EQ(db.RaceDateCount, 3);
}

TEST(ImportedReportRows, DeadHeatForTheWinShowsTheWinningMarginForBoth) {
    TempDir data, charts;
    importtest::Race race;
    race.starters = {Runner("Twin Spark", 1, "0.0"), Runner("Even Keel", 1, "0.0"),
                     Runner("Third Wheel", 3, "4.3"), Runner("Last Orders", 4, "6.0")};
    importtest::WriteFile(charts.File("c.xml"),
                          importtest::CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race}));
    ASSERT_EQ(ImportCards(data.Path(), {charts.File("c.xml")}), 0);
    Database db;
    db.OpenDatabase(data.Path(), DayNumberOf(2024, 7, 10));
    Session session(db);
    // 4.3 lengths: four and a quarter.
    for (const char* winner : {"TWIN SPARK", "EVEN KEEL"}) {
        const auto rows = StartRows(session, winner);
        ASSERT_EQ(rows.size(), 1u) << winner;
        EXPECT_EQ(Columns(rows[0], 30, 36), " 1+ 4.1") << winner;
    }
    const auto third = StartRows(session, "THIRD WHEEL");
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(Columns(third[0], 30, 36), " 3- 4.1");

    // The race chart shows both winners as winners by that margin.
    session.Step(Direction::Down);
    const ReportPage& page = session.Page;
    EXPECT_EQ(Columns(page.RowText(10), 37, 44), "  1+ 4.1");
    EXPECT_EQ(Columns(page.RowText(11), 37, 44), "  1+ 4.1");
    EXPECT_EQ(Columns(page.RowText(12), 37, 44), "  3- 4.1");
}

// A race without a class rating keeps "none" as its par, and its speed ratings are drawn
// against level 0: rating 100 is 25 in the box, five columns right of the centre.
TEST(ImportedReportRows, RaceWithoutClassRatingShowsItsSpeedRatings) {
    TempDir data, charts;
    importtest::Race race;
    race.starters = {Runner("Rated Fast", 1, "0.0"), Runner("Rated Slow", 2, "2.0")};
    race.starters[0].speed = 100;
    race.starters[1].speed = 60;
    std::string xml = importtest::CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race});
    const std::string rated = "<CLASS_RATING>80</CLASS_RATING>";
    ASSERT_NE(xml.find(rated), std::string::npos);
    xml.replace(xml.find(rated), rated.size(), "<CLASS_RATING>0</CLASS_RATING>");
    importtest::WriteFile(charts.File("c.xml"), xml);
    ASSERT_EQ(ImportCards(data.Path(), {charts.File("c.xml")}), 0);
    Database db;
    db.OpenDatabase(data.Path(), DayNumberOf(2024, 7, 10));
    Session session(db);
    const auto rows = StartRows(session, "RATED FAST");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Columns(rows[0], 38, 60), "\xB3        |    25      \xB3");
    session.Step(Direction::Down);
    EXPECT_EQ(Columns(session.Page.RowText(10), 45, 50), "  25  ");
    EXPECT_EQ(Columns(session.Page.RowText(11), 45, 50), "  15  ");
}

// The course of a race as the card names it, through the import to the horse report's
// surface mark, the chart's "Distance-Surface" and the race's JSON.
TEST(ImportedReportRows, CourseOfTheCardInTheReportsAndJson) {
    struct Case {
        const char* courseId;
        const char* courseDesc;
        const char* surface;
        const char* goingMark;  // the horse report: going, distance, surface mark
        const char* chartText;  // after the chart's distance
        const char* json;
    };
    const Case cases[] = {
        {"D", "Dirt", "D", "fast  6.0 ", "    ", "dirt"},
        {"T", "Turf", "T", "firm  6.0T", " (T)", "turf"},
        {"I", "Inner Dirt", "D", "fast  6.0i", " [i]", "inner"},
        {"I", "Inner turf", "T", "firm  6.0t", " (t)", "inner turf"},
        // Without SURFACE, the description tells the turf.
        {"I", "Inner turf", "", "firm  6.0t", " (t)", "inner turf"},
    };
    for (const Case& c : cases) {
        TempDir data, charts;
        importtest::Race race;
        race.starters = {Runner("Course Walker", 1, "0.0"), Runner("Rail Skimmer", 2, "1.0")};
        race.courseId = c.courseId;
        race.courseDesc = c.courseDesc;
        race.surface = c.surface;
        importtest::WriteFile(charts.File("c.xml"),
                              importtest::CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race}));
        ASSERT_EQ(ImportCards(data.Path(), {charts.File("c.xml")}), 0) << c.courseDesc;
        Database db;
        db.OpenDatabase(data.Path(), DayNumberOf(2024, 7, 10));
        Session session(db);
        const auto rows = StartRows(session, "COURSE WALKER");
        ASSERT_EQ(rows.size(), 1u) << c.courseDesc;
        EXPECT_EQ(Columns(rows[0], 19, 28), c.goingMark) << c.courseDesc;
        session.Step(Direction::Down);
        const std::string shown = "Distance-Surface:  6.0f" + std::string(c.chartText);
        bool onChart = false;
        for (int r = 1; r <= 24; ++r)
            onChart = onChart || session.Page.RowText(r).find(shown) != std::string::npos;
        EXPECT_TRUE(onChart) << c.courseDesc << ": no \"" << shown << "\"";
        std::ostringstream out, err;
        ASSERT_EQ(
            RunFurlox({"--data", data.Path(), "--json", "race", "2024-07-01", "CD", "1"}, out, err),
            0)
            << err.str();
        EXPECT_NE(out.str().find("\"surface\": \"" + std::string(c.json) + "\","),
                  std::string::npos)
            << c.courseDesc << "\n"
            << out.str();
    }
}

}  // namespace
}  // namespace furlox
