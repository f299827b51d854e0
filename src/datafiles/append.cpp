#include "datafiles/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "database/bytes.h"
#include "database/chart_keys.h"
#include "database/charts.h"
#include "database/horses.h"
#include "database/packed_names.h"
#include "database/persons.h"
#include "database/recordfile.h"
#include "datafiles/person_keys.h"
#include "datafiles/writer.h"

namespace furlox {

namespace {

constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

std::uint32_t RaceOf(std::uint32_t key) {
    return key & ~31u;
}

// ---- Files of the work folder ------------------------------------------------------------

// A file of the new set, made from the old one's bytes and changed only by pwrite.
class WorkFile {
  public:
    WorkFile(const std::string& folder, const char* name) : path_(JoinPath(folder, name)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) Fail("cannot create the file");
    }
    ~WorkFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // The first `bytes` bytes of the file at `from`, copied by the kernel (no re-encoding).
    void CopyFrom(const std::string& from, std::uint64_t bytes) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) Fail("cannot open " + from);
        loff_t inAt = 0, outAt = 0;
        bool plain = false;
        std::vector<char> buffer;
        while (static_cast<std::uint64_t>(outAt) < bytes) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes - outAt, 1u << 30));
            ssize_t n = -1;
            if (!plain) {
                n = ::copy_file_range(in, &inAt, fd_, &outAt, want, 0);
                if (n < 0 &&
                    (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
                    plain = true;
                    continue;
                }
            } else {
                buffer.resize(std::min<std::size_t>(want, 1 << 20));
                n = ::pread(in, buffer.data(), buffer.size(), inAt);
                if (n > 0) {
                    Write(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                          static_cast<std::size_t>(n), static_cast<std::uint64_t>(outAt));
                    inAt += n;
                    outAt += n;
                }
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int code = errno;
                ::close(in);
                errno = code;
                Fail("cannot copy " + from);
            }
            if (n == 0) {
                ::close(in);
                errno = 0;
                Fail(from + " ended while it was copied");
            }
        }
        ::close(in);
        size_ = bytes;
    }
    void Write(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pwrite(fd_, data + done, size - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("cannot write the file");
            done += static_cast<std::size_t>(n);
        }
        size_ = std::max(size_, at + size);
    }
    void Write(const std::vector<std::uint8_t>& data, std::uint64_t at) {
        Write(data.data(), data.size(), at);
    }
    void Append(const std::vector<std::uint8_t>& data) { Write(data, size_); }
    std::uint64_t Size() const { return size_; }
    void Close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail("cannot write the file");
    }

  private:
    [[noreturn]] void Fail(const std::string& what) {
        const int code = errno;
        throw IoError(code, path_, -1,
                      what + (code ? std::string(": ") + std::strerror(code) : ""));
    }
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A file that does not change: a hard link to the old one (which nothing writes), or a copy
// where the file system has no links.
void CarryOver(const std::string& from, const std::string& folder, const char* name) {
    const std::string to = JoinPath(folder, name);
    if (::link(from.c_str(), to.c_str()) == 0) return;
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) {
        const int code = errno;
        throw IoError(code, from, -1, std::string("cannot read the file: ") + std::strerror(code));
    }
    WorkFile copy(folder, name);
    copy.CopyFrom(from, static_cast<std::uint64_t>(st.st_size));
    copy.Close();
}

// Fixed-size entries written at their places, consecutive ones in one write.
void WriteEntries(WorkFile& file, std::map<std::int64_t, std::vector<std::uint8_t>>& entries,
                  std::size_t entrySize) {
    std::vector<std::uint8_t> run;
    std::int64_t first = -1, next = -1;
    const auto flush = [&] {
        if (!run.empty()) file.Write(run, static_cast<std::uint64_t>(first) * entrySize);
        run.clear();
    };
    for (auto& [at, bytes] : entries) {
        if (at != next) {
            flush();
            first = at;
        }
        run.insert(run.end(), bytes.begin(), bytes.end());
        next = at + 1;
    }
    flush();
}

std::vector<std::uint8_t> U32Entry(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    StoreU32LE(b, 0, v);
    return b;
}
std::vector<std::uint8_t> U16Entry(std::uint16_t v) {
    std::vector<std::uint8_t> b(2);
    StoreU16LE(b, 0, v);
    return b;
}

// ---- The database as the joiner sees it -------------------------------------------------

class DatabaseBase : public ImportBase {
  public:
    DatabaseBase(ChartFiles& charts, HorseFiles& horses) : charts_(charts), horses_(horses) {}

    std::optional<RaceModel> Race(DayNumber day, int track, int race) override {
        const ChartKey key = ChartKey::Make(day, MakeRaceRef(track, race, 0));
        ChartRecord record;
        const std::int32_t at = charts_.FindChart(key, record);
        if (at < 1) return std::nullopt;
        return ReadRace(charts_, key, at);
    }

    std::vector<HorseModel> HorsesNamed(const std::string& name) override {
        std::vector<HorseModel> found;
        std::string wanted = name;
        wanted.resize(kHorseNameLength, ' ');
        const std::int32_t s1 = horses_.Section1Count();
        for (const auto& [lo, hi] : {std::pair{1, s1}, std::pair{s1 + 1, horses_.RecordTotal()}}) {
            // The first record of the section whose name is not below the one wanted.
            std::int32_t a = lo, b = hi + 1;
            while (a < b) {
                const std::int32_t mid = a + (b - a) / 2;
                if (horses_.ReadHorseRecord(mid).DecodedName(kHorseNameLength) < wanted) {
                    a = mid + 1;
                } else {
                    b = mid;
                }
            }
            for (std::int32_t r = a; r <= hi; ++r) {
                const HorseRecord rec = horses_.ReadHorseRecord(r);
                if (rec.DecodedName(kHorseNameLength) != wanted) break;
                if (auto h = ModelOf(rec, r)) found.push_back(std::move(*h));
            }
        }
        return found;
    }

    std::optional<HorseModel> Horse(std::int32_t number) override {
        const std::int32_t r = horses_.RecordOfNumber(number);
        if (r < 1 || r > horses_.RecordTotal()) return std::nullopt;
        return ModelOf(horses_.ReadHorseRecord(r), r);
    }

  private:
    std::optional<HorseModel> ModelOf(const HorseRecord& rec, std::int32_t r) const {
        return ReadHorse(rec, r > horses_.Section1Count());
    }

    ChartFiles& charts_;
    HorseFiles& horses_;
};

// The key of the newest race of the database that is not a known start; 0 when none, nothing
// when a map record points nowhere (the merge then reports it).
std::optional<std::uint32_t> NewestRace(ChartFiles& charts) {
    const std::int64_t total =
        static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count();
    // Known starts are older than the starts that name them, so a real race comes soon.
    for (std::int64_t i = total; i >= 1; --i) {
        const ChartMapRecord m = charts.ReadChartMapRecord(i);
        if (m.RecordNo < 1) return std::nullopt;
        if (!charts.ReadRaceHeader(m.RecordNo).IsKnownStart()) return RaceOf(m.Key.Value());
    }
    return 0;
}

// ---- Name files -------------------------------------------------------------------------

// One record of a second section, with what it is sorted by.
struct NameRecord {
    std::string name;
    std::int32_t number = 0;
    std::array<std::uint8_t, 32> bytes{};
};

// Writes the name index `name` of the new set: the header with the new second count, the
// first section as it stands (with `patches`, records of it rewritten in place), then the
// second section sorted again with the records added. Returns the record number of each
// record of the second section, in the order written.
template <typename Less>
std::vector<std::int32_t> WriteNameIndex(const std::string& from, RecordFile& old,
                                         std::int64_t section1, std::vector<NameRecord> second,
                                         std::map<std::int64_t, std::vector<std::uint8_t>>& patches,
                                         bool wideCounts, Less less, const std::string& folder,
                                         const char* name) {
    std::sort(second.begin(), second.end(), [&](const NameRecord& a, const NameRecord& b) {
        if (less(a.name, b.name)) return true;
        if (less(b.name, a.name)) return false;
        return a.number < b.number;
    });
    WorkFile file(folder, name);
    file.CopyFrom(from, static_cast<std::uint64_t>(section1 + 1) * 32);
    std::vector<std::uint8_t> header;
    old.ReadBlock(0, 1, header);
    if (wideCounts) {
        StoreU32LE(header, 4, static_cast<std::uint32_t>(second.size()));
    } else {
        StoreU16LE(header, 2, static_cast<std::uint16_t>(second.size()));
    }
    file.Write(header, 0);
    WriteEntries(file, patches, 32);
    std::vector<std::uint8_t> tail;
    tail.reserve(second.size() * 32);
    std::vector<std::int32_t> numbers;
    for (const NameRecord& r : second) {
        tail.insert(tail.end(), r.bytes.begin(), r.bytes.end());
        numbers.push_back(r.number);
    }
    file.Write(tail, static_cast<std::uint64_t>(section1 + 1) * 32);
    file.Close();
    return numbers;
}

// The second section of an old name index as records to sort again.
template <typename Decode>
std::vector<NameRecord> SecondSection(RecordFile& old, std::int64_t section1, std::int64_t section2,
                                      Decode decode) {
    std::vector<NameRecord> out;
    if (section2 == 0) return out;
    std::vector<std::uint8_t> block;
    old.ReadBlock(section1 + 1, section2, block);
    for (std::int64_t i = 0; i < section2; ++i) {
        NameRecord r;
        std::copy_n(block.begin() + i * 32, 32, r.bytes.begin());
        decode(r);
        out.push_back(std::move(r));
    }
    return out;
}

// jockey.IDX and jockey.MAP, or trainer.IDX and trainer.MAP: the new people go into the second
// section. Unchanged files are carried over.
void WritePersonIndex(const std::string& dataFolder, PersonFiles& old,
                      const std::vector<PersonModel>& people, std::int32_t firstNew,
                      const std::string& folder) {
    const PersonKind& kind = old.Kind();
    const std::string indexFrom = ResolveDataFile(dataFolder, kind.indexFile);
    const std::string mapFrom = ResolveDataFile(dataFolder, kind.mapFile);
    std::vector<const PersonModel*> added;
    for (const PersonModel& p : people)
        if (p.number >= firstNew) added.push_back(&p);
    if (added.empty()) {
        CarryOver(indexFrom, folder, kind.indexFile);
        CarryOver(mapFrom, folder, kind.mapFile);
        return;
    }
    auto second = SecondSection(
        old.IndexFile(), old.Section1Count(), old.Section2Count(), [&](NameRecord& r) {
            r.number = LoadU16LE(r.bytes, 30) & kind.numberMask;
            r.name = StoredName(DecodeName(Bytes(r.bytes).subspan(0, 30), kPersonNameLength),
                                kPersonNameLength);
        });
    for (const PersonModel* p : added) {
        NameRecord r;
        r.name = p->name;
        r.number = p->number;
        EncodePersonRecord(*p, r.bytes);
        second.push_back(std::move(r));
    }
    std::map<std::int64_t, std::vector<std::uint8_t>> none;
    const auto numbers =
        WriteNameIndex(indexFrom, old.IndexFile(), old.Section1Count(), std::move(second), none,
                       false, PersonNameLess, folder, kind.indexFile);
    WorkFile map(folder, kind.mapFile);
    map.CopyFrom(mapFrom, static_cast<std::uint64_t>(old.MapFile().RecordCount()) * 2);
    std::map<std::int64_t, std::vector<std::uint8_t>> entries;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] < 1) continue;
        entries[numbers[i]] =
            U16Entry(static_cast<std::uint16_t>(old.Section1Count() + 1 + static_cast<int>(i)));
    }
    WriteEntries(map, entries, 2);
    map.Close();
}

// ---- Horse lists ------------------------------------------------------------------------

// The trainers' lists, derived as the writer derives them, from every horse record of the new
// set: a horse belongs to the trainer of its record, newest latest start first, then the
// horses without starts by number.
std::vector<std::vector<std::int32_t>> TrainerListsOf(
    HorseFiles& old, const std::unordered_map<std::int32_t, std::array<std::uint8_t, 32>>& changed,
    const std::vector<std::array<std::uint8_t, 32>>& added,
    const std::vector<PersonModel>& trainers) {
    std::vector<std::int32_t> index(static_cast<std::size_t>(kMaxTrainerNumber) + 1, -1);
    for (std::size_t i = 0; i < trainers.size(); ++i)
        index[trainers[i].number] = static_cast<std::int32_t>(i);
    // trainer (15 bits) | the latest start, newest first (27 bits) | horse (19 bits)
    std::vector<std::uint64_t> entries;
    std::vector<bool> seen(static_cast<std::size_t>(kMaxHorseNumber) + 1, false);
    const auto add = [&](Bytes r) {
        const std::int32_t n = LoadI32LE(r, 16);
        if (n < 1 || n > kMaxHorseNumber || seen[static_cast<std::size_t>(n)]) return;
        seen[static_cast<std::size_t>(n)] = true;
        const std::uint16_t t = LoadU16LE(r, 24) & 0x7FFF;
        if (index[t] < 0) return;
        // A race key without its slot has 27 bits; all ones stands for no start.
        const std::uint32_t last = LoadU32BE(r, 20);
        const std::uint64_t recency = last == kNoKey ? 0x7FFFFFFu : 0x7FFFFFEu - (last >> 5);
        entries.push_back((static_cast<std::uint64_t>(t) << 46) | (recency << 19) |
                          static_cast<std::uint64_t>(n));
    };
    std::vector<std::uint8_t> block;
    constexpr std::int64_t kBlock = 16384;
    const std::int64_t total = old.RecordTotal();
    for (std::int64_t first = 1; first <= total; first += kBlock) {
        const std::int64_t count = std::min(kBlock, total - first + 1);
        old.IdxFile().ReadBlock(first, count, block);
        for (std::int64_t i = 0; i < count; ++i) {
            const Bytes r = Bytes(block).subspan(static_cast<std::size_t>(i) * 32, 32);
            const auto c = changed.find(LoadI32LE(r, 16));
            add(c != changed.end() ? Bytes(c->second) : r);
        }
    }
    for (const auto& r : added) add(r);
    std::sort(entries.begin(), entries.end());
    std::vector<std::vector<std::int32_t>> lists(trainers.size());
    for (const std::uint64_t e : entries) {
        auto& list = lists[static_cast<std::size_t>(index[e >> 46])];
        if (list.size() < kMaxListHorses) list.push_back(static_cast<std::int32_t>(e & 0x7FFFF));
    }
    return lists;
}

// The jockeys' lists: the horses of the new rides, newest first, before the list each jockey
// had (which holds the most recent rides of the old races, newest first).
std::vector<std::vector<std::int32_t>> JockeyListsOf(
    PersonFiles& old, std::int32_t firstNew, const std::vector<PersonModel>& jockeys,
    const std::vector<const RaceModel*>& newestFirst) {
    std::unordered_map<std::uint16_t, std::vector<std::int32_t>> rides;
    for (const RaceModel* race : newestFirst) {
        std::vector<std::pair<std::uint16_t, std::int32_t>> inRace;
        for (const StarterModel& s : race->starters)
            if (s.jockey != 0) inRace.emplace_back(s.jockey, s.horse);
        std::sort(inRace.begin(), inRace.end());  // one race: by horse number
        for (const auto& [j, h] : inRace) rides[j].push_back(h);
    }
    std::vector<std::vector<std::int32_t>> lists(jockeys.size());
    for (std::size_t i = 0; i < jockeys.size(); ++i) {
        const PersonModel& p = jockeys[i];
        std::vector<std::int32_t> list;
        std::unordered_set<std::int32_t> listed;
        if (const auto r = rides.find(p.number); r != rides.end()) {
            for (const std::int32_t h : r->second)
                if (listed.insert(h).second) list.push_back(h);
        }
        if (p.number < firstNew) {
            for (const std::int32_t h : old.HorseList(p.number, kMaxListHorses))
                if (listed.insert(h).second) list.push_back(h);
        }
        if (list.size() > kMaxListHorses) list.resize(kMaxListHorses);
        lists[i] = std::move(list);
    }
    return lists;
}

// ---- The plan of an append --------------------------------------------------------------

struct NewRace {
    const RaceModel* race = nullptr;
    std::size_t keep = 0;  // starters already in the file (an extended known start)
    std::int32_t oldRecord = 0;
    std::vector<std::uint32_t> previous;  // PreviousRace of the starters after `keep`
    std::int32_t record = 0;              // its header in the new CHART.IDX
};

struct Latest {
    std::uint32_t key = kNoKey;
    std::uint16_t trainer = 0, jockey = 0;
};

}  // namespace

MergeReason AppendCards(const std::vector<const MappedCard*>& cards, const std::string& dataFolder,
                        const ReplaceHooks& hooks, ImportCounts& counts) {
    const FolderHandle handle(dataFolder);
    ChartFiles charts;
    charts.OpenChartFiles(handle);
    HorseFiles horses;
    horses.OpenHorseFiles(handle);
    PersonFiles jockeyFiles(kJockeyKind), trainerFiles(kTrainerKind);
    jockeyFiles.Open(handle);
    trainerFiles.Open(handle);

    // A card of a day and track that the database holds (as races or known starts) replaces
    // them: a merge.
    ChartRecord record;
    for (const MappedCard* card : cards) {
        for (int race = 0; race < 16; ++race) {
            const ChartKey key = ChartKey::Make(card->day, MakeRaceRef(card->track, race, 0));
            if (charts.FindChart(key, record) >= 1) return MergeReason::ReplacesCard;
        }
    }
    const std::int32_t s1 = charts.Section1Count(), s2 = charts.Section2Count();
    // The sections are split by day, the newer days in the second.
    if (s1 > 0 && s2 > 0 &&
        charts.ReadChartMapRecord(s1).Key.Day() >= charts.ReadChartMapRecord(s1 + 1).Key.Day())
        return MergeReason::UnsortedMap;
    const std::optional<std::uint32_t> newest = NewestRace(charts);
    if (!newest) return MergeReason::UnsortedMap;

    // The joiner gets the people (small files, bounded by their numbers) and reads races and
    // horses as it needs them.
    DatabaseModel people;
    ReadPeople(dataFolder, kTrainerKind, people.trainers);
    ReadPeople(dataFolder, kJockeyKind, people.jockeys);
    std::int32_t highestHorse = 0;
    for (std::int64_t n = horses.MapFile().RecordCount() - 1; n >= 1; --n) {
        if (horses.ReadHorseMap(n) > 0) {
            highestHorse = static_cast<std::int32_t>(n);
            break;
        }
    }
    std::uint16_t highestTrainer = 0, highestJockey = 0;
    for (const PersonModel& p : people.trainers)
        highestTrainer = std::max(highestTrainer, p.number);
    for (const PersonModel& p : people.jockeys) highestJockey = std::max(highestJockey, p.number);
    const std::string room = RoomInUse(highestHorse, highestJockey, highestTrainer, s1 + s2);
    DatabaseBase base(charts, horses);
    const PersonKeys keys = ReadPersonKeys(dataFolder, people.jockeys, people.trainers);
    ChartImporter importer(std::move(people), keys, base, highestHorse);
    DatabaseModel joined;
    try {
        for (const MappedCard* card : cards) importer.AddCard(*card);
        importer.CheckRoom();
        joined = importer.Finish();
    } catch (const ImportError& e) {
        throw ImportError(std::string(e.what()) + "; " + room);
    }

    // What is new: races, known starts and the horses added to known starts of the database.
    std::vector<NewRace> added;
    for (const RaceModel& r : joined.races) {
        const auto was = importer.BaseRaces().find(r.Key().Value());
        NewRace n;
        n.race = &r;
        if (was != importer.BaseRaces().end()) {
            if (was->second == r.starters.size()) continue;
            if (!r.knownStart) return MergeReason::ReplacesCard;
            n.keep = was->second;
            n.oldRecord = charts.FindChart(r.Key(), record);
            if (n.oldRecord < 1) return MergeReason::ReplacesCard;
            // The horses it had keep their places: later starts point at them.
            for (std::size_t k = 0; k < n.keep; ++k) {
                const StarterRecord s = charts.ReadStarter(n.oldRecord + static_cast<int>(k) + 1);
                if (s.HorseNumber() != r.starters[k].horse) return MergeReason::StartersMove;
            }
        } else if (!r.knownStart && RaceOf(r.Key().Value()) <= *newest) {
            return MergeReason::NotAfter;
        }
        added.push_back(std::move(n));
    }
    std::sort(added.begin(), added.end(), [](const NewRace& a, const NewRace& b) {
        return a.race->Key().Value() < b.race->Key().Value();
    });

    // Each horse's chain goes on from its latest start in the database, which must be older
    // than every start added for it.
    std::unordered_map<std::int32_t, std::uint32_t> before;  // latest start so far
    std::unordered_map<std::int32_t, Latest> latest;
    const auto startBefore = [&](std::int32_t horse) -> std::uint32_t& {
        auto it = before.find(horse);
        if (it != before.end()) return it->second;
        std::uint32_t last = kNoKey;
        if (horse < importer.FirstNewHorse()) {
            const std::int32_t r = horses.RecordOfNumber(horse);
            if (r >= 1) last = horses.ReadHorseRecord(r).LastRace().Value();
        }
        return before.emplace(horse, last).first->second;
    };
    std::unordered_map<std::uint32_t, const RaceModel*> byKey;
    for (const RaceModel& r : joined.races) byKey.emplace(r.Key().Value(), &r);
    for (NewRace& n : added) {
        const std::uint32_t key = n.race->Key().Value();
        for (std::size_t k = n.keep; k < n.race->starters.size(); ++k) {
            const StarterModel& s = n.race->starters[k];
            const std::uint32_t own = key | static_cast<std::uint32_t>(k + 1);
            std::uint32_t& last = startBefore(s.horse);
            if (last != kNoKey && RaceOf(last) >= key) return MergeReason::EarlierStart;
            std::uint32_t link = last;
            if (s.previousRace != kPreviousFromOrder && RaceOf(s.previousRace) < key) {
                if (const auto it = byKey.find(RaceOf(s.previousRace)); it != byKey.end()) {
                    const auto& st = it->second->starters;
                    for (std::size_t j = 0; j < st.size(); ++j)
                        if (st[j].horse == s.horse)
                            link = RaceOf(s.previousRace) | static_cast<std::uint32_t>(j + 1);
                }
            }
            n.previous.push_back(link);
            last = own;
            latest[s.horse] = {own, s.claimedBy != 0 ? s.claimedBy : s.trainer, s.jockey};
        }
    }

    // The new horses and people go into the second sections, while those stay small.
    std::vector<const HorseModel*> newHorses;
    for (const HorseModel& h : joined.horses)
        if (h.number >= importer.FirstNewHorse()) newHorses.push_back(&h);
    const auto count = [](const std::vector<PersonModel>& v, std::int32_t from) {
        return std::count_if(v.begin(), v.end(),
                             [from](const PersonModel& p) { return p.number >= from; });
    };
    if (horses.Section2Count() + static_cast<std::int64_t>(newHorses.size()) >
            kSecondSectionHorses ||
        trainerFiles.Section2Count() + count(joined.trainers, importer.FirstNewTrainer()) >
            kSecondSectionTrainers ||
        jockeyFiles.Section2Count() + count(joined.jockeys, importer.FirstNewJockey()) >
            kSecondSectionJockeys) {
        return MergeReason::SectionsFull;
    }

    // Room in the chart files.
    std::int64_t chartRecords = charts.IdxRecords();
    std::int64_t races = static_cast<std::int64_t>(s1) + s2;
    for (NewRace& n : added) {
        n.record = static_cast<std::int32_t>(chartRecords);
        chartRecords += static_cast<std::int64_t>(n.race->starters.size()) + 2;
        if (n.keep == 0) ++races;
    }
    if (races > static_cast<std::int64_t>(kMaxRaces) ||
        chartRecords > static_cast<std::int64_t>(kMaxChartRecords)) {
        throw ImportError("the data files have no room for these cards: they would need " +
                          std::to_string(races) + " races of " + std::to_string(kMaxRaces) +
                          " and " + std::to_string(chartRecords) + " chart records of " +
                          std::to_string(kMaxChartRecords) + "; " + room);
    }

    // The horse records that change: new horses, and old ones with a new latest start.
    std::unordered_map<std::int32_t, std::array<std::uint8_t, 32>> changed;
    std::map<std::int64_t, std::vector<std::uint8_t>> section1Patches;
    std::vector<NameRecord> horseSecond;
    const std::int32_t hs1 = horses.Section1Count();
    for (const auto& [number, l] : latest) {
        if (number >= importer.FirstNewHorse()) continue;
        const std::int32_t r = horses.RecordOfNumber(number);
        if (r < 1) continue;
        HorseRecord rec = horses.ReadHorseRecord(r);
        StoreU32BE(rec.data, 20, l.key);
        StoreU16LE(rec.data, 24, l.trainer);
        StoreU16LE(rec.data, 26, l.jockey);
        changed[number] = rec.data;
        if (r <= hs1)
            section1Patches[r] = std::vector<std::uint8_t>(rec.data.begin(), rec.data.end());
    }
    horseSecond = SecondSection(horses.IdxFile(), hs1, horses.Section2Count(), [&](NameRecord& r) {
        r.number = LoadI32LE(r.bytes, 16);
        if (const auto c = changed.find(r.number); c != changed.end()) r.bytes = c->second;
        r.name = StoredName(DecodeName(Bytes(r.bytes).subspan(0, 16), kHorseNameLength),
                            kHorseNameLength);
    });
    std::vector<std::array<std::uint8_t, 32>> addedHorses;
    for (const HorseModel* h : newHorses) {
        NameRecord r;
        r.name = h->name;
        r.number = h->number;
        const auto l = latest.find(h->number);
        if (l != latest.end()) {
            EncodeHorseRecord(*h, l->second.key, l->second.trainer, l->second.jockey, r.bytes);
        } else {
            EncodeHorseRecord(*h, kNoKey, h->trainer, h->jockey, r.bytes);
        }
        addedHorses.push_back(r.bytes);
        horseSecond.push_back(std::move(r));
    }

    // The new races newest first, for the jockeys' lists.
    std::vector<const RaceModel*> newestFirst;
    for (auto n = added.rbegin(); n != added.rend(); ++n)
        if (!n->race->knownStart) newestFirst.push_back(n->race);

    ReplaceDataFolder(
        dataFolder,
        [&](const std::string& work) {
            // CHART.IDX: the old records, then the new blocks; its header counts both.
            {
                WorkFile idx(work, "CHART.IDX");
                idx.CopyFrom(ResolveDataFile(dataFolder, "CHART.IDX"),
                             static_cast<std::uint64_t>(charts.IdxRecords()) * 32);
                std::vector<std::uint8_t> blocks;
                std::vector<std::uint8_t> old;
                for (const NewRace& n : added) {
                    const std::size_t at = blocks.size();
                    const std::size_t size = 32 * (n.race->starters.size() + 2);
                    blocks.resize(at + size);
                    const MutableBytes block = MutableBytes(blocks).subspan(at, size);
                    std::vector<std::uint32_t> links(n.keep, kNoKey);
                    links.insert(links.end(), n.previous.begin(), n.previous.end());
                    EncodeRaceBlock(*n.race, links, block);
                    if (n.keep > 0) {
                        // The horses it had, as they stand; the header with the new count.
                        charts.IdxFile().ReadBlock(n.oldRecord,
                                                   static_cast<std::int64_t>(n.keep) + 1, old);
                        std::copy(old.begin() + 32, old.end(), block.begin() + 32);
                        std::copy_n(old.begin(), 32, block.begin());
                        block[28] = static_cast<std::uint8_t>(n.race->starters.size());
                    }
                }
                idx.Write(blocks, static_cast<std::uint64_t>(charts.IdxRecords()) * 32);
                std::vector<std::uint8_t> header(8);
                StoreU32LE(header, 0, static_cast<std::uint32_t>(chartRecords));
                StoreU32LE(header, 4, static_cast<std::uint32_t>(races));
                idx.Write(header, 0);
                idx.Close();
            }
            // CHART.MAP: the records before the first new key as they stand, the rest merged
            // with the new keys; the sections split by day as before. With no second section
            // yet, the new days after the newest one start it.
            {
                std::vector<std::pair<std::uint32_t, std::int32_t>> entries;  // key, header record
                for (const NewRace& n : added)
                    entries.emplace_back(n.race->Key().Value(), n.record);
                const std::int64_t total = static_cast<std::int64_t>(s1) + s2;
                std::int64_t first = total + 1;  // the first old record at or after a new key
                if (!entries.empty()) {
                    std::int64_t a = 1, b = total + 1;
                    while (a < b) {
                        const std::int64_t mid = a + (b - a) / 2;
                        if (RaceOf(charts.ReadChartMapRecord(mid).Key.Value()) <
                            entries.front().first) {
                            a = mid + 1;
                        } else {
                            b = mid;
                        }
                    }
                    first = a;
                }
                DayNumber from = 0xFFFF;
                if (s2 > 0) {
                    from = charts.ReadChartMapRecord(s1 + 1).Key.Day();
                } else {
                    for (const NewRace& n : added) {
                        if (!n.race->knownStart && n.keep == 0 &&
                            (total == 0 ||
                             n.race->day > charts.ReadChartMapRecord(total).Key.Day())) {
                            from = n.race->day;
                            break;
                        }
                    }
                }
                std::vector<std::uint8_t> tail, old;
                if (first <= total) charts.MapFile().ReadBlock(first, total - first + 1, old);
                // Of the records before `first`, those of the first section are before `from`
                // (all of them when there was no second section).
                std::int64_t section1 = s2 > 0 ? std::min<std::int64_t>(first - 1, s1) : first - 1;
                const auto put = [&](std::uint32_t key, std::int32_t at) {
                    const std::size_t o = tail.size();
                    tail.resize(o + 8);
                    StoreU32BE(tail, o, key);
                    StoreU32LE(tail, o + 4, static_cast<std::uint32_t>(at));
                    if ((key >> 16) < from) ++section1;
                };
                std::size_t e = 0;
                for (std::size_t i = 0; i < old.size(); i += 8) {
                    const std::uint32_t key = LoadU32BE(old, i);
                    while (e < entries.size() && entries[e].first < RaceOf(key)) {
                        put(entries[e].first, entries[e].second);
                        ++e;
                    }
                    if (e < entries.size() && entries[e].first == RaceOf(key)) {
                        put(key, entries[e].second);  // an extended known start moved
                        ++e;
                    } else {
                        put(key, LoadI32LE(old, i + 4));
                    }
                }
                for (; e < entries.size(); ++e) put(entries[e].first, entries[e].second);
                WorkFile map(work, "CHART.MAP");
                map.CopyFrom(ResolveDataFile(dataFolder, "CHART.MAP"),
                             static_cast<std::uint64_t>(first) * 8);
                map.Write(tail, static_cast<std::uint64_t>(first) * 8);
                std::vector<std::uint8_t> header(8);
                StoreU32LE(header, 0, static_cast<std::uint32_t>(section1));
                StoreU32LE(header, 4, static_cast<std::uint32_t>(races - section1));
                map.Write(header, 0);
                map.Close();
            }
            // HORSE.IDX and HORSE.MAP.
            {
                const auto numbers =
                    WriteNameIndex(ResolveDataFile(dataFolder, "HORSE.IDX"), horses.IdxFile(), hs1,
                                   std::move(horseSecond), section1Patches, true, HorseNameLess,
                                   work, "HORSE.IDX");
                WorkFile map(work, "HORSE.MAP");
                map.CopyFrom(ResolveDataFile(dataFolder, "HORSE.MAP"),
                             static_cast<std::uint64_t>(horses.MapFile().RecordCount()) * 4);
                std::map<std::int64_t, std::vector<std::uint8_t>> entries;
                for (std::size_t i = 0; i < numbers.size(); ++i) {
                    // A record of the old file with a number no horse can have has no map
                    // entry (the readers never reach it by number).
                    if (numbers[i] < 1 || numbers[i] > kMaxHorseNumber) continue;
                    entries[numbers[i]] = U32Entry(
                        static_cast<std::uint32_t>(hs1 + 1 + static_cast<std::int64_t>(i)));
                }
                WriteEntries(map, entries, 4);
                map.Close();
            }
            WritePersonIndex(dataFolder, trainerFiles, joined.trainers, importer.FirstNewTrainer(),
                             work);
            WritePersonIndex(dataFolder, jockeyFiles, joined.jockeys, importer.FirstNewJockey(),
                             work);
            auto trainerLists = TrainerListsOf(horses, changed, addedHorses, joined.trainers);
            auto jockeyLists =
                JockeyListsOf(jockeyFiles, importer.FirstNewJockey(), joined.jockeys, newestFirst);
            FitHorseLists(trainerLists);
            FitHorseLists(jockeyLists);
            WriteHorseListFiles(joined.trainers, trainerLists, "Barn.MAP", "Barn.IDX", work);
            WriteHorseListFiles(joined.jockeys, jockeyLists, "Jock.MAP", "Jock.IDX", work);
            WritePersonKeys(importer.Keys(), joined.jockeys, joined.trainers, work);
        },
        hooks);
    counts = importer.Counts();
    return MergeReason::None;
}

}  // namespace furlox
