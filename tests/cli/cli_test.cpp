#include "cli/cli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli_support.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/packed_names.h"
#include "database/text.h"
#include "datafiles/import_support.h"
#include "datafiles/replace.h"
#include "reports/cp437.h"
#include "reports/session.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using namespace clitest;

const DayNumber kMarch = DayNumberOf(2026, 3, 14);
const DayNumber kApril = DayNumberOf(2026, 4, 1);
// Later than both race days, so neither race is hidden as lying in the future. WindowRows opens
// its database with the same day written as numbers; change the two together.
const char* const kToday = "2026-12-31";
const std::string kPlaceholderGlyph = "\xE2\x8C\x82";  // U+2302, the picker's 0x7F

Result Cmd(const std::vector<std::string>& args) {
    return RunCli(args);
}

// furlox on the database of dir, as of kToday.
Result FurloxOn(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", dir.Path(), "--today", kToday});
    return Cmd(args);
}

// Also converts: the row comes in as CP437 bytes and leaves as UTF-8, which is what stdout
// carries. "ALPHA  " has its last non-blank at index 4, so five characters are kept; an empty or
// all-blank row gives an empty string.
std::string Trimmed(const std::string& row) {
    const std::size_t end = row.find_last_not_of(' ');
    return Cp437ToUtf8(end == std::string::npos ? std::string() : row.substr(0, end + 1));
}

// Blank rows stay in the list as empty strings, so the row count still matches the number of lines
// printed.
std::vector<std::string> Trimmed(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& row : rows) out.push_back(Trimmed(row));
    return out;
}

// Two races: CDx race 5 on 14 March (ALPHA beats BRAVO) and Aqu race 3 on 1 April (ALPHA
// beats CHARLIE).
class Cli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DatabaseModel m;
        AddTrainer(m, 1, "BAXTER ROY");
        AddTrainer(m, 2, "BARNES EVE");
        AddJockey(m, 5, "JONES AL");
        AddJockey(m, 6, "KING BO");
        AddHorse(m, 1, "ALPHA");
        AddHorse(m, 2, "BRAVO");
        AddHorse(m, 3, "CHARLIE");
        // The last two arguments stand for the track and the race number: 7 and 5 here are CDx
        // race 5, and 2 and 3 below are Aqu race 3.
        RaceModel& march = AddRace(m, kMarch, 7, 5);
        // The numbers are horse, trainer and jockey. ALPHA runs for BAXTER both times, under JONES
        // in March and KING in April; BRAVO and CHARLIE both run for BARNES. Many expected rows
        // below rest on these pairings.
        AddStarter(march, 1, 1, 5);
        AddStarter(march, 2, 2, 6);
        RaceModel& april = AddRace(m, kApril, 2, 3);
        AddStarter(april, 1, 1, 6);
        AddStarter(april, 3, 2, 5);
        dir_ = std::make_unique<TempDir>(WriteFixture(m));
    }
    // Destroys the folder object after the suite's last test instead of leaving it to the end of
    // the program.
    static void TearDownTestSuite() { dir_.reset(); }

    static Result Furlox(std::vector<std::string> args) {
        // The global options go in front of the command, so a test names just the command and its
        // own arguments.
        args.insert(args.begin(), {"--data", dir_->Path(), "--today", kToday});
        return Cmd(args);
    }

    // What the window would show for the same lookup.
    static std::vector<std::string> WindowRows(const std::string& name, int view) {
        Database db;
        db.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
        Session session(db);
        // The view has to be set before the lookup, which is what builds the rows.
        session.ViewMode = view;
        return Trimmed(session.LookupName(name, nullptr).lines);
    }

    // Held by pointer because the folder does not exist until SetUpTestSuite has run; reading it
    // earlier would dereference null.
    static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(Cli, HorsePrintsTheRowsOfTheReport) {
    const Result r = Furlox({"horse", "alpha"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The command gets the name in small letters and the window lookup in capitals, so this also
    // shows that case makes no difference.
    EXPECT_EQ(r.Lines(), WindowRows("ALPHA", 0));
    EXPECT_EQ(r.Lines().size(), 24u);
    EXPECT_NE(r.out.find("ALPHA"), std::string::npos);
    EXPECT_NE(r.out.find("01Apr26"), std::string::npos);
    // No printed line may end in a blank. WindowRows trims its rows too, which is why the two can
    // be compared as they are.
    EXPECT_EQ(r.out.find(" \n"), std::string::npos);
    // The figure view follows --view, given before or after the command.
    const Result view = Furlox({"horse", "ALPHA", "--view", "2"});
    ASSERT_EQ(view.status, 0) << view.err;
    EXPECT_EQ(view.Lines(), WindowRows("ALPHA", 2));
}

// ZULU sorts after CHARLIE, the last horse of the fixture, so the list of near names runs out and
// is filled up with placeholders.
TEST_F(Cli, AnUnknownHorseListsThePickerLinesAndExitsWithOne) {
    const Result r = Furlox({"horse", "ZULU"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ZULU"), std::string::npos);
    const auto lines = r.Lines();
    ASSERT_EQ(lines.size(), 15u);
    // Near the end of the file: the last names, then the placeholders beyond it.
    EXPECT_NE(r.out.find("CHARLIE"), std::string::npos);
    // The last line is 31 placeholders and nothing else. Each glyph takes three bytes in UTF-8, so
    // the expected string is 93 bytes long.
    EXPECT_EQ(lines.back(), [] {
        std::string glyphs;
        for (int i = 0; i < 31; ++i) glyphs += kPlaceholderGlyph;
        return glyphs;
    }());
}

// A typed name is folded as the importer folds the names of the charts: accents off, other
// characters dropped, capitals.
TEST_F(Cli, TypedNamesAreFoldedLikeImportedNames) {
    // The plain spelling is the yardstick: a spelling that folds to ALPHA must print exactly the
    // same bytes.
    const Result plain = Furlox({"horse", "ALPHA"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const struct {
        std::vector<std::string> words;
        bool found;
    } cases[] = {
        {{"alpha"}, true},  {{"Alph\xC3\xA1"}, true},  {{"(ALPHA)"}, true},
        {{"ALPHA1"}, true}, {{"ALPHA", "IRE"}, false}, {{"AL", "PHA"}, false},
    };
    // The accent, the brackets and the digit fold away and leave ALPHA. Separate words are not run
    // together, so AL and PHA do not find ALPHA, and an extra word such as IRE makes it a
    // different name.
    for (const auto& c : cases) {
        std::vector<std::string> args{"horse"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const Result r = Furlox(args);
        EXPECT_EQ(r.status, c.found ? 0 : 1) << c.words[0];
        if (c.found) {
            EXPECT_EQ(r.out, plain.out) << c.words[0];
        }
    }
    EXPECT_EQ(Furlox({"chart", "Alph\xC3\xA1"}).out, Furlox({"chart", "ALPHA"}).out);
}

TEST_F(Cli, ChartShowsTheNthLatestStart) {
    const Result latest = Furlox({"chart", "ALPHA"});
    ASSERT_EQ(latest.status, 0) << latest.err;
    EXPECT_NE(latest.out.find("Aqueduct"), std::string::npos);
    EXPECT_NE(latest.out.find("CHARLIE"), std::string::npos);
    const Result second = Furlox({"chart", "ALPHA", "2"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("Churchill Downs"), std::string::npos);
    EXPECT_NE(second.out.find("BRAVO"), std::string::npos);
    EXPECT_EQ(latest, Furlox({"chart", "ALPHA", "1"}));

    const Result third = Furlox({"chart", "ALPHA", "3"});
    EXPECT_EQ(third.status, 1);
    EXPECT_NE(third.err.find("2 starts"), std::string::npos) << third.err;
    EXPECT_EQ(Furlox({"chart", "ZULU"}).status, 1);
    EXPECT_EQ(Furlox({"chart", "ALPHA", "0"}).status, 2);
    // As of a day before the latest start, the start before it is the latest.
    const Result asOf = Cmd({"--data", dir_->Path(), "--today", "2026-03-20", "chart", "ALPHA"});
    EXPECT_EQ(asOf, second);
}

TEST_F(Cli, RaceFindsTheChartByDayTrackCodeAndNumber) {
    const Result r = Furlox({"race", "2026-03-14", "cd", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Churchill Downs"), std::string::npos);
    EXPECT_NE(r.out.find("ALPHA"), std::string::npos);
    EXPECT_NE(r.out.find("BRAVO"), std::string::npos);
    EXPECT_EQ(r.out.find(" \n"), std::string::npos);
    for (const char* code : {"CDx", "CDX", "cdx"}) {
        EXPECT_EQ(Furlox({"race", "2026-03-14", code, "5"}).out, r.out) << code;
    }
    EXPECT_EQ(Furlox({"race", "2026-03-14", "cd", "6"}).status, 1);
    EXPECT_EQ(Furlox({"race", "2026-03-15", "cd", "5"}).status, 1);
    EXPECT_EQ(
        Cmd({"--data", dir_->Path(), "--today", "2026-03-13", "race", "2026-03-14", "cd", "5"})
            .status,
        1);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"race", "2026-02-30", "cd", "5"},
          {"race", "14-03-2026", "cd", "5"},
          {"race", "2026-03-14", "QQQ", "5"},
          {"race", "2026-03-14", "cd", "16"},
          {"race", "2026-03-14", "cd", "0"},
          {"race", "2026-03-14"}}) {
        const Result e = Furlox(bad);
        EXPECT_EQ(e.status, 2) << bad[1] << " " << bad[2];
        EXPECT_TRUE(IsUsageLine(e.err, "race"));
    }
    EXPECT_NE(Furlox({"race", "2026-03-14", "cd", "0"}).err.find("the race number must be 1 to 15"),
              std::string::npos);
}

// A list that holds no horse, or as many as a list holds, is said on stderr; the person an
// empty list belongs to is named with the others whose names begin the same.
TEST(CliPersonList, AnEmptyOrAFullListIsSaidOnStderr) {
    DatabaseModel m;
    AddTrainer(m, 1, "DOUGAN ANN");
    AddTrainer(m, 2, "DOUGHTY MAY");
    AddTrainer(m, 3, "DOUGLAS TED");
    AddJockey(m, 1, "KING BO");
    AddJockey(m, 2, "DOUGAN JO");
    // DOUGAN ANN trains 255 horses, DOUGLAS TED 254, DOUGHTY MAY none; ten a race, a race a day.
    std::int32_t horse = 0;
    DayNumber day = kMarch;
    for (int trainer = 1; trainer <= 3; trainer += 2) {
        const int horses = trainer == 1 ? 255 : 254;
        for (int i = 0; i < horses; i += 10) {
            RaceModel& race = AddRace(m, day++, 7, 1);
            for (int k = i; k < std::min(i + 10, horses); ++k) {
                ++horse;
                AddHorse(m, horse,
                         std::string("HORSE ") + static_cast<char>('A' + horse / 26 % 26) +
                             static_cast<char>('A' + horse % 26));
                AddStarter(race, horse, static_cast<std::uint16_t>(trainer), 1);
            }
        }
    }
    const TempDir dir = WriteFixture(m);
    const struct {
        std::vector<std::string> words;
        int status;
        std::size_t lines;
        std::string err;
    } cases[] = {
        {{"trainer", "doughty"},
         0,
         0,
         "furlox: the horse list of trainer doughty may holds no horse\n"},
        // The halving search of the name index takes the middle one of three.
        {{"trainer", "doug"},
         0,
         0,
         "furlox: the horse list of trainer doughty may holds no horse\n"
         "furlox: more than one trainer's name begins with \"DOUG\"; taken: doughty may; also: "
         "dougan ann, douglas ted; name another with more of its name\n"},
        {{"jockey", "dougan"}, 0, 0, "furlox: the horse list of jockey dougan jo holds no horse\n"},
        {{"--csv", "jockey", "dougan"},
         0,
         1,
         "furlox: the horse list of jockey dougan jo holds no horse\n"},
        {{"trainer", "dougan"},
         0,
         255,
         "furlox: the horse list of trainer dougan ann holds the 255 newest horses only\n"},
        {{"trainer", "douglas"}, 0, 254, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const Result r = FurloxOn(dir, c.words);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.Lines().size(), c.lines);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Cli, TrainerPrintsTheCombinationLinesInBuiltOrSortedOrder) {
    const Result one = Furlox({"trainer", "bax"});
    ASSERT_EQ(one.status, 0) << one.err;
    // ALPHA ran twice for BAXTER but gets one line, which carries the later start: KING, 1 April,
    // race 3 at Aqu.
    EXPECT_EQ(one.out, " 4^ ALPHA                 king bo           01Apr26- 3Aqu  1\n");

    // The horse's name starts at column 4. Seven characters hold CHARLIE in full, while BRAVO
    // comes with two blanks behind it.
    const auto horse = [](const std::string& line) { return line.substr(4, 7); };
    const Result built = Furlox({"trainer", "BARNES"});
    ASSERT_EQ(built.status, 0) << built.err;
    ASSERT_EQ(built.Lines().size(), 2u);
    // Most recent start first, as the list was written.
    EXPECT_EQ(horse(built.Lines()[0]), "CHARLIE");
    EXPECT_EQ(horse(built.Lines()[1]), "BRAVO  ");
    const Result byHorse = Furlox({"trainer", "BARNES", "--sort", "horse"});
    EXPECT_EQ(horse(byHorse.Lines()[0]), "BRAVO  ");
    const Result byDate = Furlox({"trainer", "BARNES", "--sort=date"});
    EXPECT_EQ(horse(byDate.Lines()[0]), "CHARLIE");
    const Result byTrack = Furlox({"trainer", "BARNES", "--sort", "track"});
    EXPECT_EQ(horse(byTrack.Lines()[0]), "CHARLIE");  // Aqu before CDx

    // BAQ sorts before BARNES and BAZ after BAXTER, so the prefixes fall off either end of the
    // trainers' names; both must find nothing rather than take a neighbour.
    EXPECT_EQ(Furlox({"trainer", "BAZ"}).status, 1);
    EXPECT_EQ(Furlox({"trainer", "BAQ"}).status, 1);
    EXPECT_EQ(Furlox({"trainer", "Bax-"}).status, 1);  // the hyphen is a letter of names
    EXPECT_EQ(Furlox({"trainer"}).status, 2);
    EXPECT_EQ(Furlox({"trainer", "BARNES", "--sort", "age"}).status, 2);
    EXPECT_EQ(Furlox({"trainer", "BARNES", "--sort"}).status, 2);
}

// JONES rode ALPHA for BAXTER and CHARLIE for BARNES. The person's name starts at column 26 and is
// printed in small letters.
TEST_F(Cli, JockeyListsTheTrainersOfItsHorses) {
    const Result r = Furlox({"jockey", "JON", "--sort", "horse"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(4, 5), "ALPHA");
    EXPECT_EQ(lines[0].substr(26, 10), "baxter roy");
    EXPECT_EQ(lines[1].substr(4, 7), "CHARLIE");
    EXPECT_EQ(lines[1].substr(26, 10), "barnes eve");
    // Sorted by person, "barnes eve" comes before "baxter roy", which turns the order by horse
    // round.
    const Result byPerson = Furlox({"jockey", "JON", "--sort", "person"});
    EXPECT_EQ(byPerson.Lines()[0].substr(4, 7), "CHARLIE");
    // BAXTER is a trainer, and the jockey command does not look among the trainers.
    EXPECT_EQ(Furlox({"jockey", "BAXTER"}).status, 1);
}

TEST_F(Cli, CalendarListsTheDaysNewestFirstWithTheirTracks) {
    const Result r = Furlox({"calendar"});
    ASSERT_EQ(r.status, 0) << r.err;
    // April comes first although March was added first: the days are listed from the newest back.
    EXPECT_EQ(r.out, DayText(kApril) + "  Aqu\n" + DayText(kMarch) + "  CDx\n");
    EXPECT_EQ(DayText(kApril), "Wed 01-Apr-2026");
    EXPECT_EQ(Furlox({"calendar", "extra"}).status, 2);
}

// The target is nested inside the temporary folder. These runs go through Cmd because make-sample
// takes its folder as an argument, not from --data.
TEST_F(Cli, MakeSampleWritesADatabaseTheOtherCommandsRead) {
    TempDir dir;
    const std::string folder = dir.File("sample/Data");
    const Result r = Cmd({"make-sample", folder, "--seed", "7", "--scale", "small"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(folder + "/CHART.MAP"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Barn.IDX"));
    const Result calendar = Cmd({"--data", folder, "--today", kToday, "calendar"});
    ASSERT_EQ(calendar.status, 0) << calendar.err;
    EXPECT_GT(calendar.Lines().size(), 10u);

    // A missing folder, an unknown scale and a seed that is not a number are all refused as wrong
    // usage.
    EXPECT_EQ(Cmd({"make-sample"}).status, 2);
    EXPECT_EQ(Cmd({"make-sample", folder, "--scale", "huge"}).status, 2);
    EXPECT_EQ(Cmd({"make-sample", folder, "--seed", "x"}).status, 2);
    // A folder that cannot be made: a file stands in its path.
    const Result blocked = Cmd({"make-sample", folder + "/CHART.MAP/inside"});
    EXPECT_EQ(blocked.status, 3);
    EXPECT_NE(blocked.err.find("CHART.MAP"), std::string::npos) << blocked.err;
}

// A folder that holds any data file, or only the key file, is never written over.
TEST_F(Cli, MakeSampleRefusesAFolderThatHoldsData) {
    TempDir dir;
    const std::string full = dir.File("full");
    ASSERT_EQ(Cmd({"make-sample", full}).status, 0);
    importtest::WriteFile(dir.File("one/chart.map"), "mine\n");
    importtest::WriteFile(dir.File("keys/import-keys.txt"), "mine\n");
    for (const std::string& folder : {full, dir.File("one"), dir.File("keys")}) {
        SCOPED_TRACE(folder);
        const auto before = importtest::Snapshot(folder);
        const Result r = Cmd({"make-sample", folder, "--seed", "9"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(IsUsageLine(r.err, "make-sample")) << r.err;
        EXPECT_NE(r.err.find("already holds data files"), std::string::npos) << r.err;
        EXPECT_EQ(importtest::Snapshot(folder), before);
    }
    // An empty folder that exists is written as a new one.
    std::filesystem::create_directories(dir.File("empty"));
    EXPECT_EQ(Cmd({"make-sample", dir.File("empty")}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("empty/CHART.MAP")));
}

// The import is parsed as every command is: each fault gives one message, whatever the order
// of the line, naming it and the import's help.
TEST(CliImport, UsageErrorsNameTheFaultAndTheImportsHelp) {
    const Result help = RunCli({"import", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(
                  "usage: furlox import [--into DATADIR] [--rebuild-keys] FILE_OR_FOLDER...\n", 0),
              0u)
        << help.out;
    EXPECT_EQ(RunCli({"import", "a.xml", "--help"}), help);
    using Lines = std::vector<std::vector<std::string>>;
    for (const auto& [lines, reason] : std::vector<std::pair<Lines, std::string>>{
             {{{"import"}, {"import", "--into", "/tmp/x"}},
              "name at least one chart file or folder"},
             // An empty value is not the next word: no folder is made of a chart file's name.
             {{{"import", "--into"},
               {"import", "--into=", "a.xml", "b.xml"},
               {"import", "--into", "", "a.xml"}},
              "--into needs a value"},
             {{{"import", "--verbose", "a.xml"}, {"--verbose", "import", "a.xml"}},
              "unknown option --verbose"},
             {{{"import", "--csv", "a.xml"}, {"--csv", "import", "a.xml"}}, "import has no --csv"},
             {{{"import", "a.xml", "--json", "--csv"}, {"--csv", "--json", "import", "a.xml"}},
              "--json and --csv exclude each other"},
         }) {
        for (const std::vector<std::string>& line : lines) {
            const Result r = RunCli(line);
            EXPECT_EQ(r.status, 2) << reason;
            EXPECT_EQ(r.err, "furlox: " + reason + "; see furlox import --help\n") << reason;
            EXPECT_EQ(r.out, "");
        }
    }
}

// --data, --json and the other global options stand before or after the import's word; the
// import writes into the folder of --data without --into. "--" ends its options.
TEST(CliImport, TakesTheGlobalOptionsAnywhereAndEndsOptionsAtTwoDashes) {
    const std::string card = std::string(FURLOX_CHARTS_DIR) + "/cd20240518tch.xml";
    TempDir first, second;
    const Result before = RunCli({"--data", first.Path(), "import", card});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(before.out.rfind("1 file read, 1 card (0 replaced), 3 races", 0), 0u) << before.out;
    EXPECT_EQ(RunCli({"import", card, "--data", second.Path(), "--today", "2024-08-31"}), before);
    const Result calendar = RunCli({"--data", first.Path(), "calendar"});
    EXPECT_EQ(calendar.status, 0) << calendar.err;
    EXPECT_EQ(calendar.out.rfind("Sat 18-May-2024  CDx\n", 0), 0u) << calendar.out;
    EXPECT_EQ(RunCli({"--data", second.Path(), "calendar"}), calendar);

    TempDir third, fourth, fifth;
    const Result json = RunCli({"import", "--into", third.Path(), card, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\n  \"filesRead\": 1,", 0), 0u) << json.out;
    EXPECT_EQ(RunCli({"--json", "import", card, "--into", fourth.Path()}).out, json.out);
    // After "--" an option is a file's name: the card is imported and "--json" skipped.
    const Result ended = RunCli({"import", "--into", fifth.Path(), "--", card, "--json"});
    EXPECT_EQ(ended.status, 3);
    EXPECT_EQ(ended.out.rfind("1 file read, 1 card (0 replaced), 3 races", 0), 0u) << ended.out;
    EXPECT_NE(ended.out.find("skipped 1: --json: no such file or folder"), std::string::npos)
        << ended.out;
}

// Two horses named TWIN: the report says so on stderr and --nth picks either; the rows of
// stdout stay those of the report.
TEST(CliSameName, HorseAndChartPickTheNthHorseOfAName) {
    DatabaseModel m;
    AddTrainer(m, 1, "BAXTER ROY");
    AddTrainer(m, 2, "BARNES EVE");
    AddJockey(m, 5, "JONES AL");
    AddHorse(m, 1, "TWIN");
    AddHorse(m, 2, "TWIN").section2 = true;
    AddHorse(m, 3, "SINGLE");
    AddStarter(AddRace(m, kMarch, 7, 5), 1, 1, 5);
    AddStarter(AddRace(m, kApril, 2, 3), 2, 2, 5);
    AddStarter(AddRace(m, kApril, 2, 4), 3, 2, 5);
    const TempDir dir = WriteFixture(m);
    const auto run = [&](const std::vector<std::string>& args) { return FurloxOn(dir, args); };
    const Result typed = run({"horse", "twin"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.Lines().size(), 24u);
    EXPECT_NE(typed.err.find("2 horses are named \"TWIN\"; this is number 1; --nth 1 to 2"),
              std::string::npos)
        << typed.err;
    // In index order the first section's horse comes first: BAXTER's, then BARNES's.
    struct Case {
        const char* nth;
        const char* trainer;
        const char* chartTrack;
    };
    for (const Case& c :
         {Case{"1", "baxter roy", "Churchill Downs"}, Case{"2", "barnes eve", "Aqueduct"}}) {
        SCOPED_TRACE(c.nth);
        const Result r = run({"horse", "TWIN", "--nth", c.nth});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.Lines().size(), 24u);
        EXPECT_NE(r.Lines()[2].find(c.trainer), std::string::npos) << r.Lines()[2];
        const Result chart = run({"chart", "TWIN", "1", std::string("--nth=") + c.nth});
        ASSERT_EQ(chart.status, 0) << chart.err;
        EXPECT_NE(chart.out.find(c.chartTrack), std::string::npos);
    }
    EXPECT_EQ(run({"horse", "TWIN", "--nth", "1"}).out, typed.out);
    const Result beyond = run({"horse", "TWIN", "--nth", "3"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.err.find("2 horses are named \"TWIN\"; --nth 3 has none"), std::string::npos);
    // One horse of a name: nothing on stderr, and --nth 1 is that horse.
    const Result single = run({"horse", "SINGLE"});
    EXPECT_EQ(single.err, "");
    EXPECT_EQ(run({"horse", "SINGLE", "--nth", "1"}).out, single.out);
    EXPECT_EQ(run({"horse", "NOBODY", "--nth", "1"}).status, 1);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"horse", "TWIN", "--nth"},
                                                {"horse", "TWIN", "--nth", "0"},
                                                {"chart", "TWIN", "--nth=x"}}) {
        EXPECT_EQ(run(bad).status, 2) << bad.back();
    }
}

// Every help text fits 80 columns, and the usage line of the program's names its options.
TEST_F(Cli, HelpFitsEightyColumnsAndNamesEveryOption) {
    const Result help = Cmd({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"horse", "chart", "race", "trainer", "jockey", "calendar",
                                "make-sample", "import", "stats", "--"}) {
        EXPECT_NE(help.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
    }
    const std::string usage = help.out.substr(0, help.out.find("\n\n"));
    for (const char* option :
         {"--data DIR", "--today DAY", "--view N", "--json", "--csv", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option << " not in " << usage;
    }
    const Result horseHelp = Cmd({"horse", "--help"});
    EXPECT_EQ(horseHelp.status, 0);
    EXPECT_EQ(horseHelp.out.rfind("usage: furlox [OPTIONS] horse NAME", 0), 0u);
    for (const char* command : {"", "horse", "chart", "race", "trainer", "jockey", "calendar",
                                "make-sample", "import", "stats"}) {
        const Result r = Cmd(*command ? std::vector<std::string>{command, "--help"}
                                      : std::vector<std::string>{"--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out, "") << command;
        for (const std::string& line : r.Lines()) {
            EXPECT_LE(line.size(), 80u) << command << ": " << line;
        }
    }
}

// The conventions of the line, which every command keeps: "--" ends the options, an empty value
// is an error naming its option, a word the command does not take is refused, and a usage
// error is one line naming the fault and the command's help.
TEST(CliConventions, EveryCommandKeepsThem) {
    DatabaseModel m;
    AddTrainer(m, 1, "BAXTER ROY");
    AddJockey(m, 5, "JONES AL");
    AddHorse(m, 1, "-ONE");
    AddHorse(m, 2, "ALPHA");
    RaceModel& race = AddRace(m, kMarch, 7, 5);
    AddStarter(race, 1, 1, 5);
    AddStarter(race, 2, 1, 5);
    const TempDir dir = WriteFixture(m);
    const auto run = [&](const std::vector<std::string>& args) { return FurloxOn(dir, args); };
    const Result dashed = run({"horse", "--", "-ONE"});
    ASSERT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_NE(dashed.out.find("-ONE"), std::string::npos) << dashed.out;
    const Result dashedChart = run({"chart", "--", "-ONE", "1"});
    ASSERT_EQ(dashedChart.status, 0) << dashedChart.err;

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;       // the whole of stderr
        std::string out = "";  // the whole of stdout
    };
    const std::string usage = "; see furlox ";
    const Case cases[] = {
        // "--" ends the options, before the command's word too.
        {{"--", "horse", "-ONE"}, 0, "", dashed.out},
        {{"chart", "-ONE", "--", "1"}, 2, "furlox: unknown option -ONE" + usage + "chart --help\n"},
        {{"horse", "-ONE"}, 2, "furlox: unknown option -ONE" + usage + "horse --help\n"},
        {{"horse", "--", "--nth", "2"}, 2, "furlox: unexpected 2" + usage + "horse --help\n"},
        // An empty value is the option's, not the next word's.
        {{"--data=", "horse", "ALPHA"},
         2,
         "furlox: --data needs a value" + usage + "horse --help\n"},
        {{"--today=", "horse", "ALPHA"},
         2,
         "furlox: --today needs a value" + usage + "horse --help\n"},
        {{"--view=", "calendar"}, 2, "furlox: --view needs a value" + usage + "calendar --help\n"},
        {{"horse", "ALPHA", "--nth="}, 2, "furlox: --nth needs a value" + usage + "horse --help\n"},
        {{"trainer", "BAX", "--sort", ""},
         2,
         "furlox: --sort needs a value" + usage + "trainer --help\n"},
        {{"stats", "trainer", "BAX", "--since="},
         2,
         "furlox: --since needs a value" + usage + "stats --help\n"},
        {{"make-sample", "--seed=", "x"},
         2,
         "furlox: --seed needs a value" + usage + "make-sample --help\n"},
        {{"--json=", "calendar"}, 2, "furlox: --json takes no value" + usage + "calendar --help\n"},
        // Words a command does not take.
        {{"chart", "ALPHA", "2", "3"}, 2, "furlox: unexpected 2" + usage + "chart --help\n"},
        {{"horse", "ALPHA", "2"}, 2, "furlox: unexpected 2" + usage + "horse --help\n"},
        {{"trainer", "BAX", "7"}, 2, "furlox: unexpected 7" + usage + "trainer --help\n"},
        {{"stats", "combo", "BAX", "7"}, 2, "furlox: unexpected 7" + usage + "stats --help\n"},
        {{"calendar", "extra"},
         2,
         "furlox: calendar takes no arguments" + usage + "calendar --help\n"},
        {{"race", "2026-03-14", "cd", "5", "6"},
         2,
         "furlox: race needs a date and a track, then at most a race number" + usage +
             "race --help\n"},
        {{"make-sample", "a", "b"},
         2,
         "furlox: make-sample writes one folder" + usage + "make-sample --help\n"},
        // One line naming the fault and the help to read.
        {{}, 2, "furlox: no command given; see furlox --help\n"},
        {{"gallop"}, 2, "furlox: unknown command gallop; see furlox --help\n"},
        {{"--colour", "calendar"},
         2,
         "furlox: unknown option --colour" + usage + "calendar --help\n"},
        {{"--view", "4", "calendar"},
         2,
         "furlox: --view must be 0 to 3" + usage + "calendar --help\n"},
        {{"--today", "2026-13-01", "calendar"},
         2,
         "furlox: not a date (YYYY-MM-DD from 1973-11-28): 2026-13-01" + usage +
             "calendar --help\n"},
        {{"calendar", "--data"}, 2, "furlox: --data needs a value" + usage + "calendar --help\n"},
        {{"horse"}, 2, "furlox: horse needs a name" + usage + "horse --help\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.args) line += (w.empty() ? "''" : w) + " ";
        SCOPED_TRACE(line);
        const Result r = c.args.empty() ? Cmd({}) : run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Cli, DataErrorsExitWithThreeAndNameTheFile) {
    TempDir empty;
    const Result missing = Cmd({"--data", empty.Path(), "calendar"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("CHART.MAP"), std::string::npos) << missing.err;
    // A folder that is not there is named as the folder, for every command that reads one.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"calendar"}, {"card", "2026-03-14", "cd"}, {"trainer", "bax"}}) {
        std::vector<std::string> args = {"--data", empty.File("none")};
        args.insert(args.end(), words.begin(), words.end());
        const Result none = Cmd(args);
        EXPECT_EQ(none.status, 3) << words[0];
        EXPECT_EQ(none.err, "furlox: the data folder " + empty.File("none") + " does not exist\n");
    }

    // A horse file cut short.
    TempDir broken;
    for (const auto& f : std::filesystem::directory_iterator(dir_->Path())) {
        std::filesystem::copy_file(f.path(), broken.File(f.path().filename().string()));
    }
    std::filesystem::resize_file(broken.File("HORSE.IDX"), 40);
    const Result cut = Cmd({"--data", broken.Path(), "--today", kToday, "horse", "ALPHA"});
    EXPECT_EQ(cut.status, 3);
    EXPECT_NE(cut.err.find("HORSE.IDX"), std::string::npos) << cut.err;
    EXPECT_EQ(cut.out, "");

    // A number map too short for a person or horse of its index, met by the chart of 14 March
    // (BRAVO, horse 2, with trainer 2 and jockey 6).
    const struct {
        const char* file;
        std::uintmax_t keptBytes;
        const char* record;
    } shortMaps[] = {
        {"HORSE.MAP", 4 * 2, "record 2 of "},
        {"trainer.MAP", 2 * 2, "record 2 of "},
        {"jockey.MAP", 2 * 6, "record 6 of "},
    };
    for (const auto& m : shortMaps) {
        TempDir copy;
        for (const auto& f : std::filesystem::directory_iterator(dir_->Path())) {
            std::filesystem::copy_file(f.path(), copy.File(f.path().filename().string()));
        }
        std::filesystem::resize_file(copy.File(m.file), m.keptBytes);
        const Result r =
            Cmd({"--data", copy.Path(), "--today", kToday, "race", "2026-03-14", "cd", "5"});
        EXPECT_EQ(r.status, 3) << m.file;
        EXPECT_NE(r.err.find(std::string(m.record) + copy.File(m.file)), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "") << m.file;
    }
}

TEST_F(Cli, LeftoverOfAnInterruptedImportIsPutRightAndNamed) {
    // A swap in two renames stopped between them: the data folder is away as Data.old-N and
    // the unswapped new set waits as Data.new-N, N the inode of the new set; both carry the
    // import's mark.
    TempDir root;
    const std::string data = root.File("Data");
    std::filesystem::copy(dir_->Path(), root.File("Data.new-x"));
    std::filesystem::remove(root.File("Data.new-x") + "/HORSE.IDX");
    struct stat st {};
    ASSERT_EQ(::stat(root.File("Data.new-x").c_str(), &st), 0);
    const std::string n = std::to_string(st.st_ino);
    std::filesystem::rename(root.File("Data.new-x"), root.File("Data.new-" + n));
    std::filesystem::copy(dir_->Path(), root.File("Data.old-" + n));
    for (const std::string& set : {"Data.new-" + n, "Data.old-" + n}) {
        std::ofstream(root.File(set) + "/" + furlox::kImportMarkName) << furlox::kImportMarkText;
    }
    const Result r = Cmd({"--data", data, "--today", kToday, "calendar"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("furlox: put back " + data + " from " + root.File("Data.old-" + n)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("furlox: removed " + root.File("Data.new-" + n) + " ("), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("): the new data files of an import that was stopped before"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, Furlox({"calendar"}).out);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The statistics find a person as the trainer command does and say which of several was taken.
TEST_F(Cli, StatsNamesThePersonTakenWhenSeveralMatch) {
    const Result several = Furlox({"stats", "trainer", "ba"});
    ASSERT_EQ(several.status, 0) << several.err;
    const std::string taken = several.Lines().at(0);
    const std::string other = taken == "trainer baxter roy" ? "barnes eve" : "baxter roy";
    EXPECT_TRUE(taken == "trainer baxter roy" || taken == "trainer barnes eve") << taken;
    EXPECT_NE(several.err.find("taken: " + taken.substr(8)), std::string::npos) << several.err;
    EXPECT_NE(several.err.find("also: " + other), std::string::npos) << several.err;
    EXPECT_NE(several.err.find("more of its name"), std::string::npos) << several.err;

    const Result one = Furlox({"stats", "trainer", "baxter"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.Lines().at(0), "trainer baxter roy");
    // BAXTER's starts: ALPHA's wins of 14 March (JONES) and 1 April (KING).
    EXPECT_EQ(one.Lines().at(2).substr(0, 40), "all          all             2     2    ");
    const Result pair = Furlox({"stats", "combo", "baxter", "king"});
    ASSERT_EQ(pair.status, 0) << pair.err;
    EXPECT_EQ(pair.Lines().at(0), "trainer baxter roy with jockey king bo");
    EXPECT_EQ(pair.Lines().at(2).substr(0, 40), "all          all             1     1    ");
    // The filters given are named in the title line, as the document names them.
    const struct {
        std::vector<std::string> words;
        const char* title;
    } filtered[] = {
        {{"stats", "trainer", "baxter", "--since", "2026-03-20", "--surface", "dirt"},
         "trainer baxter roy (since 2026-03-20, surface dirt)"},
        {{"stats", "combo", "baxter", "king", "--layoff", "--track", "cd"},
         "trainer baxter roy with jockey king bo (track CDx, layoff)"},
        {{"stats", "trainers", "--until", "2026-04-30", "--top", "1"},
         "trainer baxter roy (until 2026-04-30)"},
    };
    for (const auto& f : filtered) {
        const Result r = Furlox(f.words);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.Lines().at(0), f.title);
    }
    EXPECT_EQ(Furlox({"stats", "jockey", "QUINN"}).status, 1);
}

// Typed trainer and jockey names: a whole name opens that person though a longer name begins
// with it, a blank at the end is part of the prefix, and "@" and character 127 are kept. The
// names stand so that the typed search's first probes (records 4, then 2) meet the longer name
// and the name after the prefix.
TEST(CliTypedNames, AWholeNameOrAPrefixWithItsBlankOpensItsPerson) {
    DatabaseModel m;
    const char* const names[] = {"AA VEASOL C", "AASALT DADE", "APANGO JUAN", "APANGO JUAN J",
                                 "ZED ZED"};
    // The first and the last horse take "@" and character 127 below, which the writer refuses
    // (no chart holds them) but the data files can.
    const char* const horses[] = {"AAAA", "ABLE", "BAKER", "CHARLIE", "ZULU"};
    for (std::uint16_t i = 1; i <= 5; ++i) {
        AddTrainer(m, i, names[i - 1]);
        AddJockey(m, i, names[i - 1]);
        AddHorse(m, i, horses[i - 1]);
    }
    RaceModel& race = AddRace(m, kMarch, 7, 1);
    for (std::uint16_t i = 1; i <= 5; ++i) AddStarter(race, i, i, i);
    const TempDir dir = WriteFixture(m);
    for (const auto& [was, name] : {std::pair{"AAAA", "@BRORNHIRN"}, {"ZULU", "ZULU\x7f"}}) {
        std::int32_t record = 0;
        {
            Database db;
            db.OpenDatabase(dir.Path(), kMarch + 1);
            HorseRecord h;
            record = db.Horses.FindHorse(PadToWidth(24, was), h);
        }
        ASSERT_GT(record, 0) << was;
        std::array<std::uint8_t, 16> packed{};
        PackName(name, packed);
        std::fstream f(dir.File("HORSE.IDX"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(32 * record);
        f.write(reinterpret_cast<const char*>(packed.data()), 15);
    }
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", dir.Path(), "--today", kToday});
        return Cmd(args);
    };
    const struct {
        std::vector<std::string> typed;
        std::string person;
    } cases[] = {
        {{"APANGO JUAN"}, "APANGO JUAN"},
        {{"apango", "juan"}, "APANGO JUAN"},
        {{"Apango Juan J"}, "APANGO JUAN J"},
        {{"APANGO JUAN "}, "APANGO JUAN J"},
        {{"AA "}, "AA VEASOL C"},
        {{"aa  "}, "AA VEASOL C"},
        {{"AAS"}, "AASALT DADE"},
    };
    for (const char* role : {"trainer", "jockey"}) {
        for (const auto& c : cases) {
            std::vector<std::string> args{"--json", role};
            args.insert(args.end(), c.typed.begin(), c.typed.end());
            const Result r = run(args);
            ASSERT_EQ(r.status, 0) << role << " " << c.typed[0] << ": " << r.err;
            const auto doc = nlohmann::json::parse(r.out);
            EXPECT_EQ(doc["person"]["name"], c.person) << role << " '" << c.typed[0] << "'";
            std::vector<std::string> stats{"stats", role};
            stats.insert(stats.end(), c.typed.begin(), c.typed.end());
            const Result st = run(stats);
            ASSERT_EQ(st.status, 0) << st.err;
            EXPECT_EQ(st.Lines().at(0), std::string(role) + " " + LowerCaseAscii(c.person))
                << role << " '" << c.typed[0] << "'";
            // A whole name leaves nothing more to type.
            if (c.person == "APANGO JUAN") {
                EXPECT_EQ(st.err.find("more of its name"), std::string::npos) << st.err;
            }
        }
        EXPECT_EQ(run({role, "AB "}).status, 1);
    }
    // Character 127 is shown as the glyph of code page 437.
    const struct {
        const char* typed;
        std::string shown;
    } horseCases[] = {{"@BRORNHIRN", "@BRORNHIRN"},
                      {"@brornhirn", "@BRORNHIRN"},
                      {"zulu\x7f", "ZULU" + kPlaceholderGlyph}};
    for (const auto& h : horseCases) {
        const Result r = run({"horse", h.typed});
        EXPECT_EQ(r.status, 0) << h.typed << ": " << r.err;
        EXPECT_NE(r.out.find(h.shown), std::string::npos) << h.typed << "\n" << r.out;
    }
}

// What the completion script asks for: names of the database that begin with a prefix.
TEST_F(Cli, CompleteListsTheNamesThatBeginWithAPrefix) {
    // The names come out sorted, BARNES before BAXTER although BAXTER was added first, and an
    // empty prefix lists them all. The blank at the end of "baxter " still matches the one inside
    // the name.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"complete", "horse", "c"}, "CHARLIE\n"},
        {{"complete", "horse", ""}, "ALPHA\nBRAVO\nCHARLIE\n"},
        {{"complete", "horse", "Z"}, ""},
        {{"complete", "trainer", "ba"}, "BARNES EVE\nBAXTER ROY\n"},
        {{"complete", "trainer", "baxter "}, "BAXTER ROY\n"},
        {{"complete", "jockey", "K"}, "KING BO\n"},
    };
    for (const auto& c : cases) {
        const Result r = Furlox(c.args);
        // A prefix that fits nothing is a normal answer here, status 0 with no output, unlike the
        // lookups, which exit with 1.
        EXPECT_EQ(r.status, 0) << c.args[2] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args[2];
    }
    EXPECT_EQ(Furlox({"complete", "owner", "A"}).status, 2);
    // Not among the commands the help names.
    EXPECT_EQ(Cmd({"--help"}).out.find("complete"), std::string::npos);
}

// A stream that takes nothing, as a full disk does.
class RefusingBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST_F(Cli, OutputThatCannotBeWrittenEndsWithThreeAndSaysSo) {
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"horse", "ALPHA"}, {"--json", "calendar"}, {"horse", "ZULU"}}) {
        SCOPED_TRACE(line[1]);
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        std::ostringstream err;
        std::vector<std::string> args{"--data", dir_->Path(), "--today", kToday};
        args.insert(args.end(), line.begin(), line.end());
        EXPECT_EQ(RunFurlox(args, out, err), 3);
        const std::string command = line[0] == "--json" ? line[1] : line[0];
        EXPECT_NE(err.str().find("furlox: " + command + ": cannot write the output\n"),
                  std::string::npos)
            << err.str();
    }
}

TEST_F(Cli, RunsFromTheProgramsArgumentVector) {
    // The array below needs writable char pointers, which string literals do not give. These
    // strings own the characters and must outlive the call.
    std::string program = "furlox", data = "--data", folder = dir_->Path(), command = "calendar";
    char* argv[] = {program.data(), data.data(), folder.data(), command.data()};
    std::ostringstream out, err;
    // The count of 4 includes the program's name in argv[0], which must not be taken for a
    // command.
    EXPECT_EQ(RunFurlox(4, argv, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), Furlox({"calendar"}).out);
}

}  // namespace
}  // namespace furlox
