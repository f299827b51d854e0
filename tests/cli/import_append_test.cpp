// An import that only adds new days writes only what changes; the reports of the result are
// those of the full merge and of a rebuild of the same cards from nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/append.h"
#include "datafiles/import.h"
#include "datafiles/import_support.h"
#include "datafiles/writer.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using importtest::CardXml;
using importtest::Race;
using importtest::Sample;
using importtest::Starter;
using importtest::WriteFile;
using namespace clitest;

Starter Entry(const std::string& name, int finish, const std::string& lastPp = "",
              const std::string& trainerKey = "2", const std::string& jockeyKey = "1") {
    Starter s;
    s.name = name;
    s.finish = finish;
    s.lengths = std::to_string(finish - 1) + ".5";
    s.speed = 90 - finish;
    s.lastPp = lastPp;
    s.trainerKey = trainerKey;
    // Names of their own: a picker's search finds one of two people of one name.
    s.trainerLast = "Barn" + std::string(1, static_cast<char>('a' + std::stoi(trainerKey)));
    s.jockeyKey = jockeyKey;
    s.jockeyLast = "Rider" + std::string(1, static_cast<char>('a' + std::stoi(jockeyKey)));
    return s;
}

// Cards written for these tests, beside the three sample cards.
struct Cards {
    TempDir folder;
    std::string File(const std::string& name, const std::string& date, const std::string& code,
                     const std::vector<Race>& races) {
        const std::string path = folder.File(name);
        WriteFile(path, CardXml(date, code, code + " PARK", races));
        return path;
    }
};

ImportResult Import(const std::string& data, const std::vector<std::string>& files, bool append) {
    ImportOptions options;
    options.dataFolder = data;
    options.append = append;
    std::ostringstream progress;
    return ImportCharts(files, options, progress);
}

std::string Furlox(const std::string& data, std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", data, "--today", "2024-08-31"});
    const Result r = RunCli(args);
    return std::to_string(r.status) + "\n" + r.out + r.err;
}

// Every report of the database: the calendar, each horse's page and the chart of each of its
// starts, each race's chart, and each trainer's and jockey's combination list in two orders.
std::map<std::string, std::string> Reports(const std::string& data) {
    std::map<std::string, std::string> shown;
    const auto show = [&](const std::vector<std::string>& args) {
        std::string key;
        for (const std::string& a : args) key += a + " ";
        shown[key] = Furlox(data, args);
    };
    show({"calendar"});
    const DatabaseModel m = ReadDatabaseModel(data);
    for (const HorseModel& h : m.horses) {
        show({"horse", h.name});
        for (int n = 1; n <= 30; ++n) {
            const std::string chart = Furlox(data, {"chart", h.name, std::to_string(n)});
            shown["chart " + h.name + " " + std::to_string(n)] = chart;
            if (chart[0] != '0') break;
        }
    }
    for (const RaceModel& r : m.races) {
        const CalendarDate d = DayToDate(r.day);
        char date[32];
        std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month},
                      unsigned{d.day});
        show({"race", date, TrackCode(r.track), std::to_string(r.race)});
    }
    for (const auto& [role, people] : {std::pair{"trainer", &m.trainers}, {"jockey", &m.jockeys}}) {
        for (const PersonModel& p : *people) {
            show({role, p.name});
            show({role, p.name, "--sort", "date"});
        }
    }
    return shown;
}

void ExpectSameReports(const std::string& a, const std::string& b) {
    const auto ra = Reports(a), rb = Reports(b);
    ASSERT_EQ(ra.size(), rb.size());
    for (const auto& [command, text] : ra) {
        const auto other = rb.find(command);
        ASSERT_NE(other, rb.end()) << command;
        EXPECT_EQ(text, other->second) << command;
    }
}

class ImportAppend : public ::testing::Test {
  protected:
    void SetUp() override {
        // Day one: three horses, two of them from a race of another track (a known start).
        Race r1;
        r1.starters = {Entry("Alpha Star", 1, "KEE 2024-06-20 3 2"),
                       Entry("Bravo Lane", 2, "KEE 2024-06-20 3 5", "3"),
                       Entry("Charlie Boy", 3, "", "2", "4")};
        a_ = {Sample("cd20240518tch.xml"), Sample("cd20240525tch.xml"),
              cards_.File("a.xml", "2024-07-01", "CD", {r1})};
        // Later days: a start linked to day one, a horse added at the end of the known start,
        // a known start of a day older than the database's newest, new people, and the sample
        // card of Delaware.
        Race r2;
        r2.starters = {Entry("Delta Dawn", 1, "KEE 2024-06-20 3 7", "5", "6"),
                       Entry("Alpha Star", 2, "CD 2024-07-01 1 1", "2", "1"),
                       Entry("Echo Ridge", 3, "SAR 2024-05-30 2 4", "7", "8")};
        Race r3;
        r3.number = 2;
        // Bravo Lane comes without a previous start: the same name and year make it the
        // horse of day one.
        r3.starters = {Entry("Charlie Boy", 1, "CD 2024-07-01 1 3", "9", "4"),
                       Entry("Foxtrot Gale", 2, "", "2", "1"), Entry("Bravo Lane", 3, "", "3")};
        b_ = {Sample("del20240608tch.xml"), cards_.File("b.xml", "2024-07-08", "CD", {r2, r3})};
    }

    Cards cards_;
    std::vector<std::string> a_, b_;
};

TEST_F(ImportAppend, ReportsAreThoseOfAFullMergeAndOfARebuild) {
    TempDir appended, merged, rebuilt;
    // The sample card of Delaware is older than day one: it goes in by a merge, then the rest
    // is appended.
    ASSERT_TRUE(Import(appended.Path(), a_, true).written);
    ASSERT_TRUE(Import(merged.Path(), a_, false).written);
    const ImportResult del = Import(appended.Path(), {b_[0]}, true);
    EXPECT_FALSE(del.appended);
    EXPECT_EQ(del.merged, MergeReason::NotAfter);
    Import(merged.Path(), {b_[0]}, false);
    const auto before = importtest::Snapshot(appended.Path());
    const ImportResult b = Import(appended.Path(), {b_[1]}, true);
    ASSERT_TRUE(b.skipped.empty());
    EXPECT_TRUE(b.appended);
    // The old races stand where they stood, behind the header; the new ones follow.
    const auto after = importtest::Snapshot(appended.Path());
    const std::string& oldIdx = before.at("CHART.IDX");
    ASSERT_GT(after.at("CHART.IDX").size(), oldIdx.size());
    EXPECT_EQ(after.at("CHART.IDX").substr(32, oldIdx.size() - 32), oldIdx.substr(32));
    const ImportResult bMerged = Import(merged.Path(), {b_[1]}, false);
    EXPECT_FALSE(bMerged.appended);
    EXPECT_EQ(b.counts.cards, bMerged.counts.cards);
    EXPECT_EQ(b.counts.newHorses, bMerged.counts.newHorses);
    EXPECT_EQ(b.counts.knownStarts, bMerged.counts.knownStarts);
    std::vector<std::string> all = a_;
    all.insert(all.end(), b_.begin(), b_.end());
    ASSERT_TRUE(Import(rebuilt.Path(), all, true).written);
    ExpectSameReports(appended.Path(), merged.Path());
    ExpectSameReports(appended.Path(), rebuilt.Path());
    // The reports compared hold the appended starts.
    const std::string bravo = Furlox(appended.Path(), {"horse", "BRAVO LANE"});
    EXPECT_NE(bravo.find("08Jul24- 2CDx"), std::string::npos) << bravo;
    EXPECT_NE(bravo.find("01Jul24- 1CDx"), std::string::npos) << bravo;
}

TEST_F(ImportAppend, AppendsAndMergesFollowOneAnother) {
    TempDir appended, merged;
    std::vector<std::string> first = a_;
    first.push_back(b_[0]);
    Import(appended.Path(), first, true);
    Import(merged.Path(), first, false);
    // Appended, then a card of day one again (a merge that replaces it), then two new days
    // appended after that merge.
    Race again;
    again.starters = {Entry("Alpha Star", 2, "KEE 2024-06-20 3 2"),
                      Entry("Golf Course", 1, "", "11", "12")};
    const std::string replacement = cards_.File("a2.xml", "2024-07-01", "CD", {again});
    Race later;
    later.starters = {Entry("Golf Course", 1, "CD 2024-07-01 1 1", "11", "12"),
                      Entry("Delta Dawn", 2, "CD 2024-07-08 1 1", "5", "6")};
    const std::string last = cards_.File("c.xml", "2024-07-20", "CD", {later});
    Race after;
    after.starters = {Entry("Golf Course", 2, "CD 2024-07-20 1 1", "11", "12"),
                      Entry("India Ink", 1, "KEE 2024-07-10 4 3", "13", "1")};
    const std::string next = cards_.File("d.xml", "2024-07-27", "CD", {after});
    struct Step {
        std::string file;
        bool appended;
        MergeReason merged;
    };
    for (const Step& step :
         {Step{b_[1], true, MergeReason::None}, Step{replacement, false, MergeReason::ReplacesCard},
          Step{last, true, MergeReason::None}, Step{next, true, MergeReason::None}}) {
        SCOPED_TRACE(step.file);
        const ImportResult r = Import(appended.Path(), {step.file}, true);
        EXPECT_EQ(r.appended, step.appended);
        EXPECT_EQ(r.merged, step.merged);
        Import(merged.Path(), {step.file}, false);
        ExpectSameReports(appended.Path(), merged.Path());
    }
}

TEST_F(ImportAppend, WhatAnAppendCannotDoIsMerged) {
    TempDir data;
    Import(data.Path(), a_, true);
    struct Case {
        const char* what;
        std::vector<Starter> starters;
        MergeReason reason;
    };
    // A horse placed ahead of those the known start holds would move them.
    const std::vector<Case> cases = {
        {"ahead in a known start",
         {Entry("Hotel Bay", 1, "KEE 2024-06-20 3 1")},
         MergeReason::StartersMove},
        {"a day before the newest", {Entry("Alpha Star", 1, "")}, MergeReason::NotAfter},
        // Its previous start (a race the database lacks) is older than its start of day one.
        {"a start before the horse's latest",
         {Entry("Alpha Star", 1, "KEE 2024-06-25 1 2")},
         MergeReason::EarlierStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir copy;
        std::filesystem::remove(copy.Path());
        std::filesystem::copy(data.Path(), copy.Path(), std::filesystem::copy_options::recursive);
        Race r;
        r.starters = c.starters;
        const bool before = c.reason == MergeReason::NotAfter;
        const std::string file =
            cards_.File(std::string(c.what) + ".xml", before ? "2024-06-30" : "2024-07-09",
                        before ? "PIM" : "CD", {r});
        TempDir merged;
        std::filesystem::remove(merged.Path());
        std::filesystem::copy(data.Path(), merged.Path(), std::filesystem::copy_options::recursive);
        const ImportResult result = Import(copy.Path(), {file}, true);
        EXPECT_FALSE(result.appended);
        EXPECT_EQ(result.merged, c.reason);
        Import(merged.Path(), {file}, false);
        ExpectSameReports(copy.Path(), merged.Path());
    }
}

// Six weekly cards of one race: eight horses, each always with one of three trainers, ridden
// by four jockeys in turn; horse h runs in week w when (h - 3w) mod 8 < 4.
std::vector<std::string> WeeklyCards(Cards& cards, DayNumber first) {
    std::vector<std::string> files;
    for (int w = 0; w < 6; ++w) {
        Race r;
        for (int k = 0; k < 4; ++k) {
            const int h = (w * 3 + k) % 8;
            r.starters.push_back(Entry(std::string("Weekly ") + static_cast<char>('A' + h), k + 1,
                                       "", std::to_string(2 + h % 3),
                                       std::to_string(1 + (h + w) % 4)));
        }
        const CalendarDate d = DayToDate(static_cast<DayNumber>(first + 7 * w));
        char date[32];
        std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month},
                      unsigned{d.day});
        files.push_back(cards.File("w" + std::to_string(w) + ".xml", date, "CD", {r}));
    }
    return files;
}

// The horses each person's list should hold from day `since` on, worked out from the races
// themselves: a trainer's, those whose latest start was for the trainer on or after it; a
// jockey's, those ridden on or after it.
std::map<std::uint16_t, std::set<std::int32_t>> ExpectedLists(const DatabaseModel& m, bool trainers,
                                                              DayNumber since) {
    std::map<std::int32_t, std::pair<std::uint32_t, std::uint16_t>> latest;  // horse: key, trainer
    std::map<std::uint16_t, std::set<std::int32_t>> lists;
    for (const RaceModel& r : m.races) {
        for (const StarterModel& s : r.starters) {
            auto& l = latest[s.horse];
            if (r.Key().Value() >= l.first) l = {r.Key().Value(), s.trainer};
            if (!trainers && r.day >= since) lists[s.jockey].insert(s.horse);
        }
    }
    if (trainers) {
        for (const auto& [horse, l] : latest)
            if ((l.first >> 16) >= since) lists[l.second].insert(horse);
    }
    return lists;
}

TEST(ImportAtCapacity, ListsHoldTheHorsesThatRanSinceTheCutAndAppendsMatchTheMerge) {
    Cards cards;
    const DayNumber first = DayNumberOf(2024, 7, 1);
    const std::vector<std::string> weeks = WeeklyCards(cards, first);
    // Whole, the trainers' lists need 11 records and the jockeys' 25: eight records cut both.
    const auto import = [](const std::string& data, const std::vector<std::string>& files,
                           bool append) {
        ImportOptions options;
        options.dataFolder = data;
        options.append = append;
        options.listRecords = 8;
        std::ostringstream progress;
        return ImportCharts(files, options, progress);
    };
    TempDir appended, merged;
    ImportResult last;
    for (std::size_t w = 0; w < weeks.size(); ++w) {
        last = import(appended.Path(), {weeks[w]}, true);
        ASSERT_TRUE(last.written) << w;
        EXPECT_EQ(last.appended, w > 0) << w;
    }
    const ImportResult whole = import(merged.Path(), weeks, false);
    ASSERT_TRUE(whole.written);

    // The horses whose latest start was in the last week make seven records (three lists);
    // with the four of week five they would take eleven.
    const ListCut& trainers = whole.counts.lists.trainers;
    ASSERT_TRUE(trainers.cut);
    EXPECT_EQ(trainers.since, first + 7 * 4 + 1);
    EXPECT_EQ(trainers.leftOut, 4u);
    ASSERT_TRUE(whole.counts.lists.jockeys.cut);
    for (const ImportResult* r : {&std::as_const(last), &whole}) {
        EXPECT_EQ(r->counts.lists.trainers.since, trainers.since);
        EXPECT_EQ(r->counts.lists.jockeys.since, whole.counts.lists.jockeys.since);
        const std::string summary = SummaryLine(*r);
        EXPECT_NE(summary.find("trainer lists hold the horses that ran since " +
                               DayText(trainers.since).substr(4) + " (" +
                               GroupedDigits(r->counts.lists.trainers.leftOut) +
                               " older horses left out)"),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find("jockey lists hold the horses ridden since " +
                               DayText(whole.counts.lists.jockeys.since).substr(4)),
                  std::string::npos)
            << summary;
    }

    for (const char* name : {"Barn.MAP", "Barn.IDX", "Jock.MAP", "Jock.IDX"})
        EXPECT_EQ(test::ReadFileBytes(appended.File(name)), test::ReadFileBytes(merged.File(name)))
            << name;
    ExpectSameReports(appended.Path(), merged.Path());

    const DatabaseModel m = ReadDatabaseModel(merged.Path());
    Database db;
    db.OpenDatabase(merged.Path(), DayNumberOf(2024, 9, 1));
    for (const bool isTrainer : {true, false}) {
        const ListCut& cut = isTrainer ? trainers : whole.counts.lists.jockeys;
        const auto expected = ExpectedLists(m, isTrainer, cut.since);
        std::size_t records = 0, listed = 0;
        for (const PersonModel& p : isTrainer ? m.trainers : m.jockeys) {
            const auto list = (isTrainer ? db.Trainers : db.Jockeys).HorseList(p.number, 255);
            const auto e = expected.find(p.number);
            EXPECT_EQ(std::set<std::int32_t>(list.begin(), list.end()),
                      e == expected.end() ? std::set<std::int32_t>{} : e->second)
                << p.name;
            if (!list.empty()) records += 1 + list.size();
            listed += list.size();
        }
        EXPECT_LE(records, 8u);
        EXPECT_GT(cut.leftOut, 0u);
        // From the last day left out on, the lists would need more than the eight records.
        std::size_t earlier = 0;
        for (const auto& [person, horses] :
             ExpectedLists(m, isTrainer, static_cast<DayNumber>(cut.since - 1)))
            if (person != 0 && !horses.empty()) earlier += 1 + horses.size();
        EXPECT_GT(earlier, 8u) << isTrainer;
        EXPECT_GT(listed, 0u);
    }
}

// Jockeys' lists of a data service that leave out a recent ride and keep horses ridden long
// before, when the day's lists no longer fit: each horse kept is dated by its latest ride with
// the jockey, and the lists keep exactly the horses of the earliest day from which they fit.
TEST(ImportAtCapacity, AnAppendDatesTheHorsesOfOldListsAsFarBackAsTheCutNeeds) {
    using namespace fixture;
    const DayNumber first = DayNumberOf(2024, 7, 1);
    DatabaseModel m;
    AddTrainer(m, 1, "OLD TRAINER");
    for (std::uint16_t j = 1; j <= 3; ++j)
        AddJockey(m, j, std::string("OLD RIDER ") + static_cast<char>('A' + j - 1));
    for (std::int32_t h = 1; h <= 12; ++h) {
        AddHorse(m, h, std::string("OLD HORSE ") + static_cast<char>('A' + h - 1));
    }
    // (jockey, horse): the day of their latest ride.
    std::map<std::pair<std::uint16_t, std::int32_t>, DayNumber> rode;
    for (int w = 0; w < 6; ++w) {
        const auto day = static_cast<DayNumber>(first + 7 * w);
        RaceModel& r = AddRace(m, day, 0, 1);
        for (int k = 0; k < 4; ++k) {
            const std::int32_t horse = (w * 2 + k) % 12 + 1;
            const auto jockey = static_cast<std::uint16_t>(1 + (w + k) % 3);
            AddStarter(r, horse, 1, jockey);
            rode[{jockey, horse}] = day;
        }
    }
    // The lists of the files, oldest ride first: the first jockey's leaves out its newest
    // ride, so that the walk back meets a ride the files left out at once.
    for (PersonModel& j : m.jockeys) {
        j.deriveHorses = false;
        for (const auto& [ride, day] : rode)
            if (ride.first == j.number) j.horses.push_back(ride.second);
        std::ranges::sort(j.horses, [&](std::int32_t x, std::int32_t y) {
            return rode[{j.number, x}] < rode[{j.number, y}];
        });
    }
    m.jockeys[0].horses.pop_back();

    // The day: two races of new horses and new jockeys.
    Cards cards;
    const auto next = static_cast<DayNumber>(first + 7 * 6);
    const CalendarDate d = DayToDate(next);
    char date[32];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month},
                  unsigned{d.day});
    Race r1, r2;
    r1.number = 1;
    r2.number = 2;
    r1.starters = {Entry("New Alpha", 1, "", "2", "4"), Entry("New Bravo", 2, "", "2", "5")};
    r2.starters = {Entry("New Charlie", 1, "", "2", "4"), Entry("New Delta", 2, "", "2", "6")};
    const std::string day = cards.File("day.xml", date, "CD", {r1, r2});

    std::set<DayNumber> cuts;
    for (std::size_t fit = 4; fit <= 20; ++fit) {
        SCOPED_TRACE(fit);
        const TempDir data = WriteFixture(m);
        ImportOptions options;
        options.dataFolder = data.Path();
        options.listRecords = fit;
        std::ostringstream progress;
        const ImportResult result = ImportCharts({day}, options, progress);
        ASSERT_TRUE(result.written);
        ASSERT_TRUE(result.appended);

        // What each list holds before the cut, with the day of each horse.
        const DatabaseModel after = ReadDatabaseModel(data.Path());
        std::map<std::uint16_t, std::vector<std::pair<std::int32_t, DayNumber>>> lists;
        for (const PersonModel& j : m.jockeys)
            for (const std::int32_t h : j.horses)
                lists[j.number].push_back({h, rode[{j.number, h}]});
        for (const RaceModel& race : after.races) {
            if (race.day != next) continue;
            for (const StarterModel& s : race.starters) lists[s.jockey].push_back({s.horse, next});
        }
        const auto cost = [&](DayNumber since) {
            std::size_t records = 0;
            for (const auto& [jockey, horses] : lists) {
                const auto n =
                    std::ranges::count_if(horses, [&](const auto& h) { return h.second >= since; });
                if (n > 0) records += 1 + static_cast<std::size_t>(n);
            }
            return records;
        };
        DayNumber since = 0;
        while (cost(since) > fit) ++since;
        Database db;
        db.OpenDatabase(data.Path(), static_cast<DayNumber>(next + 1));
        for (const auto& [jockey, horses] : lists) {
            std::set<std::int32_t> expected;
            for (const auto& [h, day] : horses)
                if (day >= since) expected.insert(h);
            const std::vector<std::int32_t> held = db.Jockeys.HorseList(jockey, 255);
            EXPECT_EQ(std::set<std::int32_t>(held.begin(), held.end()), expected) << jockey;
        }
        if (since > 0) cuts.insert(since);
    }
    // The cut fell on several of the old weeks, not only on the newest.
    EXPECT_GE(cuts.size(), 3u);
}

// Lists cut before that the append leaves room for stay cut: the older rides are gone from
// the jockeys' lists, so the summary names their day; lists that were whole stay whole.
TEST(ImportAtCapacity, AnAppendNamesTheCutTheJockeysListsAlreadyHad) {
    Cards cards;
    const DayNumber first = DayNumberOf(2024, 7, 1);
    std::vector<std::string> weeks = WeeklyCards(cards, first);
    const std::string last = weeks.back();
    weeks.pop_back();
    for (const std::size_t listRecords : {std::size_t{8}, kListRecords}) {
        SCOPED_TRACE(listRecords);
        TempDir data;
        ImportOptions options;
        options.dataFolder = data.Path();
        options.append = false;
        options.listRecords = listRecords;
        std::ostringstream progress;
        const ImportResult before = ImportCharts(weeks, options, progress);
        ASSERT_TRUE(before.written);
        const ListCut& was = before.counts.lists.jockeys;
        ASSERT_EQ(was.cut, listRecords == 8);
        options.append = true;
        options.listRecords = kListRecords;
        const ImportResult after = ImportCharts({last}, options, progress);
        ASSERT_TRUE(after.written);
        EXPECT_TRUE(after.appended);
        const ListCut& jockeys = after.counts.lists.jockeys;
        EXPECT_FALSE(after.counts.lists.trainers.cut);  // read again from every horse
        EXPECT_EQ(jockeys.cut, was.cut);
        const std::string summary = SummaryLine(after);
        if (!was.cut) {
            EXPECT_EQ(summary.find("jockey lists"), std::string::npos) << summary;
            continue;
        }
        EXPECT_EQ(jockeys.since, was.since);
        EXPECT_EQ(jockeys.leftOut, 0u);
        EXPECT_NE(summary.find("; jockey lists hold the horses ridden since " +
                               DayText(was.since).substr(4) + " (0 older horses taken off)"),
                  std::string::npos)
            << summary;
        const DatabaseModel m = ReadDatabaseModel(data.Path());
        const auto expected = ExpectedLists(m, false, was.since);
        Database db;
        db.OpenDatabase(data.Path(), DayNumberOf(2024, 9, 1));
        for (const PersonModel& p : m.jockeys) {
            const auto list = db.Jockeys.HorseList(p.number, 255);
            const auto e = expected.find(p.number);
            EXPECT_EQ(std::set<std::int32_t>(list.begin(), list.end()),
                      e == expected.end() ? std::set<std::int32_t>{} : e->second)
                << p.name;
        }
    }
}

TEST(ImportAppendSections, AFullSecondSectionIsMergedBackIntoTheFirst) {
    TempDir data, charts;
    DatabaseModel m;
    AddTrainer(m, 1, "OLD HAND");
    // The second section of jockey.IDX at its limit: one more jockey calls for a merge.
    for (int j = 1; j <= kSecondSectionJockeys; ++j) {
        std::string name = "RIDER ";
        for (int n = j; n > 0; n /= 26) name += static_cast<char>('A' + n % 26);
        AddJockey(m, static_cast<std::uint16_t>(j), name).section2 = true;
    }
    AddHorse(m, 1, "OLD TIMER");
    WriteDatabase(m, data.Path());
    Race race;
    race.starters = {Entry("New Face", 1, "", "2", "3")};
    WriteFile(charts.File("c.xml"), CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race}));
    const ImportResult r = Import(data.Path(), {charts.File("c.xml")}, true);
    EXPECT_FALSE(r.appended);
    EXPECT_EQ(r.merged, MergeReason::SectionsFull);
    const DatabaseModel after = ReadDatabaseModel(data.Path());
    EXPECT_EQ(after.jockeys.size(), static_cast<std::size_t>(kSecondSectionJockeys) + 1);
    for (const PersonModel& p : after.jockeys) EXPECT_FALSE(p.section2) << p.name;
    // The next new day is appended again, its people in the second section.
    Race next;
    next.starters = {Entry("Newer Face", 1, "", "4", "5")};
    WriteFile(charts.File("d.xml"), CardXml("2024-07-02", "CD", "CHURCHILL DOWNS", {next}));
    EXPECT_TRUE(Import(data.Path(), {charts.File("d.xml")}, true).appended);
    const DatabaseModel last = ReadDatabaseModel(data.Path());
    EXPECT_EQ(std::count_if(last.jockeys.begin(), last.jockeys.end(),
                            [](const PersonModel& p) { return p.section2; }),
              1);
}

TEST(ImportAppendSections, AHorseRecordWithAnImpossibleNumberGetsNoMapEntry) {
    TempDir data, charts;
    DatabaseModel m;
    AddTrainer(m, 1, "OLD HAND");
    AddJockey(m, 1, "OLD RIDER");
    AddHorse(m, 1, "OLD TIMER").section2 = true;
    WriteDatabase(m, data.Path());
    // The one record of the second section claims horse number 2^31 - 1.
    {
        std::fstream idx(data.File("HORSE.IDX"), std::ios::in | std::ios::out | std::ios::binary);
        idx.seekp(32 + 16);
        idx.write("\xFF\xFF\xFF\x7F", 4);
    }
    Race race;
    race.starters = {Entry("New Face", 1)};
    WriteFile(charts.File("c.xml"), CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race}));
    const ImportResult r = Import(data.Path(), {charts.File("c.xml")}, true);
    EXPECT_TRUE(r.appended);
    // The map holds record 0, horse 1 and the new horse 2; nothing out at 2^31 - 1.
    EXPECT_EQ(std::filesystem::file_size(data.File("HORSE.MAP")), 3u * 4);
    EXPECT_EQ(Furlox(data.Path(), {"horse", "NEW FACE"}).substr(0, 2), "0\n");
}

}  // namespace
}  // namespace furlox
