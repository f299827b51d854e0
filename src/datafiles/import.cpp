#include "datafiles/import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <unordered_set>

#include "database/charts.h"
#include "database/horses.h"
#include "database/persons.h"
#include "database/recordfile.h"
#include "datafiles/writer.h"

namespace furlox {

namespace fs = std::filesystem;

const char* const kDataFileNames[12] = {"CHART.MAP",   "CHART.IDX",   "HORSE.IDX", "HORSE.MAP",
                                        "jockey.IDX",  "jockey.MAP",  "Jock.MAP",  "Jock.IDX",
                                        "trainer.IDX", "trainer.MAP", "Barn.MAP",  "Barn.IDX"};

namespace {

std::string TrimName(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A name read from the files that the writer could not store again (a sign outside the
// alphabet) is mended rather than lost.
std::string StoredName(std::string s, std::size_t width) {
    s = TrimName(std::move(s));
    return IsStorableName(s, width) ? s : StorableName(s, width);
}

void ReadPeople(const std::string& folder, const PersonKind& kind, std::vector<PersonModel>& out) {
    PersonFiles files(kind);
    files.Open(folder);
    std::unordered_set<std::uint16_t> seen;
    PersonEntry entry;
    for (std::int32_t r = 1; r <= files.RecordTotal(); ++r) {
        files.ReadEntry(r, entry);
        PersonModel p;
        p.number = static_cast<std::uint16_t>(entry.Number & kind.numberMask);
        p.name = StoredName(entry.Name.substr(0, kPersonNameLength), kPersonNameLength);
        p.section2 = r > files.Section1Count();
        if (p.number == 0 || p.name.empty() || !seen.insert(p.number).second) continue;
        out.push_back(std::move(p));
    }
}

}  // namespace

DatabaseModel ReadDatabaseModel(const std::string& folder) {
    DatabaseModel model;
    {
        ChartFiles charts;
        charts.OpenChartFiles(folder);
        const std::int64_t total =
            static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count();
        std::vector<std::uint8_t> map;
        charts.MapFile().ReadBlock(1, total, map);
        if (charts.Section2Count() > 0) {
            model.chartSection2FromDay =
                ChartKey::FromBytes(map, static_cast<std::size_t>(charts.Section1Count()) * 8)
                    .Day();
        }
        std::unordered_set<std::uint32_t> seen;
        std::vector<std::uint8_t> block;
        for (std::int64_t i = 0; i < total; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * 8;
            const ChartKey key = ChartKey::FromBytes(map, at);
            const std::int32_t recordNo = LoadI32LE(map, at + 4);
            if (!seen.insert(key.Value() & ~31u).second) continue;
            if (recordNo < 1) {
                throw IoError(
                    0, charts.MapFile().Path(), i + 1,
                    "its chart record number " + std::to_string(recordNo) + " is out of range");
            }
            const RaceHeaderRecord header = charts.ReadRaceHeader(recordNo);
            const int n = header.StarterCount();
            if (n > static_cast<int>(kMaxStarters)) {
                throw IoError(0, charts.IdxFile().Path(), recordNo,
                              "the race has " + std::to_string(n) + " starters");
            }
            charts.IdxFile().ReadBlock(recordNo, n + 2, block);
            RaceModel race;
            race.day = key.Day();
            const RaceRefParts parts = UnpackRaceRef(key.Ref());
            race.track = parts.track;
            race.race = parts.race;
            race.distance = header.Distance();
            race.surfaceBits = header.SurfaceBits();
            race.variant = header.Variant();
            race.finalTime = header.FinalTime();
            race.racePar = header.RacePar();
            // Record k of the race's block: its header, starters 1..n, then its closing record.
            const auto recordAt = [&block](int k) {
                ChartRecord record;
                std::copy_n(block.begin() + 32 * k, 32, record.data.begin());
                return record;
            };
            for (int k = 1; k <= n; ++k) {
                const StarterRecord s(recordAt(k));
                StarterModel st;
                st.horse = s.HorseNumber();
                st.trainer = s.TrainerNumber();
                st.jockey = s.JockeyNumber();
                st.finish = s.FinishByte();
                st.beatenMargin = s.BeatenMargin();
                for (int j = 1; j <= 4; ++j) st.figures[j - 1] = s.Figure(j);
                race.starters.push_back(st);
            }
            const ClosingRecord closing(recordAt(n + 1));
            std::copy_n(closing.RaceConditions().begin(), 8, race.conditions.begin());
            model.races.push_back(std::move(race));
        }
    }
    {
        HorseFiles horses;
        horses.OpenHorseFiles(folder);
        std::unordered_set<std::int32_t> seen;
        for (std::int32_t r = 1; r <= horses.RecordTotal(); ++r) {
            const HorseRecord rec = horses.ReadHorseRecord(r);
            HorseModel h;
            h.number = rec.HorseNumber();
            h.name = StoredName(rec.DecodedName(kHorseNameLength), kHorseNameLength);
            h.birthByte = rec.BirthByte();
            h.trainer = rec.Trainer();
            h.jockey = rec.Jockey();
            h.section2 = r > horses.Section1Count();
            if (h.number < 1 || h.number > kMaxHorseNumber || h.name.empty() ||
                !seen.insert(h.number).second) {
                continue;
            }
            model.horses.push_back(std::move(h));
        }
    }
    ReadPeople(folder, kTrainerKind, model.trainers);
    ReadPeople(folder, kJockeyKind, model.jockeys);
    return model;
}

// ---- Joining cards with the model --------------------------------------------------------

ChartImporter::ChartImporter(DatabaseModel model) : base_(std::move(model)) {
    for (RaceModel& r : base_.races) {
        races_[RaceKey(r.day, r.track, r.race)] = std::move(r);
    }
    base_.races.clear();
    for (std::size_t i = 0; i < base_.horses.size(); ++i) {
        const HorseModel& h = base_.horses[i];
        horseIndex_[h.number] = i;
        horsesByName_[h.name].push_back(h.number);
        highestHorse_ = std::max(highestHorse_, h.number);
    }
    firstNewHorse_ = highestHorse_ + 1;
    trainers_.people = std::move(base_.trainers);
    trainers_.limit = kMaxTrainerNumber;
    trainers_.role = "trainer";
    jockeys_.people = std::move(base_.jockeys);
    jockeys_.limit = kMaxJockeyNumber;
    jockeys_.role = "jockey";
    IndexPeople(trainers_);
    IndexPeople(jockeys_);
}

void ChartImporter::IndexPeople(PersonBook& book) {
    for (std::size_t i = 0; i < book.people.size(); ++i) {
        PersonModel& p = book.people[i];
        // The lists are derived again from the joined starts.
        p.horses.clear();
        p.deriveHorses = true;
        book.byName.emplace(p.name, i);
        book.highest = std::max(book.highest, p.number);
    }
    book.firstNew = static_cast<std::uint16_t>(book.highest + 1);
}

void ChartImporter::RemoveCard(DayNumber day, int track) {
    bool removed = false;
    for (int race = 0; race < 16; ++race) {
        const auto it = races_.find(RaceKey(day, track, race));
        if (it == races_.end()) continue;
        for (const StarterModel& s : it->second.starters) {
            lostHorses_.insert(s.horse);
            trainers_.lost.insert(s.trainer);
            jockeys_.lost.insert(s.jockey);
        }
        races_.erase(it);
        removed = true;
    }
    if (removed) ++counts_.replacedCards;
}

std::int32_t ChartImporter::ResolveHorse(const MappedStarter& s,
                                         const std::set<std::int32_t>& inRace) {
    // The previous start, when it is in the database, names the horse for certain.
    bool previousKnown = false;
    if (s.previous) {
        const auto it = races_.find(RaceKey(s.previous->day, s.previous->track, s.previous->race));
        if (it != races_.end()) {
            previousKnown = true;
            for (const StarterModel& st : it->second.starters) {
                const auto h = horseIndex_.find(st.horse);
                if (h != horseIndex_.end() && base_.horses[h->second].name == s.horseName &&
                    !inRace.count(st.horse)) {
                    return st.horse;
                }
            }
        }
    }
    // Otherwise the same name and foaling year; a previous start in the database that this
    // horse did not run in says it is another horse of that name.
    if (!previousKnown) {
        const auto it = horsesByName_.find(s.horseName);
        if (it != horsesByName_.end()) {
            const int yearBits = s.foalingYear ? (BirthByteOf(*s.foalingYear, "") & 0x7F) : -1;
            for (auto n = it->second.rbegin(); n != it->second.rend(); ++n) {
                if (inRace.count(*n)) continue;
                const HorseModel& h = base_.horses[horseIndex_.at(*n)];
                if (yearBits < 0 || yearUnknown_.count(*n) || (h.birthByte & 0x7F) == yearBits) {
                    return *n;
                }
            }
        }
    }
    if (highestHorse_ >= kMaxHorseNumber) {
        throw ImportError("the horse files have no room for another horse (numbers end at " +
                          std::to_string(kMaxHorseNumber) + ")");
    }
    HorseModel h;
    h.number = ++highestHorse_;
    h.name = s.horseName;
    h.birthByte = s.birthByte;
    if (!s.foalingYear) yearUnknown_.insert(h.number);
    horseIndex_[h.number] = base_.horses.size();
    horsesByName_[h.name].push_back(h.number);
    base_.horses.push_back(std::move(h));
    return base_.horses.back().number;
}

std::uint16_t ChartImporter::ResolvePerson(PersonBook& book, const MappedPerson& p) {
    if (p.name.empty()) return 0;
    if (!p.key.empty()) {
        const auto k = book.byKey.find(p.key);
        if (k != book.byKey.end()) return k->second;
    }
    const auto byName = book.byName.find(p.name);
    if (byName != book.byName.end()) {
        const std::uint16_t number = book.people[byName->second].number;
        // One name with two different ids is two people.
        const auto known = book.keyOf.find(number);
        if (p.key.empty() || known == book.keyOf.end() || known->second == p.key) {
            if (!p.key.empty()) {
                book.byKey[p.key] = number;
                book.keyOf.emplace(number, p.key);
            }
            return number;
        }
    }
    if (book.highest >= book.limit) {
        throw ImportError(std::string("the ") + book.role +
                          " files have no room for another person (numbers end at " +
                          std::to_string(book.limit) + ")");
    }
    PersonModel person;
    person.number = ++book.highest;
    person.name = p.name;
    book.byName.emplace(person.name, book.people.size());
    if (!p.key.empty()) {
        book.byKey[p.key] = person.number;
        book.keyOf.emplace(person.number, p.key);
    }
    book.people.push_back(std::move(person));
    return book.highest;
}

void ChartImporter::AddCard(const MappedCard& card) {
    RemoveCard(card.day, card.track);
    for (const MappedRace& m : card.races) {
        RaceModel race;
        race.day = card.day;
        race.track = card.track;
        race.race = m.number;
        race.distance = m.distance;
        race.surfaceBits = m.surfaceBits;
        race.variant = m.variant;
        race.finalTime = m.finalTime;
        race.racePar = m.racePar;
        race.conditions = m.conditions;
        std::set<std::int32_t> inRace;
        for (const MappedStarter& s : m.starters) {
            StarterModel st;
            st.horse = ResolveHorse(s, inRace);
            inRace.insert(st.horse);
            st.trainer = ResolvePerson(trainers_, s.trainer);
            st.jockey = ResolvePerson(jockeys_, s.jockey);
            st.finish = s.finish;
            st.beatenMargin = s.beatenMargin;
            st.figures = {255, 255, 255, s.figure4};
            HorseModel& h = base_.horses[horseIndex_.at(st.horse)];
            h.trainer = st.trainer;
            h.jockey = st.jockey;
            race.starters.push_back(st);
        }
        ++counts_.races;
        counts_.starters += static_cast<int>(race.starters.size());
        races_[RaceKey(race.day, race.track, race.race)] = std::move(race);
    }
}

DatabaseModel ChartImporter::Finish() {
    std::unordered_map<std::int32_t, int> starts;
    std::unordered_set<std::uint16_t> trainersUsed, jockeysUsed;
    DatabaseModel out;
    out.chartSection2FromDay = base_.chartSection2FromDay;
    out.races.reserve(races_.size());
    for (auto& [key, race] : races_) {
        for (const StarterModel& s : race.starters) {
            ++starts[s.horse];
            trainersUsed.insert(s.trainer);
            jockeysUsed.insert(s.jockey);
        }
        out.races.push_back(std::move(race));
    }
    races_.clear();
    for (HorseModel& h : base_.horses) {
        const bool started = starts.count(h.number) > 0;
        if (!started && lostHorses_.count(h.number)) continue;
        if (!started) {
            trainersUsed.insert(h.trainer);
            jockeysUsed.insert(h.jockey);
        }
        if (h.number >= firstNewHorse_) ++counts_.newHorses;
        out.horses.push_back(std::move(h));
    }
    const auto keep = [](PersonBook& book, const std::unordered_set<std::uint16_t>& used,
                         std::vector<PersonModel>& dest, int& created, std::uint16_t firstNew) {
        for (PersonModel& p : book.people) {
            if (!used.count(p.number) && book.lost.count(p.number)) continue;
            if (p.number >= firstNew) ++created;
            dest.push_back(std::move(p));
        }
    };
    keep(trainers_, trainersUsed, out.trainers, counts_.newTrainers, trainers_.firstNew);
    keep(jockeys_, jockeysUsed, out.jockeys, counts_.newJockeys, jockeys_.firstNew);
    return out;
}

// ---- Chart files -------------------------------------------------------------------------

namespace {

// Bigger than any card: a season's busiest card is well under a megabyte.
constexpr std::uintmax_t kMaxChartFileBytes = 64u << 20;

bool HasXmlExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".xml";
}

// The files named, and the *.xml files found under the folders named (the folders' own links
// to other folders are not followed), in a stable order, each once.
std::vector<std::string> CollectFiles(const std::vector<std::string>& paths,
                                      std::vector<ImportIssue>& skipped) {
    std::vector<std::string> files;
    std::unordered_set<std::string> seen;
    const auto add = [&](const fs::path& p) {
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(p, ec);
        if (seen.insert(ec ? p.string() : canonical.string()).second) files.push_back(p.string());
    };
    for (const std::string& given : paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(given, ec);
        if (ec || !fs::exists(st)) {
            skipped.push_back({given, 0, "no such file or folder"});
        } else if (fs::is_directory(st)) {
            std::vector<fs::path> found;
            fs::recursive_directory_iterator it(given,
                                                fs::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                std::error_code fileEc;
                if (HasXmlExtension(it->path()) && it->is_regular_file(fileEc)) {
                    found.push_back(it->path());
                }
            }
            if (ec) skipped.push_back({given, 0, "cannot read the folder: " + ec.message()});
            std::sort(found.begin(), found.end());
            for (const fs::path& p : found) add(p);
        } else {
            add(given);
        }
    }
    return files;
}

// Reads a whole file; an empty result and the reason in `why` when it cannot.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why) {
    // Without blocking, so that a named pipe given by mistake is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxChartFileBytes) {
        why = "the file is larger than any chart (" + std::to_string(st.st_size) + " bytes)";
        ::close(fd);
        return false;
    }
    text.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("cannot read the file: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    ::close(fd);
    return true;
}

// ---- Progress ----------------------------------------------------------------------------

class ProgressBar {
  public:
    ProgressBar(std::ostream& os, bool enabled) : os_(os), enabled_(enabled) {}
    ~ProgressBar() { Clear(); }

    void Show(const std::string& what, std::size_t done, std::size_t total) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && done < total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        constexpr std::size_t kWidth = 30;
        const std::size_t filled = total ? done * kWidth / total : kWidth;
        os_ << '\r' << what << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.')
            << "] " << done << '/' << total << "\x1b[K" << std::flush;
    }
    void Status(const std::string& what) {
        if (!enabled_) return;
        shown_ = true;
        os_ << '\r' << what << "\x1b[K" << std::flush;
    }
    void Clear() {
        if (!shown_) return;
        os_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }

  private:
    std::ostream& os_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// ---- Replacing the files -----------------------------------------------------------------

[[noreturn]] void ThrowSystem(const std::string& path, const std::string& what) {
    const int err = errno;
    throw IoError(err, path, -1, what + ": " + std::strerror(err));
}

void SyncPath(const std::string& path, bool directory) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0) ThrowSystem(path, "cannot open to flush");
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        ThrowSystem(path, "cannot flush to disk");
    }
    ::close(fd);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder as a path without trailing slashes.
std::string PlainFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// A folder made for this import, removed with everything in it when the import ends.
class WorkFolder {
  public:
    // Beside the data folder (same parent) when that is on the data folder's file system, so
    // that the files can be renamed into place; otherwise inside the data folder.
    explicit WorkFolder(const std::string& dataFolder) {
        const fs::path data(dataFolder);
        fs::path parent = data.parent_path();
        if (parent.empty()) parent = ".";
        struct stat dataStat {};
        if (::stat(dataFolder.c_str(), &dataStat) != 0) ThrowSystem(dataFolder, "cannot open");
        if (TryMake(parent / (data.filename().string() + ".import-XXXXXX"))) {
            struct stat st {};
            if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dataStat.st_dev) return;
            Remove();
        }
        if (!TryMake(data / ".import-XXXXXX")) ThrowSystem(dataFolder, "cannot make a work folder");
    }
    ~WorkFolder() { Remove(); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return path_; }

  private:
    bool TryMake(const fs::path& pattern) {
        std::string buffer = pattern.string();
        if (::mkdtemp(buffer.data()) == nullptr) return false;
        path_ = buffer;
        return true;
    }
    void Remove() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
        path_.clear();
    }

    std::string path_;
};

// Holds off the signals that end a program from the terminal while the files are moved.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_;
};

// Writes the model into a work folder and moves the twelve files over the data folder's.
//
// Nothing under a data file's name changes until all twelve new files are complete and on
// disk, so a failure or an interruption before that leaves the previous database whole. POSIX
// cannot rename twelve files in one step, however: should the machine stop (power, SIGKILL)
// in the few microseconds between the first and the last rename, the folder holds new and old
// files together. For that case the replaced files are first hard-linked into the work
// folder's "previous" folder, which then survives, so that the old set can be put back by
// hand. A rename that fails is undone at once from those links. Terminal signals are held off
// while the files move.
void ReplaceDatabase(const DatabaseModel& model, const std::string& dataFolder,
                     const ImportOptions& options) {
    WorkFolder work(dataFolder);
    WriteDatabase(model, work.Path());
    std::vector<std::string> written, targets;
    for (const char* name : kDataFileNames) {
        const std::string path = ResolveDataFile(work.Path(), name);
        if (!IsRegularFile(path)) {
            throw ImportError(std::string("the writer did not make ") + name);
        }
        SyncPath(path, false);
        written.push_back(path);
        // A data file delivered with its name in other letters is replaced under that name.
        targets.push_back(ResolveDataFile(dataFolder, name));
    }
    SyncPath(work.Path(), true);

    const std::string previous = JoinPath(work.Path(), "previous");
    if (::mkdir(previous.c_str(), 0700) != 0) ThrowSystem(previous, "cannot make the folder");
    std::vector<std::string> kept(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!IsRegularFile(targets[i])) continue;
        kept[i] = JoinPath(previous, kDataFileNames[i]);
        if (::link(targets[i].c_str(), kept[i].c_str()) == 0) continue;
        // A file system without hard links (a FAT stick) gets a copy.
        std::error_code ec;
        if (!fs::copy_file(targets[i], kept[i], ec) || ec) {
            throw ImportError("cannot keep a copy of " + targets[i] + ": " + ec.message());
        }
        SyncPath(kept[i], false);
    }
    SyncPath(previous, true);

    {
        SignalsHeld held;
        std::size_t moved = 0;
        try {
            for (; moved < targets.size(); ++moved) {
                if (options.beforeMove) options.beforeMove(kDataFileNames[moved]);
                if (::rename(written[moved].c_str(), targets[moved].c_str()) != 0) {
                    ThrowSystem(targets[moved], "cannot move the new file into place");
                }
            }
        } catch (...) {
            for (std::size_t i = 0; i < moved; ++i) {
                if (!kept[i].empty()) {
                    ::rename(kept[i].c_str(), targets[i].c_str());
                } else {
                    ::unlink(targets[i].c_str());
                }
            }
            throw;
        }
    }
    SyncPath(dataFolder, true);
}

// Keeps other imports out of the data folder until this one has finished.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) ThrowSystem(folder, "cannot open the data folder");
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            throw ImportError("another import into " + folder + " is running");
        }
    }
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// How many of the twelve files the folder holds, and the first one missing.
int DataFilesPresent(const std::string& folder, std::string& missing) {
    int present = 0;
    for (const char* name : kDataFileNames) {
        if (IsRegularFile(ResolveDataFile(folder, name))) {
            ++present;
        } else if (missing.empty()) {
            missing = name;
        }
    }
    return present;
}

std::string OneLine(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

std::string IssueText(const ImportIssue& issue) {
    std::string s = OneLine(issue.file);
    if (issue.line > 0) s += " line " + std::to_string(issue.line);
    return s + ": " + OneLine(issue.text);
}

struct LoadedCard {
    std::size_t order;
    MappedCard card;
};

constexpr const char* kUsage =
    "usage: furlox import [--into DATADIR] FILE_OR_FOLDER...\n"
    "Adds the races of chart XML files to the database in DATADIR (default: the profile data\n"
    "folder); folders are searched for *.xml. A card already in the database (the same day and\n"
    "track) is replaced. The twelve files are written beside the folder and moved into place\n"
    "when all are complete. Exit status: 0 every file imported, 2 usage error, 3 something was\n"
    "skipped or the database could not be read or written.\n";

}  // namespace

ImportResult ImportCharts(const std::vector<std::string>& paths, const ImportOptions& options,
                          std::ostream& progressStream) {
    ImportResult result;
    ProgressBar bar(progressStream, options.progress);
    const std::vector<std::string> files = CollectFiles(paths, result.skipped);

    std::vector<LoadedCard> cards;
    std::string text, why;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bar.Show("reading charts", i, files.size());
        const std::string& file = files[i];
        if (!ReadWholeFile(file, text, why)) {
            result.skipped.push_back({file, 0, why});
            continue;
        }
        try {
            MappedCard card = MapCard(ParseChartXml(text));
            for (const MappingIssue& s : card.skipped)
                result.skipped.push_back({file, s.line, s.text});
            for (const MappingIssue& n : card.notes) result.notes.push_back({file, n.line, n.text});
            cards.push_back({i, std::move(card)});
        } catch (const ChartFormatError& e) {
            result.skipped.push_back({file, e.Line(), e.what()});
        }
    }
    bar.Show("reading charts", files.size(), files.size());
    if (cards.empty()) return result;

    // By day, so that a horse's previous start is in before the start that names it; the same
    // day and track twice: the later file wins.
    std::stable_sort(cards.begin(), cards.end(), [](const LoadedCard& a, const LoadedCard& b) {
        return std::pair(a.card.day, a.card.track) < std::pair(b.card.day, b.card.track);
    });

    const std::string folder = PlainFolder(options.dataFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw ImportError("cannot make the data folder " + folder + ": " + ec.message());
    FolderLock lock(folder);

    bar.Status("reading the database");
    std::string missing;
    const int present = DataFilesPresent(folder, missing);
    DatabaseModel model;
    if (present == 12) {
        model = ReadDatabaseModel(folder);
    } else if (present > 0) {
        throw ImportError(folder + " holds " + std::to_string(present) +
                          " of the twelve data files (" + missing +
                          " is missing); an import needs all of them or none");
    }

    bar.Status("joining");
    ChartImporter importer(std::move(model));
    for (const LoadedCard& c : cards) importer.AddCard(c.card);
    const DatabaseModel joined = importer.Finish();
    CheckModel(joined);

    bar.Status("writing the database");
    ReplaceDatabase(joined, folder, options);
    bar.Clear();
    result.counts = importer.Counts();
    result.counts.files = static_cast<int>(cards.size());
    result.written = true;
    return result;
}

std::string SummaryLine(const ImportResult& result) {
    const ImportCounts& c = result.counts;
    const auto plural = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string line = plural(c.files, "file", "files");
    if (c.replacedCards > 0) line += " (" + plural(c.replacedCards, "card", "cards") + " replaced)";
    line += ", " + plural(c.races, "race", "races") + ", " +
            plural(c.starters, "starter", "starters") + ", " +
            plural(c.newHorses, "new horse", "new horses") + ", " +
            plural(c.newJockeys, "new jockey", "new jockeys") + ", " +
            plural(c.newTrainers, "new trainer", "new trainers") + "; ";
    if (result.skipped.empty()) return line + "skipped: none";
    line += "skipped " + std::to_string(result.skipped.size()) + ": ";
    for (std::size_t i = 0; i < result.skipped.size(); ++i) {
        if (i > 0) line += "; ";
        line += IssueText(result.skipped[i]);
    }
    return line;
}

int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::string& defaultDataFolder) {
    std::string into;
    bool intoGiven = false, optionsEnd = false;
    std::vector<std::string> paths;
    const auto usage = [&](const std::string& why) {
        err << "furlox import: " << why << "\n" << kUsage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnd && (a == "--help" || a == "-h")) {
            out << kUsage;
            return 0;
        }
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a == "--into") {
            if (i + 1 >= args.size()) return usage("--into needs a data folder");
            into = args[++i];
            intoGiven = true;
        } else if (!optionsEnd && a.rfind("--into=", 0) == 0) {
            into = a.substr(7);
            intoGiven = true;
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            paths.push_back(a);
        }
    }
    if (intoGiven && into.empty()) return usage("--into needs a data folder");
    if (paths.empty()) return usage("name at least one chart file or folder");
    ImportOptions options;
    options.dataFolder = intoGiven ? into : defaultDataFolder;
    if (options.dataFolder.empty()) return usage("no data folder");
    options.progress = ::isatty(STDERR_FILENO) == 1;

    ImportResult result;
    try {
        result = ImportCharts(paths, options, err);
    } catch (const std::exception& e) {
        err << "furlox import: " << OneLine(e.what()) << "\nfurlox import: the database in "
            << options.dataFolder << " is unchanged\n";
        return 3;
    }
    constexpr std::size_t kNotesShown = 20;
    for (std::size_t i = 0; i < result.notes.size() && i < kNotesShown; ++i) {
        err << "furlox import: note: " << IssueText(result.notes[i]) << "\n";
    }
    if (result.notes.size() > kNotesShown) {
        err << "furlox import: note: " << result.notes.size() - kNotesShown << " more notes\n";
    }
    out << SummaryLine(result) << "\n";
    return result.skipped.empty() ? 0 : 3;
}

}  // namespace furlox
