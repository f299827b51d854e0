/*
 * Checks where an instance lock file is placed and how SingleInstance behaves when the lock is
 * free, held elsewhere, given up or impossible to create. Holder forks a second process to compete
 * for the lock, and a pipe tells the test when that process has it. The fixture points
 * XDG_RUNTIME_DIR at a fresh folder first, and the forked process inherits that setting, so both
 * sides use the same lock file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>

#include "shell/singleinstance.h"
#include "support/files.h"

namespace furlox {
namespace {

using test::TempDir;

struct LockPathCase {
    const char* what;
    const char* name;
    const char* runtimeDir;
    std::string expected;
};

void PrintTo(const LockPathCase& c, std::ostream* os) {
    *os << c.what;
}

class LockPathTest : public ::testing::TestWithParam<LockPathCase> {};

TEST_P(LockPathTest, NamesTheFile) {
    const LockPathCase& c = GetParam();
    EXPECT_EQ(InstanceLockPath(c.name, c.runtimeDir, "/tmp", 1000), c.expected) << c.what;
}

// The runtime folder is used only when it is an absolute path. Otherwise the file goes to the
// shared fallback folder with the user id in its name, here -1000, so that users do not collide.
// Slashes in the name become underscores: ../a/b gives .._a_b, which cannot lead out of the
// folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockPathTest,
    ::testing::Values(
        LockPathCase{"runtime folder", "!Furlox@@@", "/run/user/1000",
                     "/run/user/1000/!Furlox@@@.lock"},
        LockPathCase{"Furlox32's own", "!Furlox32@@@", "/run/user/1000",
                     "/run/user/1000/!Furlox32@@@.lock"},
        LockPathCase{"no runtime folder", "!Furlox@@@", nullptr, "/tmp/!Furlox@@@-1000.lock"},
        LockPathCase{"empty runtime folder", "!Furlox@@@", "", "/tmp/!Furlox@@@-1000.lock"},
        LockPathCase{"relative runtime folder", "!Furlox@@@", "run", "/tmp/!Furlox@@@-1000.lock"},
        LockPathCase{"no slash gets in", "../a/b", "/run/user/1000",
                     "/run/user/1000/.._a_b.lock"}));

// A separate process holding one instance lock until it is killed.
class Holder {
  public:
    // Returns only once the child has reported, so the lock's state is settled before the test
    // goes on. A negative holdMs keeps the child until Kill; otherwise it ends by itself after
    // that many milliseconds.
    explicit Holder(const char* name, int holdMs = -1) {
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            SingleInstance instance(name);
            const char ok = (instance.TryAcquire(0) && instance.Owned()) ? 'y' : 'n';
            // The child leaves through _exit, so it never runs the rest of the test program, and
            // no destructor gives up the lock before the process ends.
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            if (holdMs >= 0) {
                ::usleep(static_cast<useconds_t>(holdMs) * 1000);
                ::_exit(0);
            }
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        // The parent's copy of the write end has to be closed by now. If the child dies without
        // answering, read then returns 0 and held_ stays false; with that copy open it would block
        // for good.
        held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~Holder() { Kill(); }
    bool Held() const { return held_; }
    void Kill() {
        // This guard is vital: kill with pid -1 would signal every process the user may signal. It
        // covers a failed fork and a second call from the destructor. The waitpid below makes sure
        // that the process is gone on return.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Keeps the tests away from the locks of programs really running for this user. A Holder must be
// made in the test body, after SetUp has changed the variable.
class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // A separate flag, because an empty string could mean either unset or set to nothing.
        hadRuntimeDir_ = old != nullptr;
        if (old) oldRuntimeDir_ = old;
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (hadRuntimeDir_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntimeDir_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    TempDir runtime_;
    bool hadRuntimeDir_ = false;
    std::string oldRuntimeDir_;
};

TEST_F(SingleInstanceTest, LockLivesInTheRuntimeFolder) {
    SingleInstance instance(kLauncherInstanceName);
    EXPECT_EQ(instance.LockPath(), runtime_.Path() + "/!Furlox@@@.lock");
    EXPECT_TRUE(instance.TryAcquire(0));
    EXPECT_TRUE(instance.Owned());
}

TEST_F(SingleInstanceTest, ASecondCopyIsRefusedAtOnceWithoutWait) {
    Holder other(kFurlox32InstanceName);
    ASSERT_TRUE(other.Held());
    SingleInstance instance(kFurlox32InstanceName);
    EXPECT_FALSE(instance.TryAcquire(0));
    EXPECT_FALSE(instance.Owned());
}

TEST_F(SingleInstanceTest, TheLauncherWaitsAboutTwoSecondsThenGivesUp) {
    Holder other(kLauncherInstanceName);
    ASSERT_TRUE(other.Held());
    SingleInstance instance(kLauncherInstanceName);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(instance.TryAcquire(2000));
    // Only a lower bound, with some slack below 2000 ms, since a busy machine may take longer but
    // must not give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(instance.Owned());
}

TEST_F(SingleInstanceTest, TheWaitEndsWhenTheOtherCopyEnds) {
    // The child ends after 300 ms, well within the 2000 ms that the second copy is ready to wait.
    Holder other(kLauncherInstanceName, 300);
    ASSERT_TRUE(other.Held());
    SingleInstance instance(kLauncherInstanceName);
    EXPECT_TRUE(instance.TryAcquire(2000));
    EXPECT_TRUE(instance.Owned());
}

TEST_F(SingleInstanceTest, Furlox32DoesNotBlockTheLauncher) {
    Holder furlox32(kFurlox32InstanceName);
    ASSERT_TRUE(furlox32.Held());
    SingleInstance launcher(kLauncherInstanceName);
    EXPECT_TRUE(launcher.TryAcquire(0));
    EXPECT_TRUE(launcher.Owned());
}

TEST_F(SingleInstanceTest, ALockIsFreedWhenItsHolderDies) {
    Holder other(kFurlox32InstanceName);
    ASSERT_TRUE(other.Held());
    SingleInstance instance(kFurlox32InstanceName);
    ASSERT_FALSE(instance.TryAcquire(0));
    other.Kill();
    // The same object tries again after a refusal, so a failed attempt must leave it usable.
    EXPECT_TRUE(instance.TryAcquire(0));
    EXPECT_TRUE(instance.Owned());
}

TEST_F(SingleInstanceTest, ALockGivenUpInThisProcessCanBeTakenAgain) {
    {
        SingleInstance first(kFurlox32InstanceName);
        ASSERT_TRUE(first.TryAcquire(0));
        SingleInstance second(kFurlox32InstanceName);
        // Two objects within one process must exclude each other too, which fcntl record locks
        // would not give, since they belong to the process.
        EXPECT_FALSE(second.TryAcquire(0));
    }
    SingleInstance again(kFurlox32InstanceName);
    EXPECT_TRUE(again.TryAcquire(0));
}

TEST_F(SingleInstanceTest, ALockFileThatCannotBeMadeDoesNotStopTheProgram) {
    SingleInstance instance(kFurlox32InstanceName, runtime_.File("missing/!Furlox32@@@.lock"));
    EXPECT_TRUE(instance.TryAcquire(0));
    // True from TryAcquire means that the program may go on, and Owned tells whether a lock is
    // really held. The two differ only in a case like this one.
    EXPECT_FALSE(instance.Owned());
}

}  // namespace
}  // namespace furlox
