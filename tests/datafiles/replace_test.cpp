// Replacing the data files as one set: a process ended at any step of an import leaves the
// whole old set or the whole new set, and the next run puts right what it left.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/day_numbers.h"
#include "datafiles/import.h"
#include "datafiles/import_support.h"
#include "datafiles/replace.h"
#include "datafiles/writer.h"
#include "support/fixture.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;
using importtest::RunImport;
using importtest::Sample;
using importtest::Snapshot;
using importtest::WriteFile;
using test::TempDir;

using importtest::kCard1;
using importtest::kCard2;
const std::string kOther = "notes.txt";  // a file of the user's in the data folder

using Files = std::map<std::string, std::string>;

// The data files as they stand.
Files RawDataFiles(const std::string& folder) {
    Files files = Snapshot(folder);
    files.erase(kOther);
    // The mark a swap leaves in the new set until it is done (the next run removes it).
    files.erase(kImportMarkName);
    return files;
}

// The data files as their readers see them: CHART.IDX up to the end of the last block that
// CHART.MAP names. Past it an import adds the blocks of the next set to a file it shares.
Files DataFiles(const std::string& folder) {
    Files files = RawDataFiles(folder);
    const auto map = files.find("CHART.MAP");
    const auto idx = files.find("CHART.IDX");
    if (map == files.end() || idx == files.end()) return files;
    std::size_t last = 0;
    for (std::size_t at = 8; at + 8 <= map->second.size(); at += 8) {
        std::size_t recordNo = 0;
        for (int i = 3; i >= 0; --i)
            recordNo = (recordNo << 8) | static_cast<unsigned char>(map->second[at + 4 + i]);
        last = std::max(last, recordNo);
    }
    std::size_t end = 1;
    if (last > 0 && (last + 1) * 32 <= idx->second.size()) {
        end = last + static_cast<unsigned char>(idx->second[last * 32 + 28]) + 2;
    }
    if (idx->second.size() > end * 32) idx->second.resize(end * 32);
    return files;
}

// Everything beside the data folder in its parent, but the lock file.
std::vector<std::string> Beside(const std::string& parent) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(parent)) {
        const std::string n = e.path().filename().string();
        // Directory order is unspecified, so callers may rely on the number of names, but on a
        // position only when there is exactly one.
        if (n != "Data" && n != ".Data.lock") names.push_back(n);
    }
    return names;
}

void ImportInto(const std::string& folder, const std::vector<std::string>& cards,
                const ReplaceHooks& hooks = {}) {
    ImportOptions options;
    options.dataFolder = folder;
    options.replace = hooks;
    std::ostringstream progress;
    ImportCharts(cards, options, progress);
}

// Runs f in a child process; its exit status, or 128 + the signal that ended it.
template <typename F>
int InChild(F f) {
    // The child works on a copy of the parent's memory, so f may capture by reference, but nothing
    // it stores there comes back. Results have to travel by exit status, files or a pipe.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 99 if f throws, which can be mistaken neither for success (0) nor for a SIGKILL
        // (128 + 9 = 137). Leaving by _exit runs no destructors, so the child's copies of the
        // parent's objects, such as a TempDir, do no cleaning up.
        int status = 99;
        try {
            status = f();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

struct Sets {
    Files before, after;  // the data files of card 1, and of cards 1 and 2
};

// Built at the first call and then shared, so the three reference imports run once per test
// process.
const Sets& ExpectedSets() {
    static const Sets sets = [] {
        TempDir one, two;
        ImportInto(one.Path(), {Sample(kCard1)});
        ImportInto(two.Path(), {Sample(kCard1)});
        // A second import on top of the first, as in the tests, rather than one import of both
        // cards.
        ImportInto(two.Path(), {Sample(kCard2)});
        return Sets{DataFiles(one.Path()), DataFiles(two.Path())};
    }();
    return sets;
}

// The parameter is ReplaceHooks::exchange: true swaps the folders in one exchange, false uses two
// renames.
class KilledReplace : public ::testing::TestWithParam<bool> {};

TEST_P(KilledReplace, EveryStepLeavesOneWholeSetAndTheNextRunTidiesUp) {
    const bool exchange = GetParam();
    const Sets& sets = ExpectedSets();
    ASSERT_NE(sets.before, sets.after);
    bool finished = false, grownOldSet = false;
    for (int k = 1; !finished && k < 40; ++k) {
        SCOPED_TRACE("killed after step " + std::to_string(k));
        TempDir root;
        const std::string data = root.File("Data");
        ImportInto(data, {Sample(kCard1)});
        WriteFile(data + "/" + kOther, "my own notes");
        ReplaceHooks hooks;
        hooks.exchange = exchange;
        hooks.afterStep = [k](int step, const char*) {
            if (step == k) ::raise(SIGKILL);
        };
        const int status = InChild([&] {
            ImportInto(data, {Sample(kCard2)}, hooks);
            return 0;
        });
        finished = status == 0;
        if (!finished) {
            ASSERT_EQ(status, 128 + SIGKILL);
        }

        const bool present = fs::exists(data);
        const Files left = present ? DataFiles(data) : Files{};
        // Without an exchange the folder is missing between the two renames; never mixed.
        if (present || exchange) {
            EXPECT_TRUE(left == sets.before || left == sets.after) << left.size() << " files";
        }
        // Killed after the new races went into the shared CHART.IDX, before the swap.
        if (present && left == sets.before &&
            RawDataFiles(data).at("CHART.IDX").size() > left.at("CHART.IDX").size()) {
            grownOldSet = true;
        }
        const bool leftover = !Beside(root.Path()).empty();
        EXPECT_TRUE(!finished || !leftover);

        const std::vector<std::string> messages = RecoverDataFolderIfIdle(data);
        EXPECT_EQ(!messages.empty(), leftover);
        for (const std::string& m : messages)
            EXPECT_NE(m.find(root.Path() + "/Data."), std::string::npos) << m;
        EXPECT_TRUE(Beside(root.Path()).empty());
        const Files recovered = DataFiles(data);
        EXPECT_EQ(recovered, present ? left : sets.before);
        EXPECT_EQ(test::ReadFileText(data + "/" + kOther), "my own notes");
        // The import done again gives the new set to the byte: what an interrupted one added
        // to a shared CHART.IDX is written over or cut.
        if (recovered == sets.before) {
            ImportInto(data, {Sample(kCard2)});
            EXPECT_EQ(RawDataFiles(data), sets.after);
        }
    }
    EXPECT_TRUE(finished) << "the import never ran to its end";
    EXPECT_TRUE(grownOldSet) << "no step left the old set with the new races past its end";
}

INSTANTIATE_TEST_SUITE_P(Replace, KilledReplace, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Exchange" : "TwoRenames"; });

TEST(Replace, NextImportNamesTheLeftoverAndGoesOn) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    ReplaceHooks hooks;
    hooks.afterStep = [](int, const char* what) {
        if (std::string(what) == "new set written") ::raise(SIGKILL);  // not yet flushed
    };
    ASSERT_EQ(InChild([&] {
                  ImportInto(data, {Sample(kCard2)}, hooks);
                  return 0;
              }),
              128 + SIGKILL);
    ASSERT_EQ(Beside(root.Path()).size(), 1u);
    const std::string leftover = Beside(root.Path())[0];
    std::ostringstream out, err;
    EXPECT_EQ(RunImport({"--into", data, Sample(kCard2)}, out, err, ""), 0) << err.str();
    EXPECT_NE(err.str().find("removed " + root.File(leftover) + " ("), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("): the work folder of an import"), std::string::npos) << err.str();
    EXPECT_TRUE(Beside(root.Path()).empty());
    EXPECT_EQ(DataFiles(data), ExpectedSets().after);
}

// An earlier importer moved the files one by one after keeping the old ones in "previous/";
// stopped half way it left a mixed set, which the next run completes.
TEST(Replace, HalfMovedSetOfTheEarlierImporterIsCompleted) {
    const Sets& sets = ExpectedSets();
    TempDir root;
    const std::string data = root.File("Data");
    // Recovery is given the data path alone, so it has to find this folder by itself.
    const std::string work = root.File("Data.import-Ab3dE9");
    fs::create_directories(data);
    fs::create_directories(work + "/previous");
    int i = 0;
    for (const auto& [name, bytes] : sets.after) {
        WriteFile(work + "/previous/" + name, sets.before.at(name));
        // The map runs in name order: the first five new files count as already moved to the data
        // folder, the rest still wait in the work folder.
        WriteFile((i++ < 5 ? data : work) + "/" + name, bytes);
    }
    // Fills the gaps with old files. The exists check keeps the five new ones from being
    // overwritten, which gives the mixed set.
    for (const auto& [name, bytes] : sets.before)
        if (!fs::exists(data + "/" + name)) WriteFile(data + "/" + name, bytes);
    ASSERT_NE(DataFiles(data), sets.after);
    const std::vector<std::string> messages = RecoverDataFolderIfIdle(data);
    ASSERT_EQ(messages.size(), 1u);
    // Twelve data files less the five already moved leaves 7.
    EXPECT_NE(messages[0].find("was finished (7 files moved)"), std::string::npos) << messages[0];
    EXPECT_EQ(DataFiles(data), sets.after);
    EXPECT_TRUE(Beside(root.Path()).empty());
}

TEST(Replace, FileSizeLimitIsAMessageAndLeavesTheOldSet) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    const Files before = DataFiles(data);
    constexpr rlim_t kLimit = 1024;
    // The file has to be larger than the limit, or the import would not run into it here.
    ASSERT_GT(ExpectedSets().after.at("CHART.IDX").size(), kLimit);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int status = InChild([&] {
        ::close(pipeFds[0]);
        // The limit holds for the whole process, so it is set in the child and leaves the parent's
        // own writes alone.
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::ostringstream out, err;
        const int rc = RunImport({"--into", data, Sample(kCard2)}, out, err, "");
        // The stream lives in the child's memory, so its text goes back through the pipe. The
        // parent reads after the child has ended, so the text must fit into the pipe's buffer.
        const std::string text = err.str();
        (void)!::write(pipeFds[1], text.data(), text.size());
        return rc;
    });
    ::close(pipeFds[1]);
    std::string err;
    char buffer[512];
    // read returns 0 once no write end is open; that is why the parent closes its own before this
    // loop.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    ::close(pipeFds[0]);
    // Passing the limit raises SIGXFSZ, which by default ends the process. Status 3 shows that the
    // import got as far as reporting an error instead.
    EXPECT_EQ(status, 3) << err;
    EXPECT_NE(err.find("File too large (a limit on the size of files, see ulimit -f)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("is unchanged"), std::string::npos) << err;
    EXPECT_EQ(DataFiles(data), before);
    EXPECT_TRUE(Beside(root.Path()).empty());
}

TEST(Replace, FullNumberSpaceIsAMessageAndWritesNothing) {
    TempDir root;
    const std::string data = root.File("Data");
    DatabaseModel full;
    // What counts is the highest number in use, not how many records there are: this single
    // trainer at 32764 leaves 3 numbers, so 9 new ones are 6 too many.
    test::AddTrainer(full, kMaxTrainerNumber - 3, "OLD HAND");
    test::AddJockey(full, kMaxJockeyNumber, "LAST NUMBER");
    test::AddHorse(full, 1, "OLD TIMER");
    fs::create_directories(data);
    WriteDatabase(full, data);
    const Files before = DataFiles(data);
    std::ostringstream out, err;
    EXPECT_EQ(RunImport({"--into", data, Sample(kCard1)}, out, err, ""), 3);
    // Every number space that the cards overrun is counted, not only the first one hit.
    EXPECT_NE(err.str().find("the data files have no room for these cards: the cards need 11 new "
                             "jockey numbers and only 0 are left (11 more than there are; jockey "
                             "numbers end at 16383); the cards need 9 new trainer numbers and "
                             "only 3 are left (6 more than there are; trainer numbers end at "
                             "32767); before this import the database used horse numbers up to "
                             "1 of 524287 (524286 left), jockey numbers up to 16383 of 16383 (0 "
                             "left), trainer numbers up to 32764 of 32767 (3 left) and 0 of "
                             "524287 (524287 left) races"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("is unchanged"), std::string::npos);
    EXPECT_EQ(DataFiles(data), before);
    EXPECT_TRUE(Beside(root.Path()).empty());
}

// A reader that opened the folder just before an import swapped in a new set and removed the
// old one finds the old set's files gone: it opens the folder again and reads the new set.
class ReaderBesideASwap : public ::testing::TestWithParam<bool> {};

TEST_P(ReaderBesideASwap, OpensTheNewSet) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    ReplaceHooks hooks;
    hooks.exchange = GetParam();
    std::vector<int> attempts;
    Database::SetFolderOpenedHook([&](int attempt) {
        attempts.push_back(attempt);
        if (attempt == 1) ImportInto(data, {Sample(kCard2)}, hooks);
    });
    Database db;
    EXPECT_NO_THROW(db.OpenDatabase(data, DayNumberOf(2024, 6, 30)));
    Database::SetFolderOpenedHook({});
    EXPECT_EQ(attempts, (std::vector<int>{1, 2}));
    EXPECT_EQ(db.LastChartDay, DayNumberOf(2024, 5, 25));
    EXPECT_TRUE(Beside(root.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Replace, ReaderBesideASwap, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Exchange" : "TwoRenames"; });

// Every race the map names, with its block, as a reader of the set sees them.
std::vector<std::vector<std::uint8_t>> RacesOf(Database& db) {
    std::vector<std::vector<std::uint8_t>> races;
    ChartFiles& charts = db.Charts;
    for (std::int64_t i = 1; i <= charts.Section1Count() + charts.Section2Count(); ++i) {
        const ChartMapRecord m = charts.ReadChartMapRecord(i);
        std::vector<std::uint8_t> block;
        charts.IdxFile().ReadBlock(m.RecordNo, charts.ReadRaceHeader(m.RecordNo).StarterCount() + 2,
                                   block);
        races.push_back(std::move(block));
    }
    return races;
}

// An append writes the new races into the old set's CHART.IDX past the end its map names and
// links the file into the new set. A reader that opened the old set before the import, or
// while it ran, reads its own races after it, finds none of the new ones, and stops at its
// end.
TEST(Replace, ReaderOfTheOldSetReadsItsOwnSetAfterAnAppendSharedItsChartFile) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    const DayNumber today = DayNumberOf(2024, 6, 30);
    Database before;
    before.OpenDatabase(data, today);
    const auto own = RacesOf(before);
    const std::int64_t ownEnd = before.Charts.IdxRecordsInUse();
    ASSERT_EQ(ownEnd, before.Charts.IdxRecords());
    struct stat old {};
    ASSERT_EQ(::stat((data + "/CHART.IDX").c_str(), &old), 0);

    Database during;
    ReplaceHooks hooks;
    hooks.afterStep = [&](int, const char* what) {
        if (std::string(what) == "chart records added to the old file")
            during.OpenDatabase(data, today);
    };
    ImportInto(data, {Sample(kCard2)}, hooks);
    ASSERT_TRUE(during.Charts.IsOpen()) << "the import did not add to the old file";

    struct stat now {};
    ASSERT_EQ(::stat((data + "/CHART.IDX").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_nlink, 1u);  // the old set's name is gone with it
    EXPECT_GT(now.st_size, old.st_size);
    Database fresh;
    fresh.OpenDatabase(data, today);
    EXPECT_EQ(fresh.LastChartDay, DayNumberOf(2024, 5, 25));
    EXPECT_EQ(fresh.Charts.IdxRecordsInUse(), now.st_size / 32);
    const ChartKey newest =
        fresh.Charts.ReadChartMapRecord(fresh.Charts.Section1Count() + fresh.Charts.Section2Count())
            .Key;

    for (Database* reader : {&before, &during}) {
        SCOPED_TRACE(reader == &before ? "opened before" : "opened while the import ran");
        EXPECT_EQ(reader->LastChartDay, DayNumberOf(2024, 5, 18));
        EXPECT_EQ(RacesOf(*reader), own);
        EXPECT_EQ(reader->Charts.IdxRecordsInUse(), ownEnd);
        ChartRecord record;
        EXPECT_LT(reader->Charts.FindChart(newest, record), 1);
    }
    EXPECT_GT(during.Charts.IdxRecords(), ownEnd);
}

// A CHART.IDX with another name too (here a copy of the user's made with hard links) is copied,
// not added to: the other name keeps its bytes.
TEST(Replace, ChartFileWithAnotherNameIsCopiedNotAddedTo) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    const std::string copy = root.File("copy");
    fs::create_directories(copy);
    for (const auto& e : fs::directory_iterator(data))
        fs::create_hard_link(e.path(), copy + "/" + e.path().filename().string());
    const Files before = Snapshot(copy);
    ImportInto(data, {Sample(kCard2)});
    EXPECT_EQ(RawDataFiles(data), ExpectedSets().after);
    EXPECT_EQ(Snapshot(copy), before);
    EXPECT_EQ(fs::hard_link_count(copy + "/CHART.IDX"), 1u);
}

// A missing folder is not a swap for ever: the reader gives up after a few tries.
TEST(Replace, ReaderOfAMissingFolderFailsAfterAFewTries) {
    TempDir root;
    int attempts = 0;
    Database::SetFolderOpenedHook([&](int) { ++attempts; });
    Database db;
    EXPECT_THROW(db.OpenDatabase(root.File("Data"), DayNumberOf(2024, 6, 30)), IoError);
    Database::SetFolderOpenedHook({});
    EXPECT_EQ(attempts, Database::kOpenAttempts);
}

// A program that reads holds the lock only to put right what an earlier import left; an import
// that starts meanwhile waits for it instead of failing.
TEST(Replace, ImportWaitsForAReaderThatPutsRightALeftover) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    int fd = -1;
    ASSERT_TRUE(DataFolderLock::TryLock(data, fd));
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DataFolderLock::Release(root.File(".Data.lock"), fd);
    });
    std::ostringstream out, err;
    const int status = RunImport({"--into", data, Sample(kCard2)}, out, err, "");
    reader.join();
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(DataFiles(data), ExpectedSets().after);
}

// A reader with nothing to put right never takes the lock: an import holding it is not
// disturbed, and one starting finds it free.
TEST(Replace, ReaderWithoutLeftoversLeavesTheLockAlone) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    EXPECT_TRUE(RecoverDataFolderIfIdle(data).empty());
    EXPECT_FALSE(fs::exists(root.File(".Data.lock")));
}

// Folders of the user's beside the data folder that only have the names of an import's
// folders are neither moved nor removed, by an import or by a reader.
TEST(Replace, LookAlikeFoldersOfTheUserAreLetBe) {
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    const std::map<std::string, std::string> mine = {
        {"Data.old-2023/notes.txt", "backup notes"},
        {"Data.import-2023/" + kCard1, "<CHART/>"},
        {"Data.new-1/CHART.MAP", "not a set"},
        {"Data.import-x/previous/CHART.MAP", "a folder named like the earlier importer's"},
        {"Data.import-x/readme.txt", "but holding a file that is not data"},
    };
    for (const auto& [file, text] : mine) WriteFile(root.File(file), text);
    EXPECT_TRUE(RecoverDataFolderIfIdle(data).empty());
    std::ostringstream out, err;
    EXPECT_EQ(RunImport({"--into", data, Sample(kCard2)}, out, err, ""), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(RecoverDataFolderIfIdle(data).empty());
    for (const auto& [file, text] : mine)
        EXPECT_EQ(test::ReadFileText(root.File(file)), text) << file;
    EXPECT_EQ(DataFiles(data), ExpectedSets().after);
    EXPECT_FALSE(fs::exists(data + "/notes.txt"));
}

// The new set takes the folder's mode, owner, group and extended attributes, and each file
// those of the file it replaces (as root: a folder of another user's).
TEST(Replace, NewSetKeepsModeOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
    TempDir root;
    const std::string data = root.File("Data");
    ImportInto(data, {Sample(kCard1)});
    constexpr uid_t kUser = 54321;
    constexpr gid_t kGroup = 54322;
    ASSERT_EQ(::chown(data.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(::chmod(data.c_str(), 02750), 0);
    ASSERT_EQ(::chown((data + "/HORSE.IDX").c_str(), kUser, kGroup), 0);
    ASSERT_EQ(::chmod((data + "/HORSE.IDX").c_str(), 0640), 0);
    const bool xattrs = ::setxattr(data.c_str(), "user.furlox", "kept", 4, 0) == 0;
    ImportInto(data, {Sample(kCard2)});
    ASSERT_EQ(DataFiles(data), ExpectedSets().after);
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    ASSERT_EQ(::stat((data + "/HORSE.IDX").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The other files keep theirs (root's), not the folder's.
    ASSERT_EQ(::stat((data + "/CHART.MAP").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(data.c_str(), "user.furlox", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}

// Once the new set is in place the import has happened; what fails after that is a warning
// naming what was left, and the next run says the same as it removes it.
TEST(Replace, FailureAfterTheSwapIsAWarning) {
    struct Case {
        const char* fault;
        const char* warning;
        bool leftover;
    };
    for (const Case& c : {Case{"remove", "could not remove the previous set ", true},
                          Case{"flush", "could not flush ", false}}) {
        SCOPED_TRACE(c.fault);
        TempDir root;
        const std::string data = root.File("Data");
        ImportInto(data, {Sample(kCard1)});
        ImportOptions options;
        options.dataFolder = data;
        options.replace.fault = [&](const char* what, const std::string&) {
            return std::string(what) == c.fault ? EIO : 0;
        };
        std::ostringstream progress;
        const ImportResult result = ImportCharts({Sample(kCard2)}, options, progress);
        EXPECT_TRUE(result.written);
        EXPECT_EQ(DataFiles(data), ExpectedSets().after);
        ASSERT_EQ(result.warnings.size(), 1u);
        const std::string& w = result.warnings[0];
        EXPECT_EQ(w.rfind(std::string("the new set is in place, but ") + c.warning, 0), 0u) << w;
        EXPECT_NE(w.find(strerror(EIO)), std::string::npos) << w;
        EXPECT_NE(progress.str().find("furlox import: warning: " + w), std::string::npos);
        ASSERT_EQ(Beside(root.Path()).size(), c.leftover ? 1u : 0u);
        if (!c.leftover) continue;
        const std::string left = root.File(Beside(root.Path())[0]);
        // The warning names the folder and what it holds.
        EXPECT_NE(w.find(left + " ("), std::string::npos) << w;
        EXPECT_NE(w.find(" KB)"), std::string::npos) << w;
        const std::vector<std::string> next = RecoverDataFolderIfIdle(data);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].rfind("removed " + left + " (", 0), 0u) << next[0];
        EXPECT_NE(next[0].find("the previous data files of an import that had replaced them"),
                  std::string::npos)
            << next[0];
        EXPECT_TRUE(Beside(root.Path()).empty());
    }
}

// What stands where the data folder should be is named as what it is.
TEST(Replace, DataFolderThatCannotBeMadeIsNamed) {
    TempDir root;
    fs::create_symlink(root.File("gone"), root.File("Data"));
    WriteFile(root.File("file"), "a file");
    for (const auto& [folder, says] :
         {std::pair{root.File("Data"),
                    "is a symbolic link to " + root.File("gone") + ", which does not exist"},
          std::pair{root.File("file/Data"), std::string("a file that is not a folder")}}) {
        std::ostringstream out, err;
        EXPECT_EQ(RunImport({"--into", folder, Sample(kCard1)}, out, err, ""), 3);
        EXPECT_NE(err.str().find(says), std::string::npos) << err.str();
    }
}

TEST(Replace, SecondImportIntoTheSameFolderIsRefused) {
    TempDir root;
    const std::string data = root.File("Data");
    fs::create_directories(data);
    // Held to the end of the test. Holder and import share one process, so the lock has to
    // conflict within a process too.
    const DataFolderLock held(data);
    std::ostringstream out, err;
    EXPECT_EQ(RunImport({"--into", data, Sample(kCard1)}, out, err, ""), 3);
    EXPECT_NE(err.str().find("another import into " + data + " is running"), std::string::npos)
        << err.str();
    // The lock is still held, so recovery meets a busy folder and must return without a message.
    EXPECT_TRUE(RecoverDataFolderIfIdle(data).empty());
}

}  // namespace
}  // namespace furlox
