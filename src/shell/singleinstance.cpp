/*
 * Keeps one copy running by holding an exclusive flock on a file whose path is derived from the
 * instance name and the user. The constructors only settle the path; TryAcquire opens the file at
 * its first call and polls for the lock, and the destructor closes it. The lock belongs to the
 * open file, so the file itself may stay behind without blocking the next start.
 */
#include "shell/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace furlox {

namespace {

std::string SafeFileName(std::string_view name) {
    std::string safe(name);
    std::replace(safe.begin(), safe.end(), '/', '_');
    // A NUL would end the path early when it is passed to open as a C string.
    std::replace(safe.begin(), safe.end(), '\0', '_');
    return safe;
}

std::string SystemTempFolder() {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec || temp.empty()) return "/tmp";
    return temp.string();
}

}  // namespace

std::string InstanceLockPath(std::string_view name, const char* runtimeDir,
                             const std::string& tempDir, unsigned uid) {
    const std::string file = SafeFileName(name);
    // A relative folder would tie the lock to the current folder, and two copies could then lock
    // different files.
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        return std::string(runtimeDir) + "/" + file + ".lock";
    }
    return tempDir + "/" + file + "-" + std::to_string(uid) + ".lock";
}

std::string InstanceLockPath(std::string_view name) {
    return InstanceLockPath(name, std::getenv("XDG_RUNTIME_DIR"), SystemTempFolder(),
                            static_cast<unsigned>(::getuid()));
}

SingleInstance::SingleInstance(std::string_view name)
    : SingleInstance(name, InstanceLockPath(name)) {}

SingleInstance::SingleInstance(std::string_view name, std::string lockPath)
    : name_(name), lockPath_(std::move(lockPath)) {}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

bool SingleInstance::TryAcquire(int timeoutMs) {
    if (owned_) return true;
    // After a timed-out call the file stays open, and the next call goes on with the same
    // descriptor.
    if (fd_ < 0) {
        // Close-on-exec: a program started from here must not inherit the lock. No symlinks:
        // the fallback folder is shared with other users.
        fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return true;
    }
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the wait right when the system time is changed; a negative timeout
    // counts as 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            owned_ = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;  // no locking on this file system
        const auto now = Clock::now();
        // Checked after a try, so even a timeout of 0 makes one.
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(25), deadline - now));
    }
}

}  // namespace furlox
