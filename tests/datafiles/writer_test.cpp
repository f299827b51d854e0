/*
 * Checks the writer of the chart, horse, jockey and trainer files from both ends: some tests pick
 * fields out of the written bytes at fixed offsets, others open the folder with Database and
 * compare what its readers return. A model is built in memory with the fixture helpers, written to
 * a temporary folder and then read back. The byte tests pin the layout independently of the
 * readers, so a mistake shared by writer and readers still shows there. Further tests cover how
 * horse lists are derived and cut, which models are refused, how a set of files is replaced and
 * how names are ordered. No test depends on what another wrote.
 */
#include "datafiles/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/packed_names.h"
#include "database/text.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using namespace fixture;
using test::ReadFileBytes;

// The file names in their exact spelling, which matters where they are looked up as map keys. The
// staging test also expects exactly 12 files in the folder, so a name added here needs that count
// changed too.
const char* const kAllFiles[] = {"CHART.MAP",   "CHART.IDX",   "HORSE.IDX", "HORSE.MAP",
                                 "jockey.IDX",  "jockey.MAP",  "Jock.MAP",  "Jock.IDX",
                                 "trainer.IDX", "trainer.MAP", "Barn.MAP",  "Barn.IDX"};

// Cuts record n, counted from 0, out of a file of equal-sized records: RecordOf(idx, 32, 4) covers
// bytes 128 to 159. The tests assert the file's size first, so a file that is too short ends the
// test before a record beyond its end is asked for.
Bytes RecordOf(const std::vector<std::uint8_t>& file, std::size_t size, std::size_t n) {
    return Bytes(file).subspan(n * size, size);
}

const DayNumber kDay = DayNumberOf(2026, 3, 14);

// Two races of one card at track 65 (its race reference bits wrap), added out of order.
DatabaseModel TinyModel() {
    // The fields of each returned record are set before another record is added to the same list,
    // so no reference is used after its list has grown. Keep that order when extending the model.
    DatabaseModel m;
    AddTrainer(m, 7, "VARNETT KORIS J");
    AddJockey(m, 3, "O'DELVA MIRREN");
    AddHorse(m, 5, "KELVARO").birthByte = 0x97;
    AddHorse(m, 2, "O'DRAVEN");
    RaceModel& second = AddRace(m, kDay, 65, 3);
    second.distance = 1760;
    // The parts combine to 0x01 | 0x0C | 0x20 = 0x2D, the value the layout test expects in byte 6
    // of the race header.
    second.surfaceBits = 0x01 | (3 << 2) | 0x20;
    second.variant = 112;
    second.finalTime = 9712;
    second.racePar = 131;
    second.conditions = Stakes(2);
    StarterModel& w = AddStarter(second, 5, 7, 3);
    w.figures = {118, 119, 121, 125};
    // Jockey 0 means no jockey. This start therefore puts 0 into the jockey field of horse 2's
    // record and adds nothing to any jockey's list; horse 2 reaches jockey 3's list through race 2
    // alone.
    StarterModel& r = AddStarter(second, 2, 7, 0);
    r.beatenMargin = 11;
    r.finish = 2;
    AddStarter(AddRace(m, kDay, 65, 2), 2, 7, 3);
    return m;
}

TEST(WriterLayout, ChartFilesHoldOneBlockARaceInCardOrder) {
    const TempDir dir = WriteFixture(TinyModel());
    const auto map = ReadFileBytes(dir.File("CHART.MAP"));
    const auto idx = ReadFileBytes(dir.File("CHART.IDX"));
    // One 8-byte record for each of the two races, after a leading record that holds counts.
    ASSERT_EQ(map.size(), 3u * 8);
    ASSERT_EQ(idx.size(), (1u + 3 + 4) * 32);  // header, race 2 (1 starter), race 3 (2 starters)

    // Record 0 counts the races of the two sections. The model sets no day for the second section,
    // so both races are in the first.
    EXPECT_EQ(LoadI32LE(RecordOf(map, 8, 0), 0), 2);
    EXPECT_EQ(LoadI32LE(RecordOf(map, 8, 0), 4), 0);
    // Track 65 race 2: the track bits rotate to 3, so the reference is 0x0640.
    const Bytes m1 = RecordOf(map, 8, 1);
    // Day and race reference are stored high byte first, so comparing the bytes of two keys gives
    // the same order as comparing their values. The record number after them is stored low byte
    // first.
    EXPECT_EQ(LoadU16BE(m1, 0), kDay);
    EXPECT_EQ(LoadU16BE(m1, 2), 0x0640);
    // Race 2 begins right after the file header, at record 1. It takes three records (header, one
    // starter, closing record), which is why race 3 begins at 4.
    EXPECT_EQ(LoadI32LE(m1, 4), 1);
    const Bytes m2 = RecordOf(map, 8, 2);
    EXPECT_EQ(LoadU16BE(m2, 2), 0x0660);
    EXPECT_EQ(LoadI32LE(m2, 4), 4);

    // Race 3 starts at record 4: header, winner, runner-up, closing record.
    const Bytes h = RecordOf(idx, 32, 4);
    EXPECT_EQ(LoadU16LE(h, 4), 1760);
    EXPECT_EQ(h[6], 0x2D);
    EXPECT_EQ(h[7], 112);
    EXPECT_EQ(LoadU16LE(h, 26), 9712);
    EXPECT_EQ(h[28], 2);
    EXPECT_EQ(h[29], 131);

    const Bytes winner = RecordOf(idx, 32, 5);
    EXPECT_EQ(LoadU16BE(winner, 0), kDay);
    // The low five bits of the reference are the starter's slot, and 0 stands for the race itself:
    // (3 << 9) | (3 << 5) | 1 = 0x0661.
    EXPECT_EQ(LoadU16BE(winner, 2), 0x0661);
    EXPECT_EQ(LoadU32BE(winner, 4), 0xFFFFFFFFu);  // first start of horse 5
    EXPECT_EQ(LoadU32LE(winner, 8), 5u);
    EXPECT_EQ(LoadU16LE(winner, 12), 7);
    EXPECT_EQ(LoadU16LE(winner, 14), 3);
    EXPECT_EQ(winner[26], 1);
    EXPECT_EQ(winner[27], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(winner.begin() + 28, winner.end()),
              (std::vector<std::uint8_t>{118, 119, 121, 125}));

    const Bytes runnerUp = RecordOf(idx, 32, 6);
    EXPECT_EQ(LoadU16BE(runnerUp, 2), 0x0662);
    // Horse 2 ran in race 2 first, as its only starter (slot 1).
    EXPECT_EQ(LoadU32BE(runnerUp, 4), (static_cast<std::uint32_t>(kDay) << 16) | 0x0641);
    EXPECT_EQ(runnerUp[27], 11);

    const Bytes closing = RecordOf(idx, 32, 7);
    const ConditionBytes stakes = Stakes(2);
    EXPECT_TRUE(std::equal(stakes.begin(), stakes.end(), closing.begin() + 8));
    // Stakes(2) is on both sides of the comparison above, so this literal, 0x18 | 0x40 = 0x58,
    // also catches a change in the helper itself.
    EXPECT_EQ(closing[8], 0x18 | (2 << 5));
}

TEST(WriterLayout, HorseAndPersonFilesFollowTheirRecordLayouts) {
    const TempDir dir = WriteFixture(TinyModel());
    const auto hidx = ReadFileBytes(dir.File("HORSE.IDX"));
    const auto hmap = ReadFileBytes(dir.File("HORSE.MAP"));
    ASSERT_EQ(hidx.size(), 3u * 32);
    // The map is indexed directly by horse number, so its size follows the highest number, not the
    // count of horses: number 5 needs 6 entries of 4 bytes.
    ASSERT_EQ(hmap.size(), 6u * 4);  // horse numbers 0..5
    EXPECT_EQ(LoadI32LE(RecordOf(hidx, 32, 0), 0), 2);
    EXPECT_EQ(LoadI32LE(RecordOf(hidx, 32, 0), 4), 0);
    // By name: KELVARO before O'DRAVEN.
    const Bytes kelvaro = RecordOf(hidx, 32, 1);
    EXPECT_EQ(DecodeName(kelvaro.subspan(0, 16), 24), PadToWidth(24, "KELVARO"));
    // The name field is 16 bytes wide, but the packed name leaves the last byte 0.
    EXPECT_EQ(kelvaro[15], 0);
    EXPECT_EQ(LoadI32LE(kelvaro, 16), 5);
    // The horse record repeats its latest start: the key with the horse's own slot, then that
    // start's trainer and jockey. KELVARO's only start is slot 1 of race 3.
    EXPECT_EQ(LoadU32BE(kelvaro, 20), (static_cast<std::uint32_t>(kDay) << 16) | 0x0661);
    EXPECT_EQ(LoadU16LE(kelvaro, 24), 7);
    EXPECT_EQ(LoadU16LE(kelvaro, 26), 3);
    EXPECT_EQ(kelvaro[31], 0x97);
    const Bytes odraven = RecordOf(hidx, 32, 2);
    // O'DRAVEN: the winner of race 2, then runner-up of race 3 without a jockey.
    EXPECT_EQ(LoadU32BE(odraven, 20), (static_cast<std::uint32_t>(kDay) << 16) | 0x0662);
    EXPECT_EQ(LoadU16LE(odraven, 26), 0);
    // Horse 5 is in record 1 and horse 2 in record 2, because records are sorted by name. The map
    // is what leads from a number to its record, and 0 marks a number that no horse has.
    EXPECT_EQ(LoadI32LE(RecordOf(hmap, 4, 5), 0), 1);
    EXPECT_EQ(LoadI32LE(RecordOf(hmap, 4, 2), 0), 2);
    for (int n : {0, 1, 3, 4}) EXPECT_EQ(LoadI32LE(RecordOf(hmap, 4, n), 0), 0) << n;

    const auto jidx = ReadFileBytes(dir.File("jockey.IDX"));
    const auto jmap = ReadFileBytes(dir.File("jockey.MAP"));
    const auto jlistMap = ReadFileBytes(dir.File("Jock.MAP"));
    const auto jlist = ReadFileBytes(dir.File("Jock.IDX"));
    ASSERT_EQ(jidx.size(), 2u * 32);
    // The counts of the two sections are 16 bits wide here, against 32 bits in HORSE.IDX.
    EXPECT_EQ(LoadU16LE(jidx, 0), 1);
    EXPECT_EQ(LoadU16LE(jidx, 2), 0);
    EXPECT_EQ(DecodeName(RecordOf(jidx, 32, 1).subspan(0, 30), 48),
              PadToWidth(32, "O'DELVA MIRREN"));
    EXPECT_EQ(LoadU16LE(RecordOf(jidx, 32, 1), 30), 3);
    ASSERT_EQ(jmap.size(), 4u * 2);
    // Entries are two bytes, so offset 6 is jockey 3; its value is the record number in
    // jockey.IDX.
    EXPECT_EQ(LoadU16LE(jmap, 6), 1);
    // One 4-byte list position for each number from 0 to 3, so offset 12 belongs to jockey 3 and
    // offset 4 to the unused number 1.
    ASSERT_EQ(jlistMap.size(), 4u * 4);
    // Record 0 is the empty list; jockey 3 rode horse 5 (race 3), then horse 2 (race 2).
    EXPECT_EQ(LoadU32LE(jlistMap, 12), 1u);
    EXPECT_EQ(LoadU32LE(jlistMap, 4), 0u);
    // Record 0, then jockey 3's list: a count followed by that many horse numbers, 1 + 1 + 2 = 4
    // records.
    ASSERT_EQ(jlist.size(), 4u * 4);
    EXPECT_EQ(LoadI32LE(jlist, 0), 0);
    EXPECT_EQ(LoadI32LE(jlist, 4), 2);
    EXPECT_EQ(LoadI32LE(jlist, 8), 5);
    EXPECT_EQ(LoadI32LE(jlist, 12), 2);

    const auto tlist = ReadFileBytes(dir.File("Barn.IDX"));
    const auto tlistMap = ReadFileBytes(dir.File("Barn.MAP"));
    ASSERT_EQ(tlistMap.size(), 8u * 4);
    // Offset 28 is trainer 7 in 4-byte entries. The list begins at record 1 with its count, 2,
    // because both horses made their latest start for this trainer.
    EXPECT_EQ(LoadU32LE(tlistMap, 28), 1u);
    ASSERT_EQ(tlist.size(), 4u * 4);
    EXPECT_EQ(LoadI32LE(tlist, 4), 2);
}

TEST(WriterRoundTrip, TheReadersFindEverythingThatWasWritten) {
    DatabaseModel m = TinyModel();
    AddHorse(m, 9, "ST. MORVANE").trainer = 7;  // no starts
    AddTrainer(m, 2, "ABERLY TOMAS");
    const TempDir dir = WriteFixture(m);

    Database db;
    db.OpenDatabase(dir.Path(), DayNumberOf(2026, 12, 20));
    EXPECT_EQ(db.FirstChartDay, kDay);
    EXPECT_EQ(db.LastChartDay, kDay);
    ASSERT_EQ(db.RaceDateCount, 1);
    // The calendar is indexed by the plain track number 65, not by the rotated 3 that goes into
    // the race reference.
    EXPECT_TRUE(db.ChartCalendar[1][65]);

    ChartRecord rec;
    const ChartKey race3 = ChartKey::Make(kDay, MakeRaceRef(65, 3, 0));
    const std::int32_t header = db.Charts.FindChart(race3, rec);
    // FindChart returns the number of the record it found and fills rec with it; a result below 1
    // means that the key is not there.
    ASSERT_EQ(header, 4);
    EXPECT_EQ(RaceHeaderRecord(rec).StarterCount(), 2);
    const std::int32_t second =
        db.Charts.FindChart(ChartKey::Make(kDay, MakeRaceRef(65, 3, 2)), rec);
    // A starter's record follows from its slot: the header is record 4, so slot 2 is record 6.
    EXPECT_EQ(second, 6);
    EXPECT_EQ(StarterRecord(rec).HorseNumber(), 2);
    EXPECT_LT(db.Charts.FindChart(ChartKey::Make(kDay, MakeRaceRef(65, 4, 0)), rec), 1);

    HorseRecord h;
    for (const HorseModel& horse : m.horses) {
        // The name search and the number map must lead to the same record. Names are padded to 24
        // characters for the search.
        const std::int32_t r = db.Horses.FindHorse(PadToWidth(24, horse.name), h);
        ASSERT_GE(r, 1) << horse.name;
        EXPECT_EQ(h.HorseNumber(), horse.number);
        EXPECT_EQ(db.Horses.RecordOfNumber(horse.number), r);
        // HorseNameByNumber hands back the packed name, not text, so its 16 bytes are viewed as
        // unsigned and decoded before the comparison.
        EXPECT_EQ(DecodeName(Bytes(reinterpret_cast<const std::uint8_t*>(
                                       db.Horses.HorseNameByNumber(horse.number).data()),
                                   16),
                             24),
                  PadToWidth(24, horse.name));
    }
    db.Horses.FindHorse(PadToWidth(24, "ST. MORVANE"), h);
    // With no start to take them from, the chain is at its end from the outset and the trainer is
    // the one set on the horse in the model.
    EXPECT_TRUE(h.LastRace().IsEnd());
    EXPECT_EQ(h.Trainer(), 7);

    // The search takes the beginning of a name in small letters and returns a record number, not a
    // trainer number, so it is compared with the map entry of trainer 7.
    EXPECT_EQ(db.FindTrainer("varnett"), db.Trainers.ReadMap(7));
    EXPECT_EQ(db.TrainerNameByNumber(7).substr(0, 32), PadToWidth(32, "VARNETT KORIS J"));
    EXPECT_EQ(db.JockeyNameByNumber(3).substr(0, 14), "O'DELVA MIRREN");
    // Trainer 7's horses, most recent start first: horse 2 and horse 5 left race 3 last,
    // so by horse number; then the horse without starts.
    EXPECT_EQ(db.Trainers.HorseList(7, 255), (std::vector<std::int32_t>{2, 5, 9}));
    // A trainer without horses reads as an empty list, not as an error.
    EXPECT_TRUE(db.Trainers.HorseList(2, 255).empty());
}

TEST(WriterRoundTrip, AnEmptyDatabaseOpens) {
    // With no records at all, the 12 files must still be written, since the readers open them and
    // take their counts from them.
    const TempDir profile = test::WriteProfileFixture(DatabaseModel{});
    for (const char* name : kAllFiles) {
        EXPECT_TRUE(std::filesystem::exists(profile.File("Vellacor/Furlox/Data/") + name)) << name;
    }
    Database db;
    db.OpenDatabase(Database::DataFolderFor(profile.Path()), kDay);
    EXPECT_EQ(db.Charts.Section1Count() + db.Charts.Section2Count(), 0);
    EXPECT_EQ(db.Horses.RecordTotal(), 0);
    EXPECT_EQ(db.Trainers.RecordTotal(), 0);
    EXPECT_EQ(db.Jockeys.RecordTotal(), 0);
    EXPECT_EQ(db.RaceDateCount, 0);
    HorseRecord h;
    EXPECT_LT(db.Horses.FindHorse(PadToWidth(24, "ANY"), h), 1);
    EXPECT_TRUE(db.Trainers.HorseList(1, 255).empty());
}

// Races on five days at three tracks, each day's races in the second section from day 3 on.
TEST(WriterSections, ChartAndNameFilesSplitIntoTwoSortedSections) {
    DatabaseModel m;
    AddTrainer(m, 1, "ZEMBLA ORTIS");
    AddTrainer(m, 2, "ABRIN TOLA").section2 = true;
    AddTrainer(m, 3, "MORCAST VELL");
    AddJockey(m, 1, "KRAVEN IDO");
    const char* names[] = {"ZUBRA", "ALTAVO", "MEKKA'S LARK", "BORRIN-TE", "A B", "AB"};
    // Odd positions go to the second section: ALTAVO, BORRIN-TE and AB.
    for (int i = 0; i < 6; ++i) AddHorse(m, i + 1, names[i]).section2 = i % 2 == 1;
    // Days are added newest first. Tracks 64, 1 and 30 rotate to 1, 2 and 60, so within a day they
    // already stand in key order; sorting by plain track number would put 1 before 64 and fail the
    // order check below.
    for (int d = 4; d >= 0; --d)
        for (int t : {64, 1, 30})
            for (int r = 1; r <= 2; ++r)
                AddStarter(AddRace(m, static_cast<DayNumber>(kDay + d), t, r), 1 + (d + r + t) % 6,
                           1, 1);
    m.chartSection2FromDay = static_cast<DayNumber>(kDay + 3);
    const TempDir dir = WriteFixture(m);

    Database db;
    db.OpenDatabase(dir.Path(), kDay);
    // Five days with three tracks and two races make 30 races: days 0 to 2 give 3 * 6 = 18 for the
    // first section, days 3 and 4 give 12 for the second.
    ASSERT_EQ(db.Charts.Section1Count(), 18);
    ASSERT_EQ(db.Charts.Section2Count(), 12);
    for (int n = 1; n <= 30; ++n) {
        const ChartMapRecord r = db.Charts.ReadChartMapRecord(n);
        EXPECT_EQ(r.Key.Day() >= kDay + 3, n > 18) << n;
        // Records 1 and 19 begin a section, so they have no predecessor in the same sorted run to
        // be compared with.
        if (n != 1 && n != 19) {
            EXPECT_LT(db.Charts.ReadChartMapRecord(n - 1).Key, r.Key) << n;
        }
        ChartRecord header;
        EXPECT_EQ(db.Charts.FindChart(r.Key, header), r.RecordNo);
        // Every race's first starter carries the race's key with slot 1.
        EXPECT_EQ(db.Charts.ReadStarter(r.RecordNo + 1).Key().Value(), r.Key.Value() | 1);
    }
    EXPECT_EQ(db.LastChartDay, kDay + 4);
    EXPECT_EQ(db.RaceDateCount, 5);
    // Race dates count from 1, with the newest day first.
    EXPECT_EQ(db.RaceDates[1], kDay + 4);

    ASSERT_EQ(db.Horses.Section1Count(), 3);
    ASSERT_EQ(db.Horses.Section2Count(), 3);
    // Each section is sorted on its own, and the second follows the first. The whole run is
    // therefore not in order (ZUBRA stands before AB), and a search has to look in both sections.
    std::vector<std::string> stored;
    for (int n = 1; n <= 6; ++n) stored.push_back(db.Horses.ReadHorseRecord(n).DecodedName());
    const std::vector<std::string> expected = {
        PadToWidth(24, "A B"), PadToWidth(24, "MEKKA'S LARK"), PadToWidth(24, "ZUBRA"),
        PadToWidth(24, "AB"),  PadToWidth(24, "ALTAVO"),       PadToWidth(24, "BORRIN-TE")};
    EXPECT_EQ(stored, expected);
    HorseRecord h;
    for (const std::string& name : expected) EXPECT_GE(db.Horses.FindHorse(name, h), 1) << name;

    ASSERT_EQ(db.Trainers.Section1Count(), 2);
    ASSERT_EQ(db.Trainers.Section2Count(), 1);
    // Section 1 holds MORCAST and ZEMBLA as records 1 and 2, so ABRIN, alone in section 2, is
    // record 3 although its name sorts first.
    EXPECT_EQ(db.FindTrainer("ABRIN"), 3);
    EXPECT_EQ(db.FindTrainer("ZEMBLA"), 2);
}

// Starts walked from the horse's latest start down its chain of previous starts.
std::vector<std::uint32_t> WalkStarts(Database& db, std::int32_t number) {
    HorseRecord h = db.Horses.ReadHorseRecord(db.Horses.RecordOfNumber(number));
    std::vector<std::uint32_t> keys;
    ChartKey k = h.LastRace();
    ChartRecord rec;
    // The limit of 100 ends the walk if a faulty chain leads back to itself.
    while (!k.IsEnd() && keys.size() < 100) {
        if (db.Charts.FindChart(k, rec) < 1) break;
        const StarterRecord starter(rec);
        EXPECT_EQ(starter.HorseNumber(), number);
        EXPECT_EQ(starter.Key(), k);
        keys.push_back(k.Value());
        k = starter.PreviousRace();
    }
    return keys;
}

TEST(WriterChains, PreviousStartsFollowKeyOrderWithTheHorsesOwnSlot) {
    DatabaseModel m;
    AddTrainer(m, 1, "TALLO REMIK");
    AddTrainer(m, 2, "SORVIN ALDA");
    AddJockey(m, 1, "PELLO VANDA");
    AddHorse(m, 10, "TRAVELLER");
    AddHorse(m, 11, "FIELD FILLER");
    // Added newest first; on kDay + 1 track 64 sorts before track 1 (its reference bits are 1).
    struct Start {
        int day, track, race, slot;
        std::uint16_t trainer;
    };
    const std::vector<Start> starts = {
        {9, 5, 8, 2, 2}, {1, 1, 3, 1, 1}, {1, 64, 9, 2, 1}, {0, 5, 1, 2, 1}};
    for (const Start& s : starts) {
        RaceModel& r = AddRace(m, static_cast<DayNumber>(kDay + s.day), s.track, s.race);
        // Slots follow the order in which starters are added, so adding horse 11 first moves horse
        // 10 to slot 2. A link that stored slot 1 for every horse would then lead to the wrong
        // starter.
        if (s.slot == 2) AddStarter(r, 11, 1, 1);
        AddStarter(r, 10, s.trainer, 1);
    }
    const TempDir dir = WriteFixture(m);
    Database db;
    db.OpenDatabase(dir.Path(), kDay);

    std::vector<std::uint32_t> expected;
    for (const Start& s : starts) {
        expected.push_back(ChartKey::Make(static_cast<DayNumber>(kDay + s.day),
                                          MakeRaceRef(s.track, s.race, s.slot))
                               .Value());
    }
    // Sorting through reverse iterators leaves the largest key, the latest start, in front.
    std::sort(expected.rbegin(), expected.rend());
    // On the shared day, track 1 race 3 slot 1 gives 0x0461 and track 64 race 9 slot 2 gives
    // 0x0322, so track 1 counts as the later start although its race number is lower.
    EXPECT_EQ(expected[1], ChartKey::Make(kDay + 1, MakeRaceRef(1, 3, 1)).Value());
    EXPECT_EQ(WalkStarts(db, 10), expected);
    // Horse 11 fills slot 1 in the three races where horse 10 has slot 2.
    EXPECT_EQ(WalkStarts(db, 11).size(), 3u);
    // The latest start's trainer is the horse's trainer.
    EXPECT_EQ(db.Horses.ReadHorseRecord(db.Horses.RecordOfNumber(10)).Trainer(), 2);
}

TEST(WriterLists, DerivedListsFollowLatestStartsAndRides) {
    DatabaseModel m;
    AddTrainer(m, 1, "FIRST BARN");
    AddTrainer(m, 2, "SECOND BARN");
    // A list given in the model is written in its given order, even though these horses have other
    // trainers by their starts or their own trainer field.
    AddTrainer(m, 3, "GIVEN BARN").horses = {30, 10, 20};
    AddTrainer(m, 4, "NO LIST BARN").deriveHorses = false;
    AddJockey(m, 1, "BUSY RIDER");
    AddJockey(m, 2, "OTHER RIDER");
    AddHorse(m, 10, "CLAIMED AWAY");
    AddHorse(m, 20, "STAYS HOME");
    AddHorse(m, 30, "NEVER RAN").trainer = 2;
    AddHorse(m, 40, "FOURS HORSE");
    AddHorse(m, 50, "EARLIER ONE");
    // Horse 10 runs for trainer 2, then is claimed by trainer 1; horse 20 always trainer 2.
    RaceModel& r1 = AddRace(m, kDay, 5, 1);
    AddStarter(r1, 20, 2, 1);
    AddStarter(r1, 10, 2, 1);
    RaceModel& r2 = AddRace(m, kDay + 7, 5, 1);
    AddStarter(r2, 10, 1, 2);
    AddStarter(r2, 20, 2, 1);
    RaceModel& r3 = AddRace(m, kDay + 3, 5, 1);
    AddStarter(r3, 10, 2, 1);
    AddStarter(r3, 50, 2, 1);
    // Trainer 4 has a horse by its latest start, but asks for no list.
    AddStarter(AddRace(m, kDay + 1, 5, 2), 40, 4, 2);

    // Trainer 1 has horse 10 by its latest start, so trainer 2 loses it. Trainer 2 keeps 20 (kDay
    // + 7), then 50 (kDay + 3), then 30, which never ran and comes last through the trainer set on
    // the horse.
    const auto trainers = TrainerHorseLists(m).lists;
    ASSERT_EQ(trainers.size(), 4u);
    EXPECT_EQ(trainers[0], (std::vector<std::int32_t>{10}));
    EXPECT_EQ(trainers[1], (std::vector<std::int32_t>{20, 50, 30}));
    EXPECT_EQ(trainers[2], (std::vector<std::int32_t>{30, 10, 20}));
    EXPECT_TRUE(trainers[3].empty());
    // Jockey 1 rode 20 last on kDay + 7, 10 and 50 last on kDay + 3; jockey 2 rode 10 on
    // kDay + 7 and 40 on kDay + 1.
    const auto jockeys = JockeyHorseLists(m).lists;
    // Jockey lists go by each jockey's own rides: horse 10 stays with jockey 1 though jockey 2
    // rode it later. Horses 10 and 50 share a day and are ordered by number.
    EXPECT_EQ(jockeys[0], (std::vector<std::int32_t>{20, 10, 50}));
    EXPECT_EQ(jockeys[1], (std::vector<std::int32_t>{10, 40}));

    const TempDir dir = WriteFixture(m);
    Database db;
    db.OpenDatabase(dir.Path(), kDay);
    for (std::uint16_t t = 1; t <= 4; ++t)
        EXPECT_EQ(db.Trainers.HorseList(t, 255), trainers[t - 1]) << t;
    EXPECT_EQ(db.Jockeys.HorseList(1, 255), jockeys[0]);
    // A trainer whose list is empty gets position 0, the shared empty list at the start of the
    // file.
    EXPECT_EQ(db.Trainers.ReadListMap(4), 0u);
}

TEST(WriterLists, ListsAreCutTo255Horses) {
    DatabaseModel m;
    PersonModel& t = AddTrainer(m, 1, "HUGE BARN");
    for (int h = 1; h <= 300; ++h) t.horses.push_back(h);
    AddJockey(m, 1, "HUGE RIDER");
    for (int h = 1; h <= 300; ++h) {
        AddHorse(m, h,
                 "HORSE " + std::string(1, static_cast<char>('A' + h % 26)) +
                     std::string(1, static_cast<char>('A' + h / 26)));
        // Dividing by 16 gives each horse a race of its own: horse 300 runs on kDay + 18 in race
        // 12, the latest of all. Race numbers stay between 0 and 15, as 16 is refused.
        AddStarter(AddRace(m, static_cast<DayNumber>(kDay + h / 16), 1, h % 16), h, 1, 1);
    }
    const TempDir dir = WriteFixture(m);
    Database db;
    db.OpenDatabase(dir.Path(), kDay);
    // The list asked for may be far longer than 255, so the result is not shortened by the
    // argument.
    const auto barn = db.Trainers.HorseList(1, 1000);
    ASSERT_EQ(barn.size(), 255u);
    // A given list is cut at its end, so the first 255 entries remain as they were ordered.
    EXPECT_EQ(barn.front(), 1);
    EXPECT_EQ(barn.back(), 255);
    // Rides, newest first: the horses of the last races keep their place.
    const auto rides = db.Jockeys.HorseList(1, 1000);
    ASSERT_EQ(rides.size(), 255u);
    EXPECT_EQ(rides.front(), 300);
}

TEST(WriterLists, ListsThatDoNotFitKeepTheHorsesThatRanSinceOneDay) {
    // Lists of (horse, day), newest first; the horse numbers are 100 + the day.
    struct Case {
        const char* what;
        // The days of each list, one inner vector a person; -1 stands for a horse that never ran.
        std::vector<std::vector<std::int32_t>> days;
        // The room for all lists together. A list takes one record for its count and one for each
        // horse, and an empty list takes none, so {9, 5, 1} and {8, 2} need 4 + 3 = 7.
        std::size_t records;
        bool cut;
        std::int32_t since;
        std::vector<std::size_t> kept;
        std::size_t leftOut;
    };
    // With room for 5 records, leaving out day 1 still needs 3 + 3 = 6, so day 2 goes as well: {9,
    // 5} and {8} take 3 + 2 = 5, and the cut is since day 3. One day applies to all lists, so no
    // person's horses are cut further back than another's.
    const std::vector<Case> cases = {
        {"fits as it is", {{9, 5, 1}, {8, 2}}, 100, false, 0, {3, 2}, 0},
        {"fits exactly", {{9, 5, 1}, {8, 2}}, 7, false, 0, {3, 2}, 0},
        {"one record short: day 1 goes", {{9, 5, 1}, {8, 2}}, 6, true, 2, {2, 2}, 1},
        // The earliest day that fits is the day after the newest day left out.
        {"the earliest day that fits", {{9, 5, 1}, {8, 2}}, 5, true, 3, {2, 1}, 2},
        {"a person left with no horse needs no record", {{9, 8, 7}, {2, 1}}, 4, true, 3, {3, 0}, 2},
        {"the horses of a day are kept together", {{9, 9, 5}, {9}}, 5, true, 6, {2, 1}, 1},
        {"not even the newest day fits", {{9, 9, 9}}, 3, true, 10, {0}, 3},
        {"never ran: left out by any cut", {{9, -1}, {-1}}, 2, true, 0, {1, 0}, 2},
        {"empty lists", {{}, {4}}, 2, false, 0, {0, 1}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<ListedHorse>> lists;
        for (const auto& days : c.days) {
            std::vector<ListedHorse> l;
            for (std::int32_t d : days) l.push_back({100 + d, d});
            lists.push_back(l);
        }
        std::vector<std::vector<std::int32_t>> out;
        const ListCut cut = CutHorseLists(lists, c.records, out);
        EXPECT_EQ(cut.cut, c.cut) << c.what;
        // The day has a meaning only when something was cut.
        if (c.cut) {
            EXPECT_EQ(cut.since, c.since) << c.what;
        }
        EXPECT_EQ(cut.leftOut, c.leftOut) << c.what;
        ASSERT_EQ(out.size(), lists.size()) << c.what;
        std::size_t used = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i].size(), c.kept[i]) << c.what << " list " << i;
            // Counts the records in the same way as the limit does: one more than the horses, and
            // nothing for an empty list.
            if (!out[i].empty()) used += out[i].size() + 1;
            // What is kept is the newest part of the list, in its order.
            for (std::size_t j = 0; j < out[i].size(); ++j) EXPECT_EQ(out[i][j], lists[i][j].horse);
        }
        EXPECT_LE(used, c.records) << c.what;
    }
}

TEST(WriterLists, ListsBeyondSixteenBitPositionsKeepTheHorsesOfTheLatestDays) {
    // 300 trainers with the same 255 horses, horse h last ran on kDay + h: whole they need
    // 76,800 records. 300 lists of 217 horses (and their counts) fit into 65,535 records, so
    // the horses that ran from kDay + 39 on are kept.
    DatabaseModel m;
    AddJockey(m, 1, "LONE RIDER");
    for (int h = 1; h <= 255; ++h) {
        AddHorse(m, h,
                 "SHARED " + std::string(1, static_cast<char>('A' + h % 26)) +
                     std::string(1, static_cast<char>('A' + h / 26)));
        AddStarter(AddRace(m, static_cast<DayNumber>(kDay + h), 1, 1), h, 1, 1);
    }
    for (std::uint16_t t = 1; t <= 300; ++t) {
        PersonModel& p = AddTrainer(m, t,
                                    "TRAINER " + std::string(1, static_cast<char>('A' + t % 26)) +
                                        std::string(1, static_cast<char>('A' + t / 26)));
        for (int h = 255; h >= 1; --h) p.horses.push_back(h);
    }
    const TempDir dir;
    // Written directly and not through WriteFixture, because the test needs the cuts that
    // WriteDatabase reports.
    const ListCuts cuts = WriteDatabase(m, dir.Path());
    ASSERT_TRUE(cuts.trainers.cut);
    // With 217 horses the lists take 300 * 218 = 65,400 records, while 218 horses would take
    // 65,700 and exceed 65,535. Horses 1 to 38 are left out, so the first day kept is kDay + 39.
    EXPECT_EQ(cuts.trainers.since, kDay + 39);
    EXPECT_EQ(cuts.trainers.leftOut, 300u * 38);
    // The one jockey's list has 255 horses and is far from the limit; the two kinds of list are
    // cut separately.
    EXPECT_FALSE(cuts.jockeys.cut);
    const auto barn = ReadFileBytes(dir.File("Barn.IDX"));
    EXPECT_LE(barn.size(), 65536u * 4);
    Database db;
    db.OpenDatabase(dir.Path(), kDay);
    for (std::uint16_t t = 1; t <= 300; ++t) {
        const std::uint32_t q = db.Trainers.ReadListMap(t);
        const auto list = db.Trainers.HorseList(t, 255);
        // q is the position of the count, so q plus the length is the list's last record, which
        // must still be a 16-bit position.
        ASSERT_LE(q + list.size(), 65535u);
        ASSERT_EQ(list.size(), 217u);
        EXPECT_EQ(list.front(), 255);
        EXPECT_EQ(list.back(), 39);
    }
}

// A model the files can hold, changed by each case of the table below.
DatabaseModel ValidModel() {
    DatabaseModel m;
    AddTrainer(m, 1, "TALLO REMIK");
    AddJockey(m, 1, "PELLO VANDA");
    AddHorse(m, 1, "FIRST HORSE");
    AddHorse(m, 2, "SECOND HORSE");
    RaceModel& r = AddRace(m, kDay, 5, 1);
    AddStarter(r, 1, 1, 1);
    AddStarter(r, 2, 1, 1);
    return m;
}

TEST(WriterRejects, ModelsTheFilesCannotHold) {
    // One change to a valid model and a part of the message it must cause.
    struct Case {
        const char* what;
        std::function<void(DatabaseModel&)> change;
        const char* message;
    };
    // Each change breaks one limit at its nearest value where it can: 524288, 32768 and 16384 are
    // one above the largest numbers accepted. Day 65535 is also the upper half of 0xFFFFFFFF, the
    // value stored where a horse has no earlier start.
    const std::vector<Case> cases = {
        {"horse number too large", [](DatabaseModel& m) { m.horses[0].number = 524288; },
         "horse numbers run from 1 to 524287"},
        {"horse number 0", [](DatabaseModel& m) { m.horses[0].number = 0; }, "has number 0"},
        {"two horses, one number", [](DatabaseModel& m) { m.horses[1].number = 1; },
         "two horses have number 1"},
        {"small letters", [](DatabaseModel& m) { m.horses[0].name = "First"; }, "the name"},
        {"a digit", [](DatabaseModel& m) { m.horses[0].name = "HORSE 2"; }, "the name"},
        {"25 characters", [](DatabaseModel& m) { m.horses[0].name = std::string(25, 'A'); },
         "1 to 24"},
        {"blank name", [](DatabaseModel& m) { m.horses[0].name = "   "; }, "the name"},
        {"trainer number", [](DatabaseModel& m) { m.trainers[0].number = 32768; },
         "trainer numbers run from 1 to 32767"},
        {"jockey number", [](DatabaseModel& m) { m.jockeys[0].number = 16384; },
         "jockey numbers run from 1 to 16383"},
        {"two jockeys, one number", [](DatabaseModel& m) { AddJockey(m, 1, "OTHER RIDER"); },
         "two jockeys have number 1"},
        {"too many jockeys",
         [](DatabaseModel& m) {
             const PersonModel copy = m.jockeys[0];
             // The copies all have number 1, yet the expected message names the count, so the
             // count has to be checked before repeated numbers.
             m.jockeys.resize(16384, copy);
         },
         "16384 jockeys"},
        {"33-character person name",
         [](DatabaseModel& m) { m.trainers[0].name = std::string(33, 'T'); }, "1 to 32"},
        {"list entry out of range",
         [](DatabaseModel& m) {
             m.trainers[0].horses = {1, 600000};
         },
         "holds horse number 600000"},
        {"32 starters",
         [](DatabaseModel& m) {
             // Horses 3 to 32 join the two already in the race, making 32. The names repeat from
             // horse 29 on, since 29 % 26 = 3, and the starter count must still be what is
             // reported.
             for (int h = 3; h <= 32; ++h) {
                 AddHorse(m, h, "FILLER " + std::string(1, static_cast<char>('A' + h % 26)));
                 AddStarter(m.races[0], h, 1, 1);
             }
         },
         "32 starters; a race holds at most 31"},
        {"no starters", [](DatabaseModel& m) { AddRace(m, kDay, 5, 2); }, "has no starters"},
        {"track 128", [](DatabaseModel& m) { m.races[0].track = 128; }, "track numbers run"},
        {"race 16", [](DatabaseModel& m) { m.races[0].race = 16; }, "race numbers run"},
        {"day 65535", [](DatabaseModel& m) { m.races[0].day = 0xFFFF; }, "day 65535"},
        {"one race twice", [](DatabaseModel& m) { AddStarter(AddRace(m, kDay, 5, 1), 1, 1, 1); },
         "is there twice"},
        {"a horse twice in one race", [](DatabaseModel& m) { AddStarter(m.races[0], 1, 1, 1); },
         "horse 1 starts twice"},
        {"starter horse number", [](DatabaseModel& m) { m.races[0].starters[0].horse = 524288; },
         "horse numbers run from 1 to 524287"},
        {"starter trainer number", [](DatabaseModel& m) { m.races[0].starters[0].trainer = 40000; },
         "trainer 40000"},
        {"starter jockey number", [](DatabaseModel& m) { m.races[0].starters[1].jockey = 16384; },
         "jockey 16384"},
    };
    // The unchanged model must pass first; otherwise a case below could be refused for a reason
    // that has nothing to do with its change.
    CheckModel(ValidModel());
    for (const Case& c : cases) {
        DatabaseModel m = ValidModel();
        c.change(m);
        const TempDir dir;
        try {
            WriteDatabase(m, dir.Path());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        // The refusal has to come before any file is created.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << c.what;
    }
}

// Reads a folder into a map from file name to contents, so that comparing two snapshots covers
// names and bytes alike, and a leftover temporary file would show as an extra entry. Folders are
// skipped.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const std::string& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
    return files;
}

TEST(WriterStaging, FilesAreReplacedWholeOrNotAtAll) {
    const TempDir dir;
    WriteDatabase(ValidModel(), dir.Path());
    const auto first = Snapshot(dir.Path());
    ASSERT_EQ(first.size(), 12u);
    for (const char* name : kAllFiles) EXPECT_EQ(first.count(name), 1u) << name;

    // A rejected model leaves the database as it was.
    DatabaseModel bad = ValidModel();
    bad.races[0].track = 200;
    EXPECT_THROW(WriteDatabase(bad, dir.Path()), std::invalid_argument);
    EXPECT_EQ(Snapshot(dir.Path()), first);

    // A file that cannot be created stops the write before any real file changes, and no
    // temporary file stays behind.
    DatabaseModel bigger = ValidModel();
    AddHorse(bigger, 3, "THIRD HORSE");
    // A folder with the temporary file's name makes creating that file fail. It is removed before
    // the snapshot is compared.
    std::filesystem::create_directory(dir.File("HORSE.IDX.tmp"));
    EXPECT_THROW(WriteDatabase(bigger, dir.Path()), IoError);
    std::filesystem::remove(dir.File("HORSE.IDX.tmp"));
    EXPECT_EQ(Snapshot(dir.Path()), first);

    WriteDatabase(bigger, dir.Path());
    const auto second = Snapshot(dir.Path());
    EXPECT_EQ(second.size(), 12u);
    // The third horse must be visible in the new file, which shows that the earlier failure did
    // not block a later write.
    EXPECT_NE(second.at("HORSE.IDX"), first.at("HORSE.IDX"));

    try {
        // The target folder is not created by the writer; the error carries the system's code and
        // the path.
        WriteDatabase(ValidModel(), dir.File("missing"));
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const IoError& e) {
        EXPECT_EQ(e.Code(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
}

TEST(WriterNames, StorableNamesAndTheirOrder) {
    struct Case {
        const char* text;
        const char* storable;
    };
    // Letters become capitals, anything that cannot be stored becomes a blank, runs of blanks
    // shrink to one, blanks at the ends go, and the rest is cut to the width: the last text loses
    // its Y as the 25th character. Digits alone leave nothing, and an empty name is not storable.
    const Case cases[] = {
        {"O'Brien's Gold", "O'BRIEN'S GOLD"},
        {"  St. Elmo -- 2nd ", "ST. ELMO -- ND"},
        {"Señor Lucky", "SE OR LUCKY"},
        {"A@B", "A B"},
        {"123", ""},
        {"Twenty Five Characters Xy", "TWENTY FIVE CHARACTERS X"},
    };
    for (const Case& c : cases) {
        const std::string s = StorableName(c.text, 24);
        EXPECT_EQ(s, c.storable) << c.text;
        EXPECT_EQ(IsStorableName(s, 24), !s.empty()) << c.text;
    }
    EXPECT_FALSE(IsStorableName("A\x7F", 24));
    EXPECT_FALSE(IsStorableName("", 24));
    EXPECT_TRUE(IsStorableName(std::string(32, 'Z'), 32));

    // The stored order is the order of the decoded codes: blank ' - . before the letters,
    // and a shorter name before a longer one it begins.
    std::vector<std::string> names = {"AB", "A.B", "A-B", "A'B", "A B", "AB-", "A", "ZZ"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return HorseNameLess(a, b); });
    EXPECT_EQ(names,
              (std::vector<std::string>{"A", "A B", "A'B", "A-B", "A.B", "AB", "AB-", "ZZ"}));
    // The packed bytes must sort strictly in the same order as the text, so a search may compare
    // either form.
    for (std::size_t i = 1; i < names.size(); ++i) {
        const auto a = PackHorseName(names[i - 1]);
        const auto b = PackHorseName(names[i]);
        EXPECT_TRUE(std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) << i;
    }
    // A trailing blank does not make a name longer, so the shorter spelling does not sort before
    // the padded one.
    EXPECT_FALSE(PersonNameLess("SMITH", "SMITH "));
    // A person name of the full 32 characters comes back without loss or padding, although the
    // decoder is allowed up to 48.
    EXPECT_EQ(DecodeName(PackPersonName(std::string(32, 'Q')), 48), std::string(32, 'Q'));
}

}  // namespace
}  // namespace furlox
