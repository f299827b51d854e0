#include "datafiles/replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "database/recordfile.h"
#include "database/text.h"
#include "datafiles/import.h"

namespace furlox {

namespace fs = std::filesystem;

std::string PlainFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

namespace {

// Names beside the data folder DATA, in its parent:
//   DATA.import-XXXXXX  a new set being written (incomplete)
//   DATA.new-N          a complete new set, N the inode of its folder; once the swap is done
//                       the name holds the previous set, and DATA has inode N
//   DATA.old-N          the previous set after the swap, to be removed
constexpr const char* kWorkInfix = ".import-";
constexpr const char* kNewInfix = ".new-";
constexpr const char* kOldInfix = ".old-";

struct Place {
    std::string parent, base, path;
};

Place PlaceOf(const std::string& dataFolder) {
    const std::string plain = PlainFolder(dataFolder);
    std::error_code ec;
    fs::path p = fs::weakly_canonical(plain, ec);
    if (ec) p = fs::absolute(plain, ec);
    if (p.filename().empty() || p.parent_path().empty()) {
        throw ImportError(dataFolder + " cannot be a data folder");
    }
    return {p.parent_path().string(), p.filename().string(), p.string()};
}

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

// After the swap the import has happened; a flush or a clean-up that fails then is left for
// the next run to find.
void SyncQuietly(const std::string& path) {
    try {
        SyncPath(path, true);
    } catch (const IoError&) {
    }
}

bool Exists(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

// Moves every entry of from that to lacks (compared without regard to case) into to: files
// that are not data, which the folder should keep across imports. False when one could not be
// moved; from must then not be removed.
bool MoveOtherEntries(const std::string& from, const std::string& to) {
    std::set<std::string> present;
    std::error_code ec;
    for (fs::directory_iterator it(to, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        present.insert(UpperCaseAscii(it->path().filename().string()));
    if (ec) return false;
    bool all = true;
    for (fs::directory_iterator it(from, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (present.count(UpperCaseAscii(name)) || name.rfind(kWorkInfix, 0) == 0) continue;
        if (::rename(it->path().c_str(), JoinPath(to, name).c_str()) != 0) all = false;
    }
    return all && !ec;
}

std::string LockFileOf(const Place& place) {
    return JoinPath(place.parent, "." + place.base + ".lock");
}

std::string RemoveLeftover(const std::string& path, const std::string& what) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return "could not remove " + path + " (" + what + "): " + ec.message();
    return "removed " + path + ": " + what;
}

// A work folder of an earlier version of the importer, which moved the files one by one into
// the data folder after keeping the old ones in "previous/": when that folder exists, all the
// new files were complete and on disk, so the move is finished (the files still in the work
// folder are the ones not yet moved).
std::string FinishEarlierMove(const std::string& work, const std::string& dataFolder) {
    std::error_code ec;
    if (!fs::is_directory(JoinPath(work, "previous"), ec)) {
        return RemoveLeftover(work,
                              "the work folder of an import that was stopped before its "
                              "files were complete");
    }
    int moved = 0;
    for (const char* name : kDataFileNames) {
        const std::string from = JoinPath(work, name);
        struct stat st {};
        if (!Exists(from, st) || !S_ISREG(st.st_mode)) continue;
        if (::rename(from.c_str(), ResolveDataFile(dataFolder, name).c_str()) != 0) {
            return "could not finish the import stopped in " + work + ": " + std::strerror(errno);
        }
        ++moved;
    }
    SyncQuietly(dataFolder);
    return RemoveLeftover(work, "an import that was stopped while it moved its files into " +
                                    dataFolder + " was finished (" + std::to_string(moved) +
                                    " files moved)");
}

}  // namespace

DataFolderLock::DataFolderLock(const std::string& dataFolder)
    : lockFile_(LockFileOf(PlaceOf(dataFolder))) {
    if (!TryLock(dataFolder, fd_)) {
        if (fd_ == -2) {
            const int err = errno;
            const std::string parent = PlaceOf(dataFolder).parent;
            errno = err;
            ThrowSystem(parent, "cannot make the lock file of the data folder");
        }
        throw ImportError("another import into " + dataFolder + " is running");
    }
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) Release(lockFile_, fd_);
}

bool DataFolderLock::TryLock(const std::string& dataFolder, int& fd) {
    const Place place = PlaceOf(dataFolder);
    // A file of its own beside the folder: the folder itself is swapped, and its parent may
    // hold other data folders. The holder removes it when done; a lock taken on a file that
    // was removed meanwhile is taken again on the new one.
    const std::string lockFile = LockFileOf(place);
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            fd = -2;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(lockFile.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            return true;
        }
        ::close(fd);
    }
    fd = -1;
    return false;
}

void DataFolderLock::Release(const std::string& lockFile, int fd) {
    ::unlink(lockFile.c_str());
    ::close(fd);
}

void ReplaceDataFolder(const std::string& dataFolder,
                       const std::function<void(const std::string& workFolder)>& write,
                       const ReplaceHooks& hooks) {
    const Place place = PlaceOf(dataFolder);
    int stepNo = 0;
    const auto step = [&](const char* what) {
        if (hooks.afterStep) hooks.afterStep(++stepNo, what);
    };
    struct stat dataStat {
    }, parentStat{};
    if (::stat(place.path.c_str(), &dataStat) != 0) ThrowSystem(place.path, "cannot open");
    if (::stat(place.parent.c_str(), &parentStat) != 0) ThrowSystem(place.parent, "cannot open");
    if (dataStat.st_dev != parentStat.st_dev) {
        throw ImportError(place.path + " is a mount point: an import replaces the data folder as " +
                          "a whole and needs it on the file system of " + place.parent);
    }

    std::string pattern = JoinPath(place.parent, place.base + kWorkInfix + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        ThrowSystem(place.parent, "cannot make a work folder beside the data folder");
    }
    // Removes the new set as long as it is not in place.
    struct Unfinished {
        std::string path;
        ~Unfinished() {
            std::error_code ec;
            if (!path.empty()) fs::remove_all(path, ec);
        }
    } unfinished{pattern};
    step("work folder made");

    write(pattern);
    step("new set written");
    std::error_code ec;
    for (fs::directory_iterator it(pattern, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) SyncPath(it->path().string(), false);
    }
    if (ec) throw IoError(ec.value(), pattern, -1, "cannot list the new files: " + ec.message());
    SyncPath(pattern, true);
    step("new set flushed");

    struct stat workStat {};
    if (::stat(pattern.c_str(), &workStat) != 0) ThrowSystem(pattern, "cannot open");
    const std::string suffix = std::to_string(workStat.st_ino);
    const std::string complete = JoinPath(place.parent, place.base + kNewInfix + suffix);
    const std::string old = JoinPath(place.parent, place.base + kOldInfix + suffix);
    if (::rename(pattern.c_str(), complete.c_str()) != 0) {
        ThrowSystem(complete, "cannot name the new set complete");
    }
    unfinished.path = complete;
    SyncPath(place.parent, true);
    step("new set complete");

    bool exchanged = false;
    if (hooks.exchange) {
        if (::renameat2(AT_FDCWD, complete.c_str(), AT_FDCWD, place.path.c_str(),
                        RENAME_EXCHANGE) == 0) {
            exchanged = true;
        } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            ThrowSystem(place.path, "cannot swap in the new set");
        }
    }
    if (exchanged) {
        // The name of the complete set now holds the previous one.
        unfinished.path.clear();
        SyncQuietly(place.parent);
        step("sets exchanged");
        ::rename(complete.c_str(), old.c_str());
        SyncQuietly(place.parent);
        step("previous set named");
    } else {
        // Two renames; between them the data folder is missing, and the next run puts the
        // previous set back.
        if (::rename(place.path.c_str(), old.c_str()) != 0) {
            ThrowSystem(place.path, "cannot move the previous set aside");
        }
        step("previous set moved aside");
        if (::rename(complete.c_str(), place.path.c_str()) != 0) {
            const int err = errno;
            ::rename(old.c_str(), place.path.c_str());
            errno = err;
            ThrowSystem(place.path, "cannot move the new set into place");
        }
        unfinished.path.clear();
        SyncQuietly(place.parent);
        step("new set in place");
    }
    const bool moved = MoveOtherEntries(old, place.path);
    SyncQuietly(place.path);
    step("other files moved");
    if (moved) {
        fs::remove_all(old, ec);
        SyncQuietly(place.parent);
    }
    step("previous set removed");
}

std::vector<std::string> RecoverDataFolder(const std::string& dataFolder) {
    const Place place = PlaceOf(dataFolder);
    std::vector<std::string> news, olds, works;
    std::error_code ec;
    for (fs::directory_iterator it(place.parent, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(place.base, 0) != 0) continue;
        const std::string rest = name.substr(place.base.size());
        const auto digits = [&](const char* infix) {
            const std::string n = rest.substr(std::strlen(infix));
            return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
        };
        if (rest.rfind(kNewInfix, 0) == 0 && digits(kNewInfix)) {
            news.push_back(name);
        } else if (rest.rfind(kOldInfix, 0) == 0 && digits(kOldInfix)) {
            olds.push_back(name);
        } else if (rest.rfind(kWorkInfix, 0) == 0) {
            works.push_back(it->path().string());
        }
    }
    // Work folders that an earlier version made inside the data folder.
    for (fs::directory_iterator it(place.path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().rfind(kWorkInfix, 0) == 0 && it->is_directory()) {
            works.push_back(it->path().string());
        }
    }

    std::vector<std::string> messages;
    const auto full = [&](const std::string& name) { return JoinPath(place.parent, name); };
    struct stat st {};
    if (!Exists(place.path, st)) {
        // A swap in two renames stopped between them: the previous set goes back.
        if (!olds.empty()) {
            const std::string from = full(olds.front());
            olds.erase(olds.begin());
            if (::rename(from.c_str(), place.path.c_str()) == 0) {
                messages.push_back("put back " + place.path + " from " + from +
                                   ": an import was stopped while it swapped the data folders");
            }
        } else if (!news.empty()) {
            const std::string from = full(news.front());
            news.erase(news.begin());
            if (::rename(from.c_str(), place.path.c_str()) == 0) {
                messages.push_back("the data folder was missing; put the whole set of " + from +
                                   " in its place");
            }
        }
    }
    const ino_t current = Exists(place.path, st) ? st.st_ino : 0;
    for (const std::string& name : news) {
        const std::string path = full(name);
        const std::string n = name.substr(place.base.size() + std::strlen(kNewInfix));
        if (current != 0 && std::to_string(current) == n) {
            if (!MoveOtherEntries(path, place.path)) {
                messages.push_back("kept " + path + ": some of its files could not be moved back");
                continue;
            }
            messages.push_back(
                RemoveLeftover(path,
                               "the previous data files of an import that was stopped after it had "
                               "replaced them"));
        } else {
            messages.push_back(RemoveLeftover(
                path,
                "the new data files of an import that was stopped before it replaced the "
                "database (the database is as it was before that import)"));
        }
    }
    for (const std::string& name : olds) {
        const std::string path = full(name);
        if (!MoveOtherEntries(path, place.path)) {
            messages.push_back("kept " + path + ": some of its files could not be moved back");
            continue;
        }
        messages.push_back(RemoveLeftover(
            path,
            "the previous data files of an import that was stopped after it had replaced "
            "them"));
    }
    for (const std::string& path : works) messages.push_back(FinishEarlierMove(path, place.path));
    if (!messages.empty()) {
        SyncQuietly(place.parent);
        if (Exists(place.path, st)) SyncQuietly(place.path);
    }
    return messages;
}

std::vector<std::string> RecoverDataFolderIfIdle(const std::string& dataFolder) {
    int fd = -1;
    try {
        if (!DataFolderLock::TryLock(dataFolder, fd)) return {};
    } catch (const ImportError&) {
        return {};
    }
    const std::string lockFile = LockFileOf(PlaceOf(dataFolder));
    std::vector<std::string> messages;
    try {
        messages = RecoverDataFolder(dataFolder);
    } catch (...) {
        DataFolderLock::Release(lockFile, fd);
        throw;
    }
    DataFolderLock::Release(lockFile, fd);
    return messages;
}

}  // namespace furlox
