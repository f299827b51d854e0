/*
 * Cuts a fuzz input into data files and a script, builds such inputs from their parts, and puts
 * files on disk in a scratch folder. SplitDatabaseInput and JoinDatabaseInput rely on one byte
 * layout, so a change to either needs the same change in the other. Setup and file errors go to
 * Fail, which aborts.
 */
#include "harness_common.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "database/day_numbers.h"

namespace furlox::fuzz {

DatabaseInput SplitDatabaseInput(const std::uint8_t* data, std::size_t size) {
    DatabaseInput in;
    const Bytes all(data, size);
    std::size_t at = 0;
    const auto word = [&]() -> std::uint16_t {
        // A lone last byte is dropped, and lengths past the end read as 0, so those files are
        // present but empty, not missing.
        if (at + 2 > all.size()) {
            at = all.size();
            return 0;
        }
        const std::uint16_t v = LoadU16LE(all, at);
        at += 2;
        return v;
    };
    in.today = word();
    std::array<std::uint16_t, 12> lengths{};
    for (std::uint16_t& n : lengths) n = word();
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        in.present[i] = lengths[i] != kMissingFile;
        if (!in.present[i]) continue;
        // With 30 bytes and a first length of 10, the 26-byte header leaves 4: the first file gets
        // those and later present ones are empty.
        const std::size_t n = std::min<std::size_t>(lengths[i], all.size() - at);
        in.files[i] = all.subspan(at, n);
        at += n;
    }
    in.script = all.subspan(at);
    return in;
}

std::vector<std::uint8_t> JoinDatabaseInput(DayNumber today,
                                            const std::array<std::vector<std::uint8_t>, 12>& files,
                                            const std::vector<std::uint8_t>& script) {
    std::vector<std::uint8_t> out(kDatabaseHeader);
    StoreU16LE(out, 0, today);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // 65535 marks a missing file, so 65534 bytes is the longest a length can state.
        if (files[i].size() >= kMissingFile) Fail("a seed file is too large for the input format");
        StoreU16LE(out, 2 + 2 * i, static_cast<std::uint16_t>(files[i].size()));
        out.insert(out.end(), files[i].begin(), files[i].end());
    }
    out.insert(out.end(), script.begin(), script.end());
    return out;
}

namespace {

struct Folder {
    std::string path;
    Folder() {
        struct stat st {};
        const char* chosen = ::getenv("FURLOX_FUZZ_SCRATCH");
        std::string base = chosen && *chosen ? chosen : "/dev/shm";
        if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            ::access(base.c_str(), W_OK) != 0) {
            const char* tmp = ::getenv("TMPDIR");
            base = tmp && *tmp ? tmp : "/tmp";
        }
        std::string pattern = base + "/furlox-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the real path.
        if (!::mkdtemp(pattern.data())) Fail("cannot create the scratch folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& ScratchFolder() {
    static Folder folder;
    return folder.path;
}

void WriteWholeFile(const std::string& path, Bytes bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot write a scratch file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop resumes at done; an interrupted call
        // is simply repeated.
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) Fail("cannot write a scratch file");
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

void RemoveFile(const std::string& path) {
    // A file that is already absent counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove a scratch file");
}

std::string Script::Text(std::size_t max) {
    std::string s;
    while (s.size() < max && !Empty()) {
        const char c = static_cast<char>(Byte());
        // The zero is consumed, so the next read starts after it.
        if (c == '\0') break;
        s.push_back(c);
    }
    return s;
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    // abort runs no static destructors, so the scratch folder stays behind.
    std::fflush(stderr);
    ::abort();
}

}  // namespace furlox::fuzz
