#include "datafiles/replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "database/recordfile.h"
#include "database/text.h"
#include "datafiles/import.h"
#include "datafiles/person_keys.h"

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
// Each of them holds the mark file; the previous set gets one just before the swap.
constexpr const char* kWorkInfix = ".import-";
constexpr const char* kNewInfix = ".new-";
constexpr const char* kOldInfix = ".old-";
// How long an import waits for a program that only reads and is putting right what an
// earlier import left (it holds the lock for that alone).
constexpr auto kLockPatience = std::chrono::seconds(5);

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

// The error code of flushing a folder, 0 when it went well.
int SyncFolder(const std::string& path) {
    try {
        SyncPath(path, true);
    } catch (const IoError& e) {
        return e.Code() != 0 ? e.Code() : EIO;
    }
    return 0;
}

// Recovery flushes what it put right; a failure there leaves the same state for the next run.
void SyncQuietly(const std::string& path) {
    (void)SyncFolder(path);
}

bool Exists(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return Exists(path, st) && S_ISDIR(st.st_mode);
}

bool HasMark(const std::string& folder) {
    std::ifstream in(JoinPath(folder, kImportMarkName), std::ios::binary);
    std::string text(std::strlen(kImportMarkText), '\0');
    return in && in.read(text.data(), static_cast<std::streamsize>(text.size())) &&
           text == kImportMarkText;
}

void WriteMark(const std::string& folder) {
    const std::string path = JoinPath(folder, kImportMarkName);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) ThrowSystem(path, "cannot make the mark of the import's folder");
    const std::size_t n = std::strlen(kImportMarkText);
    const bool written = ::write(fd, kImportMarkText, n) == static_cast<ssize_t>(n);
    const int err = errno;
    ::close(fd);
    errno = written ? 0 : (err != 0 ? err : EIO);
    if (!written) ThrowSystem(path, "cannot write the mark of the import's folder");
}

void RemoveMark(const std::string& folder) {
    ::unlink(JoinPath(folder, kImportMarkName).c_str());
}

// The bytes of the files under path.
std::uintmax_t FolderBytes(const std::string& path) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(path, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (Exists(it->path().string(), st) && S_ISREG(st.st_mode)) {
            total += static_cast<std::uintmax_t>(st.st_size);
        }
    }
    return total;
}

std::string SizeText(std::uintmax_t bytes) {
    char text[40];
    if (bytes >= (1u << 20)) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    } else {
        std::snprintf(text, sizeof text, "%ju KB", (bytes + 1023) / 1024);
    }
    return text;
}

// Removes a folder of an import's: its mark last, so that a removal that stops half way leaves
// a folder the next run still knows as one. The error code, 0 when all is gone.
int RemoveSet(const std::string& path) {
    std::error_code ec;
    for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() == kImportMarkName) continue;
        fs::remove_all(it->path(), ec);
        if (ec) return ec.value();
    }
    if (ec) return ec.value();
    if (::unlink(JoinPath(path, kImportMarkName).c_str()) != 0 && errno != ENOENT) return errno;
    if (::rmdir(path.c_str()) != 0) return errno;
    return 0;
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
        if (present.count(UpperCaseAscii(name)) || name.rfind(kWorkInfix, 0) == 0 ||
            name == kImportMarkName) {
            continue;
        }
        if (::rename(it->path().c_str(), JoinPath(to, name).c_str()) != 0) all = false;
    }
    return all && !ec;
}

// Copies the extended attributes of from (ACLs among them) onto to; those that the file
// system or the rights of the process refuse are passed over.
void CopyExtendedAttributes(const std::string& from, const std::string& to) {
    ssize_t n = ::llistxattr(from.c_str(), nullptr, 0);
    if (n <= 0) return;
    std::string names(static_cast<std::size_t>(n), '\0');
    n = ::llistxattr(from.c_str(), names.data(), names.size());
    if (n <= 0) return;
    names.resize(static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (size >= 0)
            ::lsetxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

// Gives path the owner and group of st, and its mode when withMode; what could not be given,
// empty when all was.
std::string TakeOwnership(const std::string& path, const struct stat& st, bool withMode) {
    std::string failed;
    if (::lchown(path.c_str(), st.st_uid, st.st_gid) != 0) {
        failed = std::string("owner and group: ") + std::strerror(errno);
    }
    // After the owner: a change of owner clears the set-id bits.
    if (withMode && ::chmod(path.c_str(), st.st_mode & 07777) != 0 && failed.empty()) {
        failed = std::string("mode: ") + std::strerror(errno);
    }
    return failed;
}

// The new files take the owner, group, mode and extended attributes of the files they
// replace; a file that is new to the folder takes the folder's owner and group.
std::string TakeOldFilesAttributes(const std::string& work, const Place& place,
                                   const struct stat& folder) {
    const FolderHandle old(place.path);
    std::string failed;
    std::error_code ec;
    for (fs::directory_iterator it(work, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == kImportMarkName || !it->is_regular_file()) continue;
        const std::string path = it->path().string();
        const std::string entry = old.Resolve(name);
        struct stat st {};
        std::string why;
        if (old.Fd() >= 0 && ::fstatat(old.Fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            why = TakeOwnership(path, st, true);
            CopyExtendedAttributes(JoinPath(place.path, entry), path);
        } else {
            why = TakeOwnership(path, folder, false);
        }
        if (!why.empty() && failed.empty()) failed = name + ": " + why;
    }
    return failed;
}

std::string LockFileOf(const Place& place) {
    return JoinPath(place.parent, "." + place.base + ".lock");
}

// The folder as a message names it: its path and the size of what it holds.
std::string Sized(const std::string& path) {
    return path + " (" + SizeText(FolderBytes(path)) + ")";
}

std::string RemoveLeftover(const std::string& path, const std::string& what) {
    const std::string named = Sized(path);
    if (const int err = RemoveSet(path)) {
        return "could not remove " + named + ", " + what + ": " + std::strerror(err) +
               "; remove it by hand";
    }
    return "removed " + named + ": " + what;
}

bool IsDataFileName(const std::string& name) {
    const std::string upper = UpperCaseAscii(name);
    for (const char* n : kDataFileNames)
        if (upper == UpperCaseAscii(n)) return true;
    return upper == UpperCaseAscii(kPersonKeysFileName);
}

// A work folder of an earlier version of the importer holds data files only (and, once they
// were complete, "previous/" with the old ones): anything else is a folder of the user's.
enum class EarlierWork { No, Incomplete, Moving };

EarlierWork EarlierWorkFolder(const std::string& path) {
    if (!IsFolder(path)) return EarlierWork::No;
    bool previous = false, data = false;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "previous" && IsFolder(it->path().string())) {
            previous = true;
            for (fs::directory_iterator in(it->path(), ec); !ec && in != fs::directory_iterator();
                 in.increment(ec)) {
                if (!IsDataFileName(in->path().filename().string())) return EarlierWork::No;
            }
        } else if (IsDataFileName(name) && it->is_regular_file()) {
            data = true;
        } else {
            return EarlierWork::No;
        }
    }
    if (ec) return EarlierWork::No;
    if (previous) return EarlierWork::Moving;
    return data ? EarlierWork::Incomplete : EarlierWork::No;
}

// A work folder of an earlier version of the importer, which moved the files one by one into
// the data folder after keeping the old ones in "previous/": when that folder exists, all the
// new files were complete and on disk, so the move is finished (the files still in the work
// folder are the ones not yet moved).
std::string FinishEarlierMove(const std::string& work, const std::string& dataFolder,
                              EarlierWork state) {
    if (state == EarlierWork::Incomplete) {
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

// The folders beside (and inside) the data folder that an import made and left.
struct Leftovers {
    std::vector<std::string> news, olds, works;                // names in the parent, with the mark
    std::vector<std::pair<std::string, EarlierWork>> earlier;  // paths
    bool markInData = false;  // the mark of a swap stopped before the previous set was named
    // Named like the previous set of a swap (the number is the data folder's inode) but
    // without the mark: said, never touched.
    std::vector<std::string> unmarked;

    bool Any() const {
        return !news.empty() || !olds.empty() || !works.empty() || !earlier.empty() || markInData;
    }
};

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

Leftovers FindLeftovers(const Place& place) {
    Leftovers found;
    std::error_code ec;
    for (fs::directory_iterator it(place.parent, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(place.base, 0) != 0) continue;
        const std::string rest = name.substr(place.base.size());
        const std::string path = it->path().string();
        const auto digits = [&](const char* infix) {
            if (rest.rfind(infix, 0) != 0) return false;
            const std::string n = rest.substr(std::strlen(infix));
            return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!IsFolder(path)) continue;
        const bool isNew = digits(kNewInfix), isOld = digits(kOldInfix);
        if ((isNew || isOld) && !HasMark(path)) {
            const std::string n = rest.substr(std::strlen(isNew ? kNewInfix : kOldInfix));
            if (n == std::to_string(InodeOf(place.path))) found.unmarked.push_back(path);
        } else if (isNew) {
            found.news.push_back(name);
        } else if (isOld) {
            found.olds.push_back(name);
        } else if (rest.rfind(kWorkInfix, 0) == 0) {
            if (HasMark(path)) {
                found.works.push_back(name);
            } else if (const EarlierWork e = EarlierWorkFolder(path); e != EarlierWork::No) {
                found.earlier.emplace_back(path, e);
            }
        }
    }
    // Work folders that an earlier version made inside the data folder.
    for (fs::directory_iterator it(place.path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().rfind(kWorkInfix, 0) != 0) continue;
        if (const EarlierWork e = EarlierWorkFolder(it->path().string()); e != EarlierWork::No) {
            found.earlier.emplace_back(it->path().string(), e);
        }
    }
    found.markInData = IsFolder(place.path) && HasMark(place.path);
    return found;
}

// The number a name ends with, after its infix.
std::string NumberOf(const std::string& name, const Place& place, const char* infix) {
    return name.substr(place.base.size() + std::strlen(infix));
}

}  // namespace

void MakeDataFolder(const std::string& dataFolder) {
    const std::string folder = PlainFolder(dataFolder);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::stat(folder.c_str(), &st) != 0) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(folder, ec);
        throw ImportError("the data folder " + folder + " is a symbolic link to " +
                          (ec ? std::string("a place") : target.string()) +
                          ", which does not exist; make that folder, or remove the link");
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return;
    if (!ec || ec == std::errc::file_exists || ec == std::errc::not_a_directory) {
        throw ImportError(
            "cannot make the data folder " + folder +
            ": a file that is not a folder has its name or that of a folder above it");
    }
    throw ImportError("cannot make the data folder " + folder + ": " + ec.message());
}

DataFolderLock::DataFolderLock(const std::string& dataFolder)
    : lockFile_(LockFileOf(PlaceOf(dataFolder))) {
    // A program that only reads holds the lock for a moment, to put right what an earlier
    // import left; an import waits for it.
    const auto until = std::chrono::steady_clock::now() + kLockPatience;
    while (!TryLock(dataFolder, fd_)) {
        if (fd_ == -2) {
            const int err = errno;
            const std::string parent = PlaceOf(dataFolder).parent;
            errno = err;
            ThrowSystem(parent, "cannot make the lock file of the data folder");
        }
        if (std::chrono::steady_clock::now() >= until) {
            throw ImportError("another import into " + dataFolder + " is running");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

void ReplaceDataFolder(
    const std::string& dataFolder,
    const std::function<void(const std::string& workFolder, const WriteStep& step)>& write,
    const ReplaceHooks& hooks) {
    const Place place = PlaceOf(dataFolder);
    int stepNo = 0;
    const auto step = [&](const char* what) {
        if (hooks.afterStep) hooks.afterStep(++stepNo, what);
    };
    const auto fault = [&](const char* what, const std::string& path) {
        return hooks.fault ? hooks.fault(what, path) : 0;
    };
    std::vector<std::string> warnings;  // told once the new set is in place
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
    // Removes the new set as long as it is not in place, and the mark of the previous one.
    struct Unfinished {
        std::string path, marked;
        ~Unfinished() {
            std::error_code ec;
            if (!path.empty()) fs::remove_all(path, ec);
            if (!marked.empty()) RemoveMark(marked);
        }
    } unfinished{pattern, {}};
    WriteMark(pattern);
    // Before the files are written: a default ACL of the folder is then theirs too.
    CopyExtendedAttributes(place.path, pattern);
    step("work folder made");

    write(pattern, step);
    step("new set written");
    std::string notTaken = TakeOldFilesAttributes(pattern, place, dataStat);
    std::error_code ec;
    for (fs::directory_iterator it(pattern, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) SyncPath(it->path().string(), false);
    }
    if (ec) throw IoError(ec.value(), pattern, -1, "cannot list the new files: " + ec.message());
    // The folder's own mode last: a folder without write rights could not have been filled.
    if (const std::string why = TakeOwnership(pattern, dataStat, true); !why.empty()) {
        notTaken = "the folder: " + why;
    }
    if (!notTaken.empty()) {
        warnings.push_back("the new set could not take the owner, group or mode of the one it " +
                           std::string("replaced (") + notTaken + ")");
    }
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
    // Once swapped, the previous set is known by this mark and by the name of the new one. A
    // folder that cannot take it (no write rights) is replaced all the same; what is left of
    // it is then said but not removed by the next run.
    unfinished.marked = place.path;
    try {
        WriteMark(place.path);
        SyncPath(place.path, true);
    } catch (const IoError&) {
    }
    step("previous set marked");

    std::string flushFailed;
    const auto flushParent = [&] {
        int err = fault("flush", place.parent);
        if (err == 0) err = SyncFolder(place.parent);
        if (err != 0 && flushFailed.empty()) flushFailed = std::strerror(err);
    };
    bool exchanged = false;
    if (hooks.exchange) {
        if (::renameat2(AT_FDCWD, complete.c_str(), AT_FDCWD, place.path.c_str(),
                        RENAME_EXCHANGE) == 0) {
            exchanged = true;
        } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            ThrowSystem(place.path, "cannot swap in the new set");
        }
    }
    std::string previous = old;
    if (exchanged) {
        // The name of the complete set now holds the previous one.
        unfinished.path.clear();
        unfinished.marked.clear();
        flushParent();
        step("sets exchanged");
        if (::rename(complete.c_str(), old.c_str()) != 0) previous = complete;
        flushParent();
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
        unfinished.marked.clear();
        flushParent();
        step("new set in place");
    }
    // The work folder's mark came along with the new set.
    RemoveMark(place.path);
    const bool moved = MoveOtherEntries(previous, place.path);
    if (const int err = SyncFolder(place.path); err != 0 && flushFailed.empty()) {
        flushFailed = std::strerror(err);
    }
    step("other files moved");
    if (!moved) {
        warnings.push_back("kept the previous set " + Sized(previous) +
                           ": some of its files that are not data could not be moved into " +
                           place.path);
    } else {
        int err = fault("remove", previous);
        if (err == 0) err = RemoveSet(previous);
        if (err != 0) {
            warnings.push_back("could not remove the previous set " + Sized(previous) + ": " +
                               std::strerror(err) +
                               "; the next import or furlox run removes it, or remove it by hand");
        } else {
            flushParent();
        }
    }
    step("previous set removed");
    if (!flushFailed.empty()) {
        warnings.push_back("could not flush " + place.parent + " to disk after the swap (" +
                           flushFailed + "): a power loss now may bring back the previous set");
    }
    for (const std::string& w : warnings) {
        if (hooks.warn) hooks.warn("the new set is in place, but " + w);
    }
}

namespace {

// A data folder taken away by a swap in two renames that stopped between them: the previous set
// goes back, or, when there is none, a whole new set takes its place.
void PutBackDataFolder(const Place& place, Leftovers& found, std::vector<std::string>& messages) {
    if (!found.olds.empty()) {
        const std::string from = JoinPath(place.parent, found.olds.front());
        found.olds.erase(found.olds.begin());
        if (::rename(from.c_str(), place.path.c_str()) == 0) {
            messages.push_back("put back " + place.path + " from " + from +
                               ": an import was stopped while it swapped the data folders");
        }
    } else {
        for (auto it = found.news.begin(); it != found.news.end(); ++it) {
            const std::string from = JoinPath(place.parent, *it);
            if (std::to_string(InodeOf(from)) != NumberOf(*it, place, kNewInfix)) continue;
            if (::rename(from.c_str(), place.path.c_str()) == 0) {
                messages.push_back("the data folder was missing; put the whole set of " + from +
                                   " in its place");
                found.news.erase(it);
            }
            break;
        }
    }
    found.markInData = IsFolder(place.path) && HasMark(place.path);
}

}  // namespace

std::vector<std::string> RecoverDataFolder(const std::string& dataFolder) {
    const Place place = PlaceOf(dataFolder);
    Leftovers found = FindLeftovers(place);
    std::vector<std::string> messages;
    const auto full = [&](const std::string& name) { return JoinPath(place.parent, name); };
    struct stat st {};
    if (!Exists(place.path, st)) PutBackDataFolder(place, found, messages);
    const std::string current = Exists(place.path, st) ? std::to_string(st.st_ino) : "";
    const auto previousSet = [&](const std::string& path) {
        if (!MoveOtherEntries(path, place.path)) {
            messages.push_back("kept " + Sized(path) +
                               ": some of its files could not be moved back");
            return;
        }
        messages.push_back(RemoveLeftover(
            path,
            "the previous data files of an import that had replaced them (the import "
            "was stopped, or could not remove them)"));
    };
    const auto notOurs = [&](const std::string& path) {
        messages.push_back("left " + path +
                           " alone: it carries the mark of an import's folder but belongs to "
                           "no import of " +
                           place.path);
    };
    for (const std::string& name : found.news) {
        const std::string path = full(name);
        const std::string n = NumberOf(name, place, kNewInfix);
        if (n == current) {
            previousSet(path);
        } else if (std::to_string(InodeOf(path)) == n) {
            messages.push_back(RemoveLeftover(
                path,
                "the new data files of an import that was stopped before it replaced the "
                "database (the database is as it was before that import)"));
        } else {
            notOurs(path);
        }
    }
    for (const std::string& name : found.olds) {
        const std::string path = full(name);
        if (NumberOf(name, place, kOldInfix) == current) {
            previousSet(path);
        } else {
            notOurs(path);
        }
    }
    for (const std::string& name : found.works) {
        messages.push_back(
            RemoveLeftover(full(name),
                           "the work folder of an import that was stopped before its files were "
                           "complete"));
    }
    for (const auto& [path, state] : found.earlier)
        messages.push_back(FinishEarlierMove(path, place.path, state));
    for (const std::string& path : found.unmarked) {
        messages.push_back("left " + Sized(path) +
                           " alone: it is named like the previous set of an import into " +
                           place.path + " but carries no mark of one; remove it by hand if it is");
    }
    if (found.markInData) RemoveMark(place.path);
    if (!messages.empty() || found.markInData) {
        SyncQuietly(place.parent);
        if (Exists(place.path, st)) SyncQuietly(place.path);
    }
    return messages;
}

std::vector<std::string> RecoverDataFolderIfIdle(const std::string& dataFolder) {
    Place place;
    try {
        place = PlaceOf(dataFolder);
    } catch (const ImportError&) {
        return {};
    }
    // A look without the lock first: most runs find nothing, and an import that starts
    // meanwhile must not find its lock taken.
    if (!FindLeftovers(place).Any()) return {};
    int fd = -1;
    try {
        if (!DataFolderLock::TryLock(dataFolder, fd)) return {};
    } catch (const ImportError&) {
        return {};
    }
    const std::string lockFile = LockFileOf(place);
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
