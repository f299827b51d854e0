/*
 * Turns a DatabaseModel into the twelve data files. WriteDatabase checks the model first, so that
 * later steps can index arrays by its numbers and pack them into bit fields. It then sorts the
 * races by key, and one walk in that order finds each horse's latest start, which feeds the horse
 * records and the derived horse lists. The lists are cut to the space in their file before output
 * begins. Files are written under temporary names, gathered in one vector and renamed only after
 * the last is closed, so a failure while writing leaves earlier files in place. Some steps can
 * also be called on their own.
 */
#include "datafiles/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "database/charts.h"
#include "database/day_numbers.h"
#include "database/layout.h"
#include "database/packed_names.h"
#include "database/recordfile.h"
#include "database/tracks.h"

namespace furlox {

namespace {

// ---------------------------------------------------------------------------------------------
// Names

bool IsNameCharacter(char c) {
    // Capitals and four marks only; digits and small letters are refused. StorableName replaces
    // what fails here.
    return c == ' ' || c == '\'' || c == '-' || c == '.' || (c >= 'A' && c <= 'Z');
}

// Bytewise comparison of two names as if both were padded with blanks to `width`.
bool PaddedLess(std::string_view a, std::string_view b, std::size_t width) {
    // Characters from `width` on are ignored. The blank is the lowest of the permitted characters,
    // so a name sorts before its own extensions, ANN before ANN'S, and ANN with a trailing blank
    // equals ANN.
    for (std::size_t i = 0; i < width; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (x != y) return x < y;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Model checks

std::string RaceLabel(const RaceModel& r) {
    // Has to cope with races that failed their checks, since CheckModel uses it to describe them:
    // a track or day out of range is shown as a bare number and not looked up.
    const std::string track = r.track >= 0 && r.track <= 127
                                  ? TrackCode(r.track) + " (track " + std::to_string(r.track) + ")"
                                  : "track " + std::to_string(r.track);
    return "race " + std::to_string(r.race) + " at " + track + " on " +
           (r.day <= kMaxRaceDay ? DayText(r.day) : "day " + std::to_string(r.day));
}

// Throws, so the checks can go on below a call as if the condition held.
[[noreturn]] void Reject(const std::string& what) {
    throw std::invalid_argument("the data files cannot hold this database: " + what);
}

// Checks one role's people: numbers within range and unique, names storable, and listed horse
// numbers within range. Listed horses need not exist in the model.
void CheckPersons(const std::vector<PersonModel>& persons, std::uint16_t maxNumber,
                  const char* role) {
    const std::string r = role;
    if (persons.size() > maxNumber) {
        Reject(std::to_string(persons.size()) + " " + r + "s, more than the " +
               std::to_string(maxNumber) + " the " + r + " files hold");
    }
    std::vector<bool> seen(static_cast<std::size_t>(maxNumber) + 1, false);
    for (const PersonModel& p : persons) {
        // Must come before the lookup in `seen`, which has no entry above maxNumber. Number 0 is
        // refused, as it stands for nobody.
        if (p.number == 0 || p.number > maxNumber) {
            Reject(r + " \"" + p.name + "\" has number " + std::to_string(p.number) + "; " + r +
                   " numbers run from 1 to " + std::to_string(maxNumber));
        }
        if (seen[p.number]) Reject("two " + r + "s have number " + std::to_string(p.number));
        seen[p.number] = true;
        if (!IsStorableName(p.name, kPersonNameLength)) {
            Reject(r + " " + std::to_string(p.number) + " has the name \"" + p.name +
                   "\"; a name has 1 to 32 capitals, blanks, apostrophes, hyphens or periods");
        }
        for (std::int32_t h : p.horses) {
            if (h < 1 || h > kMaxHorseNumber) {
                Reject("the horse list of " + r + " " + std::to_string(p.number) +
                       " holds horse number " + std::to_string(h) +
                       "; horse numbers run from 1 to " + std::to_string(kMaxHorseNumber));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Races in file order and each horse's latest start

// Keys as 32-bit values: day in the high half, race reference in the low half, slot 0.
std::uint32_t KeyValue(const RaceModel& r) {
    // The low five bits stay free for a starter's slot, so key | slot names one record and key
    // alone the race.
    return r.Key().Value();
}

// Cannot be a real key: its day would be 65535, which CheckModel refuses.
constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
constexpr std::uint32_t kNoRank = 0xFFFFFu;  // above every race position

// Race indices in key order: the races of one day and track follow one another by number.
std::vector<std::uint32_t> RaceOrder(const DatabaseModel& model) {
    std::vector<std::uint64_t> keyed(model.races.size());
    for (std::size_t i = 0; i < model.races.size(); ++i) {
        // Key above index, so plain integer sorting orders by key and keeps the index attached;
        // equal keys fall in model order.
        keyed[i] = (static_cast<std::uint64_t>(KeyValue(model.races[i])) << 32) | i;
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint32_t> order(keyed.size());
    // The narrowing cast drops the key and leaves the index.
    for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = static_cast<std::uint32_t>(keyed[i]);
    return order;
}

// Looks at starters too, because a race may name a horse that has no record of its own. Gives 0
// for an empty model.
std::int32_t HighestHorseNumber(const DatabaseModel& model) {
    std::int32_t top = 0;
    for (const HorseModel& h : model.horses) top = std::max(top, h.number);
    for (const RaceModel& r : model.races)
        for (const StarterModel& s : r.starters) top = std::max(top, s.horse);
    return top;
}

// The latest start of every horse number, from a walk through the races in key order.
struct LatestStarts {
    std::vector<std::uint32_t> key;      // chart key with the horse's own starter slot
    std::vector<std::uint32_t> rank;     // position of that race in key order
    std::vector<std::uint16_t> trainer;  // after that start: the claiming one, if it was claimed
    std::vector<std::uint16_t> jockey;
};

// Vectors are indexed by horse number. Races are visited from oldest to newest and each start
// overwrites the one before, so the last write is the latest start. Numbers that did not start
// keep kNoKey and kNoRank.
LatestStarts FindLatestStarts(const DatabaseModel& model, const std::vector<std::uint32_t>& order) {
    const std::size_t size = static_cast<std::size_t>(HighestHorseNumber(model)) + 1;
    LatestStarts latest{std::vector<std::uint32_t>(size, kNoKey),
                        std::vector<std::uint32_t>(size, kNoRank),
                        std::vector<std::uint16_t>(size, 0), std::vector<std::uint16_t>(size, 0)};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const RaceModel& race = model.races[order[i]];
        const std::uint32_t key = KeyValue(race);
        for (std::size_t k = 0; k < race.starters.size(); ++k) {
            const StarterModel& s = race.starters[k];
            const auto h = static_cast<std::size_t>(s.horse);
            // Slots count from 1: the third starter of a race gets key | 3.
            latest.key[h] = key | static_cast<std::uint32_t>(k + 1);
            latest.rank[h] = static_cast<std::uint32_t>(i);
            // A claimed horse belongs to the new trainer after the race, so it goes into that
            // trainer's list.
            latest.trainer[h] = s.claimedBy != 0 ? s.claimedBy : s.trainer;
            latest.jockey[h] = s.jockey;
        }
    }
    return latest;
}

// ---------------------------------------------------------------------------------------------
// Horse lists

// Person index by number, for the persons whose list is to be derived; -1 for the others.
std::vector<std::int32_t> DerivingPersons(const std::vector<PersonModel>& persons,
                                          std::uint16_t maxNumber) {
    // Covers each possible number, so callers can look one up without searching; numbers that
    // nobody has stay at -1.
    std::vector<std::int32_t> index(static_cast<std::size_t>(maxNumber) + 1, -1);
    for (std::size_t i = 0; i < persons.size(); ++i) {
        const PersonModel& p = persons[i];
        // A list that was given wins over a derived one, even with deriveHorses set.
        if (p.deriveHorses && p.horses.empty() && p.number <= maxNumber) {
            index[p.number] = static_cast<std::int32_t>(i);
        }
    }
    return index;
}

// The given lists, each horse dated by its latest start.
std::vector<std::vector<ListedHorse>> GivenLists(const std::vector<PersonModel>& persons,
                                                 const LatestStarts& latest) {
    std::vector<std::vector<ListedHorse>> lists(persons.size());
    for (std::size_t i = 0; i < persons.size(); ++i) {
        const auto& given = persons[i].horses;
        // A longer list is cut at its end, so the order in which it was given decides which horses
        // stay.
        for (std::size_t k = 0; k < std::min(given.size(), kMaxListHorses); ++k) {
            const auto h = static_cast<std::size_t>(given[k]);
            // A listed horse may have a number above all those in the model, hence the size test
            // before the lookup.
            const bool started = given[k] > 0 && h < latest.key.size() && latest.key[h] != kNoKey;
            lists[i].push_back(
                {given[k], started ? static_cast<std::int32_t>(latest.key[h] >> 16) : kNoListDay});
        }
    }
    return lists;
}

// Appends the horses (low 19 bits) of sorted packed entries to the lists of their persons
// (the bits from `personShift` on), at most kMaxListHorses each, dated by dayOf(entry).
template <typename DayOf>
void CollectLists(const std::vector<std::uint64_t>& entries, int personShift,
                  const std::vector<std::int32_t>& personIndex, DayOf dayOf,
                  std::vector<std::vector<ListedHorse>>& lists) {
    // Entries must come sorted by person and then newest first, so that the cut at kMaxListHorses
    // drops the oldest. Each person must have an index of at least 0; the callers leave out the
    // others.
    for (std::uint64_t e : entries) {
        const auto person = static_cast<std::size_t>(e >> personShift);
        auto& list = lists[static_cast<std::size_t>(personIndex[person])];
        if (list.size() < kMaxListHorses)
            list.push_back({static_cast<std::int32_t>(e & 0x7FFFF), dayOf(e)});
    }
}

// `size` must be above the highest horse number. Tells horses with a record from those that are
// only named in races.
std::vector<bool> KnownHorses(const DatabaseModel& model, std::size_t size) {
    std::vector<bool> known(size, false);
    for (const HorseModel& h : model.horses) known[static_cast<std::size_t>(h.number)] = true;
    return known;
}

// Puts each horse into one list at most: that of its trainer after the latest start or, without a
// start, the trainer in its own record.
std::vector<std::vector<ListedHorse>> TrainerLists(const DatabaseModel& model,
                                                   const LatestStarts& latest) {
    auto lists = GivenLists(model.trainers, latest);
    const auto personIndex = DerivingPersons(model.trainers, kMaxTrainerNumber);
    // Entry: trainer (15 bits) | rank of the latest start, newest first (20 bits) | horse.
    std::vector<std::uint64_t> entries;
    entries.reserve(model.horses.size());
    const std::uint32_t races = static_cast<std::uint32_t>(model.races.size());
    for (const HorseModel& h : model.horses) {
        const auto n = static_cast<std::size_t>(h.number);
        const bool started = latest.key[n] != kNoKey;
        const std::uint16_t t = started ? latest.trainer[n] : h.trainer;
        // Also drops horses with trainer 0, since no person has that number.
        if (personIndex[t] < 0) continue;
        // Counts back from the newest race, so smaller means more recent: of 1,000 races the last
        // gives 0 and the first 999. kNoRank puts horses without a start behind all others.
        const std::uint64_t recency = started ? races - 1 - latest.rank[n] : kNoRank;
        // Horse numbers take the low 19 bits, so horses from the same race are listed in order of
        // number.
        entries.push_back((static_cast<std::uint64_t>(t) << 39) | (recency << 19) | n);
    }
    std::sort(entries.begin(), entries.end());
    CollectLists(
        entries, 39, personIndex,
        [&](std::uint64_t e) {
            const std::uint32_t key = latest.key[e & 0x7FFFF];
            return key == kNoKey ? kNoListDay : static_cast<std::int32_t>(key >> 16);
        },
        lists);
    return lists;
}

// Unlike a trainer's list, a jockey's holds each horse the jockey has ridden, so one horse can be
// in many lists. Horses without a start are in none of the derived ones, even if their record
// names a jockey.
std::vector<std::vector<ListedHorse>> JockeyLists(const DatabaseModel& model,
                                                  const std::vector<std::uint32_t>& order,
                                                  const LatestStarts& latest) {
    auto lists = GivenLists(model.jockeys, latest);
    const auto personIndex = DerivingPersons(model.jockeys, kMaxJockeyNumber);
    // Spares the walk through all starters and two sorts when each list was given.
    if (std::none_of(personIndex.begin(), personIndex.end(), [](std::int32_t i) { return i >= 0; }))
        return lists;
    const auto known = KnownHorses(model, static_cast<std::size_t>(HighestHorseNumber(model)) + 1);
    // Rides as jockey (14 bits) | horse (19 bits) | race position, newest first (19 bits);
    // the first ride of each jockey and horse is the latest.
    std::vector<std::uint64_t> rides;
    const auto races = static_cast<std::uint64_t>(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (const StarterModel& s : model.races[order[i]].starters) {
            // Number 0, a starter without a jockey, ends here as well: its index is -1.
            if (s.jockey > kMaxJockeyNumber || personIndex[s.jockey] < 0) continue;
            // A horse without a record of its own is left out of the derived lists.
            if (!known[static_cast<std::size_t>(s.horse)]) continue;
            // The race position gets 19 bits, so there may be no more than 524,288 races, or it
            // would spill into the horse number.
            rides.push_back((static_cast<std::uint64_t>(s.jockey) << 38) |
                            (static_cast<std::uint64_t>(s.horse) << 19) | (races - 1 - i));
        }
    }
    std::sort(rides.begin(), rides.end());
    // Re-key the latest ride of each pair as jockey | race position | horse.
    std::vector<std::uint64_t> entries;
    entries.reserve(rides.size());
    for (std::size_t i = 0; i < rides.size(); ++i) {
        // Without its low 19 bits an entry is just the pair. The sort puts the newest ride of a
        // pair first, so the repeats skipped here are older.
        if (i > 0 && (rides[i] >> 19) == (rides[i - 1] >> 19)) continue;
        const std::uint64_t jockey = rides[i] >> 38;
        const std::uint64_t horse = (rides[i] >> 19) & 0x7FFFF;
        const std::uint64_t recency = rides[i] & 0x7FFFF;
        // Horse and recency trade places, because the lists run by recency while the grouping
        // above needed the horse first.
        entries.push_back((jockey << 38) | (recency << 19) | horse);
    }
    std::sort(entries.begin(), entries.end());
    CollectLists(
        entries, 38, personIndex,
        [&](std::uint64_t e) {
            // Undoes the count from the newest race: of 1,000 races, position 990 was stored as 9,
            // and 1000 - 1 - 9 gives 990 again. The date is that of the jockey's own last ride,
            // even if the horse has run since under someone else.
            const std::uint64_t recency = (e >> 19) & 0x7FFFF;
            return static_cast<std::int32_t>(model.races[order[races - 1 - recency]].day);
        },
        lists);
    return lists;
}

// ---------------------------------------------------------------------------------------------
// Output

// One data file being written: a temporary file in the target folder, filled through a large
// buffer, renamed to its real name by Commit and removed if it never gets there.
class StagedFile {
  public:
    StagedFile(const std::string& folder, const std::string& name)
        : final_(JoinPath(folder, name)), temp_(final_ + ".tmp") {
        // O_TRUNC clears a temporary file that an earlier run left behind.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) Fail("cannot create the file");
        // Left uninitialised: small files touch only the first pages.
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
    }
    // Runs for each staged file, also during an exception. Only a committed file escapes the
    // unlink, so a failed run takes its temporaries away.
    ~StagedFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temp_.c_str());
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Space for the next `size` bytes, zero-filled; valid until the next call.
    std::uint8_t* Next(std::size_t size) {
        // `size` must not exceed kBufferSize: flushing empties the buffer but does not enlarge it.
        if (used_ + size > kBufferSize) Flush();
        std::uint8_t* at = buffer_.get() + used_;
        // The buffer starts uninitialised and is used again after a flush, so bytes that an
        // encoder leaves alone are zero only because of this.
        std::memset(at, 0, size);
        used_ += size;
        return at;
    }
    MutableBytes Record(std::size_t size) { return MutableBytes(Next(size), size); }

    // Must come before Commit, because the last records are still in the buffer until the flush
    // here.
    void Close() {
        Flush();
        // A close can report a write error that came up late, so its result counts. The descriptor
        // is given up first either way, or the destructor would close it a second time.
        if (::close(fd_) != 0) {
            fd_ = -1;
            Fail("cannot write the file");
        }
        fd_ = -1;
    }
    // The rename replaces an existing file in one step; the temporary name lies in the same
    // folder, so no copying between file systems is needed.
    void Commit() {
        if (::rename(temp_.c_str(), final_.c_str()) != 0) Fail("cannot rename it to " + final_);
        committed_ = true;
    }

  private:
    static constexpr std::size_t kBufferSize = 4 << 20;

    void Flush() {
        std::size_t done = 0;
        // One call may write only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and a result of 0 counts as failure so that the loop
        // cannot spin forever.
        while (done < used_) {
            const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("cannot write the file");
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }
    [[noreturn]] void Fail(const std::string& what) {
        // Saved first, because building the message could change errno.
        const int code = errno;
        throw IoError(code, temp_, -1, what + ": " + std::strerror(code));
    }

    std::string final_;
    std::string temp_;
    // -1 once closed, which tells the destructor to leave it alone.
    int fd_ = -1;
    bool committed_ = false;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

using Staged = std::vector<std::unique_ptr<StagedFile>>;

// The vector holds pointers, so the reference returned stays valid when more files are staged.
StagedFile& Stage(Staged& staged, const std::string& folder, const char* name) {
    staged.push_back(std::make_unique<StagedFile>(folder, name));
    return *staged.back();
}

// Writes the race blocks in key order and collects each block's position for CHART.MAP. `order`
// must be the ascending key order: the links between a horse's starts and the sorted map both
// depend on it.
void WriteCharts(const DatabaseModel& model, const std::vector<std::uint32_t>& order,
                 std::size_t horseNumbers, const std::string& folder, Staged& staged) {
    StagedFile& idx = Stage(staged, folder, "CHART.IDX");
    // Record 0 stays zero: an append adds blocks to a CHART.IDX it shares with the set before,
    // so counts kept here could not follow it (the readers take the races from CHART.MAP).
    (void)idx.Record(kChartRecordSize);
    // The record of each horse's last start so far in the walk, by horse number; kNoKey until its
    // first.
    std::vector<std::uint32_t> previous(horseNumbers, kNoKey);
    std::unordered_map<std::uint32_t, const RaceModel*> byKey;
    byKey.reserve(model.races.size());
    for (const RaceModel& r : model.races) byKey.emplace(KeyValue(r), &r);
    // The key of the horse's own record in the race the charts name, when it ran there
    // before `own`; otherwise the latest earlier start.
    const auto previousOf = [&](const StarterModel& s, std::uint32_t own, std::uint32_t before) {
        // Without a race named in the model, the link follows the walk, and a first start gets
        // kNoKey.
        if (s.previousRace == kPreviousFromOrder) return before;
        // Clears the slot, since a race is looked up by key alone: a low half of 0x0165 becomes
        // 0x0160.
        const std::uint32_t named = s.previousRace & ~31u;
        // A link has to lead to an earlier race. Refusing the same or a later one keeps a chain of
        // links from running in a circle.
        if (named >= (own & ~31u)) return before;
        const auto it = byKey.find(named);
        if (it == byKey.end()) return before;
        const auto& starters = it->second->starters;
        // The slot comes from the named race itself. If the horse did not start there, the link
        // falls back to the walk.
        for (std::size_t k = 0; k < starters.size(); ++k)
            if (starters[k].horse == s.horse) return named | static_cast<std::uint32_t>(k + 1);
        return before;
    };
    std::vector<std::uint64_t> map;  // key << 32 | header record number, in key order
    map.reserve(order.size());
    std::vector<std::uint32_t> links;  // PreviousRace of each starter of one race
    // Blocks start at record 1 and take a header, the starters and a closing record: a first race
    // with 8 starters fills records 1 to 10, and the next starts at 11.
    std::uint32_t at = 1;
    for (std::uint32_t i : order) {
        const RaceModel& race = model.races[i];
        const std::uint32_t key = KeyValue(race);
        map.push_back((static_cast<std::uint64_t>(key) << 32) | at);
        links.resize(race.starters.size());
        for (std::size_t k = 0; k < race.starters.size(); ++k) {
            const StarterModel& s = race.starters[k];
            const std::uint32_t own = key | static_cast<std::uint32_t>(k + 1);
            // A reference into `previous`, so the link has to be read before the assignment below
            // replaces it with this start.
            auto& before = previous[static_cast<std::size_t>(s.horse)];
            links[k] = previousOf(s, own, before);
            before = own;
        }
        // The same n + 2 records by which `at` advances; the two must agree, or the map would
        // point into the wrong block.
        EncodeRaceBlock(race, links, idx.Record(32 * (race.starters.size() + 2)));
        at += static_cast<std::uint32_t>(race.starters.size() + 2);
    }
    idx.Close();

    StagedFile& mapFile = Stage(staged, folder, "CHART.MAP");
    const DayNumber from = model.chartSection2FromDay;
    // The top 16 bits of an entry are the day. The races before `from` form section 1; if none is
    // earlier, that section is empty.
    std::size_t section1 = 0;
    while (section1 < map.size() && (map[section1] >> 48) < from) ++section1;
    {
        // The first record of the map holds the two section sizes, not a race.
        MutableBytes header = mapFile.Record(ChartMapLayout::kSize);
        WideSectionHeader::SetSection1(header, static_cast<std::uint32_t>(section1));
        WideSectionHeader::SetSection2(header, static_cast<std::uint32_t>(map.size() - section1));
    }
    // Keys are in order, and the section boundary is a day, so each section is sorted.
    for (std::uint64_t m : map) {
        ChartMapLayout::Set(mapFile.Record(ChartMapLayout::kSize),
                            static_cast<std::uint32_t>(m >> 32), static_cast<std::uint32_t>(m));
    }
    mapFile.Close();
}

// Record order of a name index: section 1 first, each section by name, equal names by number.
template <typename Item, typename Less>
std::vector<std::uint32_t> NameOrder(const std::vector<Item>& items, Less nameLess) {
    // Sorts indices and leaves the items where they are, since the person lists are tied to them
    // by index.
    std::vector<std::uint32_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Item& x = items[a];
        const Item& y = items[b];
        // When the sections differ, x comes first exactly if y is the one in section 2.
        if (x.section2 != y.section2) return y.section2;
        if (nameLess(x.name, y.name)) return true;
        if (nameLess(y.name, x.name)) return false;
        // Numbers are unique, so equal names still have one fixed order.
        return x.number < y.number;
    });
    return order;
}

// Writes the name index and then a map from horse number to record in it. `latest` must cover each
// number in model.horses, as FindLatestStarts makes sure.
void WriteHorses(const DatabaseModel& model, const LatestStarts& latest, const std::string& folder,
                 Staged& staged) {
    const auto order = NameOrder(model.horses, HorseNameLess);
    const auto section2 = static_cast<std::uint32_t>(std::count_if(
        model.horses.begin(), model.horses.end(), [](const HorseModel& h) { return h.section2; }));
    std::int32_t top = 0;
    for (const HorseModel& h : model.horses) top = std::max(top, h.number);
    // Indexed by horse number, with 0 for numbers that have no horse. Record 0 is the header, so 0
    // cannot be mistaken for a horse.
    std::vector<std::uint32_t> recordOf(static_cast<std::size_t>(top) + 1, 0);

    StagedFile& idx = Stage(staged, folder, "HORSE.IDX");
    {
        MutableBytes header = idx.Record(HorseLayout::kSize);
        WideSectionHeader::SetSection1(header,
                                       static_cast<std::uint32_t>(model.horses.size()) - section2);
        WideSectionHeader::SetSection2(header, section2);
    }
    std::uint32_t at = 1;
    for (std::uint32_t i : order) {
        const HorseModel& horse = model.horses[i];
        const auto n = static_cast<std::size_t>(horse.number);
        // A horse that has started gets trainer and jockey from its latest start; the model's own
        // values count only for one that has not, whose record then carries kNoKey.
        const bool started = latest.key[n] != kNoKey;
        EncodeHorseRecord(horse, latest.key[n], started ? latest.trainer[n] : horse.trainer,
                          started ? latest.jockey[n] : horse.jockey,
                          idx.Record(HorseLayout::kSize));
        recordOf[n] = at++;
    }
    idx.Close();

    StagedFile& map = Stage(staged, folder, "HORSE.MAP");
    // One entry for each number from 0 to the highest, so a reader can go straight to entry n.
    for (std::uint32_t r : recordOf) HorseMapLayout::Set(map.Record(HorseMapLayout::kSize), r);
    map.Close();
}

// Four pointers of one type, filled by position in WriteDatabase, so a change of order here must
// be made there as well.
struct PersonFileNames {
    const char* index;
    const char* map;
    const char* listMap;
    const char* list;
};

void WriteLists(const std::vector<PersonModel>& persons,
                const std::vector<std::vector<std::int32_t>>& lists, const char* listMapName,
                const char* listName, const std::string& folder, Staged& staged);

// Serves both roles, which differ only in file names. lists[i] belongs to persons[i], so neither
// vector may be reordered on its own.
void WritePersons(const std::vector<PersonModel>& persons,
                  const std::vector<std::vector<std::int32_t>>& lists, const PersonFileNames& names,
                  const std::string& folder, Staged& staged) {
    const auto order = NameOrder(persons, PersonNameLess);
    const auto section2 = static_cast<std::uint16_t>(std::count_if(
        persons.begin(), persons.end(), [](const PersonModel& p) { return p.section2; }));
    std::uint16_t top = 0;
    for (const PersonModel& p : persons) top = std::max(top, p.number);
    // As with the horses, 0 marks a number that nobody has.
    std::vector<std::uint16_t> recordOf(static_cast<std::size_t>(top) + 1, 0);

    StagedFile& idx = Stage(staged, folder, names.index);
    {
        MutableBytes header = idx.Record(PersonLayout::kSize);
        NarrowSectionHeader::SetSection1(header,
                                         static_cast<std::uint16_t>(persons.size() - section2));
        NarrowSectionHeader::SetSection2(header, section2);
    }
    // Sixteen bits are enough because CheckPersons limits the count to the highest person number,
    // 32,767 for trainers.
    std::uint16_t at = 1;
    for (std::uint32_t i : order) {
        const PersonModel& p = persons[i];
        EncodePersonRecord(p, idx.Record(PersonLayout::kSize));
        recordOf[p.number] = at++;
    }
    idx.Close();

    StagedFile& map = Stage(staged, folder, names.map);
    for (std::uint16_t r : recordOf) PersonMapLayout::Set(map.Record(PersonMapLayout::kSize), r);
    map.Close();

    WriteLists(persons, lists, names.listMap, names.list, folder, staged);
}

// Writes the lists one after another, each as a count followed by its horse numbers, and then a
// map from person number to the record of the count. The lists must already fit, as CutHorseLists
// sees to.
void WriteLists(const std::vector<PersonModel>& persons,
                const std::vector<std::vector<std::int32_t>>& lists, const char* listMapName,
                const char* listName, const std::string& folder, Staged& staged) {
    std::uint16_t top = 0;
    for (const PersonModel& p : persons) top = std::max(top, p.number);
    // Lists in order of person number after the shared empty list at record 0; people
    // without horses point at record 0. The numbers are those of one person each.
    std::vector<std::int32_t> indexOf(static_cast<std::size_t>(top) + 1, -1);
    for (std::size_t i = 0; i < persons.size(); ++i) {
        // Checked here as well, because WriteHorseListFiles gets here without CheckModel. Two
        // people with one number would share a single map entry.
        if (indexOf[persons[i].number] >= 0)
            throw std::logic_error("two people of one number in the horse lists");
        indexOf[persons[i].number] = static_cast<std::int32_t>(i);
    }
    std::vector<std::size_t> byNumber;
    byNumber.reserve(persons.size());
    for (const std::int32_t i : indexOf)
        if (i >= 0) byNumber.push_back(static_cast<std::size_t>(i));
    // Zero from the start, so anyone without horses, and any unused number, points at the shared
    // empty list.
    std::vector<std::uint32_t> position(static_cast<std::size_t>(top) + 1, 0);
    StagedFile& list = Stage(staged, folder, listName);
    const auto put = [&list](std::uint32_t v) {
        ListLayout::Set(list.Record(ListLayout::kSize), v);
    };
    // Record 0: a count of zero, which is the empty list itself.
    put(0);
    std::size_t next = 1;
    for (std::size_t i : byNumber) {
        const auto& horses = lists[i];
        if (horses.empty()) continue;
        // next + size is the number of records used after record 0, the same count that
        // CutHorseLists keeps within its limit. A first list of 3 horses gives 1 + 3 = 4: one
        // count and three horses.
        if (next + horses.size() > kListRecords) {
            throw std::logic_error("horse lists were not fitted into their file");
        }
        // Points at the count, not at the first horse. After a first list of 3 horses at records 1
        // to 4, the next one starts at 5.
        position[persons[i].number] = static_cast<std::uint32_t>(next);
        put(static_cast<std::uint32_t>(horses.size()));
        for (std::int32_t h : horses) put(static_cast<std::uint32_t>(h));
        next += horses.size() + 1;
    }
    list.Close();

    StagedFile& listMap = Stage(staged, folder, listMapName);
    for (std::uint32_t q : position) ListMapLayout::Set(listMap.Record(ListMapLayout::kSize), q);
    listMap.Close();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void EncodeRaceBlock(const RaceModel& race, const std::vector<std::uint32_t>& previous,
                     MutableBytes out) {
    // Lays out the header, then the starters in model order, then the closing record. `out` needs
    // room for the starters plus two records and `previous` one entry for each starter. Bytes that
    // are not set here keep what `out` held, so the caller should pass zeroed space.
    const std::uint32_t key = KeyValue(race);
    constexpr std::size_t kSize = kChartRecordSize;
    MutableBytes h = out.subspan(0, kSize);
    RaceHeaderLayout::SetDistance(h, race.distance);
    RaceHeaderLayout::SetSurfaceBits(h, race.surfaceBits);
    RaceHeaderLayout::SetVariant(h, race.variant);
    RaceHeaderLayout::SetFinalTime(h, race.finalTime);
    RaceHeaderLayout::SetStarterCount(h, static_cast<std::uint8_t>(race.starters.size()));
    RaceHeaderLayout::SetRacePar(h, race.racePar);
    if (race.knownStart) RaceHeaderLayout::MarkKnownStart(h);
    for (std::size_t k = 0; k < race.starters.size(); ++k) {
        const StarterModel& s = race.starters[k];
        MutableBytes r = out.subspan(kSize * (k + 1), kSize);
        // The slot in the key is the record's distance from the header, so the key of a starter
        // also tells where in the block it stands.
        StarterLayout::SetKey(r, key | static_cast<std::uint32_t>(k + 1));
        StarterLayout::SetPreviousRace(r, previous[k]);
        StarterLayout::SetHorseNumber(r, s.horse);
        StarterLayout::SetTrainer(r, s.trainer);
        StarterLayout::SetJockey(r, s.jockey);
        StarterLayout::SetFinishByte(r, s.finish);
        StarterLayout::SetBeatenMargin(r, s.beatenMargin);
        // The model counts figures from 0, the layout from 1.
        for (int j = 0; j < 4; ++j) StarterLayout::SetFigure(r, j + 1, s.figures[j]);
    }
    // The conditions go into the record after the last starter, so its place depends on the field
    // size.
    MutableBytes c = out.subspan(kSize * (race.starters.size() + 1), kSize);
    std::copy(race.conditions.begin(), race.conditions.end(),
              ClosingLayout::RaceConditionsField(c).begin());
}

// Trainer, jockey and latest start are passed in, not read from `horse`, because they come from
// the races once the horse has run.
void EncodeHorseRecord(const HorseModel& horse, std::uint32_t lastRace, std::uint16_t trainer,
                       std::uint16_t jockey, MutableBytes out) {
    const auto name = PackHorseName(horse.name);
    std::copy(name.begin(), name.end(), HorseLayout::NameField(out).begin());
    HorseLayout::SetHorseNumber(out, horse.number);
    HorseLayout::SetLatestStart(out, lastRace, trainer, jockey);
    HorseLayout::SetBirthByte(out, horse.birthByte);
}

// The same record serves trainers and jockeys. The section is not part of it; it shows only in the
// record order and the header counts.
void EncodePersonRecord(const PersonModel& person, MutableBytes out) {
    const auto name = PackPersonName(person.name);
    std::copy(name.begin(), name.end(), PersonLayout::NameField(out).begin());
    PersonLayout::SetNumberWord(out, person.number);
}

void WriteHorseListFiles(const std::vector<PersonModel>& persons,
                         const std::vector<std::vector<std::int32_t>>& lists,
                         const char* listMapName, const char* listName, const std::string& folder) {
    // Writes just the two list files, without checking the people or fitting the lists. If either
    // file fails, neither is renamed, as the commits wait until both are closed.
    Staged staged;
    WriteLists(persons, lists, listMapName, listName, folder, staged);
    for (auto& file : staged) file->Commit();
}

bool IsStorableName(std::string_view name, std::size_t maxLength) {
    // Blanks at the ends or in a row are accepted, but a name of nothing except blanks is not.
    if (name.empty() || name.size() > maxLength) return false;
    if (!std::all_of(name.begin(), name.end(), IsNameCharacter)) return false;
    return name.find_first_not_of(' ') != std::string_view::npos;
}

// Turns any text into a name the files can hold. Small letters become capitals, and a run of other
// characters shrinks to one blank: "Foo  Bar2" gives "FOO BAR". The result can be empty, which
// IsStorableName refuses.
std::string StorableName(std::string_view text, std::size_t maxLength) {
    std::string out;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!IsNameCharacter(c)) c = ' ';
        // Skips a blank at the start or after another one, so replaced characters do not pile up.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    // The cut comes before the trimming, since it can leave a blank at the end.
    if (out.size() > maxLength) out.resize(maxLength);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::array<std::uint8_t, 16> PackHorseName(std::string_view name) {
    // Twenty-four codes fill the first 15 bytes; the last byte is not part of the name.
    std::array<std::uint8_t, 16> field{};
    // A longer name is cut without notice; CheckModel has refused it before WriteDatabase gets
    // here.
    PackName(name.substr(0, std::min(name.size(), kHorseNameLength)),
             MutableBytes(field).subspan(0, 15));
    return field;
}

std::array<std::uint8_t, 30> PackPersonName(std::string_view name) {
    std::array<std::uint8_t, 30> field{};
    // Here the packing gets the whole field, while a horse name leaves the last byte of its field
    // out.
    PackName(name.substr(0, std::min(name.size(), kPersonNameLength)), field);
    return field;
}

// Compares over the full stored length, so the sorted order matches names that are padded with
// blanks.
bool HorseNameLess(std::string_view a, std::string_view b) {
    return PaddedLess(a, b, kHorseNameLength);
}

bool PersonNameLess(std::string_view a, std::string_view b) {
    return PaddedLess(a, b, kPersonNameLength);
}

// Throws at the first problem found. What follows depends on these limits: numbers index arrays
// without further tests and are packed into fields of 14, 15 and 19 bits.
void CheckModel(const DatabaseModel& model) {
    if (model.horses.size() > kMaxHorses) {
        Reject(std::to_string(model.horses.size()) + " horses, more than the " +
               std::to_string(kMaxHorses) + " the horse file holds");
    }
    {
        std::vector<bool> seen(static_cast<std::size_t>(kMaxHorseNumber) + 1, false);
        for (const HorseModel& h : model.horses) {
            // Tested before the number is used as an index; a negative one would turn into a huge
            // index.
            if (h.number < 1 || h.number > kMaxHorseNumber) {
                Reject("horse \"" + h.name + "\" has number " + std::to_string(h.number) +
                       "; horse numbers run from 1 to " + std::to_string(kMaxHorseNumber));
            }
            if (seen[static_cast<std::size_t>(h.number)]) {
                Reject("two horses have number " + std::to_string(h.number));
            }
            seen[static_cast<std::size_t>(h.number)] = true;
            if (!IsStorableName(h.name, kHorseNameLength)) {
                Reject("horse " + std::to_string(h.number) + " has the name \"" + h.name +
                       "\"; a name has 1 to 24 capitals, blanks, apostrophes, hyphens or periods");
            }
            // Zero is accepted here and means that the horse has no trainer or jockey.
            if (h.trainer > kMaxTrainerNumber || h.jockey > kMaxJockeyNumber) {
                Reject("horse " + std::to_string(h.number) + " names trainer " +
                       std::to_string(h.trainer) + " and jockey " + std::to_string(h.jockey) +
                       "; the numbers go up to 32767 and 16383");
            }
        }
    }
    CheckPersons(model.trainers, kMaxTrainerNumber, "trainer");
    CheckPersons(model.jockeys, kMaxJockeyNumber, "jockey");

    if (model.races.size() > kMaxRaces) {
        Reject(std::to_string(model.races.size()) + " races, more than the " +
               std::to_string(kMaxRaces) + " the chart map holds");
    }
    // Starts at 1 for record 0, which belongs to no race.
    std::size_t records = 1;
    for (const RaceModel& r : model.races) {
        // Day, track and race number must fit their parts of the key. Otherwise two races could
        // end up with the same key, so the search for duplicates waits until after this loop.
        if (r.day > kMaxRaceDay) Reject(RaceLabel(r) + ": day 65535 cannot hold races");
        if (r.track < 0 || r.track > 127) {
            Reject(RaceLabel(r) + ": track numbers run from 0 to 127");
        }
        if (r.race < 0 || r.race > 15) Reject(RaceLabel(r) + ": race numbers run from 0 to 15");
        if (r.starters.empty()) Reject(RaceLabel(r) + " has no starters");
        // The slot has five bits and starts at 1, which leaves room for 31 starters.
        if (r.starters.size() > kMaxStarters) {
            Reject(RaceLabel(r) + " has " + std::to_string(r.starters.size()) +
                   " starters; a race holds at most 31");
        }
        for (std::size_t k = 0; k < r.starters.size(); ++k) {
            const StarterModel& s = r.starters[k];
            // Only the range is tested: a starter may be a horse without a record in model.horses.
            if (s.horse < 1 || s.horse > kMaxHorseNumber) {
                Reject(RaceLabel(r) + ": starter " + std::to_string(k + 1) + " has horse number " +
                       std::to_string(s.horse) + "; horse numbers run from 1 to " +
                       std::to_string(kMaxHorseNumber));
            }
            if (s.trainer > kMaxTrainerNumber || s.jockey > kMaxJockeyNumber ||
                s.claimedBy > kMaxTrainerNumber) {
                Reject(RaceLabel(r) + ": starter " + std::to_string(k + 1) + " names trainer " +
                       std::to_string(s.trainer) + " and jockey " + std::to_string(s.jockey) +
                       "; the numbers go up to 32767 and 16383");
            }
            // Compares each pair, at most 465 for 31 starters, which is cheaper than keeping a set
            // for each race.
            for (std::size_t j = 0; j < k; ++j) {
                if (r.starters[j].horse == s.horse) {
                    Reject(RaceLabel(r) + ": horse " + std::to_string(s.horse) + " starts twice");
                }
            }
        }
        records += r.starters.size() + 2;
    }
    if (records > kMaxChartRecords) {
        Reject("the races need " + std::to_string(records) + " chart records, more than the " +
               std::to_string(kMaxChartRecords) + " a chart file can address");
    }
    // Sorting puts equal keys side by side, so comparing neighbours finds each duplicate.
    const auto order = RaceOrder(model);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const RaceModel& a = model.races[order[i - 1]];
        const RaceModel& b = model.races[order[i]];
        if (KeyValue(a) == KeyValue(b)) Reject(RaceLabel(b) + " is there twice");
    }
}

ListCut CutHorseLists(const std::vector<std::vector<ListedHorse>>& lists, std::size_t records,
                      std::vector<std::vector<std::int32_t>>& out) {
    // A caller may ask for less space than the file has, but not for more.
    records = std::min(records, kListRecords);
    // The records used when the lists keep the horses of day `since` on are those horses and a
    // count record for each list whose newest day is `since` or later (an empty list needs
    // none): both counted by day, kNoListDay first, and summed from the newest day back.
    constexpr std::size_t kSlots = (std::size_t{1} << 16) + 1;
    const auto slot = [](std::int32_t day) {
        return static_cast<std::size_t>(std::clamp(day, kNoListDay, 0xFFFF) - kNoListDay);
    };
    // One slot for each day, plus one for kNoListDay. Example: list A has horses of days 10 and 8,
    // list B one of day 9. Each of the three days counts one horse, and days 10 and 9 count one
    // list each, so the total is 5.
    std::vector<std::size_t> horsesOn(kSlots, 0), listsFrom(kSlots, 0);
    std::size_t total = 0;
    for (const auto& l : lists) {
        // Empty lists share record 0 and cost nothing.
        if (l.empty()) continue;
        std::int32_t newest = kNoListDay;
        for (const ListedHorse& h : l) {
            ++horsesOn[slot(h.day)];
            newest = std::max(newest, h.day);
        }
        ++listsFrom[slot(newest)];
        total += 1 + l.size();
    }

    ListCut result;
    // Stays at kNoListDay when everything fits, and then the test at the end keeps each horse.
    std::int32_t since = kNoListDay;
    if (total > records) {
        // At full scale (tens of thousands of people over years of races) not every list fits
        // into the 16-bit positions: the lists keep the horses in training, those that ran
        // since the earliest day from which on every such horse keeps its place. That is the
        // day after the newest day whose horses do not fit with the newer ones: nothing ran
        // between them. Some day does not fit, as the whole does not.
        std::size_t cost = 0;
        for (std::size_t d = kSlots; d-- > 0;) {
            // Goes from the newest day back. In the example with room for 4 records, day 10 costs
            // 2, day 9 brings it to 4 and day 8 to 5, which is too many, so `since` becomes 9 and
            // one horse is left out.
            cost += horsesOn[d] + listsFrom[d];
            if (horsesOn[d] > 0 && cost > records) {
                since = static_cast<std::int32_t>(d) + kNoListDay + 1;
                break;
            }
        }
        result.cut = true;
        result.since = static_cast<DayNumber>(std::max(since, 0));
    }
    out.assign(lists.size(), {});
    for (std::size_t i = 0; i < lists.size(); ++i) {
        for (const ListedHorse& h : lists[i]) {
            // One limit holds for all lists, so the horses of a day stay or go together. The order
            // within a list is kept, and a list whose horses are all older comes out empty.
            if (h.day >= since) {
                out[i].push_back(h.horse);
            } else {
                ++result.leftOut;
            }
        }
    }
    return result;
}

// Takes the same steps as WriteDatabase, so the same model and `records` give the lists that would
// be written. They are in the order of model.trainers.
HorseLists TrainerHorseLists(const DatabaseModel& model, std::size_t records) {
    CheckModel(model);
    const auto order = RaceOrder(model);
    HorseLists result;
    result.cut =
        CutHorseLists(TrainerLists(model, FindLatestStarts(model, order)), records, result.lists);
    return result;
}

// The jockeys need the race order itself as well, since their lists are made from single rides and
// not only from each horse's latest start.
HorseLists JockeyHorseLists(const DatabaseModel& model, std::size_t records) {
    CheckModel(model);
    const auto order = RaceOrder(model);
    HorseLists result;
    result.cut = CutHorseLists(JockeyLists(model, order, FindLatestStarts(model, order)), records,
                               result.lists);
    return result;
}

ListCuts WriteDatabase(const DatabaseModel& model, const std::string& folder,
                       std::size_t listRecords) {
    // Comes before any file is opened, so a model that is refused leaves the folder untouched.
    CheckModel(model);
    const auto order = RaceOrder(model);
    // Shared by both roles and by the horse file, so that lists and horse records agree on the
    // latest start.
    const LatestStarts latest = FindLatestStarts(model, order);
    ListCuts cuts;
    std::vector<std::vector<std::int32_t>> trainerLists, jockeyLists;
    // Trainers and jockeys have a list file each, so each role is cut on its own and may keep
    // horses from a different day on.
    cuts.trainers = CutHorseLists(TrainerLists(model, latest), listRecords, trainerLists);
    cuts.jockeys = CutHorseLists(JockeyLists(model, order, latest), listRecords, jockeyLists);

    // Owns the files until the end of the function: if a step below throws, its destructor removes
    // the temporaries.
    Staged staged;
    // The size passed is the highest horse number plus one, starters included, so each starter has
    // a place in the table of previous starts.
    WriteCharts(model, order, latest.key.size(), folder, staged);
    WriteHorses(model, latest, folder, staged);
    WritePersons(model.jockeys, jockeyLists, {"jockey.IDX", "jockey.MAP", "Jock.MAP", "Jock.IDX"},
                 folder, staged);
    WritePersons(model.trainers, trainerLists,
                 {"trainer.IDX", "trainer.MAP", "Barn.MAP", "Barn.IDX"}, folder, staged);
    // By now each file is complete and closed. The renames follow one another, so old and new
    // files stand side by side only during this loop.
    for (auto& file : staged) file->Commit();
    return cuts;
}

}  // namespace furlox
