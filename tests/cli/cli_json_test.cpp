// The structured output of furlox: each --json document parsed and checked field by field
// against the text report of the same query on the sample; each --csv table read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "cli/cli.h"
#include "cli/documents.h"
#include "cli_support.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import.h"
#include "datafiles/sample.h"
#include "reports/figures.h"
#include "reports/reportrows.h"
#include "reports/session.h"
#include "support/files.h"

namespace furlox {
namespace {

using namespace clitest;
using nlohmann::json;
using test::ReadCsv;

// Every command these tests run gets this day as --today, and SetUpTestSuite opens the database
// with the same date written as numbers. Change the two together, or the horse is picked as of
// another day than the reports show.
const char* const kToday = "2026-12-31";

// A text row as columns: one character per code point, anything outside ASCII as '#' (the
// box characters), padded with blanks to 80 columns.
std::string Columns(const std::string& utf8) {
    std::string cols;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Bytes of the form 10xxxxxx continue a character already counted. A box character stored
        // as E2 94 82 gives one '#': E2 passes this test and is over 0x7F, while 94 and 82 are
        // skipped.
        if ((c & 0xC0) == 0x80) continue;
        cols += c < 0x80 ? static_cast<char>(c) : '#';
    }
    // Pads short rows but does not cut long ones. The tests read fixed columns with substr, which
    // throws when it starts beyond the end of a string, so a row whose trailing blanks were not
    // printed must still reach column 80.
    if (cols.size() < 80) cols.resize(80, ' ');
    return cols;
}

// An empty line stays in the list as a row of blanks, and the newline that ends the output adds no
// row. So an index into the result is the line's index in the printed text, and the row count can
// be compared with a document's line count.
std::vector<std::string> Rows(const std::string& out) {
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) rows.push_back(Columns(line));
    return rows;
}

// Columns first..first+width-1 (1-based) of a row.
std::string At(const std::string& row, int first, int width) {
    // first must be at least 1, since 0 would wrap round to a huge offset and throw. A width that
    // runs past the end gives a shorter string.
    return row.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(width));
}

std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // After the loop above, a string of blanks is already empty; the search then finds nothing and
    // the result is empty.
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

// Takes the date apart by position: "2026-03-14" gives 2026 from offset 0, 3 from offset 5 and 14
// from offset 8. A null date throws here, so callers test fields that may be null first.
DayNumber DayOf(const json& iso) {
    const std::string s = iso.get<std::string>();
    return DayNumberOf(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)),
                       std::stoi(s.substr(8, 2)));
}

// A person's name as a report's field of width columns shows it: small letters, cut, padded.
std::string Small(const json& person, std::size_t width = 14) {
    // A missing person is expected as a run of '#', which is what Columns makes of box characters
    // left in the field. The null test must come first, because a key cannot be looked up in a
    // const null value.
    if (person.is_null() || person["name"].is_null()) return std::string(width, '#');
    return PadToWidth(width, LowerCaseAscii(person["name"].get<std::string>()));
}

// Turns lengths back into the quarter lengths that LengthsText takes: 1.5 lengths give 6. Null
// becomes 255, which is also what 63.75 lengths would give, and larger margins do not fit the
// byte.
std::uint8_t MarginByte(const json& lengths) {
    return lengths.is_null() ? 255 : static_cast<std::uint8_t>(lengths.get<double>() * 4);
}

// The small sample, and one of its horses with seven starts or more, its trainer and jockey.
class CliJson : public ::testing::Test {
  protected:
    // Runs once, and the tests then share the folder and the three names. It walks the horse
    // records from number 1 and keeps the first horse that fits, so the choice follows the order
    // of the records in the sample.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        WriteSample(dir_->Path(), 1, SampleScale::Small);
        Database db;
        db.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
        Session session(db);
        for (std::int32_t r = 1; r <= db.Horses.RecordTotal(); ++r) {
            const HorseRecord horse = db.Horses.ReadHorseRecord(r);
            const std::string name = Trim(horse.DecodedName());
            // The lookup must come before the test below, which reads the session's RaceCount for
            // the name just looked up.
            session.LookupName(name, nullptr);
            // Seven starts are needed because the horse report test compares that many rows. The
            // trainer and jockey must be set because the person and stats tests query them by
            // name.
            if (session.RaceCount >= 7 && horse.Trainer() != 0 && horse.Jockey() != 0) {
                horse_ = name;
                trainer_ = Trim(db.TrainerNameByNumber(horse.Trainer()).substr(0, 32));
                jockey_ = Trim(db.JockeyNameByNumber(horse.Jockey()).substr(0, 32));
                break;
            }
        }
        // If no horse fits, the names stay empty, and the queries built from them would fail in
        // ways that hide the cause.
        ASSERT_FALSE(horse_.empty());
    }
    // Lets the folder go while the program is still running, not during the destruction of static
    // objects.
    static void TearDownTestSuite() { dir_.reset(); }

    // The global options go in front of the command. The arguments are taken by value, so a
    // caller's list is unchanged and can be used again with another output option.
    static Result Furlox(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", dir_->Path(), "--today", kToday});
        return RunCli(args);
    }

    // The text and the JSON document of the same query.
    static std::pair<std::vector<std::string>, json> Both(std::vector<std::string> args) {
        // The text runs first and --json is then added to the same arguments, so the two answers
        // cannot come from different queries. The status checks are EXPECT because a function that
        // returns a value cannot use ASSERT; after a failed run, parsing empty output throws.
        const Result text = Furlox(args);
        EXPECT_EQ(text.status, 0) << text.err;
        args.push_back("--json");
        const Result doc = Furlox(args);
        EXPECT_EQ(doc.status, 0) << doc.err;
        return {Rows(text.out), json::parse(doc.out)};
    }

    // Set in SetUpTestSuite and only read by the tests, so their order does not matter.
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string horse_, trainer_, jockey_;
};

TEST_F(CliJson, HorseReportValuesMatchItsRows) {
    const auto [rows, doc] = Both({"horse", horse_});
    const json& horse = doc["horse"];
    EXPECT_EQ(horse["name"], horse_);
    const std::string header = rows[2];
    // Searches for at most the first 20 characters, so a longer name cut in the header is still
    // found. The place found anchors the next checks: with the name at offset 10, the sex mark is
    // at 9 and the age at 7 and 8.
    const std::size_t at = header.find(horse_.substr(0, 20));
    ASSERT_NE(at, std::string::npos) << header;
    EXPECT_EQ(header[at - 1], horse["sex"] == "female" ? '+' : '^');
    EXPECT_EQ(std::stoi(header.substr(at - 3, 2)), horse["age"].get<int>());
    EXPECT_EQ(At(header, 55, 14), Small(doc["trainer"]));
    // The number can be read without a null test because the chosen horse has starts behind it.
    EXPECT_EQ(Trim(At(header, 1, 3)), std::to_string(doc["daysSinceLastStart"].get<int>()));

    const json& starts = doc["starts"];
    ASSERT_GE(starts.size(), 7u);
    // The row index carries on from start to start and never goes back. Rows that belong to no
    // start are passed over, while a start drawn out of the document's order is not found and
    // fails the test.
    std::size_t row = 3;
    for (std::size_t i = 0; i < 7; ++i) {
        const json& s = starts[i];
        const std::string date = ShortDateText(DayOf(s["date"]));
        while (row < rows.size() && At(rows[row], 5, 7) != date) ++row;
        ASSERT_LT(row, rows.size()) << "start " << i << " " << s["date"];
        const std::string& r = rows[row];
        SCOPED_TRACE(r);
        EXPECT_EQ(std::stoi(At(r, 13, 2)), s["race"].get<int>());
        EXPECT_EQ(At(r, 15, 3), s["track"]["code"].get<std::string>());
        // Null offers no number to compare, so the column is left unchecked for such a start.
        if (!s["daysSincePrevious"].is_null()) {
            EXPECT_EQ(At(r, 1, 3), DaysText(s["daysSincePrevious"].get<unsigned>()));
        }
        EXPECT_EQ(At(r, 30, 2),
                  s["finish"].is_null() ? " -" : RightAligned(s["finish"].get<int>(), 2));
        // r[31] is column 32, counted from 0 here and from 1 in At. The winner has '+' there; any
        // other starter has '-' and a margin of four characters. A null finish is not equal to 1
        // and takes the second branch.
        if (s["finish"] == 1) {
            EXPECT_EQ(r[31], '+');
        } else {
            EXPECT_EQ(At(r, 32, 5), "-" + LengthsText(MarginByte(s["beatenLengths"])));
        }
        if (!s["knownStart"].get<bool>()) {
            EXPECT_EQ(At(r, 24, 4), FurlongsText(s["distance"]["yards"].get<std::uint16_t>()));
            EXPECT_EQ(Trim(At(r, 77, 4)), s["conditions"]["text"].get<std::string>());
        }
        EXPECT_EQ(At(r, 61, 14), Small(s["jockey"]));
        // Steps past the matched row, so two starts with the same date could not both be checked
        // against one row.
        ++row;
    }
}

TEST_F(CliJson, RaceChartValuesMatchItsRows) {
    const auto [horseRows, horse] = Both({"horse", horse_});
    // The document's list counts from 0 and the chart command from 1, so index 1 here and "2"
    // below are the same start.
    const json& start = horse["starts"][1];
    const auto [rows, doc] = Both({"chart", horse_, "2"});
    const auto [raceRows, raceDoc] =
        Both({"race", start["date"].get<std::string>(), start["track"]["code"].get<std::string>(),
              std::to_string(start["race"].get<int>())});
    // The race is reached in two ways, as the horse's second start and by date, track and number.
    // Both must print the same text and give the same document, so the checks below cover both
    // commands.
    EXPECT_EQ(raceRows, rows);
    EXPECT_EQ(raceDoc, doc);

    const json& race = doc["race"];
    EXPECT_EQ(race["date"], start["date"]);
    EXPECT_EQ(At(rows[1], 9, 15), DayText(DayOf(race["date"])));
    EXPECT_EQ(Trim(At(rows[2], 9, 15)),
              Trim(race["track"]["name"].get<std::string>().substr(0, 15)));
    EXPECT_EQ(std::stoi(At(rows[3], 9, 2)), race["race"].get<int>());
    EXPECT_EQ(Trim(At(rows[1], 49, 4)), race["conditions"]["text"].get<std::string>());
    EXPECT_EQ(At(rows[2], 49, 5),
              FurlongsText(race["distance"]["yards"].get<std::uint16_t>()) + "f");

    const json& starters = doc["starters"];
    ASSERT_EQ(starters.size(), race["starterCount"].get<std::size_t>());
    // Compares at most fourteen starters, rows[9] to rows[22]. Those of a larger field are covered
    // by the count above and not by their values.
    for (std::size_t i = 0; i < starters.size() && i < 14; ++i) {
        const json& s = starters[i];
        const std::string& r = rows[9 + i];
        SCOPED_TRACE(r);
        EXPECT_EQ(s["slot"], i + 1);
        // The finish covers the name's last two characters: 18 of them show.
        EXPECT_EQ(Trim(At(r, 19, 18)), Trim(s["horse"]["name"].get<std::string>().substr(0, 18)));
        EXPECT_EQ(At(r, 18, 1), s["horse"]["sex"] == "female" ? "+" : "^");
        EXPECT_EQ(std::stoi(At(r, 16, 2)), s["horse"]["age"].get<int>());
        // Column 40 holds the winner's "+" or everyone else's "-".
        EXPECT_EQ(At(r, 37, 3),
                  s["finish"].is_null() ? "   " : RightAligned(s["finish"].get<int>(), 3));
        EXPECT_EQ(r[39], i == 0 ? '+' : '-');
        // The first starter is the winner, and its margin column shows how far ahead it was. The
        // others show how far they were beaten.
        const json& margin = i == 0 ? s["aheadLengths"] : s["beatenLengths"];
        EXPECT_EQ(At(r, 41, 4), LengthsText(MarginByte(margin)));
        // The document holds the figure relative to the race's par, while the chart prints their
        // sum on its scale: par 80 with figure -5 is checked as 75. If either is null there is no
        // sum to check.
        if (!s["figure"].is_null() && !race["par"].is_null()) {
            EXPECT_EQ(At(r, 47, 2), FigureScale(race["par"].get<int>() + s["figure"].get<int>()));
        }
        EXPECT_EQ(At(r, 51, 14), Small(s["trainer"]));
        EXPECT_EQ(At(r, 67, 14), Small(s["jockey"]));
        const json& previous = s["previousStart"];
        if (!previous.is_null()) {
            EXPECT_EQ(At(r, 1, 7), ShortDateText(DayOf(previous["date"])));
            EXPECT_EQ(At(r, 11, 3), previous["track"]["code"].get<std::string>());
        }
    }
}

TEST_F(CliJson, PersonLinesMatchTheCombinationLinesAndTheirCsv) {
    // Runs the same checks for both roles. The third value is the opposite role, which serves as
    // the key in the document and as the name of the fourth CSV column.
    for (const auto& [command, name, other] :
         {std::tuple{"trainer", trainer_, "jockey"}, std::tuple{"jockey", jockey_, "trainer"}}) {
        SCOPED_TRACE(command);
        const auto [rows, doc] = Both({command, name, "--sort", "date"});
        EXPECT_EQ(doc["role"], command);
        EXPECT_EQ(doc["person"]["name"], name);
        const json& lines = doc["lines"];
        // The text has no heading, so row i belongs to line i. The offsets below count from 0,
        // unlike those of At: substr(26, 16) covers columns 27 to 42.
        ASSERT_EQ(lines.size(), rows.size());
        ASSERT_GT(lines.size(), 0u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const json& l = lines[i];
            const std::string& r = rows[i];
            EXPECT_EQ(std::stoi(r.substr(0, 2)), l["horse"]["age"].get<int>()) << r;
            EXPECT_EQ(Trim(r.substr(4, 20)), l["horse"]["name"].get<std::string>().substr(0, 20));
            EXPECT_EQ(r.substr(26, 16), Small(l[other], 16));
            EXPECT_EQ(r.substr(44, 7), ShortDateText(DayOf(l["lastStart"]["date"])));
            EXPECT_EQ(std::stoi(r.substr(52, 2)), l["lastStart"]["race"].get<int>());
            EXPECT_EQ(r.substr(54, 3), l["lastStart"]["track"]["code"].get<std::string>());
            EXPECT_EQ(std::stoi(r.substr(58, 2)), l["lastStart"]["slot"].get<int>());
        }
        // The sort is repeated so that the CSV rows come in the order of the document's lines and
        // can be compared by index.
        const Result csv = Furlox({command, name, "--sort", "date", "--csv"});
        ASSERT_EQ(csv.status, 0) << csv.err;
        const auto table = ReadCsv(csv.out);
        ASSERT_EQ(table.size(), lines.size() + 1);
        EXPECT_EQ(table[0], (std::vector<std::string>{"horse", "age", "sex", other, "date", "track",
                                                      "race", "slot"}));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const json& l = lines[i];
            EXPECT_EQ(table[i + 1],
                      (std::vector<std::string>{
                          l["horse"]["name"], std::to_string(l["horse"]["age"].get<int>()),
                          l["horse"]["sex"], l[other]["name"], l["lastStart"]["date"],
                          l["lastStart"]["track"]["code"],
                          std::to_string(l["lastStart"]["race"].get<int>()),
                          std::to_string(l["lastStart"]["slot"].get<int>())}));
        }
    }
}

TEST_F(CliJson, CalendarDaysMatchItsLinesAndItsCsv) {
    const auto [rows, doc] = Both({"calendar"});
    const json& days = doc["days"];
    ASSERT_EQ(days.size(), rows.size());
    // Counts a day once for every track that raced on it, which is how the CSV lists the calendar.
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < days.size(); ++i) {
        // Rebuilds the printed line from the document: the day, then two blanks and a code per
        // track. A track that is missing, added or out of order makes the lines differ.
        std::string line = DayText(DayOf(days[i]["date"]));
        for (const json& t : days[i]["tracks"]) {
            line += "  " + t["code"].get<std::string>();
            EXPECT_EQ(TrackOfCode(t["code"].get<std::string>()).has_value(), true);
            ++pairs;
        }
        EXPECT_EQ(Trim(rows[i]), line);
    }
    const Result csv = Furlox({"calendar", "--csv"});
    const auto table = ReadCsv(csv.out);
    // One heading row and a row for each day and track: three days with one, one and two tracks
    // would give five rows.
    ASSERT_EQ(table.size(), pairs + 1);
    EXPECT_EQ(table[1][0], days[0]["date"]);
    EXPECT_EQ(table[1][1], days[0]["tracks"][0]["code"]);
    EXPECT_EQ(table[1][2], days[0]["tracks"][0]["name"]);
}

TEST_F(CliJson, StatsLinesMatchTheTableAndItsCsv) {
    for (const std::vector<std::string>& query :
         {std::vector<std::string>{"stats", "trainer", trainer_},
          {"stats", "jockey", jockey_, "--surface", "dirt"},
          {"stats", "combo", trainer_, jockey_, "--since", "2026-01-01"}}) {
        SCOPED_TRACE(query[1]);
        const auto [rows, doc] = Both(query);
        const json& lines = doc["lines"];
        // Two rows stand above the table, the first naming whose starts are counted, so line i of
        // the document is rows[i + 2].
        ASSERT_EQ(rows.size(), lines.size() + 2);
        ASSERT_EQ(lines[0]["split"], "all");
        EXPECT_GT(lines[0]["starts"].get<int>(), 0);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const json& l = lines[i];
            const std::string& r = rows[i + 2];
            EXPECT_EQ(Trim(r.substr(0, 12)), l["split"]) << r;
            EXPECT_EQ(Trim(r.substr(13, 10)), l["category"]) << r;
            std::istringstream numbers(r.substr(24));
            int starts, wins, seconds, thirds;
            double win, itm;
            std::string median;
            // The median is read as text because "-" stands there when the document has null. It
            // is turned into a number only in the other case.
            numbers >> starts >> wins >> seconds >> thirds >> win >> itm >> median;
            EXPECT_EQ(starts, l["starts"]) << r;
            EXPECT_EQ(wins, l["wins"]) << r;
            EXPECT_EQ(seconds, l["seconds"]) << r;
            EXPECT_EQ(thirds, l["thirds"]) << r;
            // The document must hold the percentage as rounded for the table: where the text
            // prints 33.3, a value of 33.333 would fail.
            EXPECT_DOUBLE_EQ(win, l["winPercent"].get<double>()) << r;
            EXPECT_DOUBLE_EQ(itm, l["inTheMoneyPercent"].get<double>()) << r;
            if (l["medianFigure"].is_null()) {
                EXPECT_EQ(median, "-");
            } else {
                EXPECT_DOUBLE_EQ(std::stod(median), l["medianFigure"].get<double>()) << r;
            }
        }
        std::vector<std::string> csvQuery = query;
        csvQuery.push_back("--csv");
        const auto table = ReadCsv(Furlox(csvQuery).out);
        ASSERT_EQ(table.size(), lines.size() + 1);
        // Fixes where the numbers begin, so that index 3 below is the wins and index 6 the win
        // percentage.
        EXPECT_EQ(table[0][2], "starts");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(table[i + 1][0], lines[i]["split"]);
            EXPECT_EQ(table[i + 1][1], lines[i]["category"]);
            EXPECT_EQ(std::stoi(table[i + 1][2]), lines[i]["starts"].get<int>());
            EXPECT_EQ(std::stoi(table[i + 1][3]), lines[i]["wins"].get<int>());
            EXPECT_DOUBLE_EQ(std::stod(table[i + 1][6]), lines[i]["winPercent"].get<double>());
        }
    }
    const auto [rows, doc] = Both({"stats", "combo", trainer_, jockey_});
    EXPECT_EQ(doc["trainer"]["name"], trainer_);
    EXPECT_EQ(doc["jockey"]["name"], jockey_);
    EXPECT_EQ(rows[0], Columns("trainer " + LowerCaseAscii(trainer_) + " with jockey " +
                               LowerCaseAscii(jockey_)));
}

// Each entry of a board is the single person's (or pair's) document, text and CSV rows.
TEST_F(CliJson, StatsBoardsRepeatEachOnesOwnTable) {
    // The loop relies on the form of these lists: options come in pairs from index 2, and --top
    // with its value comes last, since back() is read as the limit.
    struct Case {
        std::vector<std::string> board;
        const char* single;  // trainer, jockey or combo
    };
    const Case cases[] = {
        {{"stats", "trainers", "--sort", "win", "--min-starts", "20", "--top", "4"}, "trainer"},
        {{"stats", "jockeys", "--surface", "turf", "--sort", "median", "--top", "3"}, "jockey"},
        {{"stats", "pairs", "--since", "2026-01-01", "--top", "3"}, "combo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board[1]);
        const auto sortAt = std::find(c.board.begin(), c.board.end(), "--sort");
        // Without --sort a board is ranked by starts, and the ranking check at the end needs to
        // know which value to compare.
        const std::string sort = sortAt == c.board.end() ? "starts" : *(sortAt + 1);
        std::vector<std::string> args = c.board;
        args.push_back("--json");
        const Result board = Furlox(args);
        ASSERT_EQ(board.status, 0) << board.err;
        const json doc = json::parse(board.out);
        EXPECT_EQ(doc["board"], c.board[1]);
        const json& entries = doc["entries"];
        ASSERT_FALSE(entries.empty());
        EXPECT_LE(entries.size(), std::stoul(c.board.back()));  // --top
        const Result text = Furlox(c.board);
        // Replaces the --json added above, since the two formats cannot be asked for together.
        args.back() = "--csv";
        const auto csv = ReadCsv(Furlox(args).out);
        // Each entry takes 19 rows after the one heading row, so the rows of entry 2 begin at 1 +
        // 2 * 19 = 39. If the number of splits changes, this 19 and the one used to find an
        // entry's first row must change together.
        ASSERT_EQ(csv.size(), entries.size() * 19 + 1);
        std::string blocks;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const json& e = entries[i];
            std::vector<std::string> single = {"stats", c.single};
            // The order matters for a pair, as stats combo takes the trainer's name before the
            // jockey's. On a board of one role the other is null and adds no name.
            for (const char* role : {"trainer", "jockey"}) {
                if (!e[role].is_null()) single.push_back(e[role]["name"]);
            }
            // The filters of the board but the ranking's options.
            for (std::size_t k = 2; k < c.board.size(); k += 2) {
                // The ranking options choose and order the entries and do not change an entry's
                // own numbers; a single table refuses --sort and --top as usage errors. The pairs
                // board thus passes on --since 2026-01-01, and the trainers board passes on
                // nothing.
                if (c.board[k] == "--sort" || c.board[k] == "--min-starts" ||
                    c.board[k] == "--top") {
                    continue;
                }
                single.insert(single.end(), {c.board[k], c.board[k + 1]});
            }
            single.push_back("--json");
            const Result one = Furlox(single);
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_EQ(one.err, "");  // no other name begins with this one
            const json alone = json::parse(one.out);
            EXPECT_EQ(e["trainer"], alone["trainer"]);
            EXPECT_EQ(e["jockey"], alone["jockey"]);
            EXPECT_EQ(e["lines"], alone["lines"]);
            EXPECT_EQ(doc["filters"], alone["filters"]);
            single.pop_back();
            // The board's text is the single tables in order with an empty line between them, and
            // none before the first or after the last.
            blocks += (i ? "\n" : "") + Furlox(single).out;
            const std::vector<std::string>& row = csv[1 + i * 19];
            EXPECT_EQ(row[0], single[2]);
            // Counted from the end because the name columns in front differ between boards. The
            // last seven are starts, wins, seconds, thirds, the two percentages and the median.
            EXPECT_EQ(row[row.size() - 7], std::to_string(alone["lines"][0]["starts"].get<int>()));
        }
        EXPECT_EQ(text.out, blocks);
        // Ranked: the "all" lines' values do not rise.
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const json &a = entries[i - 1]["lines"][0], &b = entries[i]["lines"][0];
            if (sort == "win") {
                EXPECT_GE(a["winPercent"].get<double>(), b["winPercent"].get<double>());
                // Repeats the --min-starts value of the trainers board, the one case sorted by
                // win.
                EXPECT_GE(b["starts"].get<int>(), 20);
            } else if (sort == "median") {
                // Entries without a median must come last. A null followed by a number fails the
                // test, because reading the null as a double throws.
                EXPECT_TRUE(b["medianFigure"].is_null() ||
                            a["medianFigure"].get<double>() >= b["medianFigure"].get<double>());
            } else {
                EXPECT_GE(a["starts"].get<int>(), b["starts"].get<int>());
            }
        }
    }
}

TEST_F(CliJson, StatsTrackNarrowsTheStartsAndIsNamedInTheFilters) {
    const json all = json::parse(Furlox({"stats", "trainer", trainer_, "--json"}).out);
    // Without --track the key is absent from the filters, not null.
    EXPECT_FALSE(all["filters"].contains("track"));
    int sum = 0;
    int tracks = 0;
    for (int t = 0; t < kTrackCount; ++t) {
        const std::string code(TrackCodeView(t));
        if (code.empty() || code[0] == ' ') continue;
        const Result r = Furlox({"stats", "trainer", trainer_, "--track", code, "--json"});
        // A track whose query does not succeed is passed over. That cannot hide lost starts, as
        // the sum over the other tracks would then fall short of the total checked below.
        if (r.status != 0) continue;
        const json doc = json::parse(r.out);
        EXPECT_EQ(doc["filters"]["track"], code);
        const int starts = doc["lines"][0]["starts"].get<int>();
        sum += starts;
        tracks += starts > 0;
    }
    EXPECT_EQ(sum, all["lines"][0]["starts"].get<int>());
    EXPECT_GE(tracks, 1);
}

TEST_F(CliJson, StatsBoardUsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"stats", "trainers", "SMITH"},
        {"stats", "trainers", "--sort", "age"},
        {"stats", "jockeys", "--top", "0"},
        {"stats", "pairs", "--min-starts", "-1"},
        {"stats", "trainers", "--track", "ZZZZ"},
        {"stats", "trainer", trainer_, "--top", "3"},
        {"stats", "combo", trainer_, jockey_, "--sort", "win"},
        {"stats", "barns"},
    };
    // Each list has one fault, such as a name given to a board, an unknown sort key, a limit of 0,
    // or a ranking option on a single table. The status must be 2 and standard output empty, so
    // that a script never reads part of a report.
    for (const auto& args : bad) {
        const Result r = Furlox(args);
        EXPECT_EQ(r.status, 2) << args[1] << " " << args.back();
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(CliJson, ImportSummaryAsJson) {
    // Two folders, so that both imports start from nothing. In a shared folder the second would
    // meet horses and people already stored, and its counts of new ones would differ.
    TempDir text, asJson;
    const std::string card = std::string(FURLOX_CHARTS_DIR) + "/cd20240518tch.xml";
    const Result summary = Furlox({"import", "--into", text.Path(), card});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const Result r = Furlox({"import", "--json", "--into", asJson.Path(), card});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    // The summary line names each count: "1 file, 1 card (...), 9 races, ...".
    for (const auto& [field, word] :
         {std::pair{"filesRead", " file"}, std::pair{"races", " race"},
          std::pair{"starters", " starter"}, std::pair{"newHorses", " new horse"},
          std::pair{"newTrainers", " new trainer"}, std::pair{"newJockeys", " new jockey"}}) {
        // The words are singular because the search is for part of the line: 9 races are looked
        // for as "9 race", which "9 races" contains, so the check holds for one and for many.
        EXPECT_NE(summary.out.find(std::to_string(doc[field].get<int>()) + word), std::string::npos)
            << field << " in " << summary.out;
    }
    // Guards against a card that was read but gave nothing, where zeros in both outputs would
    // agree.
    EXPECT_GT(doc["races"].get<int>(), 0);
    EXPECT_TRUE(doc["skipped"].empty());
    EXPECT_TRUE(doc["written"].get<bool>());
    // Into an empty folder there is nothing to append to.
    EXPECT_FALSE(doc["appended"].get<bool>());
    EXPECT_TRUE(doc["recovered"].empty());
    // One card's lists are whole.
    EXPECT_TRUE(doc["trainerLists"].is_null());
    EXPECT_TRUE(doc["jockeyLists"].is_null());
    // The same database either way.
    EXPECT_EQ(Furlox({"--data", text.Path(), "calendar"}).out,
              Furlox({"--data", asJson.Path(), "calendar"}).out);
}

// Builds the result by hand, since importing one card cuts no lists. The trainers' list alone is
// marked as cut at first, so the jockeys' must be null in the document and unnamed in the summary.
TEST(CliJsonImport, ListsCutToFitNameTheirDayAsTheSummaryDoes) {
    ImportResult result;
    result.counts.lists.trainers = {
        .cut = true, .since = DayNumberOf(2026, 9, 14), .leftOut = 41200};
    const auto doc = ImportDocument(result);
    EXPECT_EQ(doc["trainerLists"]["since"], "2026-09-14");
    EXPECT_EQ(doc["trainerLists"]["leftOut"], 41200);
    EXPECT_TRUE(doc["jockeyLists"].is_null());
    std::string line = SummaryLine(result);
    // The summary writes the day as 14-Sep-2026 and groups the digits as 41,200, where the
    // document keeps the ISO date and the plain number.
    EXPECT_NE(line.find("; trainer lists hold the horses that ran since 14-Sep-2026 (41,200 older "
                        "horses left out); skipped: none"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("jockey lists"), std::string::npos) << line;
    // An append counts of the jockeys' lists only the horses it took off them.
    result.counts.lists.jockeys = {
        .cut = true, .since = DayNumberOf(2026, 10, 30), .leftOut = 1, .takenOff = true};
    // The document gives the count under the same key whether the horses were left out or taken
    // off; the wording differs in the summary alone.
    EXPECT_EQ(ImportDocument(result)["jockeyLists"]["leftOut"], 1);
    line = SummaryLine(result);
    // The trainers' values are still set from above, so this also checks that the two parts stand
    // in order, joined by a semicolon, and that a count of 1 gives "horse" and not "horses".
    EXPECT_NE(line.find("left out); jockey lists hold the horses ridden since 30-Oct-2026 (1 older "
                        "horse taken off); skipped: none"),
              std::string::npos)
        << line;
}

TEST_F(CliJson, StructuredOutputUsageErrorsExitWithTwo) {
    // Covers wrong combinations, such as both formats at once or a name beside --names-from, as
    // well as missing names and values that cannot be used: 2026-02-30 is no date, and a --since
    // after --until leaves no days.
    for (const std::vector<std::string>& bad : {
             std::vector<std::string>{"calendar", "--json", "--csv"},
             {"horse", horse_, "--names-from", "-"},
             {"make-sample", "x", "--json"},
             {"import", "--csv", "x"},
             {"stats"},
             {"stats", "owner", "X"},
             {"stats", "trainer"},
             {"stats", "combo", trainer_},
             {"stats", "trainer", trainer_, "--surface", "mud"},
             {"stats", "trainer", trainer_, "--age", "5"},
             {"stats", "trainer", trainer_, "--since", "2026-02-30"},
             {"stats", "trainer", trainer_, "--since", "2026-03-01", "--until", "2026-02-01"},
             {"stats", "trainer", trainer_, "--class"},
             {"stats", "trainer", trainer_, "--sort", "date"},
         }) {
        const Result r = Furlox(bad);
        // The size is tested because one entry is the single word "stats", where bad[1] would read
        // past the end.
        EXPECT_EQ(r.status, 2) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
        EXPECT_TRUE(IsUsageLine(r.err, bad[0]));
        EXPECT_EQ(r.out, "");
    }
    // A name that matches nobody is a well-formed query with no result, so the status is 1 and not
    // 2. With --json the output stays empty; there is no document without content to mistake for
    // an answer.
    EXPECT_EQ(Furlox({"stats", "trainer", "QQQQQ"}).status, 1);
    EXPECT_EQ(Furlox({"stats", "trainer", "QQQQQ", "--json"}).out, "");
}

}  // namespace
}  // namespace furlox
