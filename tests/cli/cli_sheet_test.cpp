// furlox sheet: the file it writes in each format, and its answers to a missing horse or race,
// a wrong file name and a file it cannot write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "database/day_numbers.h"
#include "support/files.h"
#include "support/fixture.h"

namespace furlox::test {
namespace {

// Runs furlox sheet in the test process against one small database, built once for the suite and
// only read by the tests. Each test writes its sheets to a folder of its own, then checks the exit
// status, the messages and the contents of the files. The first test covers sheets that are
// written, for a horse and for a card; the second covers requests that end in a fault.
const DayNumber kMarch = DayNumberOf(2026, 3, 14);
const DayNumber kApril = DayNumberOf(2026, 4, 11);

class SheetCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DatabaseModel m;
        AddTrainer(m, 1, "SMITH JOHN");
        AddJockey(m, 5, "JONES AL");
        AddHorse(m, 1, "ALPHA");
        AddHorse(m, 2, "BRAVO");
        AddHorse(m, 3, "CHARLIE");  // no starts
        RaceModel& march = AddRace(m, kMarch, 7, 5);
        AddStarter(march, 1, 1, 5);
        AddStarter(march, 2, 1, 5);
        RaceModel& april = AddRace(m, kApril, 7, 3);
        // BRAVO is added before ALPHA here, the reverse of March; the card test expects them as
        // 1st and 2nd in this order.
        AddStarter(april, 2, 1, 5);
        AddStarter(april, 1, 1, 5);
        data_ = std::make_unique<TempDir>(WriteFixture(m));
    }
    static void TearDownTestSuite() { data_.reset(); }

    CliResult Furlox(std::vector<std::string> args) {
        // This day is after both races, so both can be drawn. A case may give its own --today,
        // which then comes second on the command line and has to win over this one.
        args.insert(args.begin(), {"--data", data_->Path(), "--today", "2026-05-01"});
        return RunCli(args);
    }
    std::string Out(const std::string& name) const { return out_.Path() + "/" + name; }

    static std::unique_ptr<TempDir> data_;
    // GoogleTest makes a new fixture object for each test, so this folder is not shared, while the
    // static database is.
    TempDir out_;
};
std::unique_ptr<TempDir> SheetCommand::data_;

TEST_F(SheetCommand, WritesTheFileInTheFormatOfItsName) {
    // Each format is recognised by the first bytes of its file. The upper-case SVG and the
    // lower-case horse name also require that case is ignored in both.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"alpha.png", "\x89PNG\r\n"}, {"alpha.SVG", "<?xml"}, {"alpha.pdf", "%PDF-"}};
    for (const auto& [name, magic] : cases) {
        SCOPED_TRACE(name);
        const CliResult r = Furlox({"sheet", "alpha", "-o", Out(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "wrote " + Out(name) + "\n");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(ReadFileText(Out(name)).rfind(magic, 0), 0u);
    }
    // Two horses, two marks; the card of a race of two, two panels.
    const std::string svg = ReadFileText(Out("alpha.SVG"));
    std::size_t starts = 0;
    for (std::size_t at = svg.find("class=\"start\""); at != std::string::npos;
         at = svg.find("class=\"start\"", at + 1))
        ++starts;
    // ALPHA ran once in March and once in April.
    EXPECT_EQ(starts, 2u);
    // A horse without starts: a sheet that says so, without marks.
    const CliResult none = Furlox({"sheet", "charlie", "-o", Out("charlie.svg")});
    // Having no starts is not a fault: the status is 0 and a file is written.
    EXPECT_EQ(none.status, 0) << none.err;
    const std::string noneSvg = ReadFileText(Out("charlie.svg"));
    EXPECT_NE(noneSvg.find("data-starts=\"0\""), std::string::npos);
    EXPECT_EQ(noneSvg.find("class=\"start\""), std::string::npos);
    const CliResult card =
        Furlox({"sheet", "--card", "2026-04-11", "cd", "3", "-o", Out("card.svg")});
    EXPECT_EQ(card.status, 0) << card.err;
    const std::string cardSvg = ReadFileText(Out("card.svg"));
    EXPECT_NE(cardSvg.find("data-title=\"1st  BRAVO\""), std::string::npos);
    EXPECT_NE(cardSvg.find("data-title=\"2nd  ALPHA\""), std::string::npos);
}

TEST_F(SheetCommand, ExitStatusOfEachFault) {
    const std::string missingFolder = out_.Path() + "/no/such/folder/x.png";
    // Status 1 is a well-formed request with nothing to draw, 2 a request that is itself wrong, 3
    // a file that cannot be written. So 2026-04-12, a day without a race, gives 1, but 2026-04-31,
    // which is no date, gives 2; likewise --nth 2 gives 1 as there is one ALPHA, and --nth 0 gives
    // 2.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"sheet", "NO SUCH HORSE", "-o", Out("x.png")}, 1},
        {{"sheet", "alpha", "--nth", "2", "-o", Out("x.png")}, 1},
        {{"sheet", "--card", "2026-04-12", "cd", "3", "-o", Out("x.png")}, 1},
        // A race after today is not drawn.
        {{"--today", "2026-04-01", "sheet", "--card", "2026-04-11", "cd", "3", "-o", Out("x.png")},
         1},
        {{"sheet", "alpha", "-o", Out("x.gif")}, 2},
        {{"sheet", "-o", Out("x.png")}, 2},
        {{"sheet", "alpha", "--nth", "0"}, 2},
        {{"sheet", "--card", "2026-04-11", "cd", "3"}, 2},
        {{"sheet", "--card", "2026-04-11", "zz", "3", "-o", Out("x.png")}, 2},
        {{"sheet", "--card", "2026-04-31", "cd", "3", "-o", Out("x.png")}, 2},
        {{"sheet", "--card", "2026-04-11", "cd", "0", "-o", Out("x.png")}, 2},
        {{"sheet", "--card", "2026-04-11", "cd", "16", "-o", Out("x.png")}, 2},
        {{"--json", "sheet", "alpha", "-o", Out("x.png")}, 2},
        {{"sheet", "alpha", "-o", missingFolder}, 3},
    };
    for (const auto& [args, status] : cases) {
        const CliResult r = Furlox(args);
        // The message reads args[1], so a case needs at least two arguments.
        EXPECT_EQ(r.status, status) << args[1] << " " << args.back() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.out, "");
    }
    // A file that cannot be written is named with the system's reason.
    std::filesystem::create_directory(Out("folder.png"));
    // The reasons are the system's texts for a missing path and for a directory, as Linux words
    // them. The folder made above has the output's own name, so opening it for writing fails
    // though its parent exists.
    const std::pair<std::string, const char*> unwritable[] = {
        {missingFolder, "No such file or directory"},
        {Out("folder.png"), "Is a directory"},
    };
    for (const auto& [path, reason] : unwritable) {
        const CliResult r = Furlox({"sheet", "alpha", "-o", path});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "furlox: cannot write " + path + ": " + reason + "\n");
    }
}

}  // namespace
}  // namespace furlox::test
