#include "reports/recent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "database/recordfile.h"

namespace furlox {

const std::string RecentHorses::kVacant(20, '@');

namespace {

constexpr int kLast = RecentHorses::kLines - 1;

std::string SystemReason(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// Closes fd when it goes out of scope, unless released.
class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

RecentHorses::RecentHorses() {
    Lines.fill(kVacant);
}

bool RecentHorses::IsVacant(const std::string& line) {
    return line.empty() || line[0] == '@';
}

void RecentHorses::PromoteRecentHorse(const std::string& name) {
    if (!BrowseFrozen) BrowseCursor = 0;
    if (Lines[0] == name || BrowseFrozen) return;
    int k = kLast;
    for (int i = 1; i <= kLast; ++i) {
        if (Lines[i] == name) {
            k = i;
            break;
        }
    }
    // Overwrites line k: the earlier copy of the name, or the bottom line for a new one. The
    // lines above it move down a line each (moved, not copied).
    std::rotate(Lines.begin(), Lines.begin() + k, Lines.begin() + k + 1);
    Lines[0] = name;
    Selected = 0;
}

std::string RecentHorses::StepRecentHorse(int step) {
    BrowseFrozen = true;
    // Vacant lines are stepped over: looking up the marker would only open the horse picker
    // at the top of the file. With no horse in the list at all, the marker is returned.
    for (int tries = 0; tries < kLines; ++tries) {
        BrowseCursor += step;
        if (BrowseCursor < 0) BrowseCursor = kLast;
        if (BrowseCursor > kLast) BrowseCursor = 0;
        if (!IsVacant(Lines[BrowseCursor])) break;
    }
    return Lines[BrowseCursor];
}

bool RecentHorses::CanPick(bool usePendingName, bool entryEmpty) const {
    return !usePendingName && !IsVacant(Lines[0]) && entryEmpty;
}

bool RecentHorses::PopupAccept() {
    if (Selected < 0 || Selected > kLast || IsVacant(Lines[Selected])) return false;
    const std::string line = Lines[Selected].substr(0, kNameLimit);
    for (int j = Selected - 1; j >= 0; --j) Lines[j + 1] = Lines[j];
    Lines[0] = line;
    Selected = 0;
    return true;
}

void RecentHorses::PopupDown() {
    // Stepping back first makes the list's own move land where the selection was.
    if (Selected < kLast && Selected > 0 && IsVacant(Lines[Selected + 1])) --Selected;
    Selected = std::min(kLast, Selected + 1);
}

void RecentHorses::PopupUp() {
    Selected = std::max(0, Selected - 1);
}

void RecentHorses::Load(const std::string& path) {
    // Without blocking, so that a pipe in place of the list cannot hold up the start.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;  // no list kept yet
        throw IoError(errno, path, -1, SystemReason("cannot open the recent horse list", errno));
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw IoError(EINVAL, path, -1, "the recent horse list is not a plain file");
    }
    // Thirty names fit in a few kilobytes; past this a file cannot be a list of them.
    constexpr std::size_t kReadLimit = 1 << 20;
    std::size_t total = 0;
    std::vector<std::string> texts;
    std::string current;
    bool pending = false;  // characters read since the last line end
    char buffer[4096];
    while (static_cast<int>(texts.size()) < kLines) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw IoError(errno, path, -1,
                          SystemReason("cannot read the recent horse list", errno));
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        if (total > kReadLimit) break;
        for (ssize_t i = 0; i < got && static_cast<int>(texts.size()) < kLines; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!current.empty() && current.back() == '\r') current.pop_back();
                texts.push_back(current.substr(0, kNameLimit));
                current.clear();
                pending = false;
            } else if (current.size() <= kNameLimit) {
                // One character beyond the limit is kept so that a CR before LF can go.
                current.push_back(c);
                pending = true;
            } else {
                pending = true;
            }
        }
    }
    if (pending && static_cast<int>(texts.size()) < kLines) {
        if (!current.empty() && current.back() == '\r') current.pop_back();
        texts.push_back(current.substr(0, kNameLimit));
    }
    for (std::size_t k = 0; k < texts.size(); ++k) Lines[k] = texts[k];
}

void RecentHorses::Save(const std::string& path) const {
    std::string text;
    for (const std::string& line : Lines) text += line + "\r\n";

    // Written beside the list and renamed over it, so a failure never loses the old list.
    const std::string temp = path + ".tmp";
    const auto fail = [&](const std::string& what, int code) {
        ::unlink(temp.c_str());
        throw IoError(code, path, -1, SystemReason(what, code));
    };
    // A stale temporary file from an interrupted run is replaced; anything else in its way
    // (a folder, say) makes the exclusive create below fail.
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(temp.c_str());
    FileHandle file(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        const int code = errno;
        // Not ours to remove.
        throw IoError(code, path, -1, SystemReason("cannot create " + temp, code));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(file.Get(), text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail("cannot write " + temp, errno);
        }
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(file.Get()) != 0) fail("cannot write " + temp, errno);
    if (::close(file.Release()) != 0) fail("cannot write " + temp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        fail("cannot replace the list with " + temp, errno);
    // Make the rename itself durable; the list is already in place, so a failure here is not
    // worth an error.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace furlox
