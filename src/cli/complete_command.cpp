// furlox complete: the names the shell's completion script offers.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "database/database.h"
#include "datafiles/import_mapping.h"

namespace furlox {

namespace {

// `furlox complete horse|trainer|jockey PREFIX`, for the shell's completion: the names of the
// database that begin with the folded PREFIX, in name order, one a line (at most kCompletions).
// Not in the help: the completion script calls it.
constexpr std::size_t kCompletions = 50;

int CompleteCommand(const Context& c, const std::vector<std::string>& words) {
    if (words.empty()) return kUsageError;
    const std::string& kind = words[0];
    if (kind != "horse" && kind != "trainer" && kind != "jockey") return kUsageError;
    const bool horse = kind == "horse";
    const std::vector<std::string> typed(words.begin() + 1, words.end());
    // A trailing blank stays: a name of several words is completed after it too.
    const std::string prefix = TypedPrefix(typed, horse ? kHorseNameWidth : kPersonNameWidth);
    Database db;
    c.OpenDatabase(db);
    PersonFiles& persons = kind == "trainer" ? db.Trainers : db.Jockeys;
    const auto nameAt = [&](std::int64_t p) {
        std::string name;
        if (horse) {
            name = db.Horses.ReadHorseRecord(p).DecodedName();
        } else {
            PersonEntry e;
            persons.ReadEntry(p, e);
            name = e.Name.substr(0, 32);
        }
        return WithoutTrailingBlanks(name);
    };
    const std::int64_t first = horse ? db.Horses.Section1Count() : persons.Section1Count();
    const std::int64_t second = horse ? db.Horses.Section2Count() : persons.Section2Count();
    std::vector<std::string> names;
    // Each section is sorted on its own: the first name not below the prefix, then onwards.
    for (const auto& [lo, hi] :
         {std::pair{std::int64_t{1}, first}, std::pair{first + 1, first + second}}) {
        std::int64_t a = lo, b = hi + 1;
        while (a < b) {
            const std::int64_t m = a + (b - a) / 2;
            if (nameAt(m) < prefix) {
                a = m + 1;
            } else {
                b = m;
            }
        }
        for (std::int64_t p = a; p <= hi && names.size() < 4 * kCompletions; ++p) {
            const std::string name = nameAt(p);
            if (name.compare(0, prefix.size(), prefix) != 0) break;
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() > kCompletions) names.resize(kCompletions);
    for (const std::string& name : names) c.out << name << "\n";
    return kSuccess;
}

Runner DeclareComplete(CLI::App& sub) {
    sub.group("");  // not listed
    return CompleteCommand;
}

}  // namespace

// Its usage errors print nothing: the completion script offers no words then.
extern const Command kComplete{.name = "complete", .declare = DeclareComplete};

}  // namespace furlox
