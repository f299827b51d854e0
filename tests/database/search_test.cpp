// The searches' exact answers on small files: where a miss stands, which records a search
// reads, the fill beyond a section, and what the start-up values make of edited files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using namespace fixture;

namespace fs = std::filesystem;

constexpr DayNumber kDay = 18000;

void PokeBytes(const std::string& path, std::streamoff at, std::initializer_list<int> bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << path;
    f.seekp(at);
    for (int b : bytes) f.put(static_cast<char>(b));
}

void Poke16(const std::string& path, std::streamoff at, std::uint16_t v) {
    PokeBytes(path, at, {v & 0xFF, v >> 8});
}

void Poke32(const std::string& path, std::streamoff at, std::uint32_t v) {
    PokeBytes(path, at,
              {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
               static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
}

// Horses ALPHA..HOTEL are records 1..8 (section 1), INDIA and JULIET records 9 and 10
// (section 2). CHART.MAP in key order: 1 kDay track 65 race 1 (its reference bits are 3, so it
// sorts before track 5), 2 kDay 5/1, 3 kDay 5/2, 4 kDay+7 5/1 | section 2: 5 kDay+14 5/3.
// CHART.IDX headers: 1, 5, 10, 16, 20.
DatabaseModel Model() {
    DatabaseModel m;
    const char* names[] = {"ALPHA",   "BRAVO", "CHARLIE", "DELTA", "ECHO",
                           "FOXTROT", "GOLF",  "HOTEL",   "INDIA", "JULIET"};
    for (int i = 0; i < 10; ++i) AddHorse(m, i + 1, names[i]).section2 = i >= 8;
    AddTrainer(m, 1, "SMITH JOHN A");
    AddTrainer(m, 2, "SMYTHE PAUL");
    AddTrainer(m, 3, "ZED ZED");
    AddJockey(m, 1, "ORMOND IVAN");
    AddJockey(m, 2, "ORMOND JOEL L");
    AddJockey(m, 5, "CASTLEMAN J");
    const auto race = [&m](DayNumber day, int track, int number, std::vector<int> horses) {
        RaceModel& r = AddRace(m, day, track, number);
        for (int h : horses) AddStarter(r, h, 1, 1);
    };
    race(kDay, 5, 1, {1, 2, 3});
    race(kDay, 5, 2, {4, 5, 6, 7});
    race(kDay, 65, 1, {8, 9});
    race(kDay + 7, 5, 1, {1, 4});
    race(kDay + 14, 5, 3, {2, 10, 5});
    m.chartSection2FromDay = kDay + 14;
    return m;
}

struct Opened {
    explicit Opened(const DatabaseModel& m) : dir(WriteFixture(m)) {
        db.OpenDatabase(dir.Path(), kDay);
    }
    TempDir dir;
    Database db;
};

struct HorseCase {
    const char* name;
    std::size_t width;  // padded to this width; 0: as it stands
    std::int32_t result;
};

TEST(FindHorse, ResultsAndMissPositions) {
    Opened o(Model());
    // Probing goes 262144, 131072, ... down to 8 over the fill, then halves inside.
    const HorseCase cases[] = {
        {"DELTA", 24, 4},  {"JULIET", 24, 10},  // section 2
        {"DELTB", 24, -5},                      // 8 HOTEL, 4 DELTA, 6 FOXTROT, 5 ECHO
        {"AAA", 24, -1},    // section 2 is searched too but keeps section 1's place
        {"ZZZ", 24, -9},    // the last probe of section 1 falls on the fill above it
        {"IVAN", 24, -9},   // between INDIA and JULIET in section 2: section 1's place
        {"DELTA", 25, -5},  // longer than the decoded 24 characters: never equal
        {"ECH", 0, 5},      // a short name matches the first name met that begins with it
        {"d", 0, 4},
    };
    for (const HorseCase& c : cases) {
        HorseRecord r;
        const std::string name = c.width ? PadToWidth(c.width, c.name) : std::string(c.name);
        EXPECT_EQ(o.db.Horses.FindHorse(name, r), c.result) << c.name << " " << c.width;
        if (c.result >= 1) {
            EXPECT_EQ(r.HorseNumber(), c.result);
        }
    }
}

TEST(FindHorse, EmptySection1MissesAtMinusOne) {
    DatabaseModel m = Model();
    for (HorseModel& h : m.horses) h.section2 = true;
    Opened o(m);
    ASSERT_EQ(o.db.Horses.Section1Count(), 0);
    HorseRecord r;
    EXPECT_EQ(o.db.Horses.FindHorse(PadToWidth(24, "DELTB"), r), -1);
    EXPECT_EQ(o.db.Horses.FindHorse(PadToWidth(24, "GOLF"), r), 7);
}

TEST(FindHorse, TheLastByteOfTheNameFieldIsNotDecoded) {
    const TempDir dir = WriteFixture(Model());
    PokeBytes(dir.File("HORSE.IDX"), 4 * 32 + 15, {0xFF});
    Database db;
    db.OpenDatabase(dir.Path(), kDay);
    HorseRecord r;
    EXPECT_EQ(db.Horses.FindHorse(PadToWidth(24, "DELTA"), r), 4);
}

TEST(FindHorse, CachedPositionsGiveTheSameAnswersAndAreReadOnce) {
    // 400 horses, 200 a section: every 16th position is a cached probe, whose name is kept;
    // a match found there is read whole.
    DatabaseModel m;
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        const std::string name = {static_cast<char>('A' + i / 26 % 26),
                                  static_cast<char>('A' + i % 26), 'X'};
        names.push_back(name);
        AddHorse(m, i + 1, name).section2 = i % 2 == 1;
    }
    Opened o(m);
    ASSERT_EQ(o.db.Horses.Section1Count(), 200);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 400; ++i) {
            HorseRecord r;
            std::vector<std::int64_t> log;
            o.db.Horses.IdxFile().SetReadLog(&log);
            const std::int32_t found =
                o.db.Horses.FindHorse(PadToWidth(24, names[static_cast<std::size_t>(i)]), r);
            o.db.Horses.IdxFile().SetReadLog(nullptr);
            ASSERT_GE(found, 1) << names[static_cast<std::size_t>(i)];
            EXPECT_EQ(r.HorseNumber(), i + 1) << names[static_cast<std::size_t>(i)];
            if (pass == 1) {
                for (std::int64_t n : log) {
                    if (n % HorseFiles::kProbeStride == 0) {
                        EXPECT_EQ(n, found) << "position " << n << " read again";
                    }
                }
            }
        }
    }
    // A miss ends at the same place whether its probes came from the file or from the cache.
    HorseRecord r;
    const std::int32_t cold = o.db.Horses.FindHorse(PadToWidth(24, "EZZ"), r);
    EXPECT_LT(cold, 0);
    EXPECT_EQ(o.db.Horses.FindHorse(PadToWidth(24, "EZZ"), r), cold);
}

TEST(FindChart, ResultsAndTheMapRecordsProbed) {
    Opened o(Model());
    struct ChartCase {
        const char* what;
        ChartKey key;
        std::int32_t result;
        std::vector<std::int64_t> probed;
    };
    const ChartCase cases[] = {
        {"slot 3 of the race at header 10",
         ChartKey::Make(kDay, MakeRaceRef(5, 2, 3)),
         13,
         {4, 2, 3}},
        {"section 2", ChartKey::Make(kDay + 14, MakeRaceRef(5, 3, 2)), 22, {4, 5}},
        {"track 65", ChartKey::Make(kDay, MakeRaceRef(65, 1, 0)), 1, {4, 2, 1}},
        // Minus the last position probed in section 2, the last section searched.
        {"miss", ChartKey::Make(kDay + 1, MakeRaceRef(5, 1, 0)), -5, {4, 2, 3, 5}},
        {"end day", ChartKey::Make(0xFFFF, 0), ChartFiles::kNoResult, {}},
    };
    for (const ChartCase& c : cases) {
        std::vector<std::int64_t> log;
        o.db.Charts.MapFile().SetReadLog(&log);
        ChartRecord rec;
        EXPECT_EQ(o.db.Charts.FindChart(c.key, rec), c.result) << c.what;
        o.db.Charts.MapFile().SetReadLog(nullptr);
        EXPECT_EQ(log, c.probed) << c.what;
        if (c.result >= 1) {
            EXPECT_EQ(rec.data, o.db.Charts.ReadChartRecord(c.result).data) << c.what;
            if (c.key.bytes[3] & 31) {
                EXPECT_EQ(StarterRecord(rec).Key(), c.key) << c.what;
            }
        }
    }
}

TEST(FindChart, AnEmptySection2EndsTheMissAtMinusOne) {
    DatabaseModel m = Model();
    m.chartSection2FromDay = 0xFFFF;
    Opened o(m);
    ChartRecord rec;
    EXPECT_EQ(o.db.Charts.FindChart(ChartKey::Make(kDay + 30, 0), rec), -1);
}

// A race's record number plus the slot of the key: 0 is no result; 4194304 and above is no
// result either, but it is read first, so past the end of CHART.IDX it is the file's fault.
TEST(FindChart, RecordNumbersOutsideTheChartRange) {
    struct RangeCase {
        std::uint32_t recordNo;
        int slot;
        bool ioError;
    };
    for (const RangeCase& c :
         {RangeCase{0, 0, false}, RangeCase{4194303, 1, true}, RangeCase{4194400, 0, true}}) {
        const TempDir dir = WriteFixture(Model());
        Poke32(dir.File("CHART.MAP"), 1 * 8 + 4, c.recordNo);  // track 65, race 1
        Database db;
        db.OpenDatabase(dir.Path(), kDay);
        ChartRecord rec;
        const ChartKey key = ChartKey::Make(kDay, MakeRaceRef(65, 1, c.slot));
        if (c.ioError) {
            try {
                db.Charts.FindChart(key, rec);
                ADD_FAILURE() << "no error for record " << c.recordNo << " + " << c.slot;
            } catch (const IoError& e) {
                EXPECT_NE(std::string(e.what()).find("CHART.IDX"), std::string::npos) << e.what();
                EXPECT_EQ(e.Record(), static_cast<std::int64_t>(c.recordNo) + c.slot);
            }
        } else {
            EXPECT_EQ(db.Charts.FindChart(key, rec), ChartFiles::kNoResult);
        }
    }
}

TEST(FindChart, KeptPositionsAreTakenAtOpenAndReadOnlyForAMatch) {
    DatabaseModel m;
    for (DayNumber day : {kDay, static_cast<DayNumber>(kDay + 1)})
        for (int track = 1; track <= 20; ++track)
            for (int race = 1; race <= 10; ++race)
                AddStarter(AddRace(m, day, track, race), 1, 1, 1);
    m.chartSection2FromDay = kDay + 1;  // 200 records a section
    Opened o(m);
    // Every race of both sections is found, those at kept positions too. The keys of every
    // 16th map record were taken when the files were opened: a search reads such a record
    // only when it matches, for its record number, and reads nothing after it.
    int keptMatches = 0;
    for (DayNumber day : {kDay, static_cast<DayNumber>(kDay + 1)}) {
        for (int track = 1; track <= 20; ++track) {
            for (int race = 1; race <= 10; ++race) {
                std::vector<std::int64_t> log;
                o.db.Charts.MapFile().SetReadLog(&log);
                ChartRecord rec;
                const ChartKey key = ChartKey::Make(day, MakeRaceRef(track, race, 1));
                ASSERT_GE(o.db.Charts.FindChart(key, rec), 1) << day << " " << track << " " << race;
                o.db.Charts.MapFile().SetReadLog(nullptr);
                EXPECT_EQ(StarterRecord(rec).Key(), key);
                ASSERT_FALSE(log.empty());
                for (std::size_t i = 0; i + 1 < log.size(); ++i)
                    EXPECT_NE(log[i] % ChartFiles::kProbeStride, 0) << "position " << log[i];
                if (log.back() % ChartFiles::kProbeStride == 0) {
                    ++keptMatches;
                    EXPECT_EQ(o.db.Charts.ReadChartMapRecord(log.back()).Key.Value() & ~31u,
                              key.Value() & ~31u);
                }
            }
        }
    }
    // 400 map records, 25 of them at kept positions.
    EXPECT_EQ(keptMatches, 25);
    // The same search reads the same records each time.
    const ChartKey inSection2 = ChartKey::Make(kDay + 1, MakeRaceRef(20, 10, 1));
    std::vector<std::int64_t> first, second;
    ChartRecord rec;
    o.db.Charts.MapFile().SetReadLog(&first);
    ASSERT_GE(o.db.Charts.FindChart(inSection2, rec), 1);
    o.db.Charts.MapFile().SetReadLog(&second);
    ASSERT_GE(o.db.Charts.FindChart(inSection2, rec), 1);
    o.db.Charts.MapFile().SetReadLog(nullptr);
    EXPECT_EQ(first, second);
}

TEST(FindPerson, PrefixMatchFlagsANeighbourAndLeavesTheMatchInTheEntry) {
    Opened o(Model());
    // Jockeys: 1 CASTLEMAN J, 2 ORMOND IVAN, 3 ORMOND JOEL L. The search meets record 2 first.
    EXPECT_EQ(o.db.FindJockey("ormond"), 2 + 32768);
    EXPECT_EQ(o.db.Jockeys.Entry().Name.substr(0, 11), "ORMOND IVAN");
    EXPECT_EQ(o.db.Jockeys.Entry().Number, 1);
    EXPECT_EQ(o.db.FindJockey("ORMOND JOEL"), 3);
    EXPECT_EQ(o.db.FindJockey("CASTLEMAN J"), 1);
    EXPECT_EQ(o.db.FindJockey("ORMOND K"), 0);
}

// The record after a match is compared only below the highest position the search reaches.
TEST(FindPerson, NoUpperNeighbourAtTheHighestPosition) {
    struct Side {
        const PersonKind& kind;
        std::uint16_t count;
    };
    for (const Side& side : {Side{kJockeyKind, 16383}, Side{kTrainerKind, 32767}}) {
        DatabaseModel m;
        std::vector<PersonModel>& persons = &side.kind == &kJockeyKind ? m.jockeys : m.trainers;
        for (std::uint16_t n = 1; n <= side.count; ++n) {
            std::string name = "A";
            for (int v = n, i = 0; i < 4; ++i, v /= 26)
                name.insert(1, 1, static_cast<char>('A' + v % 26));
            PersonModel p;
            p.number = n;
            p.name = name;
            persons.push_back(p);
        }
        const TempDir dir = WriteFixture(m);
        // A copy of the last record behind the last section.
        const std::string index = dir.File(side.kind.indexFile);
        const auto bytes = test::ReadFileBytes(index);
        {
            std::ofstream out(index, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(bytes.data()) + 32 * side.count, 32);
        }
        Database db;
        db.OpenDatabase(dir.Path(), kDay);
        PersonFiles& files = &side.kind == &kJockeyKind ? db.Jockeys : db.Trainers;
        PersonEntry last;
        files.ReadEntry(side.count, last);
        PersonEntry copy;
        files.ReadEntry(side.count + 1, copy);
        ASSERT_EQ(copy.Name, last.Name) << side.kind.role;
        EXPECT_EQ(files.Find(last.Name.substr(0, 5)), side.count) << side.kind.role;
    }
}

TEST(OpenDatabase, StartingPersonsDropTheirFlagBits) {
    const TempDir dir = WriteFixture(Model());
    // The middle records (3 / 2 + 1 = 2): trainer SMYTHE PAUL (2), jockey ORMOND IVAN (1).
    Poke16(dir.File("trainer.IDX"), 2 * 32 + 30, 0xC002);
    Poke16(dir.File("jockey.IDX"), 2 * 32 + 30, 0xC001);
    Database db;
    db.OpenDatabase(dir.Path(), kDay);
    EXPECT_EQ(db.CurrentTrainer, 0x4002);  // only bit 15 is not the trainer's number
    EXPECT_EQ(db.CurrentJockey, 1);
    EXPECT_EQ(db.CurrentHorse, 6);  // record 10 / 2 + 1 = FOXTROT
}

TEST(OpenDatabase, TheCalendarWalkGivesADayARowEachTimeItReturns) {
    const TempDir dir = WriteFixture(Model());
    // The newest race (section 2) moved back to kDay: the walk meets kDay, kDay+7, kDay.
    PokeBytes(dir.File("CHART.MAP"), 5 * 8, {kDay >> 8, kDay & 0xFF});
    Database db;
    db.OpenDatabase(dir.Path(), kDay);
    EXPECT_EQ(db.FirstChartDay, kDay);
    EXPECT_EQ(db.LastChartDay, kDay + 7);  // the later of the two sections' last days
    ASSERT_EQ(db.RaceDateCount, 3);
    EXPECT_EQ(db.RaceDates[1], kDay);
    EXPECT_EQ(db.RaceDates[2], kDay + 7);
    EXPECT_EQ(db.RaceDates[3], kDay);
    EXPECT_TRUE(db.ChartCalendar[1][5]);
    EXPECT_FALSE(db.ChartCalendar[1][65]);
    EXPECT_TRUE(db.ChartCalendar[3][65]);
    EXPECT_TRUE(db.ChartCalendar[3][5]);
}

TEST(OpenDatabase, PersonListFilesOpenIndexFirst) {
    const TempDir dir = WriteFixture(Model());
    fs::remove(dir.File("Barn.MAP"));
    fs::remove(dir.File("Barn.IDX"));
    Database db;
    try {
        db.OpenDatabase(dir.Path(), kDay);
        FAIL();
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("Barn.IDX"), std::string::npos) << e.what();
    }
}

// The name and key searches probe beyond a section with a fill: blanks (zero bits) below it,
// characters 127 (one bits) above it. A name or key that equals the fill must not be found
// there, where no record was read.
class SearchFill : public ::testing::Test {
  protected:
    void SetUp() override {
        DatabaseModel m;
        test::AddHorse(m, 1, "ALPHA");
        test::AddHorse(m, 2, "BRAVO");
        test::AddHorse(m, 3, "CHARLIE").section2 = true;
        test::AddTrainer(m, 1, "SMITH JOHN");
        test::AddTrainer(m, 2, "ZED ZED").section2 = true;
        test::AddJockey(m, 1, "ORMOND IVAN");
        test::AddJockey(m, 2, "PRAT FLAVIEN").section2 = true;
        RaceModel& first = test::AddRace(m, kDay, 5, 1);
        test::AddStarter(first, 1, 1, 1);
        test::AddStarter(first, 2, 1, 1);
        RaceModel& second = test::AddRace(m, kDay + 7, 5, 1);
        test::AddStarter(second, 3, 2, 2);
        m.chartSection2FromDay = kDay + 7;
        dir = test::WriteFixture(m);
        db.OpenDatabase(dir.Path(), kDay + 10);
        ASSERT_GT(db.Horses.Section2Count(), 0);
        ASSERT_GT(db.Charts.Section2Count(), 0);
    }
    test::TempDir dir;
    Database db;
};

TEST_F(SearchFill, HorseNamesOfTheFillAreNotFound) {
    HorseRecord r;
    // Above every name: the probes beyond section 1 used to match.
    EXPECT_LT(db.Horses.FindHorse(std::string(24, '\x7f'), r), 0);
    // Blanks: the probes below section 2 (positions of section 1) used to match.
    EXPECT_LT(db.Horses.FindHorse(std::string(24, ' '), r), 0);
    // Stored names are still found in either section.
    EXPECT_EQ(db.Horses.FindHorse(PadToWidth(24, "BRAVO"), r), 2);
    EXPECT_EQ(db.Horses.FindHorse(PadToWidth(24, "CHARLIE"), r), 3);
}

TEST_F(SearchFill, PersonPrefixesOfTheFillAreNotFound) {
    for (PersonFiles* files : {&db.Trainers, &db.Jockeys}) {
        EXPECT_EQ(files->Find("\x7f"), 0) << files->Kind().role;
        EXPECT_EQ(files->Find(" "), 0) << files->Kind().role;
    }
    EXPECT_EQ(db.Trainers.Find("ZED") & 0x7FFF, 2);
    EXPECT_EQ(db.Jockeys.Find("ORM") & 0x3FFF, 1);
}

TEST_F(SearchFill, TheKeyBelowEveryKeyIsNotFound) {
    ChartRecord r;
    // Day 0, track 0, race 0, starter slot 3: equal to the fill below section 2 but for the
    // slot, which used to be added to a record number of 0.
    EXPECT_LT(db.Charts.FindChart(ChartKey::Make(0, 3), r), 1);
    EXPECT_GE(db.Charts.FindChart(ChartKey::Make(kDay + 7, MakeRaceRef(5, 1, 1)), r), 1);
}

}  // namespace
}  // namespace furlox
