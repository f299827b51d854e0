/*
 * Checks the generated sample database from two sides: as the model in memory, and as the data
 * files written from it and opened again through Database. One test compares hashes of files
 * written with equal and with different seeds. The SmallSample tests share one model, built once
 * from seed 1, and none of them changes it. They tally its races, starters and people in sets and
 * maps, then compare the tallies with fixed ranges or exact sets. The last test writes that model
 * to a folder and follows each horse's starts back through the files.
 */
#include "datafiles/sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "datafiles/writer.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// Hashes() reads just these names, so a file left out here would not be compared at all. The
// spelling matters, capitals included, where file names are case-sensitive.
const char* const kAllFiles[] = {"CHART.MAP",   "CHART.IDX",   "HORSE.IDX", "HORSE.MAP",
                                 "jockey.IDX",  "jockey.MAP",  "Jock.MAP",  "Jock.IDX",
                                 "trainer.IDX", "trainer.MAP", "Barn.MAP",  "Barn.IDX"};

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. The
// order of the bytes therefore counts, and an empty file hashes to the starting value.
std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

std::map<std::string, std::uint64_t> Hashes(const std::string& folder) {
    std::map<std::string, std::uint64_t> hashes;
    for (const char* name : kAllFiles) hashes[name] = Fnv1a(ReadFileBytes(folder + "/" + name));
    return hashes;
}

// Equal seeds go to different folders, so a path that found its way into a file would show. With
// another seed each file must differ, not just one of them.
TEST(Sample, TheSameSeedGivesTheSameFiles) {
    const TempDir a, b, c;
    WriteSample(a.Path() + "/Data", 7, SampleScale::Small);
    WriteSample(b.Path() + "/Data", 7, SampleScale::Small);
    WriteSample(c.Path() + "/Data", 8, SampleScale::Small);
    const auto first = Hashes(a.Path() + "/Data");
    EXPECT_EQ(first, Hashes(b.Path() + "/Data"));
    const auto other = Hashes(c.Path() + "/Data");
    for (const char* name : kAllFiles) EXPECT_NE(first.at(name), other.at(name)) << name;
}

// The race-type kinds as the reports tell them apart by the type byte.
std::string ConditionKind(const std::array<std::uint8_t, 8>& c) {
    const std::uint8_t t = c[0];
    // The price is a little-endian 16-bit value in quarters: bytes 0x10, 0x27 give 10000 / 4 =
    // 2500. A raw value of 1 to 3 rounds down to 0 and counts as no price.
    const int price = (c[2] | (c[3] << 8)) / 4;
    // The order of the tests matters: bit 0 wins over bit 1, and both win over the 0x18 field. For
    // t = 0x58 neither low bit is set, the field is 0x18 and t >> 5 is 2, which gives "S2".
    if (t & 1) return (t & 0xF8) ? "MSW" : price > 0 ? "M price" : "M";
    if (t & 2) return price > 0 ? "H price" : "H?";
    switch (t & 0x18) {
        case 0x08:
            return (t >> 5) ? "A digit" : "A";
        case 0x10:
            return "H";
        case 0x18:
            return (t >> 5) ? "S" + std::to_string(t >> 5) : "S";
        default:
            return price > 0 ? "C price" : "C?";
    }
}

// The model is built once for the suite, and M() hands it out as const so that no test can disturb
// the next. M() is valid only between the suite's set-up and tear-down, as the pointer is null
// outside them.
class SmallSample : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { model_ = new DatabaseModel(MakeSample(1, SampleScale::Small)); }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    static const DatabaseModel& M() { return *model_; }

  private:
    static DatabaseModel* model_;
};

DatabaseModel* SmallSample::model_ = nullptr;

TEST_F(SmallSample, CountsAreInTheirRanges) {
    const DatabaseModel& m = M();
    EXPECT_GE(m.horses.size(), 1500u);
    EXPECT_LE(m.horses.size(), 2600u);
    EXPECT_EQ(m.trainers.size(), 300u);
    EXPECT_EQ(m.jockeys.size(), 150u);

    std::set<DayNumber> days;
    std::set<int> tracks;
    std::map<std::tuple<DayNumber, int>, int> cards;  // races a card
    std::map<std::size_t, int> fields;
    for (const RaceModel& r : m.races) {
        days.insert(r.day);
        tracks.insert(r.track);
        ++cards[{r.day, r.track}];
        ++fields[r.starters.size()];
    }
    EXPECT_EQ(days.size(), 120u);
    EXPECT_EQ(*days.rbegin(), SampleLastDay());
    EXPECT_EQ(DayText(SampleLastDay()), "Tue 15-Dec-2026");
    EXPECT_EQ(tracks.size(), 12u);
    EXPECT_TRUE(std::any_of(tracks.begin(), tracks.end(), [](int t) { return t >= 64; }));
    for (const auto& [card, races] : cards) {
        EXPECT_GE(races, 8);
        EXPECT_LE(races, 10);
    }
    // The ends of the map are read before fields[16] is used below: operator[] inserts a zero
    // entry for an absent size, after which rbegin() would report 16 even if no race had that many
    // starters.
    EXPECT_EQ(fields.begin()->first, 5u);
    EXPECT_EQ(fields.rbegin()->first, 16u);
    EXPECT_GT(fields[15] + fields[16], 0);
    EXPECT_LT(fields[15] + fields[16], static_cast<int>(m.races.size()) / 10);

    std::map<std::int32_t, int> starts;
    for (const RaceModel& r : m.races)
        for (const StarterModel& s : r.starters) ++starts[s.horse];
    int thirtyAndMore = 0;
    for (const auto& [horse, n] : starts) thirtyAndMore += n >= 30;
    EXPECT_GE(thirtyAndMore, 10);
    EXPECT_GT(m.horses.size(), starts.size());  // a few horses never started

    const auto section2 = std::count_if(m.horses.begin(), m.horses.end(),
                                        [](const HorseModel& h) { return h.section2; });
    // Exactly a tenth, rounded down: 2047 horses must give 204.
    EXPECT_EQ(static_cast<std::size_t>(section2), m.horses.size() / 10);
    const auto newDays = std::count_if(days.begin(), days.end(),
                                       [&](DayNumber d) { return d >= m.chartSection2FromDay; });
    EXPECT_EQ(newDays, 24);
    EXPECT_GT(std::count_if(m.trainers.begin(), m.trainers.end(),
                            [](const PersonModel& p) { return p.section2; }),
              0);
    EXPECT_GT(std::count_if(m.jockeys.begin(), m.jockeys.end(),
                            [](const PersonModel& p) { return p.section2; }),
              0);
}

TEST_F(SmallSample, EveryKindOfRaceIsThere) {
    std::set<std::string> kinds, surfaces;
    std::set<int> dirtGoing, turfGoing;
    std::uint16_t shortest = 0xFFFF, longest = 0;
    int missingPar = 0;
    for (const RaceModel& r : M().races) {
        kinds.insert(ConditionKind(r.conditions));
        // Bits 0 and 1 pick the surface, bits 2 to 4 the going, and 0x20 adds the asterisk. For
        // example 0x2D is turf with an asterisk and going (0x2D >> 2) & 7 = 3. The top two bits
        // must be clear.
        const int s = r.surfaceBits;
        surfaces.insert((s & 1) ? ((s & 2) ? "inner turf" : "turf") : ((s & 2) ? "inner" : "dirt"));
        if (s & 0x20) surfaces.insert("asterisk");
        ((s & 1) ? turfGoing : dirtGoing).insert((s >> 2) & 7);
        shortest = std::min(shortest, r.distance);
        longest = std::max(longest, r.distance);
        missingPar += r.racePar > 240;
        EXPECT_EQ(s & 0xC0, 0);
    }
    // Whole sets are compared, so an unexpected kind such as "M", "H?" or "C?" fails just as a
    // missing one does.
    EXPECT_EQ(kinds, (std::set<std::string>{"MSW", "M price", "C price", "A", "A digit", "H",
                                            "H price", "S", "S1", "S2", "S3"}));
    EXPECT_EQ(surfaces, (std::set<std::string>{"dirt", "turf", "inner", "inner turf", "asterisk"}));
    EXPECT_EQ(dirtGoing, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(turfGoing, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(shortest, 990);
    EXPECT_EQ(longest, 2640);
    EXPECT_GT(missingPar, 0);
}

TEST_F(SmallSample, ResultsLookLikeRaces) {
    int deadHeats = 0, unplaced = 0, missingFigures = 0, nearPar = 0, figures = 0;
    for (const RaceModel& r : M().races) {
        const auto& st = r.starters;
        EXPECT_EQ(st[0].finish, 1);
        EXPECT_EQ(st[0].beatenMargin, 0);
        for (std::size_t k = 1; k < st.size(); ++k) {
            // A finish outside 1 to 30 means unplaced, and its margin must then be above 240.
            // Since a placed starter needs a margin of at most 240 and no less than its
            // predecessor's, one standing behind an unplaced starter fails too.
            const bool placed = st[k].finish >= 1 && st[k].finish <= 30;
            if (!placed) {
                ++unplaced;
                EXPECT_GT(st[k].beatenMargin, 240);
                continue;
            }
            deadHeats += st[k].finish == st[k - 1].finish;
            EXPECT_GE(st[k].beatenMargin, st[k - 1].beatenMargin);
            EXPECT_LE(st[k].beatenMargin, 240);
        }
        for (const StarterModel& s : st) {
            for (std::uint8_t f : s.figures) missingFigures += f > 240;
            if (s.figures[3] <= 240) {
                ++figures;
                // Passes 92 to 148. The byte is promoted to int, so figures below 120 give a
                // negative difference rather than wrapping.
                nearPar += std::abs(s.figures[3] - 120) <= 28;
            }
        }
    }
    EXPECT_GT(deadHeats, 0);
    EXPECT_GT(unplaced, 0);
    EXPECT_GT(missingFigures, 0);
    // A figure within 28 points of the par keeps the marker inside the box.
    EXPECT_GT(nearPar, figures * 9 / 10);
}

TEST_F(SmallSample, HorsesChangeTrainersAndTheBigStableHas255Horses) {
    std::map<std::int32_t, std::uint16_t> lastTrainer;
    // A change is counted between consecutive starts of a horse, so the races are first sorted by
    // key. Trainers 5, 5, 7, 5 make two changes; a first start makes none.
    std::vector<const RaceModel*> byKey;
    for (const RaceModel& r : M().races) byKey.push_back(&r);
    std::sort(byKey.begin(), byKey.end(),
              [](const RaceModel* a, const RaceModel* b) { return a->Key() < b->Key(); });
    int changes = 0;
    for (const RaceModel* r : byKey) {
        for (const StarterModel& s : r->starters) {
            const auto it = lastTrainer.find(s.horse);
            if (it != lastTrainer.end() && it->second != s.trainer) ++changes;
            lastTrainer[s.horse] = s.trainer;
        }
    }
    EXPECT_GT(changes, 20);
    const auto lists = TrainerHorseLists(M()).lists;
    std::size_t biggest = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // lists runs parallel to the model's trainers, so index i names the same trainer in both.
        if (M().trainers[i].number == kSampleBigStableTrainer) {
            EXPECT_EQ(lists[i].size(), 255u);
        } else {
            biggest = std::max(biggest, lists[i].size());
        }
    }
    EXPECT_LT(biggest, 255u);
}

// The share of all starts that come after a rest of 60 days or more.
double LayoffShare(const DatabaseModel& m) {
    std::map<std::int32_t, std::vector<DayNumber>> days;
    std::size_t starts = 0;
    for (const RaceModel& r : m.races) {
        for (const StarterModel& s : r.starters) {
            days[s.horse].push_back(r.day);
            ++starts;
        }
    }
    std::size_t layoffs = 0;
    for (auto& [horse, d] : days) {
        // The gaps need the days in order. Starts on days 100, 130 and 200 have gaps of 30 and 70:
        // one layoff in three starts. First starts count in the divisor though they can't follow a
        // rest.
        std::sort(d.begin(), d.end());
        for (std::size_t i = 1; i < d.size(); ++i) layoffs += d[i] - d[i - 1] >= 60;
    }
    return static_cast<double>(layoffs) / static_cast<double>(starts);
}

TEST_F(SmallSample, HorsesComeBackFromLayoffs) {
    const double share = LayoffShare(M());
    EXPECT_GE(share, 0.05);
    EXPECT_LE(share, 0.20);
}

TEST_F(SmallSample, TheWrittenSampleReadsBack) {
    const TempDir dir = test::WriteFixture(M());
    Database db;
    db.OpenDatabase(dir.Path(), DayNumberOf(2026, 12, 20));
    EXPECT_EQ(db.LastChartDay, SampleLastDay());
    EXPECT_EQ(db.RaceDateCount, 120);
    EXPECT_GT(db.Charts.Section2Count(), 0);
    EXPECT_GT(db.Horses.Section2Count(), 0);
    EXPECT_GT(db.Trainers.Section2Count(), 0);
    EXPECT_GT(db.Jockeys.Section2Count(), 0);

    std::map<std::int32_t, int> starts;
    for (const RaceModel& r : M().races)
        for (const StarterModel& s : r.starters) ++starts[s.horse];
    HorseRecord h;
    ChartRecord rec;
    for (const HorseModel& horse : M().horses) {
        const std::int32_t at = db.Horses.FindHorse(PadToWidth(24, horse.name), h);
        ASSERT_GE(at, 1) << horse.name;
        ASSERT_EQ(h.HorseNumber(), horse.number) << horse.name;
        // The chain of starts reaches every start of the horse.
        int n = 0;
        // The step reads the record the body has just found, hence the ASSERTs before it. The
        // bound on n ends a chain that loops. A horse that never started must have an end key at
        // once, because starts[] yields 0 for it.
        for (ChartKey k = h.LastRace(); !k.IsEnd() && n <= 1000;
             k = StarterRecord(rec).PreviousRace()) {
            ASSERT_GE(db.Charts.FindChart(k, rec), 1) << horse.name;
            ASSERT_EQ(StarterRecord(rec).HorseNumber(), horse.number);
            ++n;
        }
        EXPECT_EQ(n, starts[horse.number]) << horse.name;
    }
    for (const PersonModel& p : M().trainers) {
        const std::uint16_t found = db.FindTrainer(PadToWidth(32, p.name));
        ASSERT_NE(found, 0) << p.name;
        // The top bit is masked off before the comparison, so 0x8005 and 5 both match a map entry
        // of 5.
        EXPECT_EQ(found & 0x7FFF, db.Trainers.ReadMap(p.number)) << p.name;
    }
    EXPECT_EQ(db.Trainers.HorseList(kSampleBigStableTrainer, 1000).size(), 255u);
}

}  // namespace
}  // namespace furlox
