#include "database/recordfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace furlox {

namespace {

RecordFile::FaultHook gHook;

// A file cut short while it is mapped raises SIGBUS on the first touch of a page past its new
// end. Every copy out of a mapping, or a run of them, sets a recovery point for this thread;
// the handler jumps back to the innermost one whose ranges hold the fault, and the copy
// reports failure. Recovery points nest: a search under one file's recovery point reads
// another file.
constexpr std::size_t kRecoveryRanges = 8;
struct Recovery {
    sigjmp_buf jump;
    Recovery* previous;
    // The bytes of one copy, or the mappings of whole files.
    struct Range {
        const std::uint8_t* from;
        const std::uint8_t* to;
        // The owner of a file covered whole that this point set, or null.
        std::atomic<const void*>* coveredBy;
        bool Holds(const std::uint8_t* at) const { return at >= from && at < to; }
    };
    std::size_t ranges;
    Range range[kRecoveryRanges];

    bool Covers(const std::uint8_t* at) const {
        for (std::size_t k = 0; k < ranges; ++k) {
            if (range[k].Holds(at)) return true;
        }
        return false;
    }
};

thread_local Recovery* tRecovery = nullptr;
thread_local const std::uint8_t* tFaultAt = nullptr;
struct sigaction gPreviousBusHandler {};

void OnBusError(int sig, siginfo_t* info, void* context) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    for (Recovery* r = tRecovery; r; r = r->previous) {
        if (!r->Covers(at)) continue;
        // The recovery points inside the one that takes the fault are abandoned with it.
        for (Recovery* inner = tRecovery; inner != r; inner = inner->previous) {
            for (std::size_t k = 0; k < inner->ranges; ++k) {
                if (inner->range[k].coveredBy) {
                    inner->range[k].coveredBy->store(nullptr, std::memory_order_relaxed);
                }
            }
        }
        tRecovery = r->previous;
        tFaultAt = at;
        siglongjmp(r->jump, 1);
    }
    // Not a fault of ours: the handler that was there before (a sanitizer's, say) takes it.
    const struct sigaction& previous = gPreviousBusHandler;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // The default action: on return the faulting instruction runs again and the fault ends
    // the program as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // Not blocked while it runs: the jump out leaves the signal mask as the copy found it.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPreviousBusHandler);
    });
}

std::string Describe(std::int64_t record, const std::string& file, const std::string& reason) {
    if (record < 0) return file + ": " + reason;
    return "cannot read record " + std::to_string(record) + " of " + file + ": " + reason;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

IoError::IoError(int code, std::string file, std::int64_t record, const std::string& reason)
    : std::runtime_error(Describe(record, file, reason)),
      code_(code),
      file_(std::move(file)),
      record_(record) {}

IoError MapCover::TooShort(const RecordFile& map, const RecordFile& index, std::int64_t n,
                           const char* role, std::int64_t highest) {
    const std::string name = index.Path().substr(index.Path().find_last_of('/') + 1);
    return IoError(0, map.Path(), n,
                   (map.RecordCount() == 0
                        ? std::string("the file is empty")
                        : "the file ends at record " + std::to_string(map.RecordCount() - 1)) +
                       ", though " + name + " holds " + role + "s up to number " +
                       std::to_string(highest));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string ResolveDataFile(const std::string& folder, const std::string& name) {
    return JoinPath(folder, FolderHandle(folder).Resolve(name));
}

FolderHandle::FolderHandle(const std::string& folder) : path_(folder) {
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

bool FolderHandle::Superseded() const {
    if (fd_ < 0) return error_ == ENOENT;
    struct stat held {
    }, named{};
    if (::fstat(fd_, &held) != 0 || held.st_nlink == 0) return true;
    if (::stat(path_.empty() ? "." : path_.c_str(), &named) != 0) return true;
    return named.st_dev != device_ || named.st_ino != inode_;
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FolderHandle::Resolve(const std::string& name) const {
    struct stat st {};
    if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, 0) == 0) return name;
    // A second descriptor for the listing: closedir closes the one it was given.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return name;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return name;
    }
    std::string found;
    int matches = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (SameIgnoringCase(entry->d_name, name)) {
            found = entry->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    return matches == 1 ? found : name;
}

RecordFile::~RecordFile() {
    Close();
}

void RecordFile::SetFaultHook(FaultHook hook) {
    hookSet_ = static_cast<bool>(hook);
    gHook = std::move(hook);
}

void RecordFile::Open(const FolderHandle& folder, const std::string& name, std::size_t recordSize,
                      Access access) {
    Close();
    const std::string entry = folder.Resolve(name);
    path_ = JoinPath(folder.Path(), entry);
    recordSize_ = recordSize;
    ResetReadCount();
    // Without blocking: a named pipe in place of a data file would otherwise wait for a writer
    // forever; the check below then turns it away. Reads of a regular file are not affected.
    const int fd = folder.Fd() < 0
                       ? -1
                       : ::openat(folder.Fd(), entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = folder.Fd() < 0 ? folder.OpenError() : errno;
        throw IoError(err, path_, -1, std::string("cannot open the file: ") + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw IoError(err, path_, -1,
                      std::string("cannot take the file size: ") + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(EISDIR, path_, -1, "not a regular file");
    }
    recordCount_ = static_cast<std::int64_t>(st.st_size) / static_cast<std::int64_t>(recordSize_);
    const std::size_t bytes = static_cast<std::size_t>(recordCount_) * recordSize_;
    if (bytes > 0) {
        InstallBusErrorHandler();
        void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            throw IoError(err, path_, -1,
                          std::string("cannot map the file: ") + std::strerror(err));
        }
        if (access == Access::Random) ::madvise(map, bytes, MADV_RANDOM);
        map_ = static_cast<const std::uint8_t*>(map);
        mapBytes_ = bytes;
    }
    // The mapping keeps the file; the descriptor is no longer needed.
    ::close(fd);
    open_ = true;
}

void RecordFile::ReleasePages() {
    if (!map_ || ReadCount() == readCountReleased_) return;
    ::madvise(const_cast<std::uint8_t*>(map_), mapBytes_, MADV_DONTNEED);
    readCountReleased_ = ReadCount();
}

void RecordFile::Close() {
    if (map_) ::munmap(const_cast<std::uint8_t*>(map_), mapBytes_);
    map_ = nullptr;
    mapBytes_ = 0;
    open_ = false;
}

std::optional<IoError> CheckSectionCounts(const RecordFile& file, std::int64_t first,
                                          std::int64_t second, std::int64_t limit) {
    const std::int64_t records = file.RecordCount() - 1;
    if (first >= 0 && second >= 0 && first + second <= records && first + second <= limit)
        return std::nullopt;
    return IoError(0, file.Path(), 0,
                   "its section counts " + std::to_string(first) + " and " +
                       std::to_string(second) + " do not fit the " + std::to_string(records) +
                       " records of the file");
}

void RecordFile::CheckRange(std::int64_t first, std::int64_t count) const {
    if (!IsOpen()) throw IoError(EBADF, path_, first, "the file is not open");
    if (first < 0) throw IoError(0, path_, first, "a negative record number");
    if (count < 0 || first > recordCount_ - count) {
        throw IoError(0, path_, first + (count > 0 ? count - 1 : 0),
                      "the file ends at record " + std::to_string(recordCount_ - 1));
    }
}

void RecordFile::AskFaultHook(std::int64_t first) const {
    if (hookSet_) {
        if (const int err = gHook(path_, first)) {
            throw IoError(err, path_, first, std::strerror(err));
        }
    }
}

void RecordFile::CountRead(std::int64_t first, std::int64_t count) {
    readCount_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
    if (readLog_) {
        for (std::int64_t i = 0; i < count; ++i) readLog_->push_back(first + i);
    }
}

void RecordFile::ReadBytes(std::int64_t first, std::int64_t count, std::uint8_t* dest) {
    CheckRange(first, count);
    AskFaultHook(first);
    const std::size_t bytes = static_cast<std::size_t>(count) * recordSize_;
    const std::size_t offset = static_cast<std::size_t>(first) * recordSize_;
    if (bytes > 0 && !CopyOut(dest, map_ + offset, bytes)) throw CutShortAt(tFaultAt);
    CountRead(first, count);
}

bool RecordFile::hookSet_ = false;

IoError RecordFile::CutShortAt(const std::uint8_t* at) const {
    const auto record =
        static_cast<std::int64_t>(static_cast<std::size_t>(at - map_) / recordSize_);
    return IoError(0, path_, record, "the file was cut short while open");
}

bool RecordFile::CopyOut(std::uint8_t* dest, const std::uint8_t* src, std::size_t n) {
    Recovery r;
    r.previous = tRecovery;
    r.ranges = 1;
    r.range[0] = {src, src + n, nullptr};
    if (sigsetjmp(r.jump, 0) != 0) return false;
    tRecovery = &r;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    CopyRecord(dest, src, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tRecovery = r.previous;
    return true;
}

void RecordFile::RunWithRecoveryPoint(RecordFile* const* files, std::size_t count,
                                      void (*call)(void*), void* fn) {
    RecordFile* covered[kRecoveryRanges];
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        RecordFile* f = files[i];
        if (!f->map_ || f->CoveredHere() || std::find(covered, covered + n, f) != covered + n)
            continue;
        if (n == kRecoveryRanges)
            throw std::logic_error("RecordFile::WithRecoveryPoint over too many files");
        covered[n++] = f;
    }
    if (n == 0) {
        call(fn);
        return;
    }
    RunCovering(covered, n, call, fn);
}

template <class Count>
void RecordFile::RunCovering(RecordFile* const* files, Count count, void (*call)(void*), void* fn) {
    Recovery r;
    r.previous = tRecovery;
    r.ranges = count;
    // A file that another thread's point holds already keeps that owner: this thread's reads
    // of it copy under a point each, and its views are checked against this thread's points.
    const void* const self = ThisThread();
    for (std::size_t k = 0; k < count; ++k) {
        const void* none = nullptr;
        const bool owned =
            files[k]->coveredBy_.compare_exchange_strong(none, self, std::memory_order_relaxed);
        r.range[k] = {files[k]->map_, files[k]->map_ + files[k]->mapBytes_,
                      owned ? &files[k]->coveredBy_ : nullptr};
    }
    const auto leave = [&] {
        for (std::size_t k = 0; k < count; ++k) {
            if (r.range[k].coveredBy)
                r.range[k].coveredBy->store(nullptr, std::memory_order_relaxed);
        }
        tRecovery = r.previous;
    };
    if (sigsetjmp(r.jump, 0) != 0) {
        // The handler has taken this recovery point off the chain; its files are left.
        leave();
        std::size_t k = 0;
        while (k + 1 < count && !r.range[k].Holds(tFaultAt)) ++k;
        throw files[k]->CutShortAt(tFaultAt);
    }
    tRecovery = &r;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    try {
        call(fn);
    } catch (...) {
        leave();
        throw;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    leave();
}

// The one-file form, made here with its count known: every search sets one of its own, and a
// function that calls sigsetjmp is never inlined into its caller.
template void RecordFile::RunCovering(RecordFile* const*, RecordFile::OneFile, void (*)(void*),
                                      void*);

bool RecordFile::CoveredHere() const {
    if (coveredBy_.load(std::memory_order_relaxed) == ThisThread()) return true;
    for (const Recovery* r = tRecovery; r; r = r->previous) {
        for (std::size_t k = 0; k < r->ranges; ++k) {
            if (r->range[k].from == map_ && r->range[k].to == map_ + mapBytes_) return true;
        }
    }
    return false;
}

// Every case the inline read leaves: a record outside the file, a short destination, the fault
// hook or the read log set, and a copy that failed (it is made again here, and fails again).
void RecordFile::ReadChecked(std::int64_t n, MutableBytes dest) {
    if (dest.size() < recordSize_) throw IoError(0, path_, n, "destination too small");
    ReadBytes(n, 1, dest.data());
}

Bytes RecordFile::View(std::int64_t first, std::int64_t count) {
    CheckRange(first, count);
    // Outside a recovery point a file cut short would end the program on the first touch.
    if (count > 0 && !CoveredHere())
        throw std::logic_error("RecordFile::View outside WithRecoveryPoint");
    AskFaultHook(first);
    CountRead(first, count);
    if (count == 0) return {};
    return Bytes(map_ + static_cast<std::size_t>(first) * recordSize_,
                 static_cast<std::size_t>(count) * recordSize_);
}

void RecordFile::ReadBlock(std::int64_t first, std::int64_t count, std::vector<std::uint8_t>& out) {
    CheckRange(first, count);
    out.resize(static_cast<std::size_t>(count) * recordSize_);
    if (count > 0) ReadBytes(first, count, out.data());
}

}  // namespace furlox
