#include "datafiles/append.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include "database/bytes.h"
#include "database/chart_keys.h"
#include "database/charts.h"
#include "database/horses.h"
#include "database/layout.h"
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

    // The file at path opened to be written past `at`, when it is a regular file of one link
    // (so that no other folder sees what is written) at least that long; nothing otherwise.
    static std::unique_ptr<WorkFile> ToExtend(const std::string& path, std::uint64_t at) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            static_cast<std::uint64_t>(st.st_size) < at) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<WorkFile>(
            new WorkFile(path, fd, static_cast<std::uint64_t>(st.st_size)));
    }

    // The first `bytes` bytes of the file at `from`: its blocks shared where the file system
    // can clone a file, otherwise copied by the kernel (no re-encoding).
    void CopyFrom(const std::string& from, std::uint64_t bytes) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) Fail("cannot open " + from);
        struct stat st {};
        if (size_ == 0 && ::fstat(in, &st) == 0 &&
            static_cast<std::uint64_t>(st.st_size) >= bytes && ::ioctl(fd_, FICLONE, in) == 0) {
            ::close(in);
            size_ = static_cast<std::uint64_t>(st.st_size);
            CutAfter(bytes);
            return;
        }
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
    // Ends the file at `bytes` when it is longer.
    void CutAfter(std::uint64_t bytes) {
        if (size_ <= bytes) return;
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) Fail("cannot cut the file short");
        size_ = bytes;
    }
    void Close() {
        const int fd = fd_;
        fd_ = -1;
        // The disk starts on the file now, while the rest of the set is made; the flush of the
        // whole set before it is put in place then waits less, and reports what fails.
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(fd) != 0) Fail("cannot write the file");
    }

  private:
    WorkFile(std::string path, int fd, std::uint64_t size)
        : path_(std::move(path)), fd_(fd), size_(size) {}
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

// One fixed-size entry of a map file, encoded by its layout.
template <typename Layout, typename Value>
std::vector<std::uint8_t> EntryOf(Value v) {
    std::vector<std::uint8_t> b(Layout::kSize);
    Layout::Set(b, v);
    return b;
}

// ---- The database as the joiner sees it -------------------------------------------------

// The four readers of the old set, opened once for the whole append.
struct OldFiles {
    explicit OldFiles(const std::string& dataFolder) : handle(dataFolder) {
        charts.OpenChartFiles(handle);
        horses.OpenHorseFiles(handle);
        jockeys.Open(handle);
        trainers.Open(handle);
    }
    FolderHandle handle;
    ChartFiles charts;
    HorseFiles horses;
    PersonFiles jockeys{kJockeyKind}, trainers{kTrainerKind};
};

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
        // The name of a record decoded in place, compared as its string would be.
        std::array<char, kHorseNameLength> decoded;
        const auto nameOf = [&](const HorseRecord& rec) {
            DecodeNameInto(rec.Name(), decoded.size(), decoded.data());
            return std::string_view(decoded.data(), decoded.size());
        };
        const auto nameAt = [&](std::int32_t r) { return nameOf(horses_.ReadHorseRecord(r)); };
        for (const auto& [lo, hi] : {std::pair{1, s1}, std::pair{s1 + 1, horses_.RecordTotal()}}) {
            // From the first record of the section whose name is not below the one wanted.
            const auto records = std::views::iota(lo, std::max(lo, hi + 1));
            const std::int32_t first =
                lo + static_cast<std::int32_t>(
                         std::ranges::partition_point(
                             records, [&](std::int32_t r) { return nameAt(r) < wanted; }) -
                         records.begin());
            for (std::int32_t r = first; r <= hi; ++r) {
                const HorseRecord rec = horses_.ReadHorseRecord(r);
                if (nameOf(rec) != wanted) break;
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

// Horse and person records are of one size.
constexpr std::size_t kNameRecordSize = HorseLayout::kSize;
static_assert(PersonLayout::kSize == kNameRecordSize);
using NameRecordBytes = std::array<std::uint8_t, kNameRecordSize>;

// One record of a second section, with what it is sorted by: its name as the files' order
// reads it (no more than a person's field, so no string of its own) and its number.
struct NameRecord {
    std::array<char, kPersonNameLength> text{};
    std::uint8_t size = 0;
    std::int32_t number = 0;
    NameRecordBytes bytes{};

    std::string_view Name() const { return {text.data(), size}; }
    // The order compares no more than a field's characters: those beyond are not kept.
    void SetName(std::string_view name) {
        size = static_cast<std::uint8_t>(std::min(name.size(), text.size()));
        std::copy_n(name.begin(), size, text.begin());
    }
    // The name of a record's field of `codes` codes as the files' model stores it
    // (StoredName), decoded in place where it can be stored as it stands.
    void SetStoredName(Bytes field, std::size_t codes) {
        const std::string_view decoded =
            DecodeNameField(field, std::min(codes, text.size()), text.data());
        size = static_cast<std::uint8_t>(decoded.size());
        if (!IsStorableName(decoded, codes)) SetName(StoredName(std::string(decoded), codes));
    }
};

// Writes the name index `name` of the new set: the header with the new second count (put by
// setSection2), the first section as it stands (with `patches`, records of it rewritten in
// place), then the second section sorted again with the records added. The first `fromOld`
// records of `second` are the old second section in its order: when that is sorted, only the
// records added are sorted and merged in. Returns the record number of each record of the
// second section, in the order written.
template <typename Less, typename SetSection2>
std::vector<std::int32_t> WriteNameIndex(const std::string& from, RecordFile& old,
                                         std::int64_t section1, std::vector<NameRecord> second,
                                         std::size_t fromOld,
                                         std::map<std::int64_t, std::vector<std::uint8_t>>& patches,
                                         SetSection2 setSection2, Less less,
                                         const std::string& folder, const char* name) {
    // Numbers are unique, so the order is total and a merge gives what a whole sort gives.
    const auto before = [&](const NameRecord& a, const NameRecord& b) {
        if (less(a.Name(), b.Name())) return true;
        if (less(b.Name(), a.Name())) return false;
        return a.number < b.number;
    };
    const auto added = second.begin() + static_cast<std::ptrdiff_t>(fromOld);
    if (std::is_sorted(second.begin(), added, before)) {
        std::sort(added, second.end(), before);
        std::inplace_merge(second.begin(), added, second.end(), before);
    } else {
        std::sort(second.begin(), second.end(), before);
    }
    WorkFile file(folder, name);
    file.CopyFrom(from, static_cast<std::uint64_t>(section1 + 1) * kNameRecordSize);
    std::vector<std::uint8_t> header;
    old.ReadBlock(0, 1, header);
    setSection2(header, second.size());
    file.Write(header, 0);
    WriteEntries(file, patches, kNameRecordSize);
    std::vector<std::uint8_t> tail;
    tail.reserve(second.size() * kNameRecordSize);
    std::vector<std::int32_t> numbers;
    for (const NameRecord& r : second) {
        tail.insert(tail.end(), r.bytes.begin(), r.bytes.end());
        numbers.push_back(r.number);
    }
    file.Write(tail, static_cast<std::uint64_t>(section1 + 1) * kNameRecordSize);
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
        std::copy_n(block.begin() + i * kNameRecordSize, kNameRecordSize, r.bytes.begin());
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
    auto second = SecondSection(old.IndexFile(), old.Section1Count(), old.Section2Count(),
                                [&](NameRecord& r) {
                                    r.number = PersonLayout::NumberWord(r.bytes) & kind.numberMask;
                                    r.SetStoredName(PersonLayout::Name(r.bytes), kPersonNameLength);
                                });
    for (const PersonModel* p : added) {
        NameRecord r;
        r.SetName(p->name);
        r.number = p->number;
        EncodePersonRecord(*p, r.bytes);
        second.push_back(std::move(r));
    }
    std::map<std::int64_t, std::vector<std::uint8_t>> none;
    const auto setSection2 = [](MutableBytes header, std::size_t n) {
        NarrowSectionHeader::SetSection2(header, static_cast<std::uint16_t>(n));
    };
    const auto numbers =
        WriteNameIndex(indexFrom, old.IndexFile(), old.Section1Count(), std::move(second),
                       static_cast<std::size_t>(old.Section2Count()), none, setSection2,
                       PersonNameLess, folder, kind.indexFile);
    WorkFile map(folder, kind.mapFile);
    map.CopyFrom(mapFrom,
                 static_cast<std::uint64_t>(old.MapFile().RecordCount()) * PersonMapLayout::kSize);
    std::map<std::int64_t, std::vector<std::uint8_t>> entries;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] < 1) continue;
        entries[numbers[i]] = EntryOf<PersonMapLayout>(
            static_cast<std::uint16_t>(old.Section1Count() + 1 + static_cast<int>(i)));
    }
    WriteEntries(map, entries, PersonMapLayout::kSize);
    map.Close();
}

// ---- Horse lists ------------------------------------------------------------------------

// A horse record as the trainers' lists sort it: trainer (15 bits) | the latest start, newest
// first (27 bits) | horse (19 bits).
std::uint64_t ListEntryOf(Bytes r) {
    const auto n = static_cast<std::uint64_t>(HorseLayout::HorseNumber(r));
    const std::uint16_t t = HorseLayout::TrainerWord(r) & HorseLayout::kTrainerMask;
    // A race key without its slot has 27 bits; all ones stands for no start.
    const std::uint32_t last = HorseLayout::LastRace(r);
    const std::uint64_t recency = last == kNoKey ? 0x7FFFFFFu : 0x7FFFFFEu - (last >> 5);
    return (static_cast<std::uint64_t>(t) << 46) | (recency << 19) | n;
}

constexpr std::size_t kTrainerSlots = std::size_t{kMaxTrainerNumber} + 1;

std::size_t TrainerOfEntry(std::uint64_t e) {
    return static_cast<std::size_t>(e >> 46);
}

std::int32_t HorseOfEntry(std::uint64_t e) {
    return static_cast<std::int32_t>(e & 0x7FFFF);
}

// The horse records of the old set as the trainers' lists take them: each number once (its
// first record in the file), grouped by the trainer of the record and each group in list
// order. Made while the cards are joined, before the changes are known.
struct OldListEntries {
    std::vector<std::uint64_t> sorted;
    std::vector<std::size_t> from = std::vector<std::size_t>(kTrainerSlots + 1, 0);  // by trainer
    std::vector<std::int32_t> at = std::vector<std::int32_t>(kMaxHorseNumber + 1, -1);  // in sorted
};

OldListEntries ReadListEntries(HorseFiles& old) {
    OldListEntries out;
    std::vector<std::uint64_t> entries;
    const std::int64_t total = old.RecordTotal();
    entries.reserve(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)));
    std::vector<bool> seen(static_cast<std::size_t>(kMaxHorseNumber) + 1, false);
    std::vector<std::uint8_t> block;
    constexpr std::int64_t kBlock = 16384;
    for (std::int64_t first = 1; first <= total; first += kBlock) {
        const std::int64_t count = std::min(kBlock, total - first + 1);
        old.IdxFile().ReadBlock(first, count, block);
        for (std::int64_t i = 0; i < count; ++i) {
            const Bytes r = Bytes(block).subspan(static_cast<std::size_t>(i) * kNameRecordSize,
                                                 kNameRecordSize);
            const std::int32_t n = HorseLayout::HorseNumber(r);
            if (n < 1 || n > kMaxHorseNumber || seen[static_cast<std::size_t>(n)]) continue;
            seen[static_cast<std::size_t>(n)] = true;
            entries.push_back(ListEntryOf(r));
        }
    }
    // By trainer (a counting pass), then each group in order.
    for (const std::uint64_t e : entries) ++out.from[TrainerOfEntry(e) + 1];
    for (std::size_t t = 0; t < kTrainerSlots; ++t) out.from[t + 1] += out.from[t];
    out.sorted.resize(entries.size());
    std::vector<std::size_t> next(out.from.begin(), out.from.end() - 1);
    for (const std::uint64_t e : entries) out.sorted[next[TrainerOfEntry(e)]++] = e;
    for (std::size_t t = 0; t < kTrainerSlots; ++t) {
        std::sort(out.sorted.begin() + static_cast<std::ptrdiff_t>(out.from[t]),
                  out.sorted.begin() + static_cast<std::ptrdiff_t>(out.from[t + 1]));
    }
    for (std::size_t i = 0; i < out.sorted.size(); ++i)
        out.at[static_cast<std::size_t>(HorseOfEntry(out.sorted[i]))] =
            static_cast<std::int32_t>(i);
    return out;
}

// The trainers' lists, derived as the writer derives them, from every horse record of the new
// set (the old records with the changed ones in their places, then the added ones): a horse
// belongs to the trainer of its record, newest latest start first, then the horses without
// starts by number. The few changed and added records are merged into the old groups.
std::vector<std::vector<ListedHorse>> TrainerListsOf(
    const OldListEntries& old, const std::unordered_map<std::int32_t, NameRecordBytes>& changed,
    const std::vector<NameRecord>& added, const std::vector<PersonModel>& trainers) {
    std::vector<bool> gone(old.sorted.size(), false);
    std::vector<std::uint64_t> extra;
    for (const auto& [n, bytes] : changed) {
        if (n < 1 || n > kMaxHorseNumber || old.at[static_cast<std::size_t>(n)] < 0) continue;
        gone[static_cast<std::size_t>(old.at[static_cast<std::size_t>(n)])] = true;
        extra.push_back(ListEntryOf(Bytes(bytes)));
    }
    std::unordered_set<std::int32_t> addedSeen;
    for (const NameRecord& r : added) {
        const std::int32_t n = HorseLayout::HorseNumber(Bytes(r.bytes));
        if (n < 1 || n > kMaxHorseNumber || old.at[static_cast<std::size_t>(n)] >= 0) continue;
        if (addedSeen.insert(n).second) extra.push_back(ListEntryOf(Bytes(r.bytes)));
    }
    std::sort(extra.begin(), extra.end());
    std::vector<std::vector<ListedHorse>> lists(trainers.size());
    for (std::size_t i = 0; i < trainers.size(); ++i) {
        const std::size_t t = trainers[i].number;
        if (t >= kTrainerSlots) continue;
        auto o = old.sorted.begin() + static_cast<std::ptrdiff_t>(old.from[t]);
        const auto oEnd = old.sorted.begin() + static_cast<std::ptrdiff_t>(old.from[t + 1]);
        auto x = std::ranges::lower_bound(extra, std::uint64_t{t} << 46);
        const auto xEnd = std::ranges::lower_bound(extra, std::uint64_t{t + 1} << 46);
        std::vector<ListedHorse>& list = lists[i];
        list.reserve(std::min<std::size_t>(static_cast<std::size_t>((oEnd - o) + (xEnd - x)),
                                           kMaxListHorses));
        while (list.size() < kMaxListHorses) {
            while (o != oEnd && gone[static_cast<std::size_t>(o - old.sorted.begin())]) ++o;
            std::uint64_t e = 0;
            if (o != oEnd && (x == xEnd || *o < *x)) {
                e = *o++;
            } else if (x != xEnd) {
                e = *x++;
            } else {
                break;
            }
            const std::uint64_t recency = (e >> 19) & 0x7FFFFFFu;
            const std::int32_t day = recency == 0x7FFFFFFu
                                         ? kNoListDay
                                         : static_cast<std::int32_t>((0x7FFFFFEu - recency) >> 11);
            list.push_back({HorseOfEntry(e), day});
        }
    }
    return lists;
}

// The jockeys' lists of the files: each horse's rides in them (a chain from the horse's number
// through `rides`), and the jockeys whose list is full (it then leaves out older rides whatever
// the cut).
struct OldJockeyLists {
    struct Ride {
        std::uint16_t jockey = 0;
        std::int32_t next = -1;          // the horse's next ride of the chain; -1 ends it
        ListedHorse* undated = nullptr;  // the list's entry while it waits for its day
        std::uint32_t list = 0;          // the list that holds it
    };
    std::vector<std::int32_t> first = std::vector<std::int32_t>(kMaxHorseNumber + 1, -1);
    std::vector<Ride> rides;
    std::vector<bool> full = std::vector<bool>(std::size_t{1} << 16, false);  // by number

    // A horse number that no starter can carry is no ride to find.
    void Add(std::uint16_t jockey, std::int32_t horse, ListedHorse* entry = nullptr,
             std::uint32_t list = 0) {
        if (horse < 0 || horse > kMaxHorseNumber) return;
        rides.push_back({jockey, first[static_cast<std::size_t>(horse)], entry, list});
        first[static_cast<std::size_t>(horse)] = static_cast<std::int32_t>(rides.size() - 1);
    }
};

// Walks the races of the files from the newest back: dates the horses of the jockeys' lists
// that carry no day yet (kNoListDay) by their latest ride with that jockey, and finds the day
// the lists of the files were cut from, the day after the latest ride they leave out (a horse
// missing from a list that is not full); none when they leave out nothing. The lists of the
// files hold the horses ridden since their own cut, so the walk reads the races since then and
// one before (all of them when the files were never cut).
//
// It stops early once the horses dated so far fill more than `records` list records: the
// lists are then cut at a day the walk has passed (CutHorseLists), and a horse still undated
// ran before it and is left out whatever its day. The races are read in place under one
// recovery point: the walk only sets the days of entries made before it.
std::optional<DayNumber> DateOldRides(ChartFiles& charts, const std::vector<PersonModel>& jockeys,
                                      std::vector<std::vector<ListedHorse>>& lists,
                                      OldJockeyLists& old, std::size_t records) {
    records = std::min(records, kListRecords);
    // The records that the dated horses fill: one each, and a count record for each list that
    // holds one of them.
    std::size_t undated = 0, filled = 0;
    std::vector<bool> counted(lists.size(), false);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        for (ListedHorse& h : lists[i]) {
            if (h.day != kNoListDay) {
                ++filled;
                counted[i] = true;
                continue;
            }
            // An entry waits on a ride of its own, so that two entries of one pair are both
            // dated by its latest ride; one whose horse no starter carries waits for ever.
            old.Add(jockeys[i].number, h.horse, &h, static_cast<std::uint32_t>(i));
            ++undated;
        }
        filled += counted[i];
    }
    std::optional<DayNumber> cut;
    const std::int64_t idxRecords = charts.IdxRecords();
    const std::int64_t total =
        static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count();
    if (total <= 0 || idxRecords <= 1) return cut;
    RecordFile::WithRecoveryPoint({&charts.MapFile(), &charts.IdxFile()}, [&] {
        const Bytes map = charts.MapFile().View(1, total);
        const Bytes idx = charts.IdxFile().View(0, idxRecords);
        std::optional<DayNumber> walked;  // the day whose races are being read
        for (std::int64_t i = total; i >= 1; --i) {
            const Bytes m = map.subspan(static_cast<std::size_t>(i - 1) * ChartMapLayout::kSize,
                                        ChartMapLayout::kSize);
            const auto day = static_cast<DayNumber>(ChartMapLayout::Key(m) >> 16);
            if (day != walked) {
                // Every day after this one has been read: the horses dated are all those that
                // ran since.
                if (cut && (undated == 0 || filled > records)) break;
                walked = day;
            }
            const std::int64_t at = ChartMapLayout::RecordNo(m);
            if (at < 1 || at >= idxRecords) continue;
            const Bytes header =
                idx.subspan(static_cast<std::size_t>(at) * kChartRecordSize, kChartRecordSize);
            if (RaceHeaderLayout::IsKnownStart(header)) continue;  // its starters have no jockey
            const std::int64_t starters =
                std::min<std::int64_t>(RaceHeaderLayout::StarterCount(header), idxRecords - 1 - at);
            for (std::int64_t k = 1; k <= starters; ++k) {
                const Bytes s = idx.subspan(static_cast<std::size_t>(at + k) * kChartRecordSize,
                                            kChartRecordSize);
                const std::uint16_t jockey = StarterLayout::Jockey(s);
                const std::int32_t horse = StarterLayout::HorseNumber(s);
                bool listed = false;
                if (horse >= 0 && horse <= kMaxHorseNumber) {
                    for (std::int32_t r = old.first[static_cast<std::size_t>(horse)]; r >= 0;
                         r = old.rides[static_cast<std::size_t>(r)].next) {
                        OldJockeyLists::Ride& ride = old.rides[static_cast<std::size_t>(r)];
                        if (ride.jockey != jockey) continue;
                        listed = true;
                        if (ride.undated == nullptr) continue;
                        ride.undated->day = day;
                        ride.undated = nullptr;
                        --undated;
                        ++filled;
                        if (!counted[ride.list]) {
                            counted[ride.list] = true;
                            ++filled;
                        }
                    }
                }
                if (!listed && !cut && jockey != 0 && !old.full[jockey])
                    cut = static_cast<DayNumber>(day + 1);
            }
        }
    });
    return cut;
}

// The jockeys' lists: the horses of the new rides, newest first, before the list each jockey
// had (which holds the most recent rides of the old races, newest first), with the days of
// the old lists' horses (CutHorseLists needs them when not every list fits) and the day the
// old lists were cut from (filesCut; none when they were whole).
std::vector<std::vector<ListedHorse>> JockeyListsOf(
    PersonFiles& old, ChartFiles& charts, std::int32_t firstNew,
    const std::vector<PersonModel>& jockeys, const std::vector<const RaceModel*>& newestFirst,
    std::size_t records, std::optional<DayNumber>& filesCut) {
    std::unordered_map<std::uint16_t, std::vector<ListedHorse>> rides;
    for (const RaceModel* race : newestFirst) {
        std::vector<std::pair<std::uint16_t, std::int32_t>> inRace;
        for (const StarterModel& s : race->starters)
            if (s.jockey != 0) inRace.emplace_back(s.jockey, s.horse);
        std::sort(inRace.begin(), inRace.end());  // one race: by horse number
        for (const auto& [j, h] : inRace) rides[j].push_back({h, race->day});
    }
    std::vector<std::vector<ListedHorse>> lists(jockeys.size());
    OldJockeyLists oldLists;
    // The horses of the list being made: marked with its index + 1 (a number no starter can
    // carry is looked for in the list itself).
    std::vector<std::uint32_t> listedBy(static_cast<std::size_t>(kMaxHorseNumber) + 1, 0);
    for (std::size_t i = 0; i < jockeys.size(); ++i) {
        const PersonModel& p = jockeys[i];
        std::vector<ListedHorse> list;
        const auto mark = static_cast<std::uint32_t>(i + 1);
        const auto listed = [&](std::int32_t h) {
            if (h < 0 || h > kMaxHorseNumber) {
                return std::ranges::any_of(list,
                                           [h](const ListedHorse& l) { return l.horse == h; });
            }
            if (listedBy[static_cast<std::size_t>(h)] == mark) return true;
            listedBy[static_cast<std::size_t>(h)] = mark;
            return false;
        };
        if (const auto r = rides.find(p.number); r != rides.end()) {
            for (const ListedHorse& h : r->second)
                if (!listed(h.horse)) list.push_back(h);
        }
        if (p.number < firstNew) {
            const std::vector<std::int32_t> had = old.HorseList(p.number, kMaxListHorses);
            if (had.size() >= kMaxListHorses) oldLists.full[p.number] = true;
            for (const std::int32_t h : had) {
                oldLists.Add(p.number, h);
                if (!listed(h)) list.push_back({h, kNoListDay});
            }
        }
        if (list.size() > kMaxListHorses) list.resize(kMaxListHorses);
        lists[i] = std::move(list);
    }
    filesCut = DateOldRides(charts, jockeys, lists, oldLists, records);
    return lists;
}

// ---- What the cards add -----------------------------------------------------------------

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

// The cards joined with the old set: the joiner reads races and horses as it needs them and
// gets the people whole (small files, bounded by their numbers).
struct AppendJoin {
    AppendJoin(const std::vector<const MappedCard*>& cards, const std::string& dataFolder,
               OldFiles& old, DatabaseModel people, std::int32_t highestHorse)
        : room(RoomInUse(
              highestHorse, HighestNumber(people.jockeys), HighestNumber(people.trainers),
              static_cast<long long>(old.charts.Section1Count()) + old.charts.Section2Count())),
          base(old.charts, old.horses),
          keys(ReadPersonKeys(dataFolder, people.jockeys, people.trainers)),
          importer(std::move(people), keys, base, highestHorse),
          joined(JoinCards(importer, cards, room)) {}

    static std::uint16_t HighestNumber(const std::vector<PersonModel>& people) {
        std::uint16_t highest = 0;
        for (const PersonModel& p : people) highest = std::max(highest, p.number);
        return highest;
    }

    std::string room;  // how much of the files the old set uses, for the capacity messages
    DatabaseBase base;
    PersonKeys keys;  // read before the people move into the joiner
    ChartImporter importer;
    DatabaseModel joined;
};

// The people of the old set, for the joiner.
DatabaseModel PeopleOf(const std::string& dataFolder) {
    DatabaseModel people;
    ReadPeople(dataFolder, kTrainerKind, people.trainers);
    ReadPeople(dataFolder, kJockeyKind, people.jockeys);
    return people;
}

std::int32_t HighestHorseNumber(HorseFiles& horses) {
    for (std::int64_t n = horses.MapFile().RecordCount() - 1; n >= 1; --n)
        if (horses.ReadHorseMap(n) > 0) return static_cast<std::int32_t>(n);
    return 0;
}

// The latest start in the old set of each horse asked for (kNoKey: none), read once.
class StartsInFiles {
  public:
    StartsInFiles(HorseFiles& horses, std::int32_t firstNewHorse)
        : horses_(horses), firstNew_(firstNewHorse) {}
    std::uint32_t operator()(std::int32_t horse) {
        const auto it = latest_.find(horse);
        if (it != latest_.end()) return it->second;
        std::uint32_t last = kNoKey;
        if (horse < firstNew_) {
            const std::int32_t r = horses_.RecordOfNumber(horse);
            if (r >= 1) last = horses_.ReadHorseRecord(r).LastRace().Value();
        }
        return latest_.emplace(horse, last).first->second;
    }

  private:
    HorseFiles& horses_;
    std::int32_t firstNew_;
    std::unordered_map<std::int32_t, std::uint32_t> latest_;
};

// Calls fn(race, k, the start's own key, the horse's start before it) for each new start in
// key order, the horse's start before it being its latest in the files or among the new starts
// met so far. fn returns false to stop.
template <typename Races, typename Fn>
void WalkNewStarts(Races& added, StartsInFiles& files, Fn fn) {
    std::unordered_map<std::int32_t, std::uint32_t> before;
    for (auto& n : added) {
        const std::uint32_t key = n.race->Key().Value();
        for (std::size_t k = n.keep; k < n.race->starters.size(); ++k) {
            const std::int32_t horse = n.race->starters[k].horse;
            auto it = before.find(horse);
            if (it == before.end()) it = before.emplace(horse, files(horse)).first;
            const std::uint32_t own = key | static_cast<std::uint32_t>(k + 1);
            if (!fn(n, k, own, it->second)) return;
            it->second = own;
        }
    }
}

// ---- The decision: append, or merge and why ---------------------------------------------

// What can be told from the old files alone, before the join (which reads them in the belief
// that the cards replace nothing): a card of a day and track that the database holds (as races
// or known starts) replaces them, and the map's sections must be split by day. Gives the
// database's newest race in newest.
MergeReason ReasonToMergeBeforeJoin(const std::vector<const MappedCard*>& cards, ChartFiles& charts,
                                    std::uint32_t& newest) {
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
    const std::optional<std::uint32_t> found = NewestRace(charts);
    if (!found) return MergeReason::UnsortedMap;
    newest = *found;
    return MergeReason::None;
}

// The races and known starts that the join adds, and the known starts of the database that
// gain horses, in key order; a merge when a race of the database changes otherwise, a horse
// is added ahead of a known start's horses (their later starts point at their places) or a
// race is not after the database's newest.
MergeReason NewRacesOf(const AppendJoin& join, ChartFiles& charts, std::uint32_t newest,
                       std::vector<NewRace>& added) {
    ChartRecord record;
    const auto& baseRaces = join.importer.BaseRaces();
    for (const RaceModel& r : join.joined.races) {
        const auto was = baseRaces.find(r.Key().Value());
        NewRace n;
        n.race = &r;
        if (was != baseRaces.end()) {
            if (was->second == r.starters.size()) continue;
            if (!r.knownStart) return MergeReason::ReplacesCard;
            n.keep = was->second;
            n.oldRecord = charts.FindChart(r.Key(), record);
            if (n.oldRecord < 1) return MergeReason::ReplacesCard;
            for (std::size_t k = 0; k < n.keep; ++k) {
                const StarterRecord s = charts.ReadStarter(n.oldRecord + static_cast<int>(k) + 1);
                if (s.HorseNumber() != r.starters[k].horse) return MergeReason::StartersMove;
            }
        } else if (!r.knownStart && RaceOf(r.Key().Value()) <= newest) {
            return MergeReason::NotAfter;
        }
        added.push_back(std::move(n));
    }
    std::sort(added.begin(), added.end(), [](const NewRace& a, const NewRace& b) {
        return a.race->Key().Value() < b.race->Key().Value();
    });
    return MergeReason::None;
}

// Each horse's chain goes on from its latest start in the database, which must be older than
// every start added for it.
MergeReason ReasonInChains(const std::vector<NewRace>& added, StartsInFiles& files) {
    MergeReason reason = MergeReason::None;
    WalkNewStarts(added, files,
                  [&](const NewRace& n, std::size_t, std::uint32_t, std::uint32_t last) {
                      if (last != kNoKey && RaceOf(last) >= n.race->Key().Value()) {
                          reason = MergeReason::EarlierStart;
                          return false;
                      }
                      return true;
                  });
    return reason;
}

// The new horses and people go into the second sections, while those stay small.
MergeReason ReasonInSections(const AppendJoin& join, OldFiles& old) {
    const auto from = [](const auto& v, std::int32_t first) {
        return std::count_if(v.begin(), v.end(),
                             [first](const auto& x) { return x.number >= first; });
    };
    const ChartImporter& importer = join.importer;
    if (old.horses.Section2Count() + from(join.joined.horses, importer.FirstNewHorse()) >
            kSecondSectionHorses ||
        old.trainers.Section2Count() + from(join.joined.trainers, importer.FirstNewTrainer()) >
            kSecondSectionTrainers ||
        old.jockeys.Section2Count() + from(join.joined.jockeys, importer.FirstNewJockey()) >
            kSecondSectionJockeys) {
        return MergeReason::SectionsFull;
    }
    return MergeReason::None;
}

// After the join: None when the cards only add (new races after the newest, known starts that
// gain horses at their end, chains that go on, room in the second sections), with what they
// add in `added`; otherwise the reason to merge.
MergeReason ReasonToMerge(const AppendJoin& join, OldFiles& old, std::uint32_t newest,
                          StartsInFiles& files, std::vector<NewRace>& added) {
    MergeReason reason = NewRacesOf(join, old.charts, newest, added);
    if (reason == MergeReason::None) reason = ReasonInChains(added, files);
    if (reason == MergeReason::None) reason = ReasonInSections(join, old);
    return reason;
}

// ---- The plan of an append --------------------------------------------------------------

// The PreviousRace of every new start (the start of the horse the chart names when the cards
// hold it, otherwise the horse's start before), and each horse's latest new start.
std::unordered_map<std::int32_t, Latest> LinkNewStarts(std::vector<NewRace>& added,
                                                       const std::vector<RaceModel>& races,
                                                       StartsInFiles& files) {
    std::unordered_map<std::uint32_t, const RaceModel*> byKey;
    for (const RaceModel& r : races) byKey.emplace(r.Key().Value(), &r);
    std::unordered_map<std::int32_t, Latest> latest;
    WalkNewStarts(
        added, files, [&](NewRace& n, std::size_t k, std::uint32_t own, std::uint32_t last) {
            const StarterModel& s = n.race->starters[k];
            std::uint32_t link = last;
            if (s.previousRace != kPreviousFromOrder &&
                RaceOf(s.previousRace) < n.race->Key().Value()) {
                if (const auto it = byKey.find(RaceOf(s.previousRace)); it != byKey.end()) {
                    const auto& st = it->second->starters;
                    for (std::size_t j = 0; j < st.size(); ++j)
                        if (st[j].horse == s.horse)
                            link = RaceOf(s.previousRace) | static_cast<std::uint32_t>(j + 1);
                }
            }
            n.previous.push_back(link);
            latest[s.horse] = {own, s.claimedBy != 0 ? s.claimedBy : s.trainer, s.jockey};
            return true;
        });
    return latest;
}

struct ChartTotals {
    std::int64_t records = 0;  // of the new CHART.IDX, its header included
    std::int64_t races = 0;    // of the new CHART.MAP
};

// Places the new blocks at the end of CHART.IDX.
ChartTotals PlaceNewRaces(std::vector<NewRace>& added, ChartFiles& charts) {
    ChartTotals totals{charts.IdxRecordsInUse(),
                       static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count()};
    for (NewRace& n : added) {
        n.record = static_cast<std::int32_t>(totals.records);
        totals.records += static_cast<std::int64_t>(n.race->starters.size()) + 2;
        if (n.keep == 0) ++totals.races;
    }
    return totals;
}

void CheckChartRoom(const ChartTotals& totals, const std::string& room) {
    if (totals.races > static_cast<std::int64_t>(kMaxRaces) ||
        totals.records > static_cast<std::int64_t>(kMaxChartRecords)) {
        throw ImportError("the data files have no room for these cards: they would need " +
                          std::to_string(totals.races) + " races of " + std::to_string(kMaxRaces) +
                          " and " + std::to_string(totals.records) + " chart records of " +
                          std::to_string(kMaxChartRecords) + "; " + room);
    }
}

// The horse records that change: old ones with a new latest start (rewritten in place in the
// first section, sorted again in the second) and the new horses.
struct HorseChanges {
    std::unordered_map<std::int32_t, NameRecordBytes> changed;  // by horse number
    std::map<std::int64_t, std::vector<std::uint8_t>> section1Patches;
    std::vector<NameRecord> added;  // the records of the new horses
};

HorseChanges ChangedHorses(HorseFiles& horses, const AppendJoin& join,
                           const std::unordered_map<std::int32_t, Latest>& latest) {
    HorseChanges out;
    const std::int32_t firstNew = join.importer.FirstNewHorse();
    const std::int32_t hs1 = horses.Section1Count();
    for (const auto& [number, l] : latest) {
        if (number >= firstNew) continue;
        const std::int32_t r = horses.RecordOfNumber(number);
        if (r < 1) continue;
        HorseRecord rec = horses.ReadHorseRecord(r);
        HorseLayout::SetLatestStart(rec.data, l.key, l.trainer, l.jockey);
        out.changed[number] = rec.data;
        if (r <= hs1)
            out.section1Patches[r] = std::vector<std::uint8_t>(rec.data.begin(), rec.data.end());
    }
    for (const HorseModel& h : join.joined.horses) {
        if (h.number < firstNew) continue;
        NameRecord r;
        r.SetName(h.name);
        r.number = h.number;
        const auto l = latest.find(h.number);
        if (l != latest.end()) {
            EncodeHorseRecord(h, l->second.key, l->second.trainer, l->second.jockey, r.bytes);
        } else {
            EncodeHorseRecord(h, kNoKey, h.trainer, h.jockey, r.bytes);
        }
        out.added.push_back(std::move(r));
    }
    return out;
}

// ---- Writing the new set ----------------------------------------------------------------

// The new blocks, in the order of `added`, from the record at which the first one goes.
std::vector<std::uint8_t> NewBlocks(ChartFiles& charts, const std::vector<NewRace>& added) {
    std::vector<std::uint8_t> blocks;
    std::vector<std::uint8_t> old;
    for (const NewRace& n : added) {
        const std::size_t at = blocks.size();
        const std::size_t size = kChartRecordSize * (n.race->starters.size() + 2);
        blocks.resize(at + size);
        const MutableBytes block = MutableBytes(blocks).subspan(at, size);
        std::vector<std::uint32_t> links(n.keep, kNoKey);
        links.insert(links.end(), n.previous.begin(), n.previous.end());
        EncodeRaceBlock(*n.race, links, block);
        if (n.keep > 0) {
            // The horses it had, as they stand; the header with the new count.
            charts.IdxFile().ReadBlock(n.oldRecord, static_cast<std::int64_t>(n.keep) + 1, old);
            std::copy(old.begin(), old.end(), block.begin());
            RaceHeaderLayout::SetStarterCount(block,
                                              static_cast<std::uint8_t>(n.race->starters.size()));
        }
    }
    return blocks;
}

// CHART.IDX: the records the old set uses, then the new blocks. Where the old set's file has
// no other name (no other set, no copy of the user's shares it), the blocks are written into it
// past the end that the old map names, what lay beyond (a tail an interrupted import left) is
// cut, and the file is linked into the new set: nothing before that end changes, so the old
// set stays whole under any crash, and its readers never go past that end
// (ChartFiles::IdxRecordsInUse). Otherwise the file is copied. The header is left as it stands
// either way: the file may be the old set's too.
void WriteChartIdx(const std::string& dataFolder, ChartFiles& charts,
                   const std::vector<NewRace>& added, const std::string& work,
                   const WriteStep& step) {
    const std::string from = ResolveDataFile(dataFolder, "CHART.IDX");
    const std::uint64_t oldBytes =
        static_cast<std::uint64_t>(charts.IdxRecordsInUse()) * kChartRecordSize;
    const std::vector<std::uint8_t> blocks = NewBlocks(charts, added);
    if (auto shared = WorkFile::ToExtend(from, oldBytes)) {
        shared->Write(blocks, oldBytes);
        shared->CutAfter(oldBytes + blocks.size());
        shared->Close();
        step("chart records added to the old file");
        if (::link(from.c_str(), JoinPath(work, "CHART.IDX").c_str()) == 0) {
            step("chart file linked into the new set");
            return;
        }
    }
    WorkFile idx(work, "CHART.IDX");
    idx.CopyFrom(from, oldBytes);
    idx.Write(blocks, oldBytes);
    idx.Close();
}

// The first old CHART.MAP record at or after the race of key (the sections are in day order,
// so the whole map is sorted); one past the last when none.
std::int64_t FirstMapRecordFrom(ChartFiles& charts, std::uint32_t key) {
    const std::int64_t total =
        static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count();
    const auto records = std::views::iota(std::int64_t{1}, total + 1);
    return 1 + (std::ranges::partition_point(
                    records,
                    [&](std::int64_t n) {
                        return RaceOf(charts.ReadChartMapRecord(n).Key.Value()) < key;
                    }) -
                records.begin());
}

// The first day of the new map's second section: as before, or with no second section yet,
// the first new day after the newest one of the map (none: 0xFFFF).
DayNumber SecondSectionFrom(ChartFiles& charts, const std::vector<NewRace>& added) {
    const std::int32_t s1 = charts.Section1Count(), s2 = charts.Section2Count();
    if (s2 > 0) return charts.ReadChartMapRecord(s1 + 1).Key.Day();
    const std::int64_t total = s1;
    for (const NewRace& n : added) {
        if (!n.race->knownStart && n.keep == 0 &&
            (total == 0 || n.race->day > charts.ReadChartMapRecord(total).Key.Day())) {
            return n.race->day;
        }
    }
    return 0xFFFF;
}

// CHART.MAP: the records before the first new key as they stand, the rest merged with the new
// keys (an extended known start points at its new block); the sections split by day.
void WriteChartMap(const std::string& dataFolder, ChartFiles& charts,
                   const std::vector<NewRace>& added, const ChartTotals& totals,
                   const std::string& work) {
    const std::int32_t s1 = charts.Section1Count(), s2 = charts.Section2Count();
    const std::int64_t total = static_cast<std::int64_t>(s1) + s2;
    const std::int64_t first =
        added.empty() ? total + 1 : FirstMapRecordFrom(charts, added.front().race->Key().Value());
    const DayNumber from = SecondSectionFrom(charts, added);
    std::vector<std::uint8_t> tail, old;
    if (first <= total) charts.MapFile().ReadBlock(first, total - first + 1, old);
    // Of the records before `first`, those of the first section are before `from` (all of
    // them when there was no second section).
    std::int64_t section1 = s2 > 0 ? std::min<std::int64_t>(first - 1, s1) : first - 1;
    const auto put = [&](std::uint32_t key, std::int32_t at) {
        const std::size_t o = tail.size();
        tail.resize(o + ChartMapLayout::kSize);
        ChartMapLayout::Set(MutableBytes(tail).subspan(o), key, static_cast<std::uint32_t>(at));
        if ((key >> 16) < from) ++section1;
    };
    std::size_t e = 0;
    for (std::size_t i = 0; i < old.size(); i += ChartMapLayout::kSize) {
        const Bytes record = Bytes(old).subspan(i, ChartMapLayout::kSize);
        const std::uint32_t key = ChartMapLayout::Key(record);
        while (e < added.size() && added[e].race->Key().Value() < RaceOf(key)) {
            put(added[e].race->Key().Value(), added[e].record);
            ++e;
        }
        if (e < added.size() && added[e].race->Key().Value() == RaceOf(key)) {
            put(key, added[e].record);  // an extended known start moved
            ++e;
        } else {
            put(key, ChartMapLayout::RecordNo(record));
        }
    }
    for (; e < added.size(); ++e) put(added[e].race->Key().Value(), added[e].record);
    WorkFile map(work, "CHART.MAP");
    map.CopyFrom(ResolveDataFile(dataFolder, "CHART.MAP"),
                 static_cast<std::uint64_t>(first) * ChartMapLayout::kSize);
    map.Write(tail, static_cast<std::uint64_t>(first) * ChartMapLayout::kSize);
    std::vector<std::uint8_t> header(ChartMapLayout::kSize);
    WideSectionHeader::SetSection1(header, static_cast<std::uint32_t>(section1));
    WideSectionHeader::SetSection2(header, static_cast<std::uint32_t>(totals.races - section1));
    map.Write(header, 0);
    map.Close();
}

// HORSE.IDX and HORSE.MAP.
void WriteHorseFiles(const std::string& dataFolder, HorseFiles& horses, HorseChanges& changes,
                     const std::string& work) {
    const std::int32_t hs1 = horses.Section1Count();
    const auto setSection2 = [](MutableBytes header, std::size_t n) {
        WideSectionHeader::SetSection2(header, static_cast<std::uint32_t>(n));
    };
    // The old second section with the changed records in their places, then the new horses.
    std::vector<NameRecord> second =
        SecondSection(horses.IdxFile(), hs1, horses.Section2Count(), [&](NameRecord& r) {
            r.number = HorseLayout::HorseNumber(r.bytes);
            if (const auto c = changes.changed.find(r.number); c != changes.changed.end())
                r.bytes = c->second;
            r.SetStoredName(HorseLayout::Name(r.bytes), kHorseNameLength);
        });
    second.insert(second.end(), changes.added.begin(), changes.added.end());
    const auto numbers =
        WriteNameIndex(ResolveDataFile(dataFolder, "HORSE.IDX"), horses.IdxFile(), hs1,
                       std::move(second), static_cast<std::size_t>(horses.Section2Count()),
                       changes.section1Patches, setSection2, HorseNameLess, work, "HORSE.IDX");
    // The old map with the entries of every horse of the second section put in, written once.
    std::vector<std::uint8_t> map;
    horses.MapFile().ReadBlock(0, horses.MapFile().RecordCount(), map);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // A record of the old file with a number no horse can have has no map entry (the
        // readers never reach it by number).
        if (numbers[i] < 1 || numbers[i] > kMaxHorseNumber) continue;
        const std::size_t at = static_cast<std::size_t>(numbers[i]) * HorseMapLayout::kSize;
        if (map.size() < at + HorseMapLayout::kSize) map.resize(at + HorseMapLayout::kSize);
        HorseMapLayout::Set(MutableBytes(map).subspan(at, HorseMapLayout::kSize),
                            static_cast<std::uint32_t>(hs1 + 1 + static_cast<std::int64_t>(i)));
    }
    WorkFile mapFile(work, "HORSE.MAP");
    mapFile.Write(map, 0);
    mapFile.Close();
}

// The lists of one list file as they are written, and how they were cut to fit.
struct FittedLists {
    ListCut cut;
    std::vector<std::vector<std::int32_t>> lists;
};

// The trainers' lists, fitted into listRecords records.
FittedLists FitTrainerLists(const OldListEntries& old, const HorseChanges& changes,
                            const std::vector<PersonModel>& trainers, std::size_t listRecords) {
    FittedLists fitted;
    fitted.cut = CutHorseLists(TrainerListsOf(old, changes.changed, changes.added, trainers),
                               listRecords, fitted.lists);
    return fitted;
}

// The jockeys' lists (from the new races, newest first, before the lists they had), fitted
// into listRecords records, with readers of their own.
FittedLists FitJockeyLists(const FolderHandle& folder, const AppendJoin& join,
                           const std::vector<const RaceModel*>& newestFirst,
                           std::size_t listRecords) {
    ChartFiles charts;
    charts.OpenChartFiles(folder);
    PersonFiles jockeys(kJockeyKind);
    jockeys.Open(folder);
    FittedLists fitted;
    std::optional<DayNumber> filesCut;
    fitted.cut =
        CutHorseLists(JockeyListsOf(jockeys, charts, join.importer.FirstNewJockey(),
                                    join.joined.jockeys, newestFirst, listRecords, filesCut),
                      listRecords, fitted.lists);
    // Lists that fit as they are still lack the rides the files' lists left out; the older
    // rides are not in them to count, only the horses this append took off.
    fitted.cut.takenOff = true;
    if (!fitted.cut.cut && filesCut) {
        fitted.cut.cut = true;
        fitted.cut.since = *filesCut;
    }
    return fitted;
}

std::vector<const RaceModel*> NewestRacesFirst(const std::vector<NewRace>& added) {
    std::vector<const RaceModel*> newestFirst;
    for (auto n = added.rbegin(); n != added.rend(); ++n)
        if (!n->race->knownStart) newestFirst.push_back(n->race);
    return newestFirst;
}

}  // namespace

MergeReason AppendCards(const std::vector<const MappedCard*>& cards, const std::string& dataFolder,
                        const ReplaceHooks& hooks, std::size_t listRecords, ImportCounts& counts,
                        const std::function<void()>& writing) {
    OldFiles old(dataFolder);
    // The trainers' lists read every horse record: in a thread of their own, with readers of
    // their own, while the cards are joined and then while the other files are written.
    auto listEntries = std::async(std::launch::async, [&old] {
        HorseFiles horses;
        horses.OpenHorseFiles(old.handle);
        return ReadListEntries(horses);
    });
    std::uint32_t newest = 0;
    if (const MergeReason r = ReasonToMergeBeforeJoin(cards, old.charts, newest);
        r != MergeReason::None)
        return r;
    DatabaseModel people = PeopleOf(dataFolder);
    const AppendJoin join(cards, dataFolder, old, std::move(people),
                          HighestHorseNumber(old.horses));

    StartsInFiles startsInFiles(old.horses, join.importer.FirstNewHorse());
    std::vector<NewRace> added;
    if (const MergeReason r = ReasonToMerge(join, old, newest, startsInFiles, added);
        r != MergeReason::None)
        return r;

    // The jockeys' lists read the old races from the newest back: in a thread of their own,
    // while the horses change and the files are written.
    auto jockeyLists = std::async(std::launch::async, [&, newestFirst = NewestRacesFirst(added)] {
        return FitJockeyLists(old.handle, join, newestFirst, listRecords);
    });
    const auto latest = LinkNewStarts(added, join.joined.races, startsInFiles);
    const ChartTotals totals = PlaceNewRaces(added, old.charts);
    CheckChartRoom(totals, join.room);
    HorseChanges horseChanges = ChangedHorses(old.horses, join, latest);
    if (writing) writing();
    ListCuts lists;
    // The trainers' lists from the horse records read before, with the changes merged in.
    auto trainerLists = std::async(std::launch::async, [&] {
        return FitTrainerLists(listEntries.get(), horseChanges, join.joined.trainers, listRecords);
    });

    ReplaceDataFolder(
        dataFolder,
        [&](const std::string& work, const WriteStep& step) {
            // The horse files are mostly the old ones copied, which the kernel does while the
            // rest is written; the key file's checksum goes into HORSE.IDX after them.
            auto horseFiles = std::async(std::launch::async, [&] {
                WriteHorseFiles(dataFolder, old.horses, horseChanges, work);
            });
            WriteChartIdx(dataFolder, old.charts, added, work, step);
            WriteChartMap(dataFolder, old.charts, added, totals, work);
            WritePersonIndex(dataFolder, old.trainers, join.joined.trainers,
                             join.importer.FirstNewTrainer(), work);
            WritePersonIndex(dataFolder, old.jockeys, join.joined.jockeys,
                             join.importer.FirstNewJockey(), work);
            const FittedLists trainers = trainerLists.get();
            const FittedLists jockeys = jockeyLists.get();
            WriteHorseListFiles(join.joined.trainers, trainers.lists, "Barn.MAP", "Barn.IDX", work);
            WriteHorseListFiles(join.joined.jockeys, jockeys.lists, "Jock.MAP", "Jock.IDX", work);
            lists = {trainers.cut, jockeys.cut};
            horseFiles.get();
            WritePersonKeys(join.importer.Keys(), join.joined.jockeys, join.joined.trainers, work);
        },
        hooks);
    counts = join.importer.Counts();
    counts.lists = lists;
    return MergeReason::None;
}

}  // namespace furlox
