// Files of fixed-size records, read only. Every read of the data files goes through here.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "database/bytes.h"

namespace furlox {

// The one error type of the data layer: the system error code (0 when the fault is in the
// data rather than the system), the file and the record involved (-1 when none).
class IoError : public std::runtime_error {
  public:
    IoError(int code, std::string file, std::int64_t record, const std::string& reason);
    int Code() const { return code_; }
    const std::string& File() const { return file_; }
    std::int64_t Record() const { return record_; }

  private:
    int code_;
    std::string file_;
    std::int64_t record_;
};

// Joins a folder and a file name; the folder may or may not end with a slash.
std::string JoinPath(const std::string& folder, const std::string& name);
// The path of a data file: the name as spelled, or else the one file of the folder whose
// name matches it without regard to case (the files come from Windows systems).
std::string ResolveDataFile(const std::string& folder, const std::string& name);

// A data folder opened once. The files of one database are all opened relative to it, so a
// whole new set that an import swaps in between two opens can never be mixed with the set
// before. A folder that cannot be opened is not an error here: opening a file in it then
// fails with the folder's reason under the file's name.
class FolderHandle {
  public:
    FolderHandle(const std::string& folder);  // NOLINT: a folder name stands for its handle
    FolderHandle(const char* folder) : FolderHandle(std::string(folder)) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }
    int OpenError() const { return error_; }
    // The entry name of a data file in the folder: the name as spelled, or else the one entry
    // whose name matches it without regard to case.
    std::string Resolve(const std::string& name) const;
    // Whether the path no longer leads to the folder opened (an import swapped in a new one
    // and removes this one), or led to none because it was missing for a moment: an error of
    // a file opened through the handle may then be the swap's, and opening again cures it.
    bool Superseded() const;

  private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

class RecordFile;

// Work that a recovery point may abandon where it stands: it returns nothing, and its captures
// need no destroying (a closure that captures by reference qualifies; one that holds a
// string or a container by value does not). What the work itself declares and calls is not
// seen here: it reads records and computes into storage of the same kind.
template <class Fn>
concept AbandonableWork = std::is_trivially_destructible_v<std::remove_cvref_t<Fn>> &&
    std::is_void_v<std::invoke_result_t<Fn&>>;

// The two section counts of a file's header record against the records behind it (and a
// limit, where the file's record numbers are narrower than its count): none when they fit,
// otherwise the error that names the file.
std::optional<IoError> CheckSectionCounts(
    const RecordFile& file, std::int64_t first, std::int64_t second,
    std::int64_t limit = std::numeric_limits<std::int64_t>::max());

class RecordFile {
  public:
    // How the records of a file are reached: Random for files probed a record at a time
    // far apart, where read-ahead would read megabytes a cold lookup never uses.
    enum class Access { Normal, Random };

    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens folder/name for records of recordSize bytes. The file is mapped read-only, so a
    // read costs no system call; a file cut short while it is open still gives IoError.
    void Open(const FolderHandle& folder, const std::string& name, std::size_t recordSize,
              Access access = Access::Normal);
    void Close();
    bool IsOpen() const { return open_; }

    // Reads record n into dest (recordSize bytes); a record outside the file raises IoError.
    // Inline for the common case: a lookup makes dozens of reads.
    void Read(std::int64_t n, MutableBytes dest) {
        const std::size_t size = recordSize_;  // held across the owner's atomic load
        if (n >= 0 && n < recordCount_ && dest.size() >= size && !hookSet_ && !readLog_) {
            const std::uint8_t* src = map_ + static_cast<std::size_t>(n) * size;
            if (coveredBy_.load(std::memory_order_relaxed) == ThisThread()) {
                CopyRecord(dest.data(), src, size);
                CountOne();
                return;
            }
            if (CopyOut(dest.data(), src, size)) {
                CountOne();
                return;
            }
        }
        ReadChecked(n, dest);
    }
    // Runs fn under one recovery point for the whole of the file's mapping, so that the reads
    // fn makes of the file copy without setting one each: a search makes dozens of them. A page
    // of the file cut short while fn runs abandons fn where it stands, its frames left without
    // their destructors run, and raises the IoError naming the file and the record; an
    // exception that fn throws passes through as it is. So fn only reads and computes into
    // storage that needs no destroying (see AbandonableWork), and whatever is built of
    // strings or containers from what it read is built after it.
    template <class Fn>
    void WithRecoveryPoint(Fn&& fn) {
        if (coveredBy_.load(std::memory_order_relaxed) == ThisThread() || !map_) {
            fn();
            return;
        }
        RecordFile* const self = this;
        RunCovering(&self, OneFile{}, &CallWork<Fn>, static_cast<void*>(&fn));
    }
    // The same with one recovery point for the mappings of several files; a file already
    // under one is left to it. For a walk that reads a few files in turn.
    template <class Fn>
    static void WithRecoveryPoint(std::initializer_list<RecordFile*> files, Fn&& fn) {
        RunWithRecoveryPoint(files.begin(), files.size(), &CallWork<Fn>, static_cast<void*>(&fn));
    }
    // Starts loading record n from memory for a read that follows soon, so that the loads of
    // records known ahead overlap; a record outside the file is let be. Only a hint: it never
    // faults, whatever became of the file.
    void Prefetch(std::int64_t n) const {
        if (n >= 0 && n < recordCount_)
            __builtin_prefetch(map_ + static_cast<std::size_t>(n) * recordSize_);
    }
    // Under a recovery point only: records first .. first + count - 1 where they lie, checked,
    // counted and logged as ReadBlock would; valid until the file is closed.
    Bytes View(std::int64_t first, std::int64_t count);
    // Reads count records from first on into out (resized to count * recordSize).
    void ReadBlock(std::int64_t first, std::int64_t count, std::vector<std::uint8_t>& out);

    std::int64_t RecordCount() const { return recordCount_; }
    std::size_t RecordSize() const { return recordSize_; }
    const std::string& Path() const { return path_; }

    // Records read through Read and ReadBlock since the file was opened.
    std::uint64_t ReadCount() const { return readCount_.load(std::memory_order_relaxed); }
    void ResetReadCount() {
        readCount_.store(0, std::memory_order_relaxed);
        readCountReleased_ = 0;
    }
    // When set, every record number read is appended to it (tests).
    void SetReadLog(std::vector<std::int64_t>* log) { readLog_ = log; }

    // Drops the program's mappings of the pages read since the last call, so that they stop
    // counting as its resident memory; they stay in the system's page cache, and the next
    // read of them maps them again. A program that keeps the files open calls this when idle:
    // every page fault maps the neighbouring cached pages too, and over a session of lookups
    // the files would otherwise grow resident to their whole size.
    void ReleasePages();

    // Test hook: called before every read with the path and record; a non-zero result is
    // taken as that system error code.
    using FaultHook = std::function<int(const std::string& path, std::int64_t record)>;
    static void SetFaultHook(FaultHook hook);

  private:
    // Copies n bytes out of the mapping; false when the pages are no longer backed by the file.
    static bool CopyOut(std::uint8_t* dest, const std::uint8_t* src, std::size_t n);
    // The sizes of one record copied inline: a call into the library's copy costs more here.
    static void CopyRecord(std::uint8_t* dest, const std::uint8_t* src, std::size_t n) {
        switch (n) {
            case 2:
                std::memcpy(dest, src, 2);
                break;
            case 4:
                std::memcpy(dest, src, 4);
                break;
            case 8:
                std::memcpy(dest, src, 8);
                break;
            case 32:
                std::memcpy(dest, src, 32);
                break;
            default:
                std::memcpy(dest, src, n);
        }
    }
    // Both forms of WithRecoveryPoint call their work through here.
    template <class Fn>
    static void CallWork(void* fn) {
        static_assert(AbandonableWork<Fn>,
                      "work under a recovery point may be abandoned where it stands: it must "
                      "return nothing and capture nothing that needs destroying");
        (*static_cast<std::remove_reference_t<Fn>*>(fn))();
    }
    static void RunWithRecoveryPoint(RecordFile* const* files, std::size_t count,
                                     void (*call)(void*), void* fn);
    // The same over files that are all mapped, distinct and under no recovery point yet; count
    // a std::size_t, or OneFile.
    using OneFile = std::integral_constant<std::size_t, 1>;
    template <class Count>
    static void RunCovering(RecordFile* const* files, Count count, void (*call)(void*), void* fn);
    void ReadChecked(std::int64_t n, MutableBytes dest);
    // The error of a copy that met the end of a file cut short at byte at of its mapping.
    IoError CutShortAt(const std::uint8_t* at) const;
    static bool hookSet_;  // tested on every read; cheaper than testing the function
    // A token of the calling thread: recovery points are a thread's own.
    static const void* ThisThread() {
        static thread_local const char token = 0;
        return &token;
    }
    // Threads may read a file at once: a count may then miss a read, and no thread waits.
    void CountOne() {
        readCount_.store(readCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Whether a recovery point of this thread holds the file's mapping.
    bool CoveredHere() const;

    void CheckRange(std::int64_t first, std::int64_t count) const;
    // What every read of records from first on does once its range is checked: the fault hook
    // asked before the copy, the records counted and logged after it.
    void AskFaultHook(std::int64_t first) const;
    void CountRead(std::int64_t first, std::int64_t count);
    void ReadBytes(std::int64_t first, std::int64_t count, std::uint8_t* dest);

    bool open_ = false;
    const std::uint8_t* map_ = nullptr;
    std::size_t mapBytes_ = 0;
    std::string path_;
    std::size_t recordSize_ = 1;
    std::int64_t recordCount_ = 0;
    std::atomic<std::uint64_t> readCount_ = 0;
    std::uint64_t readCountReleased_ = 0;  // readCount_ at the last ReleasePages
    std::vector<std::int64_t>* readLog_ = nullptr;
    // The thread whose recovery point holds the whole file, so that its reads copy without one
    // each (null for none); a thread that reads the file beside it sets points of its own.
    std::atomic<const void*> coveredBy_ = nullptr;
};

// A number map (HORSE.MAP, jockey.MAP, trainer.MAP) beyond its end: a number there is an
// unknown one, as a chart or a list may name a number nobody has, unless the map's index holds
// numbers that high; then the map is too short for its index, a fault of the data.
class MapCover {
  public:
    // Forgets the index's highest number: at every open.
    void Reset() { highest_ = -1; }
    // For number n at or beyond map's end: raises the IoError naming map and n when one of
    // index records 1 .. last holds a number of n or above. numberOf(record bytes) is a
    // record's number. The index is read at the first call, once; what it keeps is one number,
    // so a walk under a recovery point may be abandoned in it.
    template <class NumberOf>
    void CheckBeyondEnd(const RecordFile& map, RecordFile& index, std::int64_t last, std::int64_t n,
                        const char* role, NumberOf&& numberOf) {
        if (highest_ < 0) {
            std::int64_t highest = 0;
            std::array<std::uint8_t, kMaxRecord> record{};
            if (index.RecordSize() > record.size())
                throw std::logic_error("a number map's index of records over 32 bytes");
            const MutableBytes dest(record.data(), index.RecordSize());
            last = std::min(last, index.RecordCount() - 1);
            for (std::int64_t r = 1; r <= last; ++r) {
                index.Read(r, dest);
                highest = std::max(highest, numberOf(Bytes(dest)));
            }
            highest_ = highest;
        }
        if (n <= highest_) throw TooShort(map, index, n, role, highest_);
    }

  private:
    static constexpr std::size_t kMaxRecord = 32;
    static IoError TooShort(const RecordFile& map, const RecordFile& index, std::int64_t n,
                            const char* role, std::int64_t highest);
    std::int64_t highest_ = -1;
};
}  // namespace furlox
