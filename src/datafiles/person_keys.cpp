#include "datafiles/person_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "database/recordfile.h"

namespace furlox {

namespace {

constexpr const char* kHeading = "# furlox import keys 2: the chart KEY of each jockey and trainer";
constexpr const char* kLayout =
    "# role, number, key, name as the person files hold it; the last line checks the others";
// The heading of the earlier format: number and key only, nothing to check them by.
constexpr const char* kEarlierHeading = "# furlox import: the chart KEY of each jockey and trainer";
// Far above any real file (tens of thousands of people at some 60 bytes each).
constexpr std::size_t kMaxBytes = 16 << 20;

constexpr const char* kHowToRebuild =
    "; the import stops rather than give a person's rides to another. Put back a sound copy of "
    "the file, or run the import again with --rebuild-keys to match the people of the database "
    "to the cards by name (the keys of the file are then dropped and written again)";

// The import writes the key file's checksum into bytes 8..23 of the HORSE.IDX header (bytes
// the readers skip and the writer leaves zero), so that the data files tell whether a key file
// belongs to them, and whether there was one. HORSE.IDX is written anew by every import; the
// importer before kept it in the CHART.IDX header, which an append now shares with the set
// before and so leaves as it stands.
constexpr std::size_t kStampAt = 8;
constexpr char kStampMark[8] = {'K', 'E', 'Y', 'F', 'I', 'L', 'E', '2'};
constexpr const char* kStampFile = "HORSE.IDX";
constexpr const char* kEarlierStampFile = "CHART.IDX";

struct Stamp {
    bool present = false;
    std::uint64_t checksum = 0;
};

Stamp ReadStampOf(const std::string& path) {
    Stamp stamp;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return stamp;
    std::uint8_t bytes[16];
    if (::pread(fd, bytes, sizeof bytes, kStampAt) == static_cast<ssize_t>(sizeof bytes) &&
        std::memcmp(bytes, kStampMark, sizeof kStampMark) == 0) {
        stamp.present = true;
        for (int i = 7; i >= 0; --i) stamp.checksum = (stamp.checksum << 8) | bytes[8 + i];
    }
    ::close(fd);
    return stamp;
}

Stamp ReadStamp(const std::string& folder) {
    const Stamp stamp = ReadStampOf(ResolveDataFile(folder, kStampFile));
    if (stamp.present) return stamp;
    // Data files of the importer before: its CHART.IDX carries the stamp.
    return ReadStampOf(ResolveDataFile(folder, kEarlierStampFile));
}

void WriteStamp(const std::string& folder, std::uint64_t checksum) {
    const std::string path = ResolveDataFile(folder, kStampFile);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw IoError(errno, path, 0, std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st {};
    // A file shared with another set (a hard link) would carry the stamp into that set too.
    if (::fstat(fd, &st) != 0 || st.st_nlink != 1 || st.st_size < 32) {
        ::close(fd);
        throw IoError(0, path, 0,
                      "cannot take the checksum of the key file: the new file is shared with "
                      "another set or has no header");
    }
    std::uint8_t bytes[16];
    std::memcpy(bytes, kStampMark, sizeof kStampMark);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    const bool written =
        ::pwrite(fd, bytes, sizeof bytes, kStampAt) == static_cast<ssize_t>(sizeof bytes);
    const int err = errno;
    ::close(fd);
    if (!written)
        throw IoError(err, path, 0, std::string("cannot write the file: ") + std::strerror(err));
}

std::uint64_t Checksum(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string CheckLine(std::uint64_t checksum, std::size_t lines) {
    char text[64];
    std::snprintf(text, sizeof text, "check %016" PRIx64 " %zu", checksum, lines);
    return text;
}

// The names of the people by number (the first person of a number, as the files hold them).
class Names {
  public:
    explicit Names(const std::vector<PersonModel>& people) {
        for (const PersonModel& p : people)
            if (byNumber_[p.number] == nullptr) byNumber_[p.number] = &p.name;
    }
    // nullptr for a number nobody has.
    const std::string* Of(std::uint16_t number) const { return byNumber_[number]; }

  private:
    std::vector<const std::string*> byNumber_ = std::vector<const std::string*>(1 << 16, nullptr);
};

class KeyFile {
  public:
    KeyFile(std::string path, const std::vector<PersonModel>& jockeys,
            const std::vector<PersonModel>& trainers)
        : path_(std::move(path)), jockeys_(jockeys), trainers_(trainers) {}

    [[noreturn]] void Fault(const std::string& what) const {
        throw IoError(0, path_, -1, what + kHowToRebuild);
    }
    [[noreturn]] void FaultAt(std::size_t line, const std::string& what) const {
        Fault("line " + std::to_string(line) + " " + what);
    }

    // One line "role number key [name]"; the name is the rest of the line.
    void Take(const std::string& line, std::size_t lineNo, bool withName) {
        std::istringstream words(line);
        std::string role, number, key;
        if (!(words >> role >> number >> key) || (role != "jockey" && role != "trainer")) {
            FaultAt(lineNo, "is not a line of the key file");
        }
        std::string name;
        if (withName) {
            // As the importer writes it: one blank between the words, the name to the end.
            const std::string words3 = role + " " + number + " " + key + " ";
            if (line.rfind(words3, 0) == 0) name = line.substr(words3.size());
            if (name.empty()) FaultAt(lineNo, "has no name");
        } else if (std::string extra; words >> extra) {
            FaultAt(lineNo, "is not a line of the key file");
        }
        const bool jockey = role == "jockey";
        long n = 0;
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5 ||
            (n = std::stol(number)) < 1 || n > 32767) {
            FaultAt(lineNo, "has no person number (" + number + ")");
        }
        if (!IsStorableKey(key)) FaultAt(lineNo, "has no key a chart gives");
        const Names& names = jockey ? jockeys_ : trainers_;
        const std::string* person = names.Of(static_cast<std::uint16_t>(n));
        if (person == nullptr) {
            FaultAt(lineNo, "names " + role + " " + number + ", whom the person files do not hold");
        }
        if (withName && *person != name) {
            FaultAt(lineNo, "gives " + role + " " + number + " as " + name +
                                ", but the person files hold " + *person + " under that number");
        }
        auto& map = jockey ? keys_.jockeys : keys_.trainers;
        auto& seen = jockey ? seenJockeys_ : seenTrainers_;
        if (!map.emplace(static_cast<std::uint16_t>(n), key).second) {
            FaultAt(lineNo, "gives " + role + " " + number + " a second key");
        }
        if (!seen.insert(key).second) {
            FaultAt(lineNo, "gives the key " + key + " to a second " + role);
        }
    }

    PersonKeys Read(const std::string& text, const Stamp& stamp) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (lines.empty()) Fault("is empty");
        if (lines[0] == kEarlierHeading) {
            if (stamp.present)
                Fault(
                    "is of the earlier format, but the data files were written with a key file of "
                    "the present one");
            // Nothing to check the keys by but the person numbers: a swap of two keys cannot
            // be told here, a line that is not sound can.
            for (std::size_t i = 1; i < lines.size(); ++i) {
                if (lines[i].empty() || lines[i][0] == '#') continue;
                Take(lines[i], i + 1, false);
            }
            return keys_;
        }
        if (lines[0] != kHeading) Fault("is not the importer's key file");
        // Bytes after the check line leave something else last: name that, not a cut.
        const auto checkAt = std::find_if(lines.begin() + 1, lines.end(), [](const std::string& l) {
            return l.rfind("check ", 0) == 0;
        });
        if (checkAt != lines.end() && checkAt + 1 != lines.end())
            Fault("has text after its check line");
        if (text.back() != '\n' || lines.size() < 3) Fault("is cut short");
        const std::string& check = lines.back();
        const std::size_t bodyBytes = text.size() - check.size() - 1;
        const std::uint64_t sum = Checksum(std::string_view(text).substr(0, bodyBytes));
        if (check != CheckLine(sum, lines.size() - 1)) {
            Fault(check.rfind("check ", 0) == 0
                      ? "does not match its checksum: it was changed or damaged since the "
                        "import wrote it"
                      : "is cut short (it has no checksum line)");
        }
        if (stamp.present && stamp.checksum != sum) {
            Fault(
                "is sound, but it is not the key file these data files were written with (a "
                "copy from another import or another database)");
        }
        for (std::size_t i = 2; i + 1 < lines.size(); ++i) Take(lines[i], i + 1, true);
        return keys_;
    }

  private:
    std::string path_;
    Names jockeys_, trainers_;
    PersonKeys keys_;
    std::set<std::string> seenJockeys_, seenTrainers_;
};

}  // namespace

// Blanks are refused because the reader splits lines at them; bytes above 127 fail whether char is
// signed or not.
bool IsStorableKey(std::string_view key) {
    if (key.empty() || key.size() > 40) return false;
    for (const char c : key)
        if (c <= ' ' || c > '~') return false;
    return true;
}

PersonKeys ReadPersonKeys(const std::string& folder, const std::vector<PersonModel>& jockeys,
                          const std::vector<PersonModel>& trainers, bool rebuild) {
    if (rebuild) return {};
    const std::string path = JoinPath(folder, kPersonKeysFileName);
    KeyFile file(path, jockeys, trainers);
    const Stamp stamp = ReadStamp(folder);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        if (err != ENOENT) {
            throw IoError(err, path, -1,
                          std::string("cannot open the file: ") + std::strerror(err));
        }
        // Files that were never written with one (a data service's, a sample) match their
        // people by name.
        if (!stamp.present) return {};
        throw IoError(ENOENT, path, -1,
                      "is missing: the data files were written with it, and it kept the chart "
                      "keys of their " +
                          std::to_string(jockeys.size()) + " jockeys and " +
                          std::to_string(trainers.size()) + " trainers" + kHowToRebuild);
    }
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxBytes) file.Fault("is larger than any key file");
    }
    if (in.bad()) {
        throw IoError(errno, path, -1,
                      std::string("cannot read the file: ") + std::strerror(errno));
    }
    return file.Read(text, stamp);
}

void WritePersonKeys(const PersonKeys& keys, const std::vector<PersonModel>& jockeys,
                     const std::vector<PersonModel>& trainers, const std::string& folder) {
    const std::string path = JoinPath(folder, kPersonKeysFileName);
    std::string body = std::string(kHeading) + "\n" + kLayout + "\n";
    std::size_t lines = 2;
    for (const auto& [role, map, people] : {std::tuple{"jockey", &keys.jockeys, &jockeys},
                                            std::tuple{"trainer", &keys.trainers, &trainers}}) {
        if (map->empty()) continue;
        const Names names(*people);
        for (const auto& [number, key] : *map) {
            // A key kept for nobody of the files could not be checked when read back.
            const std::string* person = names.Of(number);
            if (person == nullptr || person->empty()) continue;
            body +=
                std::string(role) + " " + std::to_string(number) + " " + key + " " + *person + "\n";
            ++lines;
        }
    }
    const std::uint64_t sum = Checksum(body);
    body += CheckLine(sum, lines) + "\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << body;
    out.flush();
    if (!out)
        throw IoError(errno, path, -1,
                      std::string("cannot write the file: ") + std::strerror(errno));
    out.close();
    WriteStamp(folder, sum);
}

}  // namespace furlox
