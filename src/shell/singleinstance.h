// One running copy per user: an exclusive lock on a lock file named after the instance.
#pragma once

#include <string>
#include <string_view>

namespace furlox {

inline constexpr char kFurlox32InstanceName[] = "!Furlox32@@@";
inline constexpr char kLauncherInstanceName[] = "!Furlox@@@";

// The lock file of the named instance: runtimeDir/<name>.lock when runtimeDir is an absolute
// folder, otherwise tempDir/<name>-<uid>.lock. A "/" in the name becomes "_".
std::string InstanceLockPath(std::string_view name, const char* runtimeDir,
                             const std::string& tempDir, unsigned uid);
// The same for this process: XDG_RUNTIME_DIR, the system temporary folder and the real user id.
std::string InstanceLockPath(std::string_view name);

class SingleInstance {
  public:
    explicit SingleInstance(std::string_view name);
    // With an explicit lock file (tests).
    SingleInstance(std::string_view name, std::string lockPath);
    // Closing the file gives the lock up; the kernel does the same when the process dies.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock, trying again until timeoutMs have passed (0: a single try). False only
    // when another holder keeps it that long. A lock file that cannot be opened or locked
    // at all does not stop the program: the answer is then true and Owned() stays false.
    bool TryAcquire(int timeoutMs);

    bool Owned() const { return owned_; }
    const std::string& Name() const { return name_; }
    const std::string& LockPath() const { return lockPath_; }

  private:
    std::string name_;
    std::string lockPath_;
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace furlox
