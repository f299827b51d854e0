#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/packed_names.h"
#include "database/text.h"
#include "datafiles/writer.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using test::TempDir;

namespace fs = std::filesystem;

// The races fall on this day and 7 and 14 days later, and the tests open the database as of 20
// days later, so that today lies after the newest chart.
constexpr DayNumber kDay = 18000;

HorseModel Horse(std::int32_t number, std::string name, bool section2 = false) {
    HorseModel h;
    h.number = number;
    h.name = std::move(name);
    h.birthByte = 0x97;
    h.section2 = section2;
    return h;
}

PersonModel Person(std::uint16_t number, std::string name, bool section2 = false) {
    PersonModel p;
    p.number = number;
    p.name = std::move(name);
    p.section2 = section2;
    return p;
}

// The order of horses gives both slot and finish: the first is slot 1 and finishes first. All
// starts go to trainer 1 and jockey 1, which leaves the other people with empty horse lists.
RaceModel Race(DayNumber day, int track, int race, std::vector<std::int32_t> horses) {
    RaceModel r;
    r.day = day;
    r.track = track;
    r.race = race;
    r.distance = 1320;
    for (std::size_t i = 0; i < horses.size(); ++i) {
        StarterModel s;
        s.horse = horses[i];
        s.trainer = 1;
        s.jockey = 1;
        s.finish = static_cast<std::uint8_t>(i + 1);
        r.starters.push_back(s);
    }
    return r;
}

// Horses ALPHA..HOTEL in section 1, INDIA and JULIET in section 2; three trainers and three
// jockeys, two of them sharing a prefix; races on three days at tracks 5 and 65.
DatabaseModel SmallModel() {
    DatabaseModel m;
    const char* names[] = {"ALPHA", "BRAVO",   "CHARLIE", "DELTA",
                           "ECHO",  "FOXTROT", "GOLF",    "HOTEL"};
    // The names are in alphabetical order and numbered from 1, so a horse's number is also its
    // record position. The tests compare positions and numbers on that footing.
    for (int i = 0; i < 8; ++i) m.horses.push_back(Horse(i + 1, names[i]));
    m.horses.push_back(Horse(9, "INDIA", true));
    m.horses.push_back(Horse(10, "JULIET", true));
    m.trainers = {Person(1, "SMITH JOHN A"), Person(2, "SMYTHE PAUL"), Person(3, "ZED ZED")};
    // Numbers 3 and 4 are unused, and number 5 sorts first by name. Position and number therefore
    // differ for jockeys: record 1 is number 5, record 2 is number 1 and record 3 is number 2.
    m.jockeys = {Person(1, "ORMOND IVAN"), Person(2, "ORMOND JOEL L"), Person(5, "CASTLEMAN J")};
    m.races.push_back(Race(kDay, 5, 1, {1, 2, 3}));
    m.races.push_back(Race(kDay, 5, 2, {4, 5, 6, 7}));
    m.races.push_back(Race(kDay, 65, 1, {8, 9}));
    m.races.push_back(Race(kDay + 7, 5, 1, {1, 4}));
    m.races.push_back(Race(kDay + 14, 5, 3, {2, 10, 5}));
    // The newest race alone reaches this day, so the chart map holds four races in section 1 and
    // one in section 2.
    m.chartSection2FromDay = kDay + 14;
    return m;
}

// Each test gets a freshly written folder. The database is declared after the folder and so is
// destroyed before it.
class ReadersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteDatabase(SmallModel(), dir.Path());
        db.OpenDatabase(dir.Path(), kDay + 20);
    }
    TempDir dir;
    Database db;
};

TEST_F(ReadersTest, OpensWithCalendarDaysAndStartingPersons) {
    EXPECT_EQ(db.FirstChartDay, kDay);
    EXPECT_EQ(db.LastChartDay, kDay + 14);
    EXPECT_EQ(db.LastChartText, DayText(kDay + 14));
    // Rows count from 1, and race days count once each: the three races of the first day share row
    // 3.
    ASSERT_EQ(db.RaceDateCount, 3);
    // Newest first when the sections are in date order.
    EXPECT_EQ(db.RaceDates[1], kDay + 14);
    EXPECT_EQ(db.RaceDates[2], kDay + 7);
    EXPECT_EQ(db.RaceDates[3], kDay);
    EXPECT_TRUE(db.ChartCalendar[3][5]);
    EXPECT_TRUE(db.ChartCalendar[3][65]);
    EXPECT_FALSE(db.ChartCalendar[3][1]);
    EXPECT_FALSE(db.ChartCalendar[1][65]);
    // The middle record of each name file: record total/2 + 1.
    EXPECT_EQ(db.CurrentHorse, 6);  // FOXTROT, record 6 of 10
    // Three records give 3/2 + 1 = 2, which is SMYTHE PAUL, number 2.
    EXPECT_EQ(db.CurrentTrainer, 2);
    EXPECT_EQ(db.CurrentJockey, 1);  // CASTLEMAN, ORMOND IVAN, ORMOND JOEL: record 2
    EXPECT_EQ(db.CurrentYear, DayToDate(kDay + 20).year);
}

TEST_F(ReadersTest, FindsHorsesInBothSectionsAndPlacesMisses) {
    HorseRecord r;
    const std::int32_t delta = db.Horses.FindHorse(PadToWidth(24, "DELTA"), r);
    EXPECT_EQ(delta, 4);
    EXPECT_EQ(r.HorseNumber(), 4);
    // The search ignores case and goes on to section 2 when section 1 has no such name.
    EXPECT_EQ(db.Horses.FindHorse(PadToWidth(24, "juliet"), r), 10);
    EXPECT_EQ(r.HorseNumber(), 10);
    EXPECT_EQ(r.BirthByte(), 0x97);
    // A miss gives minus a position of section 1 next to where the name would stand.
    const std::int32_t miss = db.Horses.FindHorse(PadToWidth(24, "DELTB"), r);
    // DELTB falls between DELTA at 4 and ECHO at 5, and the search may end on either side, so both
    // answers are accepted.
    EXPECT_TRUE(miss == -4 || miss == -5) << miss;
    EXPECT_LE(db.Horses.FindHorse(PadToWidth(24, "ZZZ"), r), -8);
    // A short name matches any name that begins with it.
    EXPECT_EQ(db.Horses.FindHorse("ECH", r), 5);
}

TEST_F(ReadersTest, HorseNamesByNumber) {
    // The name comes back packed in 16 bytes, which unpack to 24 characters padded with spaces; it
    // has to be decoded before it can be compared.
    EXPECT_EQ(
        DecodeName(
            Bytes(reinterpret_cast<const std::uint8_t*>(db.Horses.HorseNameByNumber(7).data()), 16),
            24),
        PadToWidth(24, "GOLF"));
    EXPECT_EQ(db.Horses.HorseNameByNumber(0), "");
    EXPECT_EQ(db.Horses.HorseNameByNumber(11), "");      // beyond the map
    EXPECT_EQ(db.Horses.HorseNameByNumber(600000), "");  // beyond any horse number
}

// The result is a record position in name order, not a person's number, with 32768 added when a
// neighbouring record matches the prefix too. CASTLEMAN J is number 5 but is found as 1. No match,
// or an empty prefix, gives 0.
TEST_F(ReadersTest, PersonPrefixSearch) {
    // ORMOND IVAN and ORMOND JOEL L share "ORMOND": the neighbour flag is set.
    const std::uint16_t ormond = db.FindJockey("ormond");
    EXPECT_GE(ormond, 32768);
    EXPECT_TRUE((ormond & 0x7FFF) == 2 || (ormond & 0x7FFF) == 3);
    EXPECT_EQ(db.FindJockey("ORMOND J"), 3);
    EXPECT_EQ(db.FindJockey("CAST"), 1);
    EXPECT_EQ(db.FindJockey("X"), 0);
    EXPECT_EQ(db.FindJockey(""), 0);
    // The halving order decides which of the two SM names is met first.
    EXPECT_EQ(db.FindTrainer("SM"), 2 + 32768);
    EXPECT_EQ(db.FindTrainer("ZED"), 3);  // the last record: no record after it to compare
}

TEST_F(ReadersTest, PersonNamesByNumber) {
    EXPECT_EQ(db.JockeyNameByNumber(5).substr(0, 16), PadToWidth(16, "CASTLEMAN J"));
    // Adding 16384 to a number does not change the person it names.
    EXPECT_EQ(db.JockeyNameByNumber(16384 + 5).substr(0, 16), PadToWidth(16, "CASTLEMAN J"));
    // Number 0 and a number nobody has both give 48 bytes of 0x7F instead of an error.
    EXPECT_EQ(db.JockeyNameByNumber(0), std::string(48, '\x7f'));
    EXPECT_EQ(db.JockeyNameByNumber(3), std::string(48, '\x7f'));  // map entry 0
    EXPECT_EQ(db.TrainerNameByNumber(3).substr(0, 7), "ZED ZED");
    PersonEntry entry;
    // The 77 is a marker: reading entry 0 must leave the caller's entry as it was.
    entry.Number = 77;
    db.Jockeys.ReadEntry(0, entry);
    EXPECT_EQ(entry.Number, 77);
}

TEST_F(ReadersTest, FindChartWithSlotAndSection2) {
    ChartRecord rec;
    // Track 5, race 2, slot 3. That race holds horses 4, 5, 6 and 7, so the third starter is horse
    // 6.
    const ChartKey key = ChartKey::Make(kDay, MakeRaceRef(5, 2, 3));
    const std::int32_t r = db.Charts.FindChart(key, rec);
    ASSERT_GE(r, 1);
    EXPECT_EQ(StarterRecord(rec).Slot(), 3);
    EXPECT_EQ(StarterRecord(rec).HorseNumber(), 6);
    // A race's header stands directly before its starters, so going back from a starter by its
    // slot number reaches the header. For slot 3 that is three records.
    const RaceHeaderRecord header = db.Charts.ReadRaceHeader(r - 3);
    EXPECT_EQ(header.StarterCount(), 4);
    // The newest race is in section 2.
    const std::int32_t newest =
        db.Charts.FindChart(ChartKey::Make(kDay + 14, MakeRaceRef(5, 3, 2)), rec);
    ASSERT_GE(newest, 1);
    EXPECT_EQ(StarterRecord(rec).HorseNumber(), 10);
    // There are no races on the day after the first, and a miss is any result below 1.
    EXPECT_LT(db.Charts.FindChart(ChartKey::Make(kDay + 1, MakeRaceRef(5, 1, 0)), rec), 1);
}

TEST_F(ReadersTest, FindChartEndDayReadsNothing) {
    ChartRecord rec;
    // The count is set to zero first because opening the database has already read the map.
    db.Charts.MapFile().ResetReadCount();
    EXPECT_EQ(db.Charts.FindChart(ChartKey::Make(0xFFFF, 0), rec), ChartFiles::kNoResult);
    EXPECT_EQ(db.Charts.MapFile().ReadCount(), 0u);
}

TEST_F(ReadersTest, ProbeTreesServeRepeatedSearches) {
    ChartRecord rec;
    const ChartKey key = ChartKey::Make(kDay + 7, MakeRaceRef(5, 1, 1));
    // This first search fills the kept positions. The log is attached afterwards, so it records
    // the second search alone.
    ASSERT_GE(db.Charts.FindChart(key, rec), 1);
    std::vector<std::int64_t> log;
    db.Charts.MapFile().SetReadLog(&log);
    ASSERT_GE(db.Charts.FindChart(key, rec), 1);
    // The log is a local vector that the file refers to by pointer, so it is detached as soon as
    // the search is done.
    db.Charts.MapFile().SetReadLog(nullptr);
    for (std::int64_t n : log)
        EXPECT_NE(n % ChartFiles::kProbeStride, 0) << "kept position " << n << " read";
    // Only the positions between two kept ones are read: 8, 4, 2 and 1 away.
    EXPECT_LE(log.size(), 4u);
}

TEST_F(ReadersTest, HorseListsOfPersons) {
    const auto list = db.Trainers.HorseList(1, 255);
    // The five races hold 14 starts, but horses 1, 2, 4 and 5 run twice. The list names a horse
    // once, which leaves 10.
    EXPECT_EQ(list.size(), 10u);
    EXPECT_TRUE(db.Trainers.HorseList(3, 255).empty());
}

TEST(EmptySection2, SecondPassReadsNothing) {
    DatabaseModel m = SmallModel();
    // No race day reaches 0xFFFF, so all five races go to section 1 and the newest day has to be
    // taken from there.
    m.chartSection2FromDay = 0xFFFF;
    TempDir dir;
    WriteDatabase(m, dir.Path());
    Database db;
    db.OpenDatabase(dir.Path(), kDay + 20);
    EXPECT_EQ(db.Charts.Section2Count(), 0);
    EXPECT_EQ(db.LastChartDay, kDay + 14);
    ChartRecord rec;
    std::vector<std::int64_t> log;
    db.Charts.MapFile().SetReadLog(&log);
    // The key lies after the last race, so section 1 cannot answer it and the search would go on
    // to section 2 if that held records.
    EXPECT_LT(db.Charts.FindChart(ChartKey::Make(kDay + 30, 0), rec), 1);
    // Only section 1's positions 1..5 can have been read.
    for (std::int64_t n : log) EXPECT_LE(n, 5);
}

// Damaged data files: each gives the one error type, naming the file, and nothing crashes.
struct Damage {
    // This becomes part of the test's name, so it has to be made of letters, digits and
    // underscores and be different for each case.
    const char* name;
    // Used twice: to find the file to damage and as the text the error message must contain.
    const char* file;
    std::function<void(const std::string& path)> apply;
};

void Truncate(const std::string& path, std::uintmax_t size) {
    fs::resize_file(path, size);
}

void Poke32(const std::string& path, std::streamoff at, std::int32_t value) {
    // Opening for both reading and writing keeps the rest of the file; opening for writing alone
    // would empty it. The value goes in low byte first, so -1 becomes four bytes of 0xFF.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void Poke16(const std::string& path, std::streamoff at, std::uint16_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.put(static_cast<char>(value & 0xFF));
    f.put(static_cast<char>(value >> 8));
}

class DamagedTest : public ::testing::TestWithParam<Damage> {};

// The error may come from opening or from a later query, so both stand in one try block. An
// exception of another type is not caught here and fails the test.
TEST_P(DamagedTest, RaisesIoErrorNamingTheFile) {
    TempDir dir;
    WriteDatabase(SmallModel(), dir.Path());
    const std::string path = JoinPath(dir.Path(), GetParam().file);
    GetParam().apply(path);
    Database db;
    try {
        db.OpenDatabase(dir.Path(), kDay + 20);
        // Some damage shows only when the damaged record is used.
        ChartRecord rec;
        HorseRecord horse;
        for (int race = 1; race <= 3; ++race) {
            db.Charts.FindChart(ChartKey::Make(kDay, MakeRaceRef(5, race, 1)), rec);
        }
        // Ten horses exist, so numbers 11 and 12 also go past the end of the map.
        for (std::int32_t n = 1; n <= 12; ++n) db.Horses.HorseNameByNumber(n);
        db.Horses.FindHorse(PadToWidth(24, "HOTEL"), horse);
        for (std::uint32_t n = 1; n <= 3; ++n) db.Trainers.HorseList(n, 255);
        // This range takes in the unused numbers 3 and 4 as well as the highest number, 5.
        for (std::uint32_t n = 1; n <= 5; ++n) db.Jockeys.HorseList(n, 255);
        FAIL() << "no error for " << GetParam().name;
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().file), std::string::npos) << e.what();
    }
    // If the chart map is the damaged file and is still open after the error, it must not be
    // holding a negative count.
    EXPECT_FALSE(db.Charts.IsOpen() && std::string(GetParam().file) == "CHART.MAP" &&
                 db.Charts.Section1Count() < 0);
}

// The offsets follow the record sizes. CHART.MAP has 8-byte records behind an 8-byte header: 6
// bytes cut into the header itself, while 24 bytes leave the header and two records although the
// header counts 4 and 1. In HORSE.MAP, offset 4 * 3 is the entry of horse 3, which is made to
// point to record 500 of a file with ten horses. The trainer counts are 16 bits wide, so they are
// changed with Poke16.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedTest,
    ::testing::Values(
        Damage{"MapHeaderOnly", "CHART.MAP", [](const std::string& p) { Truncate(p, 6); }},
        Damage{"MapCutShort", "CHART.MAP", [](const std::string& p) { Truncate(p, 8 * 3); }},
        Damage{"NegativeCount", "CHART.MAP", [](const std::string& p) { Poke32(p, 0, -1); }},
        Damage{"CountBeyondFile", "CHART.MAP", [](const std::string& p) { Poke32(p, 4, 9999); }},
        Damage{"RecordNoPastIdx", "CHART.IDX", [](const std::string& p) { Truncate(p, 32 * 3); }},
        Damage{"HorseCountBeyondFile", "HORSE.IDX",
               [](const std::string& p) { Poke32(p, 0, 1 << 20); }},
        Damage{"HorseIdxCut", "HORSE.IDX", [](const std::string& p) { Truncate(p, 32 * 4); }},
        Damage{"HorseMapPastIdx", "HORSE.MAP", [](const std::string& p) { Poke32(p, 4 * 3, 500); }},
        Damage{"TrainerCounts", "trainer.IDX", [](const std::string& p) { Poke16(p, 0, 60000); }},
        Damage{"ListPastEnd", "Barn.IDX", [](const std::string& p) { Truncate(p, 4 * 3); }},
        Damage{"ListMapEmpty", "Barn.MAP", [](const std::string& p) { Truncate(p, 0); }},
        Damage{"ListMapOfTwoRecords", "Barn.MAP", [](const std::string& p) { Truncate(p, 8); }},
        Damage{"JockeyListMapCut", "Jock.MAP", [](const std::string& p) { Truncate(p, 8); }},
        Damage{"MissingFile", "jockey.MAP", [](const std::string& p) { fs::remove(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A number map cut before numbers its index holds is the error naming the map and the number
// looked up, within the index's numbers; a number beyond them all stays an unknown one.
TEST(ShortNumberMap, ANumberWithinTheIndexIsAnErrorAndOneAboveItIsUnknown) {
    struct Case {
        const char* file;
        std::uintmax_t keptBytes;
        const char* end;
        std::int64_t held;     // beyond the cut, up to the index's highest (jockey 4: a gap)
        std::int64_t nobodys;  // above the index's highest
        std::function<bool(Database&, std::int64_t)> known;
    };
    const Case cases[] = {
        {"HORSE.MAP", 4 * 9,
         "the file ends at record 8, though HORSE.IDX holds horses up to number 10", 9, 50,
         [](Database& db, std::int64_t n) { return !db.Horses.HorseNameByNumber(n).empty(); }},
        {"jockey.MAP", 2 * 3,
         "the file ends at record 2, though jockey.IDX holds jockeys up to number 5", 4, 6,
         [](Database& db, std::int64_t n) {
             return db.Jockeys.NameByNumber(static_cast<std::uint32_t>(n))[0] != '\x7f';
         }},
        {"trainer.MAP", 2 * 3,
         "the file ends at record 2, though trainer.IDX holds trainers up to number 3", 3, 7,
         [](Database& db, std::int64_t n) {
             return db.Trainers.NameByNumber(static_cast<std::uint32_t>(n))[0] != '\x7f';
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteDatabase(SmallModel(), dir.Path());
        const std::string path = JoinPath(dir.Path(), c.file);
        Truncate(path, c.keptBytes);
        Database db;
        db.OpenDatabase(dir.Path(), kDay + 20);
        EXPECT_TRUE(c.known(db, 1)) << c.file;
        EXPECT_FALSE(c.known(db, c.nobodys)) << c.file;
        try {
            c.known(db, c.held);
            ADD_FAILURE() << "no error for number " << c.held << " beyond " << c.file;
        } catch (const IoError& e) {
            EXPECT_EQ(e.File(), path);
            EXPECT_EQ(e.Record(), c.held) << c.file;
            EXPECT_NE(std::string(e.what()).find(c.end), std::string::npos) << e.what();
        }
    }
}

// The error has to carry the system's own code, and a failed opening must leave the charts closed.
TEST(MissingFolder, FirstFileOpenedIsNamed) {
    Database db;
    try {
        db.OpenDatabase("/nonexistent/Vellacor/Furlox/Data/", 16105);
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.Code(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("CHART.MAP"), std::string::npos);
    }
    EXPECT_FALSE(db.Charts.IsOpen());
}

TEST(CaseOfNames, FilesFromWindowsMatchWithoutRegardToCase) {
    TempDir dir;
    WriteDatabase(SmallModel(), dir.Path());
    // One name goes to capitals and the other to small letters, so both directions are tried. The
    // search at the end shows that the renamed jockey file was really read.
    fs::rename(JoinPath(dir.Path(), "jockey.IDX"), JoinPath(dir.Path(), "JOCKEY.IDX"));
    fs::rename(JoinPath(dir.Path(), "CHART.MAP"), JoinPath(dir.Path(), "chart.map"));
    Database db;
    db.OpenDatabase(dir.Path(), kDay + 20);
    EXPECT_EQ(db.FindJockey("CAST"), 1);
}

TEST(FileLayer, InjectedFaultCarriesTheSystemCode) {
    TempDir dir;
    WriteDatabase(SmallModel(), dir.Path());
    // The hook sees the path and record of a read and returns an error code, or 0 to let the read
    // go on. Failing record 4 alone lets the opening succeed, so the fault comes from the read
    // below.
    RecordFile::SetFaultHook([](const std::string& path, std::int64_t record) {
        return path.find("HORSE.IDX") != std::string::npos && record == 4 ? EIO : 0;
    });
    Database db;
    db.OpenDatabase(dir.Path(), kDay + 20);
    HorseRecord r;
    try {
        db.Horses.ReadHorseRecord(4, r);
        // ADD_FAILURE carries on where FAIL would return from the test and leave the hook set for
        // the tests that follow.
        ADD_FAILURE();
    } catch (const IoError& e) {
        EXPECT_EQ(e.Code(), EIO);
        EXPECT_EQ(e.Record(), 4);
    }
    RecordFile::SetFaultHook(nullptr);
}

TEST(FileLayer, SectionCountsMustFitTheRecordsBehindTheHeader) {
    TempDir dir;
    {
        std::ofstream out(dir.File("SIX.DAT"), std::ios::binary);
        // The inner block closes the stream, so the bytes are in the file before it is opened for
        // reading.
        out << std::string(6 * 4, '\0');  // a header and five records
    }
    RecordFile f;
    f.Open(dir.Path(), "SIX.DAT", 4);
    constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t first, second, limit;
        bool fits;
    };
    // Two counts fit when neither is negative and their sum exceeds neither the five records nor
    // the limit. So 2 and 3 fit, 3 and 3 do not, and 3 and 2 fail under a limit of 4 although the
    // file has room.
    for (const Case c :
         {Case{5, 0, kNoLimit, true}, Case{2, 3, kNoLimit, true}, Case{0, 0, kNoLimit, true},
          Case{3, 3, kNoLimit, false}, Case{-1, 0, kNoLimit, false}, Case{0, -1, kNoLimit, false},
          Case{2, 2, 4, true}, Case{3, 2, 4, false}}) {
        const auto misfit = CheckSectionCounts(f, c.first, c.second, c.limit);
        EXPECT_EQ(!misfit, c.fits) << c.first << " " << c.second << " " << c.limit;
    }
    // The misfit is returned, not thrown. It names record 0, the header holding the counts, and
    // has code 0 because no system call failed.
    const auto misfit = CheckSectionCounts(f, 3, 3);
    ASSERT_TRUE(misfit);
    EXPECT_EQ(misfit->File(), f.Path());
    EXPECT_EQ(misfit->Record(), 0);
    EXPECT_EQ(misfit->Code(), 0);
    EXPECT_NE(std::string(misfit->what())
                  .find("its section counts 3 and 3 do not fit the 5 records of the file"),
              std::string::npos)
        << misfit->what();
}

// Counts that do not fit: the opener names the counts and the records, and leaves no file open.
TEST(FileLayer, OpenersRefuseSectionCountsThatDoNotFit) {
    struct Case {
        const char* file;
        std::size_t recordSize;
        bool countsOf32Bits;
        std::function<void(const std::string& path)> apply;
    };
    const std::vector<Case> cases = {
        {"CHART.MAP", 8, true, [](const std::string& p) { Poke32(p, 4, 9999); }},
        {"HORSE.IDX", 32, true, [](const std::string& p) { Poke32(p, 0, 1 << 20); }},
        {"trainer.IDX", 32, false, [](const std::string& p) { Poke16(p, 0, 60000); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteDatabase(SmallModel(), dir.Path());
        const std::string path = JoinPath(dir.Path(), c.file);
        c.apply(path);
        // The file is read back after the damage, so the expected message is built from the counts
        // it now holds. For HORSE.IDX these are 1048576 and 2 against 10 records.
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
        const bool wide = c.countsOf32Bits;
        const std::int64_t first = wide ? LoadI32LE(bytes, 0) : LoadU16LE(bytes, 0);
        const std::int64_t second = wide ? LoadI32LE(bytes, 4) : LoadU16LE(bytes, 2);
        // One record is taken off for the header.
        const std::int64_t records = static_cast<std::int64_t>(bytes.size() / c.recordSize) - 1;
        const std::string expected = "its section counts " + std::to_string(first) + " and " +
                                     std::to_string(second) + " do not fit the " +
                                     std::to_string(records) + " records of the file";
        Database db;
        try {
            db.OpenDatabase(dir.Path(), kDay + 20);
            ADD_FAILURE() << "no error for " << c.file;
        } catch (const IoError& e) {
            EXPECT_EQ(e.File(), path);
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
        // The chart map opens first, so when HORSE.IDX or trainer.IDX is refused, it has to be
        // closed again too.
        EXPECT_FALSE(db.Charts.MapFile().IsOpen()) << c.file;
        EXPECT_FALSE(db.Horses.IdxFile().IsOpen()) << c.file;
        EXPECT_FALSE(db.Horses.MapFile().IsOpen()) << c.file;
        EXPECT_FALSE(db.Trainers.IndexFile().IsOpen()) << c.file;
        EXPECT_FALSE(db.Trainers.MapFile().IsOpen()) << c.file;
    }
}

// CHART.IDX in a folder of its own: pages of 32-byte records, each holding its own number.
struct NumberedFile {
    // Members are set in the order they are declared, whatever the constructor lists: path needs
    // dir, and records needs page and pages. Moving them would use values not yet set. Write runs
    // after all of them are ready.
    explicit NumberedFile(std::size_t pagesWritten) : pages(pagesWritten) { Write(); }
    // Writes the file whole again.
    void Write() const {
        std::vector<std::uint8_t> bytes(pages * page, 0);
        for (std::size_t n = 0; n < bytes.size() / 32; ++n)
            StoreI32LE(bytes, 32 * n, static_cast<std::int32_t>(n));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    TempDir dir;
    std::string path = JoinPath(dir.Path(), "CHART.IDX");
    // Files are cut at a page boundary because touching a mapped page wholly past the end of its
    // file raises SIGBUS, while the rest of a partly filled last page reads as zeros.
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t pages;
    std::int64_t records = static_cast<std::int64_t>(pages * page / 32);
};

TEST(FileLayer, AFileCutShortWhileOpenGivesIoErrorNamingFileAndRecord) {
    // Three pages of 32-byte records, each record holding its own number; then the file is
    // cut to one page under the open file, as a data service rewriting it in place would.
    NumberedFile file(3);
    for (const RecordFile::Access access :
         {RecordFile::Access::Normal, RecordFile::Access::Random}) {
        RecordFile f;
        f.Open(file.dir.Path(), "CHART.IDX", 32, access);
        std::array<std::uint8_t, 32> rec{};
        f.Read(file.records - 1, rec);
        EXPECT_EQ(LoadI32LE(rec, 0), file.records - 1);
        Truncate(file.path, file.page);
        const std::int64_t last = file.records - 1;
        try {
            f.Read(last, rec);
            ADD_FAILURE() << "no error reading past the cut";
        } catch (const IoError& e) {
            EXPECT_EQ(e.File(), file.path);
            EXPECT_EQ(e.Record(), last);
            EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
        }
        // A block that starts before the cut and runs past it fails as a whole, naming the
        // first record the cut took.
        std::vector<std::uint8_t> block;
        try {
            f.ReadBlock(1, file.records - 1, block);
            ADD_FAILURE() << "no error reading a block past the cut";
        } catch (const IoError& e) {
            EXPECT_EQ(e.Record(), static_cast<std::int64_t>(file.page / 32));
        }
        // What is left of the file still reads, and the layer keeps working after the fault.
        f.Read(3, rec);
        EXPECT_EQ(LoadI32LE(rec, 0), 3);
        EXPECT_THROW(f.Read(-1, rec), IoError);
        EXPECT_THROW(f.Read(file.records, rec), IoError);
        // Restore the file for the next access mode.
        file.Write();
    }
}

// Work that a recovery point may abandon: closures that capture by reference or hold only
// plain values, returning nothing.
static_assert(AbandonableWork<decltype([] {})>);
static_assert(AbandonableWork<decltype([n = 1] { (void)n; })>);
static_assert(!AbandonableWork<decltype([s = std::string()] { (void)s; })>);
static_assert(!AbandonableWork<decltype([v = std::vector<int>()] { (void)v; })>);
static_assert(!AbandonableWork<decltype([] { return 1; })>);

TEST(FileLayer, ARecoveryPointPassesExceptionsThroughAndLeavesNoneBehind) {
    NumberedFile file(3);
    RecordFile f;
    f.Open(file.dir.Path(), "CHART.IDX", 32);
    std::array<std::uint8_t, 32> rec{};
    EXPECT_THROW(f.WithRecoveryPoint([&] { f.Read(file.records, rec); }), IoError);
    EXPECT_THROW(f.WithRecoveryPoint([] { throw std::runtime_error("stop"); }), std::runtime_error);
    // Records in place only under a guard.
    EXPECT_THROW(f.View(1, 2), std::logic_error);
    f.WithRecoveryPoint([&] { EXPECT_EQ(LoadI32LE(f.View(1, 2), 32), 2); });
    Truncate(file.path, file.page);
    // No guard was left behind: a read outside one is still guarded by itself.
    EXPECT_THROW(f.Read(file.records - 1, rec), IoError);
    try {
        f.WithRecoveryPoint([&] {
            const Bytes cut = f.View(file.records - 2, 2);
            rec[0] = cut[32];
        });
        ADD_FAILURE() << "no error reading the cut records in place";
    } catch (const IoError& e) {
        EXPECT_EQ(e.File(), file.path);
        EXPECT_EQ(e.Record(), file.records - 1);
    }
}

// One recovery point over several files: whichever of them is cut short, the error names it and
// the record, and none of them is left under the abandoned point, not even one that a search
// inside it asked to cover again. A file left under it would end the test with SIGBUS.
TEST(FileLayer, ARecoveryPointOverSeveralFilesNamesTheOneCutShort) {
    NumberedFile files[2] = {NumberedFile(3), NumberedFile(3)};
    for (int cut = 0; cut < 2; ++cut) {
        RecordFile opened[2];
        for (int k = 0; k < 2; ++k) opened[k].Open(files[k].dir.Path(), "CHART.IDX", 32);
        NumberedFile& cutFile = files[cut];
        RecordFile& cutRecords = opened[cut];
        const std::int64_t last = cutFile.records - 1;
        Truncate(cutFile.path, cutFile.page);
        std::array<std::uint8_t, 32> rec{};
        std::int32_t read = 0;
        try {
            RecordFile::WithRecoveryPoint({&opened[0], &opened[1]}, [&] {
                opened[1 - cut].Read(last, rec);
                read = LoadI32LE(rec, 0);
                cutRecords.WithRecoveryPoint([&] { cutRecords.Read(last, rec); });
            });
            ADD_FAILURE() << "no error reading past the cut of file " << cut;
        } catch (const IoError& e) {
            EXPECT_EQ(e.File(), cutFile.path);
            EXPECT_EQ(e.Record(), last);
        }
        EXPECT_EQ(read, last);
        Truncate(files[1 - cut].path, files[1 - cut].page);
        for (RecordFile& f : opened) EXPECT_THROW(f.Read(last, rec), IoError);
        for (NumberedFile& f : files) f.Write();
    }
}

// Resident kilobytes of the program's mappings of path, from /proc/self/smaps.
long ResidentKb(const std::string& path) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inFile = false;
    long kb = 0;
    while (std::getline(smaps, line)) {
        // A mapping starts with a line such as "7f00-7f10 r--p": a hex digit first and a hyphen
        // before the first space. Field names such as AnonHugePages also start with a hex digit
        // but have no hyphen there.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') != std::string::npos && line.find(' ') > line.find('-')) {
            // The path ends the mapping's first line, so comparing the tail is enough. The flag
            // then holds for the lines up to the next mapping.
            inFile = line.size() >= path.size() &&
                     line.compare(line.size() - path.size(), path.size(), path) == 0;
        } else if (inFile && line.rfind("Rss:", 0) == 0) {
            // Skips the four characters of "Rss:"; the conversion passes over the spaces and stops
            // before the unit. Several mappings of one file add up.
            kb += std::stol(line.substr(4));
        }
    }
    return kb;
}

TEST(FileLayer, ReleasedPagesStopCountingAsResidentAndReadAgain) {
    NumberedFile file(64);
    RecordFile f;
    f.Open(file.dir.Path(), "CHART.IDX", 32, RecordFile::Access::Random);
    std::array<std::uint8_t, 32> rec{};
    // A step of 16 records is 512 bytes, so each of the 64 pages is touched several times. With
    // pages of 4096 bytes that makes at least 256 kB resident.
    for (std::int64_t n = 0; n < file.records; n += 16) f.Read(n, rec);
    EXPECT_GE(ResidentKb(file.path), static_cast<long>(64 * file.page / 1024));
    f.ReleasePages();
    EXPECT_EQ(ResidentKb(file.path), 0);
    // The records read as before, and the read count goes on.
    const std::uint64_t before = f.ReadCount();
    for (const std::int64_t n : {std::int64_t{0}, file.records / 2, file.records - 1}) {
        f.Read(n, rec);
        EXPECT_EQ(LoadI32LE(rec, 0), n);
    }
    EXPECT_EQ(f.ReadCount(), before + 3);
    // A cut after a release is still the error, not SIGBUS.
    f.ReleasePages();
    Truncate(file.path, file.page);
    EXPECT_THROW(f.Read(file.records - 1, rec), IoError);
    f.Read(1, rec);
    EXPECT_EQ(LoadI32LE(rec, 0), 1);
}

}  // namespace
}  // namespace furlox

namespace furlox {
namespace {

// Only CHART.MAP is replaced; the other files stay those of the small database. The limit matters
// because otherwise a damaged map could make the calendar grow with its number of records.
TEST(Calendar, ADamagedMapThatKeepsChangingDayHasABoundedCalendar) {
    // CHART.MAP records alternating between two days: a row each time the day changes.
    test::TempDir dir;
    WriteDatabase(SmallModel(), dir.Path());
    const std::int32_t records = Database::kCalendarRowLimit + 100;
    std::vector<std::uint8_t> map(8 * (static_cast<std::size_t>(records) + 1), 0);
    // All records are counted in section 1; the count of section 2 stays zero from the filled
    // vector.
    StoreI32LE(map, 0, records);
    for (std::int32_t i = 1; i <= records; ++i) {
        // The day is stored high byte first, unlike the counts and record numbers. Odd positions
        // get the day after kDay and even ones kDay, so neighbours always differ.
        StoreU16BE(map, 8 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(kDay + i % 2));
        // All entries point to record 1 of CHART.IDX, which exists, so the changing days are what
        // this test tries.
        StoreI32LE(map, 8 * static_cast<std::size_t>(i) + 4, 1);
    }
    std::ofstream(JoinPath(dir.Path(), "CHART.MAP"), std::ios::binary)
        .write(reinterpret_cast<const char*>(map.data()), static_cast<std::streamsize>(map.size()));
    Database db;
    db.OpenDatabase(dir.Path(), kDay + 20);
    EXPECT_EQ(db.RaceDateCount, Database::kCalendarRowLimit);
    // Row 0 is not used, so the vector is one longer than the count of rows.
    EXPECT_EQ(db.RaceDates.size(), static_cast<std::size_t>(Database::kCalendarRowLimit) + 1);
    EXPECT_EQ(db.RaceDates[1], kDay + records % 2);  // the walk starts at the last record
}

}  // namespace
}  // namespace furlox
