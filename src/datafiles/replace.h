// Replacing the whole set of data files in one step, and putting right what an interrupted
// replace left behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace furlox {

// The folder as a path without trailing slashes.
std::string PlainFolder(std::string folder);

// Keeps a second import (or a recovery) away from a data folder while one runs: an exclusive
// lock on the file ".DATA.lock" beside the data folder DATA (the folder itself is swapped),
// there while the lock is held.
class DataFolderLock {
  public:
    // Throws ImportError when another import holds the lock, IoError when the lock file cannot
    // be made.
    explicit DataFolderLock(const std::string& dataFolder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // false when another process holds the lock (nothing is thrown).
    static bool TryLock(const std::string& dataFolder, int& fd);
    // Removes the lock file and lets go of the lock.
    static void Release(const std::string& lockFile, int fd);

  private:
    std::string lockFile_;
    int fd_ = -1;
};

// Makes the data folder (and its parents) where there is none. Raises ImportError naming what
// stands in the way: a link to a folder that does not exist, a file.
void MakeDataFolder(const std::string& dataFolder);

struct ReplaceHooks {
    // Called after each step of the replace with its number (1, 2, ...) and a word for it;
    // tests end the process there.
    std::function<void(int step, const char* what)> afterStep;
    // false stands for a file system without an exchange of two names in one rename.
    bool exchange = true;
    // Test hook: asked before the removal of the previous set ("remove") and the flushes of
    // the parent folder after the swap ("flush"); a non-zero result is taken as that system
    // error code.
    std::function<int(const char* what, const std::string& path)> fault;
    // Told what went wrong once the new set was in place (the import has happened, so these
    // are warnings): a previous set that could not be removed, a flush that failed.
    std::function<void(const std::string& warning)> warn;
};

// The file that marks a folder beside the data folder as one an import made (a work folder,
// a new set, a previous set); recovery touches nothing without it.
inline constexpr const char* kImportMarkName = ".furlox-import";
inline constexpr const char* kImportMarkText =
    "furlox import: a folder of an import, removed when it ends\n";

// Told by a writer of a new set after each step of its own, so that the steps inside the
// writing count among those of the replace (ReplaceHooks::afterStep).
using WriteStep = std::function<void(const char* what)>;

// Writes a whole new set with write(workFolder, step) into a folder beside dataFolder (same
// parent), flushes it to disk and puts it in the place of dataFolder in one rename (an
// exchange of the two names; where the file system has none, two renames that the next run
// rolls back when it finds them half done). Every entry of the new folder belongs to the new
// set; entries of the old folder that the new one does not have (files that are not data)
// are moved over. The new folder takes the old one's mode, owner, group and extended
// attributes (ACLs among them), and each new file those of the file it replaces (or the
// folder's owner and group). The caller holds the DataFolderLock; dataFolder exists. On a
// failure before the swap the work folder is removed and the old set is untouched; a failure
// after it is told to hooks.warn.
void ReplaceDataFolder(
    const std::string& dataFolder,
    const std::function<void(const std::string& workFolder, const WriteStep& step)>& write,
    const ReplaceHooks& hooks = {});

// Finds what an interrupted import left beside dataFolder (or inside it, from an earlier
// version of the importer) and puts it right: an unfinished or unswapped new set is removed,
// the previous set of a finished swap is removed, a data folder taken away by a half-done
// swap is put back. Only folders that carry an import's mark are touched (and those of the
// earlier importer, which hold nothing but data files); a folder of the user's that merely
// has such a name is let be. Returns one message a leftover, naming it and what was done.
// The caller holds the DataFolderLock.
std::vector<std::string> RecoverDataFolder(const std::string& dataFolder);

// The same for a program that only reads the database. It looks without the lock, takes the
// lock only when it finds a leftover, and then only when no import holds it (that import puts
// things right itself): it never holds up an import that starts, nor fails one.
std::vector<std::string> RecoverDataFolderIfIdle(const std::string& dataFolder);

}  // namespace furlox
