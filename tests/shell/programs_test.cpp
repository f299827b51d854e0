/*
 * Checks how the path of Furlox32 is derived from a program's own path, and how StartProgram
 * treats arguments, working folders, failures, waiting and the instance lock. The programs started
 * are real system tools, and their effects in a temporary folder show what happened. They are not
 * children of the test process, so the tests cannot wait for them by pid and poll for their files
 * instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "shell/programs.h"
#include "shell/singleinstance.h"
#include "support/files.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct DeriveCase {
    const char* ownPath;
    std::optional<std::string> expected;
};

void PrintTo(const DeriveCase& c, std::ostream* os) {
    *os << '"' << c.ownPath << '"';
}

class DeriveFurlox32PathTest : public ::testing::TestWithParam<DeriveCase> {};

TEST_P(DeriveFurlox32PathTest, Derives) {
    EXPECT_EQ(DeriveFurlox32Path(GetParam().ownPath), GetParam().expected) << GetParam().ownPath;
}

// Only the last path component is searched, with exact case, and only its first match changes:
// Furlox16-Furlox16 becomes Furlox32-Furlox16. A match in a folder name alone gives nullopt, as
// does an empty path.
INSTANTIATE_TEST_SUITE_P(
    Paths, DeriveFurlox32PathTest,
    ::testing::Values(DeriveCase{"/home/user1/Vellacor/Furlox/Exec/Furlox16",
                                 "/home/user1/Vellacor/Furlox/Exec/Furlox32"},
                      DeriveCase{"Furlox16", "Furlox32"},
                      DeriveCase{"/opt/Furlox16/Exec/Furlox16", "/opt/Furlox16/Exec/Furlox32"},
                      DeriveCase{"/x/Furlox16.bak", "/x/Furlox32.bak"},
                      DeriveCase{"/x/Furlox16-Furlox16", "/x/Furlox32-Furlox16"},
                      DeriveCase{"/x/furlox16", std::nullopt},
                      DeriveCase{"/x/FURLOX16", std::nullopt},
                      DeriveCase{"/x/Launcher", std::nullopt},
                      DeriveCase{"/x/Furlox16/Launcher", std::nullopt},
                      DeriveCase{"", std::nullopt}));

// Polls for up to about ten seconds (1000 rounds of 10 ms), and looks once more after the last
// sleep.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(path);
}

bool NoChildLeft() {
    errno = 0;
    // With WNOHANG, waitpid gives 0 while a child still runs and a pid for a zombie. Only -1 with
    // ECHILD means that there is no child of either kind.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

const char kTouch[] = "/usr/bin/touch";

class StartProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!fs::exists(kTouch)) GTEST_SKIP() << "no " << kTouch;
    }
    TempDir folder_;
};

TEST_F(StartProgramTest, ArgumentsReachTheProgramUntouchedInItsFolder) {
    // A shell would split this at the blank, run the $(...) and stop at the semicolon.
    const std::string name = "a b; $(echo x) 'q' \"d\" `e`";
    ASSERT_TRUE(StartProgram(kTouch, {name}, folder_.Path()));
    EXPECT_TRUE(WaitForFile(folder_.File(name)));
    // touch has ended by now: it was never our child, so no zombie of it is left to us.
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(StartProgramTest, ARelativeFileIsFoundFromTheCurrentFolder) {
    fs::create_directories(folder_.File("Exec"));
    fs::create_symlink(kTouch, folder_.File("Exec/maker"));
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(folder_.Path().c_str()), 0);
    // The result is checked only after the old folder is restored, so a failed start cannot leave
    // later tests in a folder that is about to be removed. The empty folder argument lets the
    // program run in the current folder, which is why "made" appears there.
    const bool started = StartProgram("Exec/maker", {"made"}, "");
    ASSERT_EQ(::chdir(saved), 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(WaitForFile(folder_.File("made")));
}

TEST_F(StartProgramTest, AProgramThatCannotStartGivesFalse) {
    // A missing program, a missing working folder and an empty path must each be reported to the
    // caller, and none may leave a child behind.
    EXPECT_FALSE(StartProgram(folder_.File("Exec/Furlox32"), {}, ""));
    EXPECT_FALSE(StartProgram(kTouch, {"x"}, folder_.File("no-such-folder")));
    EXPECT_FALSE(StartProgram("", {}, ""));
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(StartProgramTest, DoesNotWaitForTheProgram) {
    const char kCat[] = "/usr/bin/cat";
    if (!fs::exists(kCat)) GTEST_SKIP() << "no " << kCat;
    const std::string gate = folder_.File("gate");
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // cat stays blocked on the gate until it is opened for writing here, so a start that
    // waited for its program would not come back.
    auto started = std::async(std::launch::async, [&] { return StartProgram(kCat, {gate}, ""); });
    // The outcome is stored, not asserted here: the future from std::async blocks in its
    // destructor, so leaving early with cat still waiting on the gate could hang the test.
    const bool returned = started.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    int writer = -1;
    for (int i = 0; i < 2000 && writer < 0; ++i) {
        // A non-blocking open for writing fails until some reader has the fifo open, so success
        // proves that cat was really started. Closing the writer then gives cat its end of file
        // and lets it finish.
        writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (writer >= 0) ::close(writer);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(started.get());
    EXPECT_GE(writer, 0) << "cat never opened the gate";
}

TEST_F(StartProgramTest, TheStartedProgramDoesNotKeepOurInstanceLock) {
    const std::string lock = folder_.File("!Furlox@@@.lock");
    const char kSleep[] = "/usr/bin/sleep";
    if (!fs::exists(kSleep)) GTEST_SKIP() << "no " << kSleep;
    {
        SingleInstance launcher(kLauncherInstanceName, lock);
        ASSERT_TRUE(launcher.TryAcquire(0));
        ASSERT_TRUE(launcher.Owned());
        // sleep outlives the inner scope by about three seconds, so a lock carried over into it
        // would still be held when the next instance tries without waiting.
        ASSERT_TRUE(StartProgram(kSleep, {"3"}, ""));
    }
    SingleInstance next(kLauncherInstanceName, lock);
    EXPECT_TRUE(next.TryAcquire(0));
    // Owned is checked as well because TryAcquire also returns true when no lock file could be
    // made.
    EXPECT_TRUE(next.Owned());
}

}  // namespace
}  // namespace furlox
