/*
 * Stores the number-to-key maps as text, one "role number key" line per person, and reads them
 * back. The reader drops whatever does not fit that form, so within a role each number has one key
 * and each key one number. The writer replaces the whole file and checks no key, so callers must
 * pass only keys that IsStorableKey accepts.
 */
#include "datafiles/person_keys.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "database/recordfile.h"

namespace furlox {

namespace {

constexpr const char* kHeading = "# furlox import: the chart KEY of each jockey and trainer";
// Far above any real file (tens of thousands of people at some 25 bytes each).
constexpr std::streamoff kMaxBytes = 16 << 20;

}  // namespace

// Blanks are refused because the reader splits lines at them; bytes above 127 fail whether char is
// signed or not.
bool IsStorableKey(std::string_view key) {
    if (key.empty() || key.size() > 40) return false;
    for (const char c : key)
        if (c <= ' ' || c > '~') return false;
    return true;
}

PersonKeys ReadPersonKeys(const std::string& folder) {
    PersonKeys keys;
    const std::string path = JoinPath(folder, kPersonKeysFileName);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return keys;
        throw IoError(errno, path, -1,
                      std::string("cannot open the file: ") + std::strerror(errno));
    }
    std::set<std::string> seenJockeys, seenTrainers;
    std::string line;
    std::streamoff read = 0;
    while (std::getline(in, line) && read < kMaxBytes) {
        // The 1 stands for the newline that getline strips.
        read += static_cast<std::streamoff>(line.size()) + 1;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string role, key, extra;
        long number = 0;
        // Exactly three words pass; a fourth drops the line.
        if (!(words >> role >> number >> key) || words >> extra) continue;
        if (number < 1 || number > 32767 || !IsStorableKey(key)) continue;
        const bool jockey = role == "jockey";
        if (!jockey && role != "trainer") continue;
        auto& map = jockey ? keys.jockeys : keys.trainers;
        auto& seen = jockey ? seenJockeys : seenTrainers;
        // The number is tested first, so a line refused for its number does not use up its key:
        // after "trainer 5 A" and "trainer 5 B", "trainer 9 B" is still kept.
        if (map.count(static_cast<std::uint16_t>(number)) || !seen.insert(key).second) continue;
        map.emplace(static_cast<std::uint16_t>(number), key);
    }
    // The end of the file sets only eofbit and failbit, so bad() means a real read error.
    if (in.bad()) {
        throw IoError(errno, path, -1,
                      std::string("cannot read the file: ") + std::strerror(errno));
    }
    return keys;
}

void WritePersonKeys(const PersonKeys& keys, const std::string& folder) {
    const std::string path = JoinPath(folder, kPersonKeysFileName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kHeading << "\n# role, number, key; kept by the importer, read by nothing else\n";
    for (const auto& [number, key] : keys.jockeys) out << "jockey " << number << ' ' << key << '\n';
    for (const auto& [number, key] : keys.trainers)
        out << "trainer " << number << ' ' << key << '\n';
    // Flushing first brings errors of buffered output into the stream state; the destructor would
    // swallow them.
    out.flush();
    if (!out)
        throw IoError(errno, path, -1,
                      std::string("cannot write the file: ") + std::strerror(errno));
}

}  // namespace furlox
