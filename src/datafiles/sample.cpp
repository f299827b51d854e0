/*
 * Builds an invented racing database by simulating it day by day, then hands it to the writer. One
 * Generator draws everything from a single seeded random stream: first the people, then a calendar
 * counted back from a fixed last day, then the race days in ascending order, and at the end some
 * horses without a start. Horses move between pools of ready ones and buckets keyed by the day
 * their rest ends, and new ones debut when the pools run dry. A Plan holds the sizes and odds of
 * each scale. Each draw moves the shared stream on, so adding, dropping or reordering one changes
 * what follows it for a given seed.
 */
#include "datafiles/sample.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "database/day_numbers.h"
#include "datafiles/conditions.h"
#include "datafiles/writer.h"

namespace furlox {

namespace {

// xoshiro256** seeded through splitmix64: fixed results on every platform and library.
class Random {
  public:
    // Stretches the seed into four state words. The mixing maps different inputs to different
    // outputs and the four inputs differ, so at most one word is zero; with all four zero, Next
    // would return 0 forever.
    explicit Random(std::uint64_t seed) {
        for (auto& s : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            s = z ^ (z >> 31);
        }
    }
    // The result and t are taken from the state before it is stepped. The order of the xors
    // matters: the third and fourth use words that the first two have just changed.
    std::uint64_t Next() {
        const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }
    // 0 .. n-1
    std::uint32_t Below(std::uint32_t n) {
        // Scales the top 32 bits of a draw instead of taking a remainder: with n = 1000, a top
        // half of 0x80000000 gives 500. The product is formed in 64 bits and cannot overflow.
        return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
    }
    // lo .. hi
    int Range(int lo, int hi) {
        // Both ends are included, so Range(2, 3) uses Below(2). lo must not exceed hi.
        return lo + static_cast<int>(Below(static_cast<std::uint32_t>(hi - lo + 1)));
    }
    // A chance out of 1000: k = 0 is never true, k = 1000 always is. One draw is used up either
    // way.
    bool PerMille(int k) { return Below(1000) < static_cast<std::uint32_t>(k); }
    // The vector must not be empty. An entry that is listed twice is twice as likely, which the
    // tables below use as a cheap form of weighting.
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[Below(static_cast<std::uint32_t>(v.size()))];
    }

  private:
    // k must lie between 1 and 63, as a shift by 64 is undefined; the callers pass 7 and 45.
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t state_[4];
};

// Picks an index with probability proportional to its weight.
class Weighted {
  public:
    // Keeps running sums: weights 0, 3, 1 become 0, 3, 4. At least one weight must be above zero,
    // because Pick divides by the last sum.
    explicit Weighted(const std::vector<std::uint32_t>& weights) {
        std::uint64_t sum = 0;
        for (std::uint32_t w : weights) cumulative_.push_back(sum += w);
    }
    std::uint32_t Pick(Random& rng) const {
        // x runs from 0 to the total less one, and the first sum above x gives the index. With
        // sums 0, 3, 4, x from 0 to 2 gives index 1 and x = 3 gives index 2; index 0, with weight
        // zero, cannot come up.
        const std::uint64_t x = rng.Next() % cumulative_.back();
        return static_cast<std::uint32_t>(
            std::upper_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin());
    }

  private:
    std::vector<std::uint64_t> cumulative_;
};

// ---------------------------------------------------------------------------------------------
// Invented names from syllables

// Onsets, vowels and codas chosen so that the words read like English names without being
// any real horse's or person's.
const std::vector<std::string> kOnsets = {"B",  "BR", "C",  "CH", "CL", "D", "DR", "F",  "FL", "G",
                                          "GR", "H",  "J",  "K",  "L",  "M", "N",  "P",  "PR", "R",
                                          "S",  "SH", "ST", "T",  "TR", "V", "W",  "BL", "",   ""};
// A, E and O stand here twice, so each of them has 2 chances in 12 and the other entries 1 in 12.
const std::vector<std::string> kVowels = {"A", "E", "I",  "O",  "U",  "A",
                                          "E", "O", "AI", "EA", "OU", "EE"};
const std::vector<std::string> kCodas = {"",   "",   "",   "",   "N",   "R",  "L",  "S",
                                         "M",  "ND", "NT", "RK", "RN",  "LT", "TH", "RD",
                                         "SS", "CK", "LL", "NE", "TON", "LEY"};
// Each prefix brings its own blank where it needs one, so HorseName joins it directly to the word.
const std::vector<std::string> kHorsePrefixes = {"ST. ",  "MR. ", "DR. ",  "O'",
                                                 "LADY ", "SIR ", "MISS ", "CAPT. "};

std::string Word(Random& rng, int syllables) {
    std::string w;
    for (int i = 0; i < syllables; ++i) {
        w += rng.Pick(kOnsets);
        w += rng.Pick(kVowels);
        // The last syllable always draws a coda, an inner one in a fifth of the cases, which keeps
        // longer words from clogging up with consonants.
        if (i + 1 == syllables || rng.PerMille(200)) w += rng.Pick(kCodas);
    }
    return w;
}

// Draws one of six patterns and starts over, pattern included, when the result is too long. The
// longer patterns therefore come out a little less often than their share of the 100 values.
std::string HorseName(Random& rng) {
    for (;;) {
        const int pattern = rng.Range(0, 99);
        const auto word = [&] { return Word(rng, rng.Range(2, 3)); };
        std::string name;
        if (pattern < 30) {
            name = word();
        } else if (pattern < 62) {
            name = word() + " " + word();
        } else if (pattern < 72) {
            name = word() + "'S " + word();
        } else if (pattern < 80) {
            name = word() + "-" + word();
        } else if (pattern < 92) {
            name = rng.Pick(kHorsePrefixes) + word();
        } else {
            name = Word(rng, 1) + " " + Word(rng, 2) + " " + Word(rng, 1);
        }
        if (name.size() <= kHorseNameLength) return name;
    }
}

// "LAST FIRST M"
std::string PersonName(Random& rng) {
    // Of the 100 values 6 put O' in front, 5 add a hyphenated second name, 3 put MC in front and
    // 86 leave the last name plain.
    const int pattern = rng.Range(0, 99);
    std::string last = Word(rng, rng.Range(2, 3));
    if (pattern < 6) {
        last = "O'" + last;
    } else if (pattern < 11) {
        last += "-" + Word(rng, 2);
    } else if (pattern < 14) {
        last = "MC" + last;
    }
    std::string name = last + " " + Word(rng, 2);
    if (rng.PerMille(700)) name += std::string(" ") + static_cast<char>('A' + rng.Below(26));
    // A long name is cut here, not redrawn as in HorseName, so the initial at the end can be lost.
    return name.substr(0, kPersonNameLength);
}

// ---------------------------------------------------------------------------------------------
// What each scale looks like

struct Plan {
    // Counted back from the last day. At small scale the gaps average 4.5 days, so 120 race days
    // span about 535 calendar days.
    int raceDays;
    int dayGapMin, dayGapMax;  // calendar days from one race day to the next
    // The numbers must differ from one another: a track that raced twice on a day would give two
    // races the same key, which the writer rejects.
    std::vector<int> tracks;
    int tracksPerDayMin, tracksPerDayMax;  // Small: that many tracks race on a day
    bool perTrackChance;                   // Full: each track races with a chance of its own
    // The usual field. A race gets fewer horses when the pools are empty and maxHorses is reached.
    int fieldMin, fieldMax;
    int bigFieldPerMille;  // fields of 15 or 16
    // How many people there are; their highest number can be larger, because MakePersons leaves
    // gaps.
    int trainers, jockeys;
    int maxHorses;  // the most horses that start
    int unstarted;  // horses without a start
    // Starts in a career, except for iron horses, which get a range of their own in NewHorse.
    int careerMin, careerMax;
    int restMin, restMax;  // days between starts
    int layoffPerMille;    // starts after which the horse rests two months or more
    int ironPerMille;      // horses with 30 and more starts
    // New horses that go to kSampleBigStableTrainer, which gets none through the weighted pick.
    int bigStablePerMille;
};

// Tracks 1 to 127 without 102 to 107, which makes 121.
std::vector<int> AllTracks() {
    std::vector<int> t;
    for (int i = 1; i < 128; ++i)
        if (i < 102 || i > 107) t.push_back(i);
    return t;
}

Plan PlanFor(SampleScale scale) {
    if (scale == SampleScale::Small) {
        // About 120 days x 2.5 tracks x 9 races, or 2,700 races.
        return {.raceDays = 120,
                .dayGapMin = 1,
                .dayGapMax = 8,
                .tracks = {2, 5, 7, 13, 18, 25, 29, 32, 38, 39, 65, 120},
                .tracksPerDayMin = 2,
                .tracksPerDayMax = 3,
                .perTrackChance = false,
                .fieldMin = 5,
                .fieldMax = 14,
                .bigFieldPerMille = 30,
                .trainers = 300,
                .jockeys = 150,
                .maxHorses = 6000,
                .unstarted = 25,
                .careerMin = 8,
                .careerMax = 32,
                .restMin = 10,
                .restMax = 35,
                .layoffPerMille = 150,
                .ironPerMille = 80,
                .bigStablePerMille = 180};
    }
    // A track races on 80 to 330 days in 1000, 205 on average, so 121 tracks x 0.205 x 9 races x
    // 2000 days come to about 446,000 races.
    return {.raceDays = 2000,
            .dayGapMin = 1,
            .dayGapMax = 1,
            .tracks = AllTracks(),
            .tracksPerDayMin = 0,
            .tracksPerDayMax = 0,
            .perTrackChance = true,
            .fieldMin = 3,
            .fieldMax = 10,
            .bigFieldPerMille = 5,
            .trainers = 29000,
            .jockeys = 14500,
            .maxHorses = 460000,
            .unstarted = 2000,
            .careerMin = 1,
            .careerMax = 12,
            .restMin = 14,
            .restMax = 42,
            .layoffPerMille = 150,
            .ironPerMille = 10,
            .bigStablePerMille = 8};
}

// Tracks whose number leaves 3 when divided by 4, such as 7, race on dirt only.
bool HasTurf(int track) {
    return track % 4 != 3;
}
// Asked only for races on dirt, as HasInnerTurf is only for those on turf.
bool HasInnerDirt(int track) {
    return track == 2 || track == 44 || track == 99;
}
bool HasInnerTurf(int track) {
    return track == 2 || track == 5 || track == 18 || track == 39 || track == 31;
}

// ---------------------------------------------------------------------------------------------
// Races

struct RaceKind {
    ConditionBytes conditions;
    int par;  // race level relative to the scale's middle
    // Lets RunRace move starters to a new trainer. A priced handicap has a price too but leaves
    // this false.
    bool claiming;
};

// Must stay in ascending order: PickKind computes the par from the index, so a dearer race counts
// as a stronger one.
const std::vector<std::uint32_t> kClaimingPrices = {4000,  5000,  6250,  7500,  10000,
                                                    12500, 16000, 20000, 25000, 32000,
                                                    40000, 50000, 62500, 75000, 100000};

// Out of 100 races about 12 are maiden special weights, 12 maiden claimers, 34 claimers, 22
// allowances, 3 handicaps, 3 priced handicaps and 14 stakes.
RaceKind PickKind(Random& rng) {
    const int k = rng.Range(0, 99);
    if (k < 12) return {MaidenSpecialWeight(), 0, false};
    if (k < 24) {
        // Prices from 10,000 (par -20) to 75,000 (par -2).
        const int i = rng.Range(4, 13);
        return {MaidenClaiming(kClaimingPrices[i]), -28 + 2 * i, true};
    }
    if (k < 58) {
        // Prices from 4,000 (par -30) to 100,000 (par 12).
        const int i = rng.Range(0, 14);
        return {Claiming(kClaimingPrices[i]), -30 + 3 * i, true};
    }
    if (k < 80) {
        const int level = rng.PerMille(500) ? 0 : rng.Range(1, 4);
        return {Allowance(level), 12 + 2 * level, false};
    }
    if (k < 83) return {Handicap(), 18, false};
    if (k < 86) {
        // Prices from 12,500 (par 2) to 50,000 (par 14).
        const int i = rng.Range(5, 11);
        return {PricedHandicap(kClaimingPrices[i]), -8 + 2 * i, false};
    }
    const int g = rng.Range(0, 99);
    // Grade 0 takes 40 values, grade 3 takes 30, grade 2 takes 18 and grade 1 takes 12. The par
    // table is indexed by grade, so its second entry, the highest, belongs to grade 1.
    const int grade = g < 40 ? 0 : g < 70 ? 3 : g < 88 ? 2 : 1;
    static constexpr int kStakesPar[4] = {25, 45, 38, 32};
    return {Stakes(grade), kStakesPar[grade], false};
}

// Repeated distances are the common ones: 1320 fills 3 of 8 places here, 1870 fills 2 of 9 in the
// next table.
const std::vector<int> kDirtSprints = {990, 1100, 1210, 1320, 1320, 1320, 1430, 1540};
const std::vector<int> kDirtRoutes = {1760, 1830, 1870, 1870, 1980, 2090, 2200, 2420, 2640};
const std::vector<int> kTurfDistances = {1100, 1210, 1320, 1760, 1870,
                                         1870, 1980, 2200, 2420, 2640};

// Returns 0 to 4 on turf and 0 to 7 on dirt, so the value fits the three bits that RunRace gives
// it.
int PickGoing(Random& rng, bool turf) {
    const int x = rng.Range(0, 99);
    if (turf) return x < 65 ? 0 : x < 83 ? 1 : x < 92 ? 2 : x < 98 ? 3 : 4;
    return x < 70   ? 0
           : x < 78 ? 1
           : x < 86 ? 2
           : x < 92 ? 3
           : x < 95 ? 4
           : x < 96 ? 5
           : x < 98 ? 6
                    : 7;
}

// Holds computed values to 240 at most, so none of them can run into the 255 that RunRace stores
// as a value apart.
std::uint8_t Clamp240(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 240));
}

// ---------------------------------------------------------------------------------------------
// The generator

struct HorseState {
    // The state at an index belongs to the horse at that index in model_.horses. Trainer and rider
    // here can change after a start, while the HorseModel keeps those of the debut.
    std::uint16_t trainer = 0;
    std::uint16_t jockey = 0;  // the regular rider
    std::int8_t ability = 0;
    // RunRace counts this down; at zero the horse returns to no pool and does not run again.
    std::uint8_t remaining = 0;  // starts left in the career
    std::uint8_t restMin = 14, restMax = 42;
    // Iron horses wait in eager_, take short rests and are spared layoffs.
    bool iron = false;
};

// Days of a layoff.
constexpr int kLayoffMin = 60, kLayoffMax = 240;

// Between races a horse with starts left is in exactly one of resting_, available_ and eager_, by
// its index in model_.horses. Run may be called once, as it moves the finished model out.
class Generator {
  public:
    Generator(std::uint32_t seed, SampleScale scale) : rng_(seed), plan_(PlanFor(scale)) {}

    DatabaseModel Run() {
        // People come first, because new horses and claims look up their numbers, and the picks
        // need the weights before the first race.
        MakePersons(model_.trainers, plan_.trainers, kMaxTrainerNumber, trainerNames_);
        MakePersons(model_.jockeys, plan_.jockeys, kMaxJockeyNumber, jockeyNames_);
        trainerPick_ = std::make_unique<Weighted>(Popularity(plan_.trainers, true));
        jockeyPick_ = std::make_unique<Weighted>(Popularity(plan_.jockeys, false));
        MakeDays();
        for (DayNumber d : days_) RunDay(d);
        for (int i = 0; i < plan_.unstarted; ++i) {
            // These horses enter no pool. The trainer drawn in NewHorse is replaced by a weighted
            // pick, so none of them adds to the big stable, and about half have no jockey.
            HorseModel& h = model_.horses[NewHorse(days_.back())];
            h.trainer = TrainerNumber(trainerPick_->Pick(rng_));
            h.jockey = rng_.PerMille(500) ? JockeyNumber(jockeyPick_->Pick(rng_)) : 0;
        }
        // The latest-added horses go into the second section of the horse index.
        const std::size_t newest = model_.horses.size() / 10;
        // Horses are stored in order of debut, so the last tenth is the newest: of 2,000 horses
        // the last 200.
        for (std::size_t i = model_.horses.size() - newest; i < model_.horses.size(); ++i)
            model_.horses[i].section2 = true;
        // The last fifth of the race days: with 120 days this is index 96, leaving 24 days to the
        // second section.
        model_.chartSection2FromDay = days_[days_.size() * 4 / 5];
        // A member is not moved by a plain return; without the move the whole database would be
        // copied.
        return std::move(model_);
    }

  private:
    // A pick yields an index, and numbers run ahead of indices because of the gaps, so the two
    // must not be mixed.
    std::uint16_t TrainerNumber(std::uint32_t index) const { return model_.trainers[index].number; }
    std::uint16_t JockeyNumber(std::uint32_t index) const { return model_.jockeys[index].number; }

    void MakePersons(std::vector<PersonModel>& persons, int count, int maxNumber,
                     std::unordered_set<std::string>& names) {
        // A tenth of the numbers stays free, so a season can be imported into the sample.
        const int gaps =
            std::max(0, std::min((maxNumber - count) / 2, maxNumber - maxNumber / 10 - count));
        int number = 0;
        for (int i = 0; i < count; ++i) {
            // The first person keeps number 1, on which kSampleBigStableTrainer relies. number - i
            // is the count of gaps so far plus one, so no more than `gaps` numbers are skipped.
            // With 29,000 trainers and numbers up to 32,767 that limit is 491.
            ++number;
            // A few numbers are unused, as after people leave the data.
            if (i > 0 && number - i <= gaps && rng_.PerMille(10)) ++number;
            PersonModel p;
            p.number = static_cast<std::uint16_t>(number);
            // A name already in use is drawn again, so names are unique within a role.
            do p.name = PersonName(rng_);
            while (!names.insert(p.name).second);
            persons.push_back(std::move(p));
        }
        // The last 3 percent, at least two people, go into the second section: 9 of 300 trainers.
        const int newest = std::max(2, count * 3 / 100);
        for (int i = count - newest; i < count; ++i)
            persons[static_cast<std::size_t>(i)].section2 = true;
    }

    // A few people are busy, most are not; trainer 1 gets its horses separately.
    std::vector<std::uint32_t> Popularity(int count, bool trainers) {
        std::vector<std::uint32_t> rank(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            rank[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
        // Shuffles the ranks, so that a low number does not mean a busy person.
        for (int i = count - 1; i > 0; --i)
            std::swap(rank[static_cast<std::size_t>(i)],
                      rank[rng_.Below(static_cast<std::uint32_t>(i + 1))]);
        std::vector<std::uint32_t> weights(static_cast<std::size_t>(count));
        // Flattens the top of the curve. With 300 people the offset is 20: the busiest gets weight
        // 50,000,000 and the last, at rank 299, 3,134,796, about a sixteenth.
        const std::uint32_t offset = static_cast<std::uint32_t>(count / 20 + 5);
        for (int i = 0; i < count; ++i)
            weights[static_cast<std::size_t>(i)] =
                1000000000u / (rank[static_cast<std::size_t>(i)] + offset);
        // Index 0 is trainer 1; with weight zero the pick cannot return it.
        if (trainers) weights[0] = 0;
        return weights;
    }

    void MakeDays() {
        // Counting backwards fixes the newest day whatever gaps are drawn; the list is reversed
        // afterwards.
        DayNumber d = SampleLastDay();
        for (int i = 0; i < plan_.raceDays; ++i) {
            days_.push_back(d);
            // Where each track has its own chance, a tenth of the gaps is one day longer.
            d = static_cast<DayNumber>(d - rng_.Range(plan_.dayGapMin, plan_.dayGapMax) -
                                       (plan_.perTrackChance && rng_.PerMille(100) ? 1 : 0));
        }
        std::reverse(days_.begin(), days_.end());
        // One bucket for each calendar day from the first race day on. A horse that runs on the
        // last day and rests for the longest layoff still needs a bucket, hence the extra days.
        resting_.resize(static_cast<std::size_t>(days_.back() - days_.front() + kLayoffMax + 2));
        // Makes the first RunDay begin with bucket 0.
        drainedTo_ = days_.front() - 1;
        for (std::size_t i = 0; i < plan_.tracks.size(); ++i)
            trackChance_.push_back(rng_.Range(80, 330));
    }

    // Adds a horse and its state together, which keeps the two vectors in step, and returns their
    // common index. The caller decides where the horse goes; it is in no pool yet.
    std::size_t NewHorse(DayNumber day) {
        ++nextNumber_;
        if (rng_.PerMille(10)) ++nextNumber_;  // numbers of horses that left the data
        HorseModel h;
        h.number = nextNumber_;
        // Horse names are unique, as a name already taken is drawn again.
        do h.name = HorseName(rng_);
        while (!horseNames_.insert(h.name).second);
        // About 45 percent are two years old, 38.5 percent three, and the rest four to six.
        const int age = rng_.PerMille(450) ? 2 : rng_.PerMille(700) ? 3 : rng_.Range(4, 6);
        const int foaled = DayToDate(day).year - age;
        // The low six bits count years from 1980 and cover 1980 to 2043: foaled in 2023 gives 43.
        h.birthByte =
            static_cast<std::uint8_t>(((foaled - 1980) & 0x3F) | (rng_.PerMille(500) ? 0x80 : 0));
        HorseState s;
        s.trainer = rng_.PerMille(plan_.bigStablePerMille)
                        ? kSampleBigStableTrainer
                        : TrainerNumber(trainerPick_->Pick(rng_));
        s.jockey = JockeyNumber(jockeyPick_->Pick(rng_));
        s.ability = static_cast<std::int8_t>(rng_.Range(-8, 8));
        s.iron = rng_.PerMille(plan_.ironPerMille);
        // At 7 to 13 days between starts, 32 to 44 starts fit into little more than a year, so
        // such careers can be complete even at small scale.
        if (s.iron) {
            s.remaining = static_cast<std::uint8_t>(rng_.Range(32, 44));
            s.restMin = 7;
            s.restMax = 13;
        } else {
            s.remaining = static_cast<std::uint8_t>(rng_.Range(plan_.careerMin, plan_.careerMax));
            s.restMin = static_cast<std::uint8_t>(plan_.restMin);
            s.restMax = static_cast<std::uint8_t>(plan_.restMax);
        }
        h.trainer = s.trainer;
        h.jockey = s.jockey;
        model_.horses.push_back(std::move(h));
        state_.push_back(s);
        return model_.horses.size() - 1;
    }

    // Fills the hole with the last entry, so removal takes constant time but the pool keeps no
    // order. The pool must not be empty.
    static std::uint32_t Take(std::vector<std::uint32_t>& pool, Random& rng) {
        const std::uint32_t i = rng.Below(static_cast<std::uint32_t>(pool.size()));
        const std::uint32_t h = pool[i];
        pool[i] = pool.back();
        pool.pop_back();
        return h;
    }

    void RunDay(DayNumber day) {
        // Horses whose rest is over are ready again.
        for (int d = drainedTo_ + 1; d <= day; ++d) {
            // Goes through the days without racing as well, or horses due on them would stay
            // behind in their buckets.
            auto& bucket = resting_[static_cast<std::size_t>(d - days_.front())];
            for (std::uint32_t h : bucket) (state_[h].iron ? eager_ : available_).push_back(h);
            bucket.clear();
            bucket.shrink_to_fit();
        }
        drainedTo_ = day;

        std::vector<int> tracks;
        if (plan_.perTrackChance) {
            // Keeps the order of the plan's tracks. An empty draw falls back to one track, so each
            // race day has at least one.
            for (std::size_t i = 0; i < plan_.tracks.size(); ++i)
                if (rng_.PerMille(trackChance_[i])) tracks.push_back(plan_.tracks[i]);
            if (tracks.empty()) tracks.push_back(rng_.Pick(plan_.tracks));
        } else {
            std::vector<int> all = plan_.tracks;
            const int n = rng_.Range(plan_.tracksPerDayMin, plan_.tracksPerDayMax);
            for (int i = 0; i < n; ++i) {
                // A partial shuffle: place i is swapped with itself or a later one, so the n
                // tracks drawn are all different.
                std::swap(all[static_cast<std::size_t>(i)],
                          all[static_cast<std::size_t>(i) +
                              rng_.Below(static_cast<std::uint32_t>(all.size()) - i)]);
                tracks.push_back(all[static_cast<std::size_t>(i)]);
            }
            std::sort(tracks.begin(), tracks.end());
        }
        for (int track : tracks) {
            const int races = rng_.Range(8, 10);
            for (int r = 1; r <= races; ++r) RunRace(day, track, r);
        }
    }

    int FieldSize() {
        if (rng_.PerMille(plan_.bigFieldPerMille)) return rng_.Range(15, 16);
        // At full scale one in twenty of the remaining fields is larger than fieldMax, with 11 to
        // 14 horses.
        if (plan_.perTrackChance && rng_.PerMille(50)) return rng_.Range(11, 14);
        return rng_.Range(plan_.fieldMin, plan_.fieldMax);
    }

    void RunRace(DayNumber day, int track, int number) {
        // Both limits are tested before horses leave their pools. A race of n starters takes n + 2
        // chart records, which is why the field size is drawn before the second test.
        if (model_.races.size() >= kMaxRaces) return;
        int field = FieldSize();
        if (chartRecords_ + static_cast<std::size_t>(field) + 2 > kMaxChartRecords) return;

        RaceModel race;
        race.day = day;
        race.track = track;
        race.race = number;
        const RaceKind kind = PickKind(rng_);
        race.conditions = kind.conditions;
        // The scale's middle is 120, so a grade 1 race gets 161 to 169. About one race in 200 gets
        // 255 instead.
        race.racePar = rng_.PerMille(5) ? 255 : Clamp240(120 + kind.par + rng_.Range(-4, 4));

        const bool turf = HasTurf(track) && rng_.PerMille(300);
        // Bit 0 is turf, bit 1 the inner course and bits 2 to 4 the going: inner turf with going 2
        // gives 1 + 2 + 8 = 11.
        std::uint8_t surface = turf ? 1 : 0;
        if (turf && HasInnerTurf(track) && rng_.PerMille(350)) surface |= 2;
        if (!turf && HasInnerDirt(track) && rng_.PerMille(400)) surface |= 2;
        const int going = PickGoing(rng_, turf);
        surface = static_cast<std::uint8_t>(surface | (going << 2));
        if (rng_.PerMille(30)) surface |= 0x20;
        race.surfaceBits = surface;
        const auto& distances =
            turf ? kTurfDistances : (rng_.PerMille(550) ? kDirtSprints : kDirtRoutes);
        race.distance = static_cast<std::uint16_t>(rng_.Pick(distances));
        const bool off = going == 2 || going == 3;  // sloppy, muddy; yielding, soft
        // Lies between -20 and 28, so the stored byte runs from 100 to 148. A higher variant also
        // makes the final time slower.
        const int variant = rng_.Range(-20, 20) + (off ? 8 : 0);
        race.variant = static_cast<std::uint8_t>(120 + variant);
        const int y = race.distance;
        // The squared term makes longer races slower per unit of distance (48400 is 220 squared):
        // 1320 gives 6600 + 432 = 7032, and twice the distance gives 14928.
        int time = y * 5 + y * y * 12 / 48400;
        // Turf takes one percent off and an off going adds two. Even the longest distance stays
        // below 16,000, well within the 16-bit field.
        time += time * ((turf ? -1 : 0) + (off ? 2 : 0)) / 100 + variant * 10 + rng_.Range(-80, 80);
        race.finalTime = static_cast<std::uint16_t>(time);

        // The field: horses whose rest is over, those with long careers first, then debuts.
        std::vector<std::uint32_t> horses;
        for (int i = 0; i < field; ++i) {
            // At most two iron horses get in ahead of the others. A debut happens only when no
            // rested horse is left for the place, and at maxHorses the place stays empty.
            if (i < 2 && !eager_.empty()) {
                horses.push_back(Take(eager_, rng_));
            } else if (!available_.empty()) {
                horses.push_back(Take(available_, rng_));
            } else if (static_cast<int>(model_.horses.size()) < plan_.maxHorses) {
                horses.push_back(static_cast<std::uint32_t>(NewHorse(day)));
            }
        }
        if (horses.empty()) return;
        field = static_cast<int>(horses.size());

        struct Run {
            std::uint32_t horse;
            int score;
            bool finished;
        };
        std::vector<Run> runs;
        for (std::uint32_t h : horses) {
            const int score = state_[h].ability + rng_.Range(-12, 12);
            // About one horse in a hundred does not finish.
            runs.push_back({h, score, !rng_.PerMille(10)});
        }
        // Finishers first, then by score. The horse number settles ties, so the order does not
        // depend on how the library sorts equal elements.
        std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
            if (a.finished != b.finished) return a.finished;
            if (a.score != b.score) return a.score > b.score;
            return model_.horses[a.horse].number < model_.horses[b.horse].number;
        });
        // The first is a non-finisher only if all are; the race still gets a winner.
        if (!runs.front().finished) runs.front().finished = true;

        // The index that ties with the runner before it; 0 stands for no dead heat.
        const int deadHeatAt =
            field >= 2 && rng_.PerMille(15) ? rng_.Range(1, std::min(3, field - 1)) : 0;
        std::vector<std::uint16_t> jockeys;
        int margin = 0;
        int position = 0;
        for (int k = 0; k < field; ++k) {
            const Run& run = runs[static_cast<std::size_t>(k)];
            HorseState& s = state_[run.horse];
            StarterModel st;
            st.horse = model_.horses[run.horse].number;
            st.trainer = s.trainer;
            st.jockey = PickJockey(s.jockey, jockeys);
            jockeys.push_back(st.jockey);
            const bool deadHeat =
                k == deadHeatAt && k > 0 && runs[static_cast<std::size_t>(k - 1)].finished;
            if (!run.finished) {
                st.finish = rng_.PerMille(500) ? 0 : 31;
                st.beatenMargin = 255;
            } else {
                if (!deadHeat) {
                    // A tied horse keeps position and margin of the one before, and the next takes
                    // its own place: a tie at index 1 gives 1, 1, 3.
                    position = k + 1;
                    if (k > 0) {
                        // Scores fall along the order, so the gap is not negative and margins do
                        // not shrink. Scores 10 and 7 with a draw of 1 put the second horse 2 x 3
                        // + 1 = 7 behind.
                        const int gap = runs[static_cast<std::size_t>(k - 1)].score - run.score;
                        margin = std::min(240, margin + 2 * gap + rng_.Range(0, 4));
                    }
                }
                st.finish = static_cast<std::uint8_t>(position);
                st.beatenMargin = static_cast<std::uint8_t>(margin);
                const int figure = 120 + run.score + 4;
                st.figures = {Clamp240(figure + rng_.Range(-10, 10)),
                              Clamp240(figure + rng_.Range(-10, 10)),
                              Clamp240(figure + rng_.Range(-6, 6)), Clamp240(figure)};
                // Some figures are replaced by 255: one of the first three for 2 percent of the
                // finishers, the last for half a percent.
                if (rng_.PerMille(20)) st.figures[rng_.Below(3)] = 255;
                if (rng_.PerMille(5)) st.figures[3] = 255;
            }
            race.starters.push_back(st);

            // Claimed out of the race, or moved to another barn.
            const bool claimed = kind.claiming && rng_.PerMille(40);
            // The start is already recorded, so a new trainer shows from the next start on.
            // Trainer 1 keeps its horses and wins none from others, so its stable changes through
            // new horses only.
            if (s.trainer != kSampleBigStableTrainer && (claimed || rng_.PerMille(10))) {
                std::uint16_t t = s.trainer;
                while (t == s.trainer) t = TrainerNumber(trainerPick_->Pick(rng_));
                s.trainer = t;
            }
            if (rng_.PerMille(30)) s.jockey = JockeyNumber(jockeyPick_->Pick(rng_));
            // A rest lasts at least seven days, so the horse lands in a later bucket and cannot
            // run twice on one day.
            if (--s.remaining > 0) {
                // Now and then a horse is let down: a break, a setback, the winter off.
                const int rest = !s.iron && rng_.PerMille(plan_.layoffPerMille)
                                     ? rng_.Range(kLayoffMin, kLayoffMax)
                                     : rng_.Range(s.restMin, s.restMax);
                resting_[static_cast<std::size_t>(day - days_.front() + rest)].push_back(run.horse);
            }
        }
        chartRecords_ += race.starters.size() + 2;
        model_.races.push_back(std::move(race));
    }

    // The horse's regular rider when free, else another jockey not yet in the race.
    std::uint16_t PickJockey(std::uint16_t regular, const std::vector<std::uint16_t>& taken) {
        const auto free = [&](std::uint16_t j) {
            return std::find(taken.begin(), taken.end(), j) == taken.end();
        };
        // The regular rider is taken in 55 percent of the cases at most. After 20 weighted tries
        // the scan below finds a free jockey if there is one, so the search ends even when the
        // popular ones are all taken.
        if (rng_.PerMille(550) && free(regular)) return regular;
        for (int tries = 0; tries < 20; ++tries) {
            const std::uint16_t j = JockeyNumber(jockeyPick_->Pick(rng_));
            if (free(j)) return j;
        }
        for (const PersonModel& p : model_.jockeys)
            if (free(p.number)) return p.number;
        // Reached only when each jockey already rides in the race.
        return 0;
    }

    Random rng_;
    Plan plan_;
    DatabaseModel model_;
    std::vector<HorseState> state_;
    std::unordered_set<std::string> horseNames_, trainerNames_, jockeyNames_;
    // Built in Run, since the weights use the random stream and must follow the people.
    std::unique_ptr<Weighted> trainerPick_, jockeyPick_;
    std::vector<DayNumber> days_;
    // One chance per mille for each entry of plan_.tracks, at the same index.
    std::vector<int> trackChance_;
    // Indexed by days since days_.front(); each bucket holds the horses whose rest ends that day.
    std::vector<std::vector<std::uint32_t>> resting_;
    std::vector<std::uint32_t> available_, eager_;
    // The last day whose bucket has been emptied into the pools.
    int drainedTo_ = 0;
    std::int32_t nextNumber_ = 0;
    // Starts at 1 for record 0 of the chart file, as CheckModel counts too.
    std::size_t chartRecords_ = 1;
};

}  // namespace

DayNumber SampleLastDay() {
    return DayNumberOf(2026, 12, 15);
}

DatabaseModel MakeSample(std::uint32_t seed, SampleScale scale) {
    return Generator(seed, scale).Run();
}

ListCuts WriteSample(const std::string& folder, std::uint32_t seed, SampleScale scale) {
    // The writer opens its temporary files inside the folder, so it has to exist first.
    std::filesystem::create_directories(folder);
    return WriteDatabase(MakeSample(seed, scale), folder);
}

}  // namespace furlox
