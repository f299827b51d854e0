// Every command's --json against the schema of docs/furlox-json.schema.json, on the small
// sample and on a database imported from the fictional cards; and each --csv table read back
// against the document of the same query.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>

#include "cli_support.h"
#include "datafiles/sample.h"
#include "schema_check.h"

namespace furlox {
namespace {

using namespace clitest;
using nlohmann::ordered_json;
using test::ReadCsv;
using test::SchemaCheck;
using test::SplitDocuments;

// Runs furlox inside the test process and holds its output to two standards: JSON documents must
// conform to a named definition of the schema, and CSV tables must carry the values of the JSON
// for the same query. A Subject binds a database to a day, and its Check runs, validates and
// parses in one step, so later queries are built from dates, tracks and names found in earlier
// documents. CheckEveryCommand takes this walk over a sample and over an imported database. The
// CSV test flattens documents into expected rows and compares them cell by cell under their column
// names.
const SchemaCheck& Schema() {
    // Built on the first call and shared afterwards, so the schema is parsed once. If parsing
    // throws, the static stays uninitialised and the next call tries again.
    static const SchemaCheck check = [] {
        std::ifstream in(FURLOX_JSON_SCHEMA);
        return SchemaCheck(nlohmann::json::parse(in));
    }();
    return check;
}

// The faults of each document of a run's output against a definition, with the command.
void ExpectConforms(const Result& r, const std::string& definition,
                    const std::vector<std::string>& args) {
    // A failing ASSERT returns from this helper only; the caller carries on.
    ASSERT_EQ(r.status, 0) << testing::PrintToString(args) << r.err;
    const std::vector<std::string> docs = SplitDocuments(r.out);
    // Without this, output holding no complete document would pass, as the loop below would have
    // nothing to check.
    ASSERT_FALSE(docs.empty()) << testing::PrintToString(args);
    for (const std::string& text : docs) {
        const auto faults = Schema().Check(ordered_json::parse(text), definition);
        EXPECT_TRUE(faults.empty()) << testing::PrintToString(args) << "\n"
                                    << testing::PrintToString(faults);
    }
}

TEST(JsonSchemaCheck, FindsWhatADocumentLacksAddsOrMistypes) {
    // The JSON library turns a brace list into an object when each element is a pair starting with
    // a string, and into an array otherwise. The extra braces around the day therefore make "days"
    // an array of one object, and those around the track do the same for "tracks".
    const ordered_json good = {
        {"days",
         {{{"date", "2026-12-15"}, {"tracks", {{{"code", "CDx"}, {"name", "Churchill"}}}}}}}};
    EXPECT_TRUE(Schema().Check(good, "calendarDocument").empty());
    const struct {
        const char* what;
        ordered_json doc;
    } bad[] = {
        {"a key missing", {{"days", {{{"date", "2026-12-15"}}}}}},
        {"a key not named", {{"days", ordered_json::array()}, {"extra", 1}}},
        {"a number for a date",
         {{"days", {{{"date", 20261215}, {"tracks", ordered_json::array()}}}}}},
        {"a date of another form", {{"days", {{{"date", "15.12.2026"}, {"tracks", {}}}}}}},
        {"an empty list of tracks",
         {{"days", {{{"date", "2026-12-15"}, {"tracks", ordered_json::array()}}}}}},
    };
    // Asks only that some fault is reported, so the wording of faults can change without touching
    // this test.
    for (const auto& b : bad)
        EXPECT_FALSE(Schema().Check(b.doc, "calendarDocument").empty()) << b.what;
    // A definition can also be checked by itself, outside a whole document: here a start that has
    // nothing but its slot.
    ordered_json start = {{"slot", 1}};
    EXPECT_FALSE(Schema().Check(start, "start").empty());
}

// A database, and furlox run on it at a day.
struct Subject {
    std::string data;
    std::string today;

    Result Run(std::vector<std::string> args) const {
        // The options go in front of the command: {"calendar"} becomes --data D --today T
        // calendar. The list is taken by value, so the caller's own stays as it was.
        args.insert(args.begin(), {"--data", data, "--today", today});
        return RunCli(args);
    }
    // Runs args with --json and checks each document against definition; the documents.
    std::vector<ordered_json> Check(std::vector<std::string> args,
                                    const std::string& definition) const {
        args.push_back("--json");
        const Result r = Run(args);
        // The args reported on a failure include --json but not the --data and --today that Run
        // adds to its own copy.
        ExpectConforms(r, definition, args);
        std::vector<ordered_json> docs;
        for (const std::string& text : SplitDocuments(r.out))
            docs.push_back(ordered_json::parse(text));
        return docs;
    }
};

// The races of the cards of every eighth race day (the newest first), every horse named in
// them, every tenth of those cards' fields, some of the people and their statistics; at the day
// given and as of a day in the middle of the file.
void CheckEveryCommand(const std::string& data, const std::string& today) {
    const Subject whole{data, today};
    const ordered_json calendar = whole.Check({"calendar"}, "calendarDocument").front();
    // Guards the index below, which needs at least one day.
    ASSERT_FALSE(calendar["days"].empty());
    // With 40 days this is the day at index 20; with a single day it is that day.
    const std::string middle = calendar["days"][calendar["days"].size() / 2]["date"];
    for (const Subject& s : {whole, Subject{data, middle}}) {
        // Adds the day to failure messages, which tells the two passes over the same database
        // apart.
        SCOPED_TRACE(s.today);
        // Sets drop the repeats of a name across races and keep the names sorted, so the first 20
        // or 15 taken below are the same on each run over the same data.
        std::set<std::string> horses, trainers, jockeys;
        std::size_t card = 0, dayIndex = 0;
        const ordered_json days = s.Check({"calendar"}, "calendarDocument").front()["days"];
        for (const auto& day : days) {
            // Takes days 0, 8, 16 and so on. The count goes up on skipped days too, because the
            // increment is part of the test.
            if (dayIndex++ % 8 != 0) continue;
            for (const auto& track : day["tracks"]) {
                const std::vector<std::string> key{day["date"], track["code"]};
                // Without a race number the command gives a document for each race of the card,
                // hence the loop.
                for (const ordered_json& race : s.Check({"race", key[0], key[1]}, "raceDocument")) {
                    for (const auto& st : race["starters"]) {
                        // A name that is null is left out here, as are a null trainer and jockey
                        // below; converting null to a string would throw.
                        if (st["horse"]["name"].is_string()) horses.insert(st["horse"]["name"]);
                        if (st["trainer"].is_object()) trainers.insert(st["trainer"]["name"]);
                        if (st["jockey"].is_object()) jockeys.insert(st["jockey"]["name"]);
                    }
                }
                // Counts only the cards of the days taken, so the first of them is always checked,
                // then the eleventh.
                if (card++ % 10 == 0) s.Check({"card", key[0], key[1]}, "cardRaceDocument");
            }
        }
        ASSERT_FALSE(horses.empty());
        TempDir dir;
        const std::string names = dir.Path() + "/names.txt";
        {
            // The inner block closes the stream before furlox reads the file; otherwise names
            // still in the buffer could be missing from it.
            std::ofstream out(names);
            for (const std::string& h : horses) out << h << "\n";
        }
        // A name shared by several horses shows the one the lookup finds: a document a name.
        EXPECT_EQ(s.Check({"horse", "--names-from", names}, "horseDocument").size(), horses.size());
        // The end is capped at the size of the set, since advancing past its end is undefined: 7
        // horses give 7, 300 give 20.
        for (const std::string& h : std::vector<std::string>(
                 horses.begin(),
                 std::next(horses.begin(), std::min<std::size_t>(horses.size(), 20)))) {
            // Check treats a nonzero status as a failure, so a first run finds out whether this
            // horse has a chart to give.
            if (s.Run({"chart", h}).status == 0) s.Check({"chart", h}, "raceDocument");
        }
        std::size_t n = 0;
        for (const std::string& t : trainers) {
            if (n++ >= 15) break;
            s.Check({"trainer", t}, "personDocument");
            s.Check({"stats", "trainer", t}, "statsDocument");
        }
        // Needed because the trainers' loop leaves n at 16 when it breaks, which would end this
        // loop before its first jockey.
        n = 0;
        for (const std::string& j : jockeys) {
            if (n++ >= 15) break;
            s.Check({"jockey", j}, "personDocument");
            s.Check({"stats", "jockey", j, "--surface", "turf"}, "statsDocument");
            // Pairs each jockey taken with the same trainer, the first by name.
            s.Check({"stats", "combo", *trainers.begin(), j}, "statsDocument");
        }
    }
}

TEST(CliSchema, EveryDocumentOfTheSmallSampleConforms) {
    TempDir dir;
    WriteSample(dir.Path(), 1, SampleScale::Small);
    CheckEveryCommand(dir.Path(), "2027-01-02");
}

TEST(CliSchema, EveryDocumentOfImportedCardsConforms) {
    TempDir dir;
    const std::string data = dir.Path() + "/data";
    const std::vector<std::string> args{"import", "--into", data, FURLOX_CHARTS_DIR, "--json"};
    // Calls RunCli directly, as Subject would add --data and --today; the import names its target
    // with --into.
    const Result imported = RunCli(args);
    ExpectConforms(imported, "importDocument", args);
    CheckEveryCommand(data, "2027-01-02");
}

// Each table read back: the values of its rows are those of the document of the same query.
TEST(CliCsv, TablesHoldTheValuesOfTheDocuments) {
    TempDir dir;
    WriteSample(dir.Path(), 1, SampleScale::Small);
    const Subject s{dir.Path(), "2026-12-10"};
    const ordered_json calendar = s.Check({"calendar"}, "calendarDocument").front();
    const std::string date = calendar["days"][0]["date"];
    const std::string track = calendar["days"][0]["tracks"][0]["code"];
    const ordered_json race = s.Check({"race", date, track}, "raceDocument").front();
    const std::string horse = race["starters"][0]["horse"]["name"];
    // Rows are matched by position, so expected must be in the order the table prints. The lambda
    // returns nothing because ASSERT needs a void function, and a failing one ends this query's
    // comparison only.
    const auto check = [&](const std::vector<std::string>& query,
                           const std::vector<ordered_json>& expected) {
        std::vector<std::string> args = query;
        args.push_back("--csv");
        const Result r = s.Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto table = ReadCsv(r.out);
        // One more than the expected rows, for the header: 3 starts make a table of 4 lines.
        ASSERT_EQ(table.size(), expected.size() + 1) << testing::PrintToString(query);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Makes the column index found in the header valid for this row as well.
            ASSERT_EQ(table[i + 1].size(), table[0].size());
            for (const auto& [key, value] : expected[i].items()) {
                // Columns are found by name, so their order is free. A column is compared only if
                // the expected row has its key, so a new one needs an entry where the rows are
                // built.
                const auto it = std::find(table[0].begin(), table[0].end(), key);
                ASSERT_NE(it, table[0].end()) << key;
                const std::string& cell =
                    table[i + 1][static_cast<std::size_t>(it - table[0].begin())];
                // Null is an empty cell and a string stands without its JSON quotes; other values
                // keep their JSON text, such as 5 or true.
                const std::string want = value.is_null()     ? ""
                                         : value.is_string() ? value.get<std::string>()
                                                             : value.dump();
                EXPECT_EQ(cell, want)
                    << testing::PrintToString(query) << " row " << i << " " << key;
            }
        }
    };
    // The leaves of a start or starter under their column names.
    const auto leaves = [](const ordered_json& o, const std::string& prefix) {
        // With the prefix "start", "figure" becomes "startFigure"; an empty prefix leaves the key
        // alone. The cast is there because toupper is undefined for negative char values.
        const auto name = [&](std::string key) {
            if (prefix.empty()) return key;
            key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
            return prefix + key;
        };
        ordered_json row;
        for (const char* key : {"date", "race", "knownStart", "starterCount", "surface", "going",
                                "variant", "finalTime", "par", "slot", "finish", "beatenLengths",
                                "aheadLengths", "figure", "daysSincePrevious"}) {
            // Starts, starters and races carry different keys, so each is copied only where
            // present; reading an absent key of a const object is not allowed.
            if (o.contains(key)) row[name(key)] = o[key];
        }
        if (o.contains("track")) row[name("track")] = o["track"]["code"];
        // A distance that is not an object adds no key, so its cell is not compared. A null
        // trainer, jockey or previous start below does add a null, so its cell must be empty.
        if (o.contains("distance") && o["distance"].is_object())
            row[name("distanceYards")] = o["distance"]["yards"];
        if (o.contains("conditions") && o["conditions"].is_object()) {
            row[name("conditions")] = o["conditions"]["text"];
            row[name("conditionsPrice")] = o["conditions"]["price"];
        }
        if (o.contains("figures")) row[name("figure4")] = o["figures"][3];
        for (const char* person : {"trainer", "jockey"}) {
            if (o.contains(person))
                row[name(person)] = o[person].is_null() ? ordered_json() : o[person]["name"];
        }
        if (o.contains("previousStart")) {
            const ordered_json& p = o["previousStart"];
            row[name("previousStartDate")] = p.is_null() ? ordered_json() : p["date"];
            row[name("previousStartSlot")] = p.is_null() ? ordered_json() : p["slot"];
        }
        return row;
    };
    const ordered_json doc = s.Check({"horse", horse}, "horseDocument").front();
    std::vector<ordered_json> rows;
    for (const auto& start : doc["starts"]) {
        ordered_json row = leaves(start, "");
        // Name and age stand once at the head of the document but on every row of the table.
        row["horse"] = doc["horse"]["name"];
        row["age"] = doc["horse"]["age"];
        rows.push_back(row);
    }
    check({"horse", horse}, rows);

    // The inner "race" is the number, which dump turns into a bare argument. It narrows the query
    // from the whole card to one race.
    const std::vector<std::string> raceQuery{"race", date, track, race["race"]["race"].dump()};
    const ordered_json one = s.Check(raceQuery, "raceDocument").front();
    rows.clear();
    for (const auto& starter : one["starters"]) {
        ordered_json row = leaves(one["race"], "");
        // Kept in a variable because items() only refers to its object, and a temporary could be
        // gone before the loop runs.
        const ordered_json own = leaves(starter, "");
        // The starter's values go in last and replace the race's where both have a key.
        for (const auto& [key, value] : own.items()) row[key] = value;
        row["horse"] = starter["horse"]["name"];
        rows.push_back(row);
    }
    check(raceQuery, rows);
    check({"chart", horse}, [&] {
        std::vector<ordered_json> chartRows;
        const ordered_json chart = s.Check({"chart", horse}, "raceDocument").front();
        for (const auto& starter : chart["starters"]) {
            ordered_json row = leaves(starter, "");
            // Of the race's own values only the date is expected here, unlike in the rows of the
            // race query above.
            row["date"] = chart["race"]["date"];
            row["horse"] = starter["horse"]["name"];
            chartRows.push_back(row);
        }
        return chartRows;
    }());

    rows.clear();
    for (const ordered_json& card : s.Check({"card", date, track}, "cardRaceDocument")) {
        for (const auto& starter : card["starters"]) {
            // Makes one row from a past start and the starter it belongs to. The "start" prefix
            // keeps the two apart: "startJockey" rode then, "jockey" rides on this card.
            const auto add = [&](const ordered_json& start) {
                ordered_json row =
                    start.is_null() ? ordered_json::object() : leaves(start, "start");
                row["date"] = card["race"]["date"];
                row["race"] = card["race"]["race"];
                row["slot"] = starter["slot"];
                row["horse"] = starter["horse"]["name"];
                row["daysSinceLastStart"] = starter["daysSinceLastStart"];
                row["jockey"] =
                    starter["jockey"].is_null() ? ordered_json() : starter["jockey"]["name"];
                rows.push_back(row);
            };
            // A starter without past starts still has one row, with no start values expected:
            // starters with 3 and 0 starts make 4 rows.
            if (starter["starts"].empty()) add(ordered_json());
            for (const auto& start : starter["starts"]) add(start);
        }
    }
    check({"card", date, track}, rows);
}

}  // namespace
}  // namespace furlox
