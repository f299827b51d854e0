// `furlox import` end to end: chart files in, the twelve data files out, read back with the
// database readers and compared with what the cards say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import.h"
#include "datafiles/import_mapping.h"
#include "datafiles/import_support.h"
#include "datafiles/sample.h"

namespace furlox {
namespace {

using importtest::CardXml;
using importtest::Race;
using importtest::RunImport;
using importtest::Sample;
using importtest::Snapshot;
using importtest::Starter;
using importtest::WriteFile;
using test::TempDir;

// One run of the import command as the user would see it. The two streams are kept apart because
// the tests look for the summary and its skipped files in out, and for notes, held values and
// refusals in err. The status starts at -1, so a run that never set it can't pass for the 0 or 3
// the tests expect.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the command on a folder named by --into. The words in files come after it unchanged, so a
// caller can put an option such as --rebuild-keys among the paths. The default folder given
// through --data does not exist, so a run that used it in place of --into would not touch the
// folder under test.
Outcome Import(const std::string& dataFolder, std::vector<std::string> files) {
    std::vector<std::string> args = {"--into", dataFolder};
    args.insert(args.end(), files.begin(), files.end());
    std::ostringstream out, err;
    Outcome r;
    r.status = RunImport(args, out, err, "/nonexistent-default");
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Fills in what the tests vary and leaves the rest at the defaults of Starter: age 4, speed rating
// 80, jockey key 1 and trainer key 2. Runners made here therefore share one jockey and one trainer
// unless a test changes them, which is why small cards report "1 new jockey". The default finish
// of 1 makes ties for first easy to write.
Starter Runner(const std::string& name, int finish = 1, const std::string& lengths = "0.0") {
    Starter s;
    s.name = name;
    s.finish = finish;
    s.lengths = lengths;
    return s;
}

using importtest::kCard1;
using importtest::kCard2;
using importtest::kCard3;

// A start of a horse as the chart file links it: the key of its own starter record.
struct Start {
    DayNumber day;
    int track, race, slot;
    // Compares all four fields, so a link that leads to the right race but the wrong slot counts
    // as a different start.
    bool operator==(const Start&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print a chain
// that doesn't match; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Start& s) {
    return os << DayText(s.day) << " " << TrackCode(s.track) << " race " << s.race << " slot "
              << s.slot;
}

// The key holds the day by itself and packs track, race and slot into one reference, which is
// unpacked here. A starter has slot 1 or higher; slot 0 is the key of the race header.
Start StartOf(ChartKey k) {
    const RaceRefParts p = UnpackRaceRef(k.Ref());
    return {k.Day(), p.track, p.race, p.slot};
}

// The chain of starts of a horse, newest first, through LastRace and PreviousRace.
std::vector<Start> StartsOf(Database& db, const std::string& name) {
    // The walk starts at the horse record, whose LastRace gives the newest start, and each starter
    // record then gives the key of the one before. The name is padded to 24 characters, the width
    // horse names are looked up with. A result below 1 means not found and gives an empty chain.
    HorseRecord h;
    if (db.Horses.FindHorse(PadToWidth(24, name), h) < 1) return {};
    std::vector<Start> starts;
    ChartKey k = h.LastRace();
    ChartRecord rec;
    // The bound of 40 ends the walk if the links run in a circle. No chain in these tests comes
    // near it, so a broken database gives a failed comparison and not a hang.
    while (!k.IsEnd() && starts.size() < 40) {
        // A link to a record that isn't there ends the chain before it is added, so a dangling
        // link shows up as a chain that is one start too short.
        if (db.Charts.FindChart(k, rec) < 1) break;
        starts.push_back(StartOf(k));
        // The record just found is read as a starter to get the next link; the key must be stored
        // in the list before it is overwritten here.
        k = StarterRecord(rec).PreviousRace();
    }
    return starts;
}

// Names come back from the database at a fixed width, filled with spaces or zero bytes. Just the
// end is stripped, so a name stored with a leading space would still fail its comparison.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// What a race header must hold, in the units of the tests: variant and par are written without the
// 120 that the stored bytes add, so they can be negative. The conditions text is four characters
// wide and keeps its trailing spaces, as in "A1  ".
struct Header {
    int race;
    std::uint16_t distance;
    std::uint8_t surfaceBits;
    int variant;
    std::uint16_t finalTime;
    int par;
    int starters;
    const char* conditions;
};

// What a starter record must hold. A list of rows follows the slots: row 0 is slot 1. The margin
// is in quarter lengths, so 6 is one and a half lengths, and 255 in margin or figure means that
// there is no value.
struct Row {
    const char* horse;
    int finish;  // FinishBits, flags included
    int margin;
    int figure4;
    // Birth year less 1980, so a horse born in 2019 has 39. One expected row has 0x80 set as well,
    // so this is compared as a whole byte and not turned back into a year.
    int birthByte;
    const char* trainer;
    const char* jockey;
};

// Imports the three sample cards together into an empty folder and opens the result. GoogleTest
// builds a new fixture for each test, so every TEST_F pays for its own import and none can see
// what another one did to the database.
class ImportedSamples : public ::testing::Test {
  protected:
    void SetUp() override {
        const Outcome r = Import(data_.Path(), {Sample(kCard1), Sample(kCard2), Sample(kCard3)});
        // A fatal failure in SetUp keeps the test body from running, so a failed import is
        // reported once with its error text and not as a series of missing records.
        ASSERT_EQ(r.status, 0) << r.err;
        summary_ = r.out;
        // The day given on opening is later than the newest card, 8 June. The other tests that
        // open a database keep to the same order: their day lies after the last card they
        // imported.
        db_.OpenDatabase(data_.Path(), DayNumberOf(2024, 6, 30));
    }

    // The race of a card as the chart file holds it.
    void ExpectRace(DayNumber day, int track, const Header& h, const std::vector<Row>& rows) {
        // Adds day, track and race to each failure below, since one test may call this method many
        // times.
        SCOPED_TRACE(DayText(day) + " " + TrackCode(track) + " race " + std::to_string(h.race));
        ChartRecord found;
        // The key with slot 0 finds the header of the race. The position found is then the base
        // for the whole race: starters at at + 1 to at + n and the closing record after them.
        const std::int32_t at =
            db_.Charts.FindChart(ChartKey::Make(day, MakeRaceRef(track, h.race, 0)), found);
        // Leaves this method alone on a failure; the calling test goes on with its next race. The
        // same holds for the other ASSERT checks here.
        ASSERT_GE(at, 1);
        const RaceHeaderRecord header(found);
        EXPECT_EQ(header.Distance(), h.distance);
        EXPECT_EQ(header.SurfaceBits(), h.surfaceBits);
        // The byte is stored 120 too high so that negative variants fit: the expected -32 is a
        // stored 88. The par below works the same way, where 16 is a stored 136.
        EXPECT_EQ(header.Variant() - 120, h.variant);
        EXPECT_EQ(header.FinalTime(), h.finalTime);
        EXPECT_EQ(header.RacePar() - 120, h.par);
        // Fatal because the positions read below depend on this count. With a wrong count the
        // closing record would be looked for in the middle of the starters or in the next race.
        ASSERT_EQ(header.StarterCount(), h.starters);
        // With 7 starters this is record at + 8: one header, seven starters, then the closing
        // record.
        const ClosingRecord closing = db_.Charts.ReadClosingRecord(at + h.starters + 1);
        // The text helper takes an array of exactly eight bytes, so the first eight are copied out
        // of the closing record.
        std::array<std::uint8_t, 8> conditions{};
        std::copy_n(closing.RaceConditions().begin(), 8, conditions.begin());
        EXPECT_EQ(importtest::ShownConditions(conditions), h.conditions);
        // Callers that want the header checked and nothing more pass no rows. This stands before
        // the size check, which would otherwise fail for them.
        if (rows.empty()) return;
        // Guards the rows[k - 1] access in the loop: the table must name every starter of the
        // race.
        ASSERT_EQ(static_cast<int>(rows.size()), h.starters);
        for (int k = 1; k <= h.starters; ++k) {
            const Row& row = rows[static_cast<std::size_t>(k - 1)];
            SCOPED_TRACE(row.horse);
            const StarterRecord s = db_.Charts.ReadStarter(at + k);
            // Slot and record position must agree, because the links between starts name a slot.
            // The day is checked too, as each starter record carries its own copy.
            EXPECT_EQ(s.Slot(), k);
            EXPECT_EQ(s.Day(), day);
            // The starter holds the horse's number, which is not its record position; the number
            // has to be turned into a record before the horse can be read.
            const HorseRecord horse =
                db_.Horses.ReadHorseRecord(db_.Horses.RecordOfNumber(s.HorseNumber()));
            EXPECT_EQ(Trimmed(horse.DecodedName()), row.horse);
            EXPECT_EQ(horse.BirthByte(), row.birthByte);
            // Compares the whole byte, so a missing or extra flag fails as well. A dead heat for
            // second is 0x20 | 2, which is 34.
            EXPECT_EQ(s.FinishByte(), row.finish);
            EXPECT_EQ(s.BeatenMargin(), row.margin);
            EXPECT_EQ(s.Figure(4), row.figure4);
            // A chart supplies just the fourth figure. The first three must hold 255, the value
            // for none, as a 0 would read as a real and very low figure.
            for (int j = 1; j <= 3; ++j) EXPECT_EQ(s.Figure(j), 255);
            // The name takes up the first 32 characters of what the lookup returns; the rest is
            // cut off before the padding is trimmed.
            EXPECT_EQ(Trimmed(db_.TrainerNameByNumber(s.TrainerNumber()).substr(0, 32)),
                      row.trainer);
            EXPECT_EQ(Trimmed(db_.JockeyNameByNumber(s.JockeyNumber()).substr(0, 32)), row.jockey);
        }
    }

    // Declared before the database, because members are destroyed in reverse order: the database
    // goes first, while the object that owns its folder still lives.
    TempDir data_;
    Database db_;
    // The standard output of the import, kept for the one test that checks the summary line.
    std::string summary_;
};

const DayNumber kMay18 = DayNumberOf(2024, 5, 18);
const DayNumber kMay25 = DayNumberOf(2024, 5, 25);
const DayNumber kJun08 = DayNumberOf(2024, 6, 8);
// Track numbers as the database stores them, written as plain numbers, so that a change in the
// track table shows up here and doesn't pass through a lookup unnoticed.
constexpr int kCD = 7;
constexpr int kDEL = 11;

// The cards have 7 + 8 + 9, 7 + 6 + 8 and 6 + 8 + 5 starters, 64 in all. Three horses run on two
// cards, which leaves 61. The known starts are races that the entries merely name as their
// previous start, so they are counted apart from the 9 races of the cards.
TEST_F(ImportedSamples, SummaryCountsWhatTheCardsHold) {
    // 9 races, 64 starters, 61 distinct horses, 11 jockeys, 9 trainers.
    EXPECT_EQ(summary_,
              "3 files read, 3 cards (0 replaced), 9 races, 64 starters, 55 known starts, 61 new "
              "horses, 11 new jockeys, 9 new trainers, 5 claims, 6 scratches, 0 values held at a "
              "limit; skipped: none\n");
    // The totals equal the counts of new horses and people in the summary: the 55 known starts
    // bring in races but no horse, jockey or trainer beyond those of the cards.
    EXPECT_EQ(db_.Horses.RecordTotal(), 61);
    EXPECT_EQ(db_.Jockeys.RecordTotal(), 11);
    EXPECT_EQ(db_.Trainers.RecordTotal(), 9);
    // The known starts of the previous-start lines reach back before the first card.
    EXPECT_EQ(DayText(db_.FirstChartDay), DayText(18175));
    // The newest day comes from a card, as a previous start lies before the race that names it.
    EXPECT_EQ(db_.LastChartDay, kJun08);
}

// Worked examples: 0x48 is sealed (0x40) with going 2 shifted to 8, and 0x05 is turf with going 1
// shifted to 4. A variant of 28 comes from a DTV of 7, and a par of 16 from a class rating of 96.
// A sprint of 600 in unit F gives 1320 yards.
TEST_F(ImportedSamples, RaceHeadersAndConditions) {
    // Distance F x 2.2 yards; surface bit 0 turf, going << 2, 0x40 sealed; variant DTV x 4;
    // par CR - 80.
    const std::vector<std::pair<DayNumber, std::vector<Header>>> cards = {
        {kMay18,
         {{1, 1320, 0x00, 12, 7184, -6, 7, "M30 "},
          {2, 1870, 0x01, -32, 10197, 16, 8, "A1  "},
          {3, 1760, 0x00, 12, 9541, 28, 9, "S3  "}}},
        {kMay25,
         {{1, 1430, 0x48, 28, 7819, 1, 7, "C16 "},
          {2, 1210, 0x48, 28, 6588, 2, 6, "MSW "},
          {3, 1980, 0x05, 24, 11052, 19, 8, "A2  "}}},
    };
    // The empty list of rows limits the check to header and closing record. The starters of three
    // of these races are checked in the tests that follow.
    for (const auto& [day, headers] : cards)
        for (const Header& h : headers) ExpectRace(day, kCD, h, {});
    ExpectRace(kJun08, kDEL, {1, 1830, 0x00, -20, 10488, -14, 6, "M16 "}, {});
    ExpectRace(kJun08, kDEL, {2, 1100, 0x01, -8, 5712, -10, 8, "C10 "}, {});
    ExpectRace(kJun08, kDEL, {3, 1980, 0x00, -20, 11021, 21, 5, "S   "}, {});
}

// Both horses that tied carry finish 2 with the flag 0x20 and the same margin, and the next one is
// fourth: no horse is third. The class rating 96 follows from the par of 16, so the winner's 116
// stands for a speed rating of 92.
TEST_F(ImportedSamples, DeadHeatForSecond) {
    // Figure4 = 120 + speed rating - class rating (96); margins in quarters behind the winner.
    ExpectRace(
        kMay18, kCD, {2, 1870, 0x01, -32, 10197, 16, 8, "A1  "},
        {
            {"OLD COPPERHEAD", 1, 0, 116, 2019 - 1980, "WHITCOMBE HARLAN T", "ARRIAGA-VELEZ TOMAS"},
            {"SAFFRON GAMBIT IRE", 0x20 | 2, 6, 114, 2020 - 1980, "VAN DUSEN GRETA L",
             "FERRAND RENAUD L"},
            {"NORTHBOUND SPARROW", 0x20 | 2, 6, 114, 2021 - 1980, "ALCANTAR-REYES JOSEFINA",
             "PROWSE DASHIELL JR"},
            {"PENNYWHISTLE PETE", 4, 10, 112, 2020 - 1980, "OSTRANDER MARIBEL",
             "HALVORSEN CORINNE"},
            {"RIVERSTONE RALLY", 5, 13, 111, 2018 - 1980, "DUNMORE PERCIVAL III", "VUKOVICH NADIA"},
            {"HARBOR LIGHTS JAZZ", 6, 21, 108, 2021 - 1980, "O'FAOLAIN CYRUS P II",
             "O'KEEFFE BRAM"},
            {"BRISK TIDINGS", 7, 23, 107, 2020 - 1980, "LASSITER D MERRITT", "QUILLAN MATEO J"},
            {"LORD FENNIMORE", 8, 39, 100, 2021 - 1980, "PEMBERTON IGNATIUS",
             "BARRANCO EZEQUIEL JR"},
        });
}

// The horse that was pulled up keeps its place as seventh of seven, while margin and figure are
// 255. Both have to be treated as absent: read as numbers they would mean almost 64 lengths and
// the best figure of the race.
TEST_F(ImportedSamples, PulledUpHorseHasNoMarginAndNoFigure) {
    ExpectRace(
        kMay25, kCD, {1, 1430, 0x48, 28, 7819, 1, 7, "C16 "},
        {
            {"BRASS MONKEY BAY", 1, 0, 116, 2020 - 1980, "WHITCOMBE HARLAN T",
             "ARRIAGA-VELEZ TOMAS"},
            {"CASK OF AMBERLEE", 2, 3, 114, 2019 - 1980, "LASSITER D MERRITT", "TILLINGHAST WADE"},
            {"LANTERN JAW LOUIE", 3, 11, 110, 2019 - 1980, "O'FAOLAIN CYRUS P II",
             "QUILLAN MATEO J"},
            {"TILLER'S FOLLY", 4, 16, 107, 2018 - 1980, "DUNMORE PERCIVAL III", "OKAFOR IMANI R"},
            {"FERRIS WHEEL FRED", 5, 17, 107, 2016 - 1980, "ALCANTAR-REYES JOSEFINA",
             "O'KEEFFE BRAM"},
            {"QUINLAN'S QUARREL", 6, 33, 98, 2017 - 1980, "PEMBERTON IGNATIUS", "VUKOVICH NADIA"},
            {"GRAVEL PIT GUS", 7, 255, 255, 2015 - 1980, "FAIRBAIRN LUCIUS W JR",
             "BARRANCO EZEQUIEL JR"},
        });
}

// The slots follow the official placing, but margin and figure stay those of the race as it was
// run. Kettle Corn Kid therefore stands sixth with a margin of 1, a quarter of a length, between
// two horses with 17. Margins do not have to rise from slot to slot.
TEST_F(ImportedSamples, DisqualifiedHorseIsPlacedOfficially) {
    // Kettle Corn Kid crossed second and was placed sixth; the horses behind it move up.
    ExpectRace(
        kJun08, kDEL, {2, 1100, 0x01, -8, 5712, -10, 8, "C10 "},
        {
            {"FOGBOUND FREDDIE", 1, 0, 116, 2019 - 1980, "FAIRBAIRN LUCIUS W JR",
             "CASTELLANE SILVIO A"},
            {"TILLER'S FOLLY", 2, 5, 113, 2018 - 1980, "DUNMORE PERCIVAL III", "OKAFOR IMANI R"},
            {"EMBER STREET", 3, 7, 112, 2020 - 1980, "VAN DUSEN GRETA L", "O'KEEFFE BRAM"},
            {"QUARTERMASTER QUINN", 4, 11, 110, 2020 - 1980, "PEMBERTON IGNATIUS",
             "BARRANCO EZEQUIEL JR"},
            {"GALLANT GOOSEBERRY", 5, 17, 107, 2020 - 1980, "LASSITER D MERRITT",
             "FERRAND RENAUD L"},
            {"KETTLE CORN KID", 0x40 | 6, 1, 115, 2021 - 1980, "ALCANTAR-REYES JOSEFINA",
             "QUILLAN MATEO J"},
            {"WENDY WICKHAM", 7, 17, 106, 0x80 | (2019 - 1980), "OSTRANDER MARIBEL",
             "VUKOVICH NADIA"},
            {"PAPA'S LOAFER", 8, 25, 102, 2018 - 1980, "DUNMORE PERCIVAL III", "TILLINGHAST WADE"},
        });
}

// Checks that one import links starts found on different cards, and across two tracks. The last
// link of a chain leads to a known start. Such a race holds just the horses that name it, so a
// horse that is alone in it has slot 1 wherever it finished.
TEST_F(ImportedSamples, StartsAreChainedAcrossCards) {
    // LAST_PP of the 25 May race 3 points at 18 May race 2, finish 4.
    // Each chain ends in the known start that the oldest card's entry names.
    EXPECT_EQ(StartsOf(db_, "PENNYWHISTLE PETE"),
              (std::vector<Start>{{kMay25, kCD, 3, 1},
                                  {kMay18, kCD, 2, 4},
                                  {DayNumberOf(2024, 3, 23), TrackNumberOfCode("TP"), 9, 1}}));
    EXPECT_EQ(StartsOf(db_, "MARIGOLD'S WISH"),
              (std::vector<Start>{{kJun08, kDEL, 1, 1},
                                  {kMay18, kCD, 1, 2},
                                  {DayNumberOf(2024, 3, 30), TrackNumberOfCode("OP"), 4, 1}}));
    EXPECT_EQ(StartsOf(db_, "TILLER'S FOLLY"),
              (std::vector<Start>{{kJun08, kDEL, 2, 2},
                                  {kMay25, kCD, 1, 4},
                                  {DayNumberOf(2024, 4, 26), TrackNumberOfCode("KEE"), 2, 1}}));
    // A first-time starter, and a horse whose last race was abroad.
    EXPECT_EQ(StartsOf(db_, "RUNNIN' REUBEN").size(), 1u);
    // One start and no more: the race abroad adds no known start, and the chain ends at the card
    // itself.
    EXPECT_EQ(StartsOf(db_, "SAFFRON GAMBIT IRE"), (std::vector<Start>{{kMay18, kCD, 2, 2}}));
    // The horse record carries the trainer and jockey of the newest start.
    HorseRecord h;
    // Fatal, because the record filled in by the search is used on the next line.
    ASSERT_GE(db_.Horses.FindHorse(PadToWidth(24, "TILLER'S FOLLY"), h), 1);
    EXPECT_EQ(Trimmed(db_.JockeyNameByNumber(h.Jockey()).substr(0, 32)), "OKAFOR IMANI R");
}

// A card is identified by its day and track, not by its file. Importing it again takes the old
// copy out and puts the new one in, and the result must not differ in a single byte. That needs
// horses and people to get their old numbers back.
TEST(Import, SameCardTwiceReplacesIt) {
    TempDir data;
    ASSERT_EQ(Import(data.Path(), {Sample(kCard1), Sample(kCard2)}).status, 0);
    // The bytes of every file in the folder, including the person keys kept beside the twelve data
    // files.
    const auto before = Snapshot(data.Path());
    const Outcome again = Import(data.Path(), {Sample(kCard2)});
    EXPECT_EQ(again.status, 0) << again.err;
    // The 21 starters are counted again, but nothing counts as new. The known starts are 0 because
    // the races these entries name are already in the database.
    EXPECT_EQ(again.out,
              "1 file read, 1 card (1 replaced), 3 races, 21 starters, 0 known starts, 0 new "
              "horses, 0 new jockeys, 0 new trainers, 2 claims, 3 scratches, 0 values held at a "
              "limit; skipped: none\n");
    // Byte for byte the same database: no second copy of a race, horse or person.
    EXPECT_EQ(Snapshot(data.Path()), before);
    // Twice in one run: the later file wins, once.
    TempDir copies;
    // Two files with the same card under different names. The folder is passed as one argument and
    // its files are taken in the order of their names, so b.xml is the later one.
    std::filesystem::copy_file(Sample(kCard1), copies.File("a.xml"));
    std::filesystem::copy_file(Sample(kCard1), copies.File("b.xml"));
    TempDir other;
    const Outcome twice = Import(other.Path(), {copies.Path(), Sample(kCard2)});
    // Status 3 tells that something was skipped, even though the rest was imported and written.
    EXPECT_EQ(twice.status, 3);
    // The two cards hold 24 + 21 = 45 starters but 44 horses, since Pennywhistle Pete runs on
    // both. The duplicate counts among the files read and not among the cards or starters.
    EXPECT_EQ(twice.out,
              "3 files read, 2 cards (0 replaced), 6 races, 45 starters, 39 known "
              "starts, 44 new horses, 11 new jockeys, 9 new trainers, 3 claims, 5 scratches, 0 "
              "values held at a limit; "
              "skipped 1: " +
                  copies.File("a.xml") + ": the same card (CDx Sat 18-May-2024) as " +
                  copies.File("b.xml") + ", which is imported\n");
    // This database was built in another folder from differently named files, yet must match the
    // first one byte for byte. So neither file names nor paths may find their way into the data
    // files.
    EXPECT_EQ(Snapshot(other.Path()), before);
}

// The database holds the race the entry names as its previous start, without this horse, and
// another horse of its name: the entry's horse is a third one, and stays that horse when its
// card is imported again.
TEST(Import, CardImportedAgainKeepsAHorseItsPreviousStartDoesNotHold) {
    TempDir data, charts;
    // Race 2 puts one horse called Come Again into the database. It must not be taken for the July
    // horse of the same name, whose entry points at race 4.
    Race earlier;
    earlier.number = 2;
    earlier.starters = {Runner("Come Again", 1), Runner("Bystander", 2, "1.0")};
    Race named;
    named.number = 4;
    named.starters = {Runner("Other One", 1), Runner("Other Two", 2, "1.0")};
    WriteFile(charts.File("june.xml"),
              CardXml("2024-06-20", "CD", "CHURCHILL DOWNS", {earlier, named}));
    ASSERT_EQ(Import(data.Path(), {charts.File("june.xml")}).status, 0);
    Race july;
    july.starters = {Runner("Come Again", 1), Runner("Other One", 2, "1.0")};
    // Points at race 4, second place. That race is in the database as a full race with Other One
    // and Other Two, so the claim can't be matched to any horse in it.
    july.starters[0].lastPp = "CD 2024-06-20 4 2";
    // This link does fit: Other One won race 4. It is recognised as the same horse, which leaves
    // one new horse on the July card.
    july.starters[1].lastPp = "CD 2024-06-20 4 1";
    WriteFile(charts.File("july.xml"), CardXml("2024-07-03", "CD", "CHURCHILL DOWNS", {july}));
    const Outcome first = Import(data.Path(), {charts.File("july.xml")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("1 new horse,"), std::string::npos) << first.out;
    // Collects the numbers of all horses with a name. A search by name would return a single
    // record, and here it matters that there are two and which numbers they have.
    const auto horsesNamed = [&data](const std::string& name) {
        std::vector<std::int32_t> numbers;
        for (const HorseModel& h : ReadDatabaseModel(data.Path()).horses)
            if (h.name == name) numbers.push_back(h.number);
        return numbers;
    };
    const std::vector<std::int32_t> before = horsesNamed("COME AGAIN");
    // The one from race 2 of June and the one from July.
    ASSERT_EQ(before.size(), 2u);
    const auto snapshot = Snapshot(data.Path());
    // The card is imported again twice, so that the state after a replacement is itself replaced.
    // A number that moved by one with each import would show in either run.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Outcome again = Import(data.Path(), {charts.File("july.xml")});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("1 card (1 replaced), 1 race, 2 starters, 0 known starts, 0 new "
                                 "horses,"),
                  std::string::npos)
            << again.out;
        EXPECT_EQ(horsesNamed("COME AGAIN"), before);
        EXPECT_EQ(Snapshot(data.Path()), snapshot);
    }
}

// The same two cards as in an import of both at once, but in two runs: the second one has to link
// to starts that are already on disk.
TEST(Import, SecondDayExtendsTheChainOfStarts) {
    TempDir data;
    ASSERT_EQ(Import(data.Path(), {Sample(kCard1)}).status, 0);
    {
        // The inner block closes this database before the next import writes the same files.
        Database db;
        db.OpenDatabase(data.Path(), kMay25);
        // Taken before the second card arrives, when the start of 18 May is still the newest one.
        EXPECT_EQ(StartsOf(db, "PENNYWHISTLE PETE").front(), (Start{kMay18, kCD, 2, 4}));
        EXPECT_EQ(db.Horses.RecordTotal(), 24);
    }
    const Outcome second = Import(data.Path(), {Sample(kCard2)});
    ASSERT_EQ(second.status, 0) << second.err;
    // 21 starters of whom one ran on the first day.
    EXPECT_NE(second.out.find("20 new horses"), std::string::npos) << second.out;
    Database db;
    db.OpenDatabase(data.Path(), kJun08);
    EXPECT_EQ(StartsOf(db, "PENNYWHISTLE PETE"),
              (std::vector<Start>{{kMay25, kCD, 3, 1},
                                  {kMay18, kCD, 2, 4},
                                  {DayNumberOf(2024, 3, 23), TrackNumberOfCode("TP"), 9, 1}}));
    // 24 horses from the first day and 20 new ones from the second.
    EXPECT_EQ(db.Horses.RecordTotal(), 44);
    // New numbers continue after the highest.
    HorseRecord h;
    // Runnin' Reuben is first seen on the second card, so its number must lie beyond those of the
    // 24 horses already there.
    ASSERT_GE(db.Horses.FindHorse(PadToWidth(24, "RUNNIN' REUBEN"), h), 1);
    EXPECT_GT(h.HorseNumber(), 24);
}

// The file is written twice under one name with the second horse changed. Goner ran nowhere else,
// so no start refers to it after the replacement and its record must go too.
TEST(Import, ReplacedCardDropsTheHorsesOnlyItHad) {
    TempDir data, charts;
    Race race;
    race.starters = {Runner("Keeper", 1), Runner("Goner", 2)};
    WriteFile(charts.File("one.xml"), CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race}));
    ASSERT_EQ(Import(data.Path(), {charts.File("one.xml")}).status, 0);
    race.starters = {Runner("Keeper", 1), Runner("Newcomer", 2)};
    WriteFile(charts.File("one.xml"), CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race}));
    const Outcome r = Import(data.Path(), {charts.File("one.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    const DatabaseModel m = ReadDatabaseModel(data.Path());
    ASSERT_EQ(m.horses.size(), 2u);
    EXPECT_EQ(m.horses[0].name, "KEEPER");
    // The horse that stays keeps its number, although the card it came from was removed and read
    // again.
    EXPECT_EQ(m.horses[0].number, 1);
    EXPECT_EQ(m.horses[1].name, "NEWCOMER");
    ASSERT_EQ(m.races.size(), 1u);
    // The race points at horses by number. The test compares this link with the number of the
    // record and does not fix the number itself.
    EXPECT_EQ(m.races[0].starters[1].horse, m.horses[1].number);
}

// A known start is a race put together from the previous-start lines of later entries. Here it has
// to give way to the real race while both horses keep their identity and their chains.
TEST(Import, KnownStartIsReplacedByItsFullCard) {
    TempDir data, charts;
    const int cd = TrackNumberOfCode("CD");
    // 3 July names race 4 of 20 June for both horses; the full card of 20 June comes later.
    Race july;
    july.starters = {Runner("Come Again", 1), Runner("Also Ran", 2, "1.0")};
    // The fields are track, day, race and finish. Both entries name the same race, one as second
    // and one as winner, which gives one known start with two starters.
    july.starters[0].lastPp = "CD 2024-06-20 4 2";
    july.starters[1].lastPp = "CD 2024-06-20 4 1";
    WriteFile(charts.File("july.xml"), CardXml("2024-07-03", "CD", "CHURCHILL DOWNS", {july}));
    Outcome r = Import(data.Path(), {charts.File("july.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match at the very beginning alone, so this tests how the line
    // starts and ignores the counts after it.
    EXPECT_EQ(
        r.out.rfind("1 file read, 1 card (0 replaced), 1 race, 2 starters, 1 known start,", 0), 0u)
        << r.out;
    {
        const DatabaseModel m = ReadDatabaseModel(data.Path());
        ASSERT_EQ(m.races.size(), 2u);
        EXPECT_TRUE(m.races[0].knownStart);
        ASSERT_EQ(m.races[0].starters.size(), 2u);
        // The starters are ordered by the finish they were given, not by the order of the July
        // card: Also Ran comes first here though it was second there.
        EXPECT_EQ(m.races[0].starters[0].finish, 1);  // Also Ran won it
        EXPECT_EQ(m.races[0].starters[1].finish, 2);
    }
    // The full card adds a third horse that no later entry mentions, so the race grows from two
    // starters to three.
    Race june;
    june.number = 4;
    june.starters = {Runner("Also Ran", 1), Runner("Come Again", 2, "0.5"),
                     Runner("Fresh Face", 3, "2.0")};
    WriteFile(charts.File("june.xml"), CardXml("2024-06-20", "CD", "CHURCHILL DOWNS", {june}));
    // The older card is imported after the newer one, so races have to be placed before those
    // already stored, and the links of 3 July must still lead to the right records.
    r = Import(data.Path(), {charts.File("june.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    // A known start is no card: nothing counts as replaced; the horses are the same two.
    EXPECT_EQ(r.out.rfind("1 file read, 1 card (0 replaced), 1 race, 3 starters, 0 known starts, 1 "
                          "new horse,",
                          0),
              0u)
        << r.out;
    const DatabaseModel m = ReadDatabaseModel(data.Path());
    ASSERT_EQ(m.races.size(), 2u);
    // Still two races: the full one has taken the place of the known start and does not stand
    // beside it.
    EXPECT_FALSE(m.races[0].knownStart);
    EXPECT_EQ(m.races[0].starters.size(), 3u);
    EXPECT_EQ(m.horses.size(), 3u);
    Database db;
    db.OpenDatabase(data.Path(), DayNumberOf(2024, 7, 10));
    const DayNumber jun20 = DayNumberOf(2024, 6, 20), jul03 = DayNumberOf(2024, 7, 3);
    EXPECT_EQ(StartsOf(db, "COME AGAIN"),
              (std::vector<Start>{{jul03, cd, 1, 1}, {jun20, cd, 4, 2}}));
    EXPECT_EQ(StartsOf(db, "ALSO RAN"), (std::vector<Start>{{jul03, cd, 1, 2}, {jun20, cd, 4, 1}}));
}

// The names of the horses in a trainer's list (Barn.IDX), found by the trainer's name.
std::vector<std::string> TrainerHorses(Database& db, const std::string& name) {
    // The upper bit of the result is masked off; what remains is the record, with 0 for not found.
    // The result is therefore empty both for an unknown name and for a trainer without horses.
    const std::uint16_t record = db.FindTrainer(name) & 0x7FFF;
    if (record == 0) return {};
    PersonEntry entry;
    db.Trainers.ReadEntry(record, entry);
    std::vector<std::string> names;
    // The list is asked for by the trainer's number, which is read from the entry, and not by the
    // record found above.
    for (const std::int32_t h : db.Trainers.HorseList(entry.Number & 0x7FFF, 255)) {
        names.push_back(
            Trimmed(db.Horses.ReadHorseRecord(db.Horses.RecordOfNumber(h)).DecodedName()));
    }
    // Sorted so that the tests compare which horses a trainer has and not the order in which the
    // list stores them.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the trainer from the horse record, which may differ from the trainer of its last start.
// The "?" for a horse not found can't equal any name a test expects.
std::string TrainerOfHorse(Database& db, const std::string& horse) {
    HorseRecord h;
    if (db.Horses.FindHorse(PadToWidth(24, horse), h) < 1) return "?";
    return Trimmed(db.TrainerNameByNumber(h.Trainer()).substr(0, 32));
}

// A claim moves the horse in two places: the trainer number in its own record and the horse lists
// of both trainers. The start keeps its trainer. The two claims cover a trainer who is already
// known from the card and one who is not.
TEST(Import, ClaimedHorseGoesToItsNewTrainer) {
    TempDir data, charts;
    Race race;
    race.type = "Claiming";
    race.starters = {Runner("Fickle Fortune", 1), Runner("Steady Eddie", 2, "1.0"),
                     Runner("Loyal Larry", 3, "2.0")};
    race.starters[1].trainerFirst = "Nora";  // trains Steady Eddie, claims Fickle Fortune
    race.starters[1].trainerLast = "Newbarn";
    race.starters[1].trainerKey = "3";
    std::string xml = CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race});
    // The trainers of the claims have no KEY element, so they can be matched by name alone. Nora
    // Newbarn must turn out to be the trainer of Steady Eddie and not a second person.
    const std::string claims =
        "<CLAIMED><CLAIM NUMBER=\"1\"><HORSE>FICKLE FORTUNE</HORSE><PRICE>16000</PRICE>"
        "<OWNER>X</OWNER><TRAINER><FIRST_NAME>Nora</FIRST_NAME><LAST_NAME>Newbarn</LAST_NAME>"
        "<MIDDLE_NAME/><SUFFIX/></TRAINER></CLAIM><CLAIM NUMBER=\"2\"><HORSE>LOYAL LARRY</HORSE>"
        "<PRICE>16000</PRICE><OWNER>Y</OWNER><TRAINER><FIRST_NAME>Ida</FIRST_NAME><LAST_NAME>"
        "Elsewhere</LAST_NAME><MIDDLE_NAME/><SUFFIX/></TRAINER></CLAIM></CLAIMED>"
        "<SCRATCH><NAME>Stayed "
        "Home</NAME><BREED>TB</BREED><REASON>Vet</REASON><LAST_PP/></SCRATCH>";
    // The claims and the scratch go inside the race, before its closing tag.
    xml.insert(xml.find("</RACE>"), claims);
    WriteFile(charts.File("c.xml"), xml);
    // The second round replaces the card. The claims are then applied again and must lead to the
    // same trainers, with no duplicate in their lists.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("import " + std::to_string(run));
        const Outcome r = Import(data.Path(), {charts.File("c.xml")});
        // The three new trainers are Tom Barn, Nora Newbarn and Ida Elsewhere. The scratched horse
        // is counted as a scratch and doesn't become a horse of the database.
        ASSERT_EQ(r.status, 0) << r.err;
        // The claimer of Loyal Larry is new; re-imported, no one is.
        EXPECT_NE(
            r.out.find(run == 1
                           ? "3 new horses, 1 new jockey, 3 new trainers, 2 claims, 1 scratch,"
                           : "0 new horses, 0 new jockeys, 0 new trainers, 2 claims, 1 scratch,"),
            std::string::npos)
            << r.out;
        // Lives inside the loop body, so it is closed before the next round imports.
        Database db;
        db.OpenDatabase(data.Path(), DayNumberOf(2024, 7, 10));
        EXPECT_EQ(TrainerOfHorse(db, "FICKLE FORTUNE"), "NEWBARN NORA");
        EXPECT_EQ(TrainerOfHorse(db, "LOYAL LARRY"), "ELSEWHERE IDA");
        EXPECT_EQ(TrainerOfHorse(db, "STEADY EDDIE"), "NEWBARN NORA");
        // Two of the three horses ran for Tom Barn and both were claimed, which leaves his list
        // empty.
        EXPECT_EQ(TrainerHorses(db, "BARN TOM"), std::vector<std::string>{});
        EXPECT_EQ(TrainerHorses(db, "NEWBARN NORA"),
                  (std::vector<std::string>{"FICKLE FORTUNE", "STEADY EDDIE"}));
        EXPECT_EQ(TrainerHorses(db, "ELSEWHERE IDA"), std::vector<std::string>{"LOYAL LARRY"});
        // The start itself keeps the trainer it ran for.
        EXPECT_EQ(
            Trimmed(db.TrainerNameByNumber(db.Charts.ReadStarter(2).TrainerNumber()).substr(0, 32)),
            "BARN TOM");
    }
}

// The key of a chart identifies a person, and the name is just how it was spelled. One key with
// two spellings must stay one jockey, and one name with two keys must stay two trainers.
TEST(Import, PeopleAreKnownByTheirChartKeyAcrossImports) {
    TempDir data, charts;
    // Day 1: jockey key 77 spelled "Luis A Saez"; two trainers named John Smith, keys 5 and 6.
    Race one;
    one.starters = {Runner("Alpha Ace", 1), Runner("Beta Boy", 2, "1.0")};
    one.starters[0].jockeyFirst = "Luis";
    one.starters[0].jockeyLast = "A Saez";
    // The second starter keeps the default rider with key 1, so the first card brings two jockeys.
    one.starters[0].jockeyKey = "77";
    for (Starter& st : one.starters) {
        st.trainerFirst = "John";
        st.trainerLast = "Smith";
    }
    one.starters[0].trainerKey = "5";
    one.starters[1].trainerKey = "6";
    WriteFile(charts.File("a.xml"), CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {one}));
    // Day 2: key 77 spelled "Luis Saez".
    Race two = one;
    two.starters[0].jockeyLast = "Saez";
    WriteFile(charts.File("b.xml"), CardXml("2024-07-08", "CD", "CHURCHILL DOWNS", {two}));

    Outcome r = Import(data.Path(), {charts.File("a.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 new jockeys, 2 new trainers"), std::string::npos) << r.out;
    r = Import(data.Path(), {charts.File("b.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 new jockeys, 0 new trainers"), std::string::npos) << r.out;
    // The state after both spellings have been seen. The repeated imports below are compared with
    // it, so neither the name nor the number may change back and forth with the order of the
    // cards.
    const auto settled = Snapshot(data.Path());
    for (int run = 1; run <= 3; ++run) {
        // Both cards in one run, where the card with the first spelling is read again before the
        // other.
        r = Import(data.Path(), {charts.File("a.xml"), charts.File("b.xml")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("0 new jockeys, 0 new trainers"), std::string::npos) << r.out;
        EXPECT_EQ(Snapshot(data.Path()), settled) << "re-import " << run;
    }
    DatabaseModel m = ReadDatabaseModel(data.Path());
    ASSERT_EQ(m.jockeys.size(), 2u);
    ASSERT_EQ(m.trainers.size(), 2u);
    EXPECT_EQ(m.trainers[0].name, "SMITH JOHN");
    EXPECT_EQ(m.trainers[1].name, "SMITH JOHN");
    // The first spelling stays, and both days' rides are the one jockey's.
    const auto rider = m.races[0].starters[0].jockey;
    EXPECT_EQ(m.races[1].starters[0].jockey, rider);
    // Looked up by number, as the order of the list is not what is tested. Names are stored last
    // name first, so "Luis" and "A Saez" become "A SAEZ LUIS".
    EXPECT_EQ(std::find_if(m.jockeys.begin(), m.jockeys.end(),
                           [&](const PersonModel& p) { return p.number == rider; })
                  ->name,
              "A SAEZ LUIS");
    // The two trainers keep their horses apart.
    EXPECT_NE(m.races[0].starters[0].trainer, m.races[0].starters[1].trainer);
    EXPECT_EQ(m.races[1].starters[0].trainer, m.races[0].starters[0].trainer);

    // A database whose people carry no keys (the keys rebuilt): each name is matched once, to
    // one key; a name spelled otherwise ("SAEZ LUIS") is then a new person.
    std::filesystem::remove(data.File(kPersonKeysFileName));
    r = Import(data.Path(), {"--rebuild-keys", charts.File("b.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 new jockey, 0 new trainers"), std::string::npos) << r.out;
    m = ReadDatabaseModel(data.Path());
    EXPECT_EQ(m.trainers.size(), 2u);
    // Both records are called SMITH JOHN. Each may be given to one key, so keys 5 and 6 end up at
    // different trainers and not both at the first match.
    EXPECT_NE(m.races[1].starters[0].trainer, m.races[1].starters[1].trainer);
    // The database now has three jockeys but two keys among them, and two trainers with a key
    // each.
    const PersonKeys keys = ReadPersonKeys(data.Path(), m.jockeys, m.trainers);
    EXPECT_EQ(keys.trainers.size(), 2u);
    // RIDER ANN took key 1 again and SAEZ LUIS has 77; A SAEZ LUIS (day 1 only) has none.
    EXPECT_EQ(keys.jockeys.size(), 2u);
}

// Copies of a card in one folder are resolved among themselves first, and the one that remains
// then replaces the card in the database. Each skipped copy names the next one: a.xml points to
// b.xml and b.xml to c.xml.
TEST(Import, SummaryOfAFolderWithCopiesOfOneCard) {
    TempDir data, charts;
    Race race;
    race.starters = {Runner("Copycat", 1), Runner("Mimic", 2, "1.0")};
    std::string card = CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race});
    // A track variant beyond what the byte holds.
    card.replace(card.find("<DTV>2</DTV>"), 12, "<DTV>43</DTV>");
    WriteFile(charts.File("day1.xml"), card);
    // Puts the first day into the database, so that one of the two cards below counts as replaced.
    ASSERT_EQ(Import(data.Path(), {charts.File("day1.xml")}).status, 0);
    for (const char* copy : {"copies/a.xml", "copies/b.xml", "copies/c.xml"})
        WriteFile(charts.File(copy), card);
    // Copycat runs on both days and is recognised by name, as its entry has no previous start.
    // Newcomer is the one new horse.
    race.starters = {Runner("Copycat", 1), Runner("Newcomer", 2, "1.0")};
    WriteFile(charts.File("copies/day2.xml"),
              CardXml("2024-07-08", "CD", "CHURCHILL DOWNS", {race}));
    const Outcome r = Import(data.Path(), {charts.File("copies")});
    EXPECT_EQ(r.status, 3);
    // Four files, two cards of which one was in the database; its copies are named once each.
    EXPECT_EQ(r.out,
              "4 files read, 2 cards (1 replaced), 2 races, 4 starters, 0 known starts, 1 new "
              "horse, 0 new jockeys, 0 new trainers, 0 claims, 0 scratches, 1 value held at "
              "a limit; skipped 2: " +
                  charts.File("copies/a.xml") + ": the same card (CDx Mon 01-Jul-2024) as " +
                  charts.File("copies/b.xml") + ", which is imported; " +
                  charts.File("copies/b.xml") + ": the same card (CDx Mon 01-Jul-2024) as " +
                  charts.File("copies/c.xml") + ", which is imported\n");
    EXPECT_NE(r.err.find("furlox import: held: " + charts.File("copies/c.xml") +
                         " line 4: race 1: track variant 43 held at 31\n"),
              std::string::npos)
        << r.err;
    const DatabaseModel m = ReadDatabaseModel(data.Path());
    EXPECT_EQ(m.races.size(), 2u);
    EXPECT_EQ(m.horses.size(), 3u);
}

// An empty rating and a rating of 0 must be treated alike. Taken as a number, 0 would give a par
// of -80, stored as 40.
TEST(Import, RaceWithoutAClassRatingHasNoPar) {
    for (const char* rating : {"<CLASS_RATING/>", "<CLASS_RATING>0</CLASS_RATING>"}) {
        SCOPED_TRACE(rating);
        TempDir data, charts;
        Race race;
        race.starters = {Runner("Unrated", 1)};
        std::string card = CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race});
        // The 31 is the length of the element being searched for and has to change with it.
        card.replace(card.find("<CLASS_RATING>80</CLASS_RATING>"), 31, rating);
        WriteFile(charts.File("c.xml"), card);
        ASSERT_EQ(Import(data.Path(), {charts.File("c.xml")}).status, 0);
        const DatabaseModel m = ReadDatabaseModel(data.Path());
        ASSERT_EQ(m.races.size(), 1u);
        // 255 marks a par that is absent.
        EXPECT_EQ(m.races[0].racePar, 255);
        // Speed rating 80 against level 0.
        EXPECT_EQ(m.races[0].starters[0].figures[3], 120);
    }
}

// Oddities that can still be stored lead to a note and no skip, so the status stays 0. The
// expected line numbers depend on how CardXml breaks its lines: an extra line break there would
// move all of them.
TEST(Import, OddEntriesAreImportedWithANoteNamingTheirLine) {
    TempDir data, charts;
    // Lines: 1 declaration, 2 CHART, 3 TRACK, then each race's line, one line an entry and
    // the race's end.
    Race cut;  // line 4, entries 5-6
    // At 24 characters the horse's name loses "D COLT", and at 32 the jockey's loses the whole
    // first name.
    cut.starters = {Runner("The Remarkably Long Named Colt", 1), Runner("Short", 2, "1.0")};
    cut.starters[1].jockeyFirst = "Maximiliano";
    cut.starters[1].jockeyLast = "Castellanos-Villalobos Hernandez";
    Race allFirst;  // line 8, entries 9-11
    allFirst.number = 2;
    // All three have the default finish of 1.
    allFirst.starters = {Runner("Tie One"), Runner("Tie Two"), Runner("Tie Three")};
    Race deadHeat;  // line 13, entries 14-16: two of three placed first is no note
    deadHeat.number = 3;
    deadHeat.starters = {Runner("Level A"), Runner("Level B"), Runner("Behind", 3, "2.0")};
    std::string card = CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {cut, allFirst, deadHeat});
    // The second entry of race 2 under the program number of the first.
    const auto second = card.find("<PROGRAM_NUM>2</PROGRAM_NUM>", card.find("Tie Two"));
    // The search began at "Tie Two" because each of the three races has an entry with program
    // number 2, and the first one in the file belongs to race 1. The 28 is the length of the
    // element.
    card.replace(second, 28, "<PROGRAM_NUM>1</PROGRAM_NUM>");
    WriteFile(charts.File("c.xml"), card);
    const Outcome r = Import(data.Path(), {charts.File("c.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string at = "furlox import: note: " + charts.File("c.xml") + " line ";
    for (const std::string& note :
         {at + "5: race 1: the horse name 'THE REMARKABLY LONG NAMED COLT' is cut to 24 "
               "characters: 'THE REMARKABLY LONG NAME'",
          at + "6: race 1: the jockey name 'CASTELLANOS-VILLALOBOS HERNANDEZ MAXIMILIANO' is "
               "cut to 32 characters: 'CASTELLANOS-VILLALOBOS HERNANDEZ'",
          at + "10: race 2: program number 1 of 'Tie Two' is also that of 'Tie One' (line 9)",
          at + "8: race 2: every one of the 3 starters is placed first"}) {
        // The line break at the end makes sure that nothing follows the expected text.
        EXPECT_NE(r.err.find(note + "\n"), std::string::npos) << note << "\n" << r.err;
    }
    // Two winners among three starters are an ordinary dead heat. Just a race in which every
    // starter is first earns the note.
    EXPECT_EQ(r.err.find("race 3"), std::string::npos) << r.err;
    // Imported as they stand: the cut names and all three winners.
    const DatabaseModel m = ReadDatabaseModel(data.Path());
    ASSERT_EQ(m.races.size(), 3u);
    EXPECT_TRUE(std::any_of(m.horses.begin(), m.horses.end(), [](const HorseModel& h) {
        return h.name == "THE REMARKABLY LONG NAME";
    }));
    // The lower five bits are the place; the mask removes flags such as the one for a dead heat.
    for (const StarterModel& s : m.races[1].starters) EXPECT_EQ(s.finish & 31, 1);
}

// Imports into a database that was filled by other means. The comparison is by key and by number
// and not by position, since new races and horses may be stored between the old ones.
TEST(Import, ExistingDatabaseIsKept) {
    TempDir data;
    WriteSample(data.Path(), 7, SampleScale::Small);
    const DatabaseModel before = ReadDatabaseModel(data.Path());
    const Outcome r = Import(data.Path(), {Sample(kCard1)});
    ASSERT_EQ(r.status, 0) << r.err;
    const DatabaseModel after = ReadDatabaseModel(data.Path());
    // Leaves out the known starts, because the card also adds races its entries merely name.
    // Counted without them, the growth is exactly the three races of the card.
    const auto cards = [](const DatabaseModel& m) {
        return std::count_if(m.races.begin(), m.races.end(),
                             [](const RaceModel& r) { return !r.knownStart; });
    };
    ASSERT_EQ(cards(after), cards(before) + 3);
    // Every race, horse and person that was there is still there, unchanged.
    for (const RaceModel& old : before.races) {
        const auto same = std::find_if(after.races.begin(), after.races.end(),
                                       [&](const RaceModel& n) { return n.Key() == old.Key(); });
        // Fatal, because the iterator is used right after it.
        ASSERT_NE(same, after.races.end());
        EXPECT_EQ(same->distance, old.distance);
        EXPECT_EQ(same->conditions, old.conditions);
        ASSERT_EQ(same->starters.size(), old.starters.size());
        // Starters are compared by horse number and figures, so a horse that got a new number
        // would be noticed even if its name stayed the same.
        for (std::size_t k = 0; k < old.starters.size(); ++k) {
            EXPECT_EQ(same->starters[k].horse, old.starters[k].horse);
            EXPECT_EQ(same->starters[k].figures, old.starters[k].figures);
        }
    }
    // The import must take its new numbers from above this one, or a new horse could be mistaken
    // for one that is already in use.
    std::int32_t highest = 0;
    for (const HorseModel& h : before.horses) highest = std::max(highest, h.number);
    std::size_t kept = 0, added = 0;
    for (const HorseModel& h : after.horses) {
        const auto old = std::find_if(before.horses.begin(), before.horses.end(),
                                      [&](const HorseModel& o) { return o.number == h.number; });
        if (old != before.horses.end()) {
            EXPECT_EQ(old->name, h.name);
            EXPECT_EQ(old->birthByte, h.birthByte);
            ++kept;
        } else {
            EXPECT_GT(h.number, highest);
            ++added;
        }
    }
    // Every horse found under an old number was counted, so equality here means that none was
    // lost.
    EXPECT_EQ(kept, before.horses.size());
    // All 24 starters of the card are new, so none was matched to a horse of the sample database.
    EXPECT_EQ(added, 24u);
    EXPECT_EQ(after.trainers.size(), before.trainers.size() + 9);
}

// A file that can't be imported must not stop the others: the sample card is imported in full, and
// the status of 3 tells of the one left out.
TEST(Import, UnknownTrackIsSkippedWithItsReason) {
    TempDir data, charts;
    Race race;
    race.starters = {Runner("Nowhere Man")};
    WriteFile(charts.File("zz20240701tch.xml"),
              CardXml("2024-07-01", "ZZ", "NOWHERE PARK", {race}));
    const Outcome r = Import(data.Path(), {charts.File("zz20240701tch.xml"), Sample(kCard1)});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "2 files read, 1 card (0 replaced), 3 races, 24 starters, 22 known starts, 24 new "
              "horses, 11 new jockeys, 9 new trainers, 1 claim, 2 scratches, 0 values held at a "
              "limit; skipped 1: " +
                  charts.File("zz20240701tch.xml") + " line 3: unknown track code 'ZZ'\n");
    Database db;
    db.OpenDatabase(data.Path(), kMay25);
    EXPECT_EQ(db.Horses.RecordTotal(), 24);
    // Alone it leaves no database behind.
    TempDir empty;
    // The folder named here doesn't exist yet, and it may be created only when there is something
    // to write.
    EXPECT_EQ(Import(empty.File("Data"), {charts.File("zz20240701tch.xml")}).status, 3);
    EXPECT_FALSE(std::filesystem::exists(empty.File("Data")));
}

TEST(Import, MalformedFileLeavesTheDatabaseUntouched) {
    TempDir data, charts;
    ASSERT_EQ(Import(data.Path(), {Sample(kCard1)}).status, 0);
    const auto before = Snapshot(data.Path());
    Race race;
    race.starters = {Runner("Broken Arrow")};
    std::string text = CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race});
    // Both strings have seven characters, so nothing else in the file moves. The parser notices
    // the mismatch at the end tag, on the line after the single entry.
    text.replace(text.find("</RACE>"), 7, "</RAEC>");  // line 6
    WriteFile(charts.File("broken.xml"), text);
    WriteFile(charts.File("empty.xml"), "");
    const Outcome r = Import(data.Path(), {charts.File("broken.xml"), charts.File("empty.xml")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("broken.xml line 6: not well-formed XML"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("empty.xml line 1: not well-formed XML"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(data.Path()), before);
    // Nothing is left beside the data folder either.
    std::size_t beside = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(data.Path()).parent_path())) {
        // Looks for folders beside the data folder whose names begin with its own name and
        // ".import-". A working folder left there after a failed run would be counted.
        if (e.path().filename().string().rfind(
                std::filesystem::path(data.Path()).filename().string() + ".import-", 0) == 0) {
            ++beside;
        }
    }
    EXPECT_EQ(beside, 0u);
}

TEST(Import, NotACardIsNamedWithItsLine) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\"?>\n<RESULTS/>\n", "line 2: the root element is <RESULTS>"},
        {"<CHART>\n<TRACK><CODE>CD</CODE></TRACK></CHART>", "line 1: <CHART> has no RACE_DATE"},
        {"<CHART RACE_DATE=\"2024-02-30\"><TRACK><CODE>CD</CODE></TRACK></CHART>",
         "line 1: the race date '2024-02-30' is not a date"},
        {"<CHART RACE_DATE=\"2024-05-18\">\n\n<TRACK><CODE/></TRACK></CHART>",
         "line 3: the card has no track code"},
        {"<CHART RACE_DATE=\"2024-05-18\">\n<TRACK><CODE>CD</CODE>\n</CHART>",
         "line 3: not well-formed XML"},
        {"<CHART RACE_DATE=\"2024-05-18\"><TRACK><CODE>CD</CODE></TRACK></CHART>\n"
         "<!-- next -->\n<CHART RACE_DATE=\"2024-05-19\"><TRACK><CODE>CD</CODE></TRACK></CHART>",
         "line 3: a second root element <CHART>: a chart file holds one card"},
    };
    for (const Case& c : cases) {
        // Fresh folders for each case, so that no file from an earlier one is read again.
        TempDir data, charts;
        WriteFile(charts.File("x.xml"), c.text);
        const Outcome r = Import(data.Path(), {charts.File("x.xml")});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.out.find("x.xml " + c.reason), std::string::npos) << r.out;
    }
}

TEST(Import, LinesOfRacesAndEntries) {
    // The track after the races, so its line is asked for out of the file's order.
    const std::string text =
        "<CHART RACE_DATE=\"2024-05-18\">\n"
        "<RACE NUMBER=\"1\">\n<ENTRY/>\n\n<ENTRY/>\n</RACE>\n"
        "<RACE NUMBER=\"2\"><ENTRY/>\n<ENTRY/></RACE>\n"
        "<TRACK><CODE>CD</CODE></TRACK>\n</CHART>\n";
    // Calls the parser directly, since a card without horses in its entries would be no use to a
    // whole import.
    const ChartCardXml card = ParseChartXml(text);
    ASSERT_EQ(card.races.size(), 2u);
    EXPECT_EQ(card.trackLine, 9);
    EXPECT_EQ(card.races[0].line, 2);
    EXPECT_EQ(card.races[1].line, 7);
    std::vector<int> entries;
    for (const ChartRaceXml& r : card.races)
        for (const ChartEntryXml& e : r.entries) entries.push_back(e.line);
    EXPECT_EQ(entries, (std::vector<int>{3, 5, 7, 8}));
}

TEST(Import, CutOrGarbledCardsAreSkippedNeverTrusted) {
    const std::string card = test::ReadFileText(Sample(kCard1));
    ASSERT_GT(card.size(), 10000u);
    // Cut anywhere before its closing tag: never a card, always a fault with its line.
    for (std::size_t cut = 0; cut + 10 < card.size(); cut += 211) {
        try {
            (void)MapCard(ParseChartXml(card.substr(0, cut)));
            // Reached when no exception was thrown. It records a failure and lets the loop go on,
            // so one run shows all the lengths that were wrongly accepted. An exception of another
            // type would end the test as a failure.
            ADD_FAILURE() << "a card cut at " << cut << " was read";
        } catch (const ChartFormatError& e) {
            EXPECT_GE(e.Line(), 1) << cut;
        }
    }
    // Every value garbled: the card is still read, the values not understood are noted.
    std::string garbled;
    // True between the end of one tag and the start of the next. Digits inside tags are left
    // alone, so the date in the CHART tag stays readable and the card gets as far as its races.
    bool inText = false;
    for (const char c : card) {
        if (c == '<') inText = false;
        // Replaces a digit by a letter of the same length, so the structure of the file is
        // unchanged and just the values are spoiled.
        garbled += inText && c >= '0' && c <= '9' ? 'x' : c;
        if (c == '>') inText = true;
    }
    const MappedCard m = MapCard(ParseChartXml(garbled));
    EXPECT_TRUE(m.races.empty());  // no distance is readable
    // The three races of the card, each left out by itself while the card as a whole is accepted.
    EXPECT_EQ(m.skipped.size(), 3u);
}

// Skipping works race by race: the first and third race are left out for different reasons and the
// second is kept. Since something was skipped the status is 3, though the card counts as imported.
TEST(Import, RacesThatCannotBeStoredAreSkippedAndTheRestKept) {
    TempDir data, charts;
    Race yards;
    yards.number = 1;
    // The distance is a plausible number, but it is not given in unit F, so the race is refused
    // and not converted.
    yards.unit = "Y";
    yards.distance = "1320";
    yards.starters = {Runner("Yardstick")};
    Race furlongs;
    furlongs.number = 2;
    furlongs.starters = {Runner("Furlong Fred")};
    Race nameless;
    nameless.number = 3;
    // A name made of digits leaves no usable name. The whole race is dropped with it, including
    // the starter called Plain, so the card ends up with one starter and one new horse.
    nameless.starters = {Runner("Plain"), Runner("1234", 2, "1.0")};
    WriteFile(charts.File("c.xml"),
              CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {yards, furlongs, nameless}));
    const Outcome r = Import(data.Path(), {charts.File("c.xml")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("1 file read, 1 card (0 replaced), 1 race, 1 starter, 0 known starts, 1 "
                         "new horse,"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("c.xml line 4: race 1: distance '1320' in unit 'Y'"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("c.xml line 10: race 3: the starter at line 12 has no name ('1234')"),
              std::string::npos)
        << r.out;
}

TEST(Import, NameWithAccentAndApostrophe) {
    TempDir data, charts;
    Race race;
    // The name is written as UTF-8 bytes: C3 A9 is an accented e and E2 80 99 a curved apostrophe.
    // When editing, mind that a hex escape in C++ takes in every hex digit that follows it, so a
    // letter from a to f right after one would need a separate string literal.
    Starter accented = Runner("Caf\xC3\xA9 d\xE2\x80\x99Oro (FR)");
    accented.jockeyFirst = "Jos\xC3\xA9";
    accented.jockeyLast = "O'Bri\xC3\xA9n";
    accented.jockeyKey = "77";
    accented.trainerFirst = "Zo\xC3\xAB";
    accented.trainerLast = "D'Ang\xC3\xA9lo";
    accented.trainerKey = "78";
    race.starters = {accented, Runner("Plain Jane", 2, "1.0")};
    // The track code is in small letters here and must still be found as track 7.
    WriteFile(charts.File("cd.xml"), CardXml("2024-07-01", "cd", "CHURCHILL DOWNS", {race}));
    ASSERT_EQ(Import(data.Path(), {charts.File("cd.xml")}).status, 0);
    Database db;
    db.OpenDatabase(data.Path(), DayNumberOf(2024, 7, 2));
    HorseRecord h;
    // Accents are reduced to the plain letter, the curved apostrophe becomes a straight one and
    // the brackets go, so the name can be searched for with plain characters.
    ASSERT_GE(db.Horses.FindHorse(PadToWidth(24, "CAFE D'ORO FR"), h), 1);
    const auto starts = StartsOf(db, "CAFE D'ORO FR");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], (Start{DayNumberOf(2024, 7, 1), kCD, 1, 1}));
    EXPECT_EQ(Trimmed(db.JockeyNameByNumber(h.Jockey()).substr(0, 32)), "O'BRIEN JOSE");
    EXPECT_EQ(Trimmed(db.TrainerNameByNumber(h.Trainer()).substr(0, 32)), "D'ANGELO ZOE");
    // The last name alone is enough to find the jockey; 0 would mean not found.
    EXPECT_NE(db.FindJockey("O'BRIEN"), 0);
}

// A folder with some of the data files is neither a new database nor a whole one. The import
// refuses it, names the missing file and writes nothing, where starting afresh would have lost the
// other eleven.
TEST(Import, DataFolderWithSomeFilesIsRefused) {
    TempDir data;
    ASSERT_EQ(Import(data.Path(), {Sample(kCard1)}).status, 0);
    std::filesystem::remove(data.File("Jock.IDX"));
    const auto before = Snapshot(data.Path());
    const Outcome r = Import(data.Path(), {Sample(kCard2)});
    EXPECT_EQ(r.status, 3);
    // This is read from err and not from the summary, because the run is refused as a whole and
    // not for one of its charts.
    EXPECT_NE(r.err.find("11 of the twelve data files (Jock.IDX is missing)"), std::string::npos)
        << r.err;
    EXPECT_EQ(Snapshot(data.Path()), before);
}

// Data files may come with their names in other letters. The import must read such a file as the
// one it stands for and then leave a single file under the usual name.
TEST(Import, FilesDeliveredInOtherLettersAreReplaced) {
    TempDir data;
    ASSERT_EQ(Import(data.Path(), {Sample(kCard1)}).status, 0);
    // Relies on a file system that tells large and small letters apart; on one that doesn't, both
    // names would lead to the same file and the last of the name checks could not hold.
    std::filesystem::rename(data.File("HORSE.IDX"), data.File("horse.idx"));
    ASSERT_EQ(Import(data.Path(), {Sample(kCard2)}).status, 0);
    // One file of the name, not the old beside the new.
    EXPECT_TRUE(std::filesystem::exists(data.File("HORSE.IDX")));
    EXPECT_FALSE(std::filesystem::exists(data.File("horse.idx")));
    EXPECT_EQ(Snapshot(data.Path()).size(), 13u);  // the twelve and the person keys
    Database db;
    db.OpenDatabase(data.Path(), kJun08);
    // 24 + 20 horses: the renamed index was really read, as the one horse on both cards was
    // recognised.
    EXPECT_EQ(db.Horses.RecordTotal(), 44);
}

TEST(Import, FoldersAreSearchedForXmlFiles) {
    TempDir data, charts;
    std::filesystem::create_directories(charts.File("may/week3"));
    // The ending is in capitals and the file lies two folders down, so both the search through
    // subfolders and the comparison without regard to case are needed to find it.
    std::filesystem::copy_file(Sample(kCard1), charts.File("may/week3/one.XML"));
    std::filesystem::copy_file(Sample(kCard2), charts.File("may/two.xml"));
    WriteFile(charts.File("may/notes.txt"), "not a chart");
    const Outcome r = Import(data.Path(), {charts.Path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Two files read: notes.txt is passed over in silence and doesn't count as skipped.
    EXPECT_EQ(r.out.rfind("2 files read, 2 cards (0 replaced), 6 races, 45 starters", 0), 0u)
        << r.out;
    // A path that doesn't exist is reported like a chart that could not be used, with status 3.
    const Outcome missing = Import(data.Path(), {charts.File("nothing-here")});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.out.find("nothing-here: no such file or folder"), std::string::npos);
}

// The windows follow the import through its listener: every file read is told, then each step
// without a count, and the terminal's bar stays off.
TEST(ImportProgress, EachStepIsToldWithoutTheBar) {
    struct Step {
        std::string what;
        std::size_t done, total;
    };
    struct Case {
        const char* what;
        std::vector<std::string> before;  // cards imported first
        std::vector<std::string> cards;
        std::vector<std::string> steps;  // after the charts are read, in order
    };
    // Each case takes another way through the import. A later card can be added to the end of the
    // database. A card older than the one already stored can't, so that import turns to a full
    // merge, which first reads everything.
    const std::vector<Case> cases = {
        {"new database",
         {},
         {Sample(kCard1), Sample(kCard2), Sample(kCard3)},
         {"joining", "writing the database"}},
        {"append",
         {Sample(kCard1)},
         {Sample(kCard2)},
         {"reading the database", "adding to the database"}},
        {"an append that falls back to a merge",
         {Sample(kCard2)},
         {Sample(kCard1)},
         {"reading the database", "reading the whole database", "joining", "writing the database"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        ImportOptions options;
        // A folder below the temporary one that doesn't exist at first, so the case without
        // earlier cards begins with no database at all.
        options.dataFolder = data.Path() + "/Data";
        std::ostringstream terminal;
        if (!c.before.empty()) {
            // Runs before the listener is set, so the steps of this import don't end up in the
            // list.
            ASSERT_TRUE(ImportCharts(c.before, options, terminal).written);
        }
        std::vector<Step> steps;
        // The listener refers to steps, which is declared later than options but lives in the same
        // round of the loop; there is no call to it after the import returns.
        options.onProgress = [&](const std::string& what, std::size_t done, std::size_t total) {
            steps.push_back({what, done, total});
        };
        ASSERT_TRUE(ImportCharts(c.cards, options, terminal).written);
        // Nothing may be written to the stream when a listener is present, as it takes the place
        // of the bar.
        EXPECT_EQ(terminal.str(), "");
        // For three cards this is 3 + 1 reports of reading charts and 2 further steps, 6 in all.
        // It is fatal because the loops below use these positions.
        ASSERT_EQ(steps.size(), c.cards.size() + 1 + c.steps.size());
        // The bound is included: reading is reported first with 0 done and then once after each
        // card, up to all of them.
        for (std::size_t i = 0; i <= c.cards.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(steps[i].what, "reading charts");
            EXPECT_EQ(steps[i].done, i);
            EXPECT_EQ(steps[i].total, c.cards.size());
        }
        // After the files, the steps that have no count, in the order they happen.
        std::vector<std::string> uncounted;
        for (std::size_t i = c.cards.size() + 1; i < steps.size(); ++i) {
            uncounted.push_back(steps[i].what);
            // A total of 0 means that the step has no count to show.
            EXPECT_EQ(steps[i].total, 0u) << steps[i].what;
        }
        EXPECT_EQ(uncounted, c.steps);
    }
}

}  // namespace
}  // namespace furlox

namespace furlox {
namespace {

// What a card says about its odd values stays one readable line: a huge field is cut and its
// length given, a number too long for any field is called out of range, and a card that is
// not UTF-8 text is named as what it is.
TEST(Import, MessagesNameOddValuesInFewWords) {
    Race race;
    race.starters = {Runner("Plainly Named", 1)};
    const std::string plain = CardXml("2024-07-01", "CD", "CHURCHILL DOWNS", {race});
    // Returns a changed copy of the plain card, so each case differs from a good card in one
    // place. The text to replace has to occur in it, and the first occurrence is the one changed.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string card = plain;
        card.replace(card.find(from), from.size(), to);
        return card;
    };
    // FF FE marks UTF-16 with the low byte first. The card is plain ASCII, so a zero byte after
    // each character is all it takes. The braces matter: they build a string of two characters,
    // where parentheses would mean a count and a character.
    std::string utf16 = "\xFF\xFE";
    for (const char c : plain) utf16 += std::string{c, '\0'};
    struct Case {
        const char* name;
        std::string card;
        std::string says;
    };
    // 10 << 20 is 10485760, the length the message must give after the first 60 characters. The
    // variant of -2147483648 just fits in 32 bits and 99999999999 does not; both are to be called
    // out of range and neither may wrap round to some harmless value.
    const Case cases[] = {
        {"a field of 10 MB",
         with("<TYPE>Allowance</TYPE>", "<TYPE>" + std::string(10 << 20, 'Q') + "</TYPE>"),
         "unknown race type '" + std::string(60, 'Q') + "...' (10485760 bytes)"},
        {"a track variant beyond any number", with("<DTV>2</DTV>", "<DTV>-2147483648</DTV>"),
         "track variant '-2147483648' is out of range, held at -30"},
        {"an age beyond any number", with("<AGE>4</AGE>", "<AGE>99999999999</AGE>"),
         "age '99999999999' of PLAINLY NAMED is out of range"},
        {"UTF-16", utf16, "the file is UTF-16 text; chart files are read as UTF-8"},
        {"Latin-1", with("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""),
         "the file is text in the encoding 'ISO-8859-1'; chart files are read as UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data, charts;
        WriteFile(charts.File("card.xml"), c.card);
        const Outcome r = Import(data.Path(), {charts.File("card.xml")});
        // Both streams are searched together, since a held value is reported in one and a skipped
        // file in the other. For the same reason the status is not checked.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        std::istringstream lines(r.out + r.err);
        // Every line counts, not just the one searched for. The limit leaves room for the path of
        // the temporary folder and is far below the field of 10 MB, which would break it if it
        // were printed in full anywhere.
        for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 400u);
    }
}

}  // namespace
}  // namespace furlox
