// furlox make-sample: an invented sample database for trying the program and for tests.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "database/recordfile.h"
#include "datafiles/import.h"
#include "datafiles/person_keys.h"
#include "datafiles/sample.h"

namespace furlox {

namespace {

constexpr char kMakeSampleSummary[] =
    "  make-sample DIR [--seed N] [--scale small|full]\n"
    "                               write a sample database into DIR\n";

// The defaults named here, seed 1 and scale small, are typed in by hand: they must agree with the
// starting values in MakeSampleCommand.
constexpr char kMakeSampleHelp[] =
    "usage: furlox make-sample DIR [--seed N] [--scale small|full]\n"
    "\n"
    "Writes an invented sample database (the twelve data files) into DIR,\n"
    "creating it. A DIR that already holds a data file or import-keys.txt\n"
    "is refused (exit status 2): nothing is written over. The same seed\n"
    "(default 1) always gives the same files.\n"
    "small (the default) has about 2,000 horses; full is close to what the\n"
    "files can hold and takes a while.\n";

// Every check returns through c.Usage before WriteSample is reached, so a refused command leaves
// the folder as it was. An option that was not given arrives as an empty optional and leaves its
// default standing.
int MakeSampleCommand(const Context& c, const std::vector<std::string>& words,
                      const std::optional<std::string>& seedText,
                      const std::optional<std::string>& scaleText) {
    std::uint32_t seed = 1;
    SampleScale scale = SampleScale::Small;
    if (seedText) {
        // The bounds are the range of std::uint32_t, so the cast below keeps the number as typed.
        const auto parsed = ParseNumber(*seedText, 0, 4294967295L);
        if (!parsed) return c.Usage("not a seed: " + *seedText);
        seed = static_cast<std::uint32_t>(*parsed);
    }
    if (scaleText) {
        if (*scaleText == "small") {
            scale = SampleScale::Small;
        } else if (*scaleText == "full") {
            scale = SampleScale::Full;
        } else {
            return c.Usage("unknown scale " + *scaleText);
        }
    }
    if (words.size() > 1) return c.Usage("make-sample writes one folder");
    // No word and an empty word both end up as an empty string, so one test refuses both.
    const std::string folder = words.empty() ? std::string() : words[0];
    if (folder.empty()) return c.Usage("make-sample needs a folder");
    // The twelve files would be replaced and an old key file left beside them: a user's data
    // is never written over.
    std::string missing;
    std::error_code ec;
    // symlink_status looks at the link itself: a key file name that is a link to nothing still
    // counts as taken. In a folder that does not exist yet the answer is false.
    const bool keys = std::filesystem::exists(
        std::filesystem::symlink_status(ResolveDataFile(folder, kPersonKeysFileName), ec));
    // One data file is enough to refuse the folder; the count need not reach twelve.
    if (DataFilesPresent(folder, missing) > 0 || keys)
        return c.Usage(folder +
                       " already holds data files; make-sample writes only into an empty or "
                       "new folder");
    const ListCuts cuts = WriteSample(folder, seed, scale);
    c.out << "wrote a sample database into " << folder << "\n";
    // At full scale not every horse list fits: say which horses they hold.
    std::string lists = ListCutText("trainer", "that ran", cuts.trainers) +
                        ListCutText("jockey", "ridden", cuts.jockeys);
    // The cut takes the last two characters off the joined pieces. Without the test for empty
    // text, a run that cut no list would print a blank line.
    if (!lists.empty()) c.out << lists.substr(0, lists.size() - 2) << "\n";
    return kSuccess;
}

// The parser fills these values after this function has returned, and the runner reads them later
// still. Both therefore hold them through shared pointers: the option refers to the value, and the
// lambda's copy of the pointer keeps it alive.
Runner DeclareMakeSample(CLI::App& sub) {
    auto seed = std::make_shared<std::optional<std::string>>();
    auto scale = std::make_shared<std::optional<std::string>>();
    sub.add_option("--seed", *seed);
    sub.add_option("--scale", *scale);
    return [seed, scale](const Context& c, const Words& words) {
        return MakeSampleCommand(c, words, *seed, *scale);
    };
}

}  // namespace

// A const object at namespace scope is local to its file by default; extern makes it visible to
// the rest of the program.
extern const Command kMakeSample{.name = "make-sample",
                                 .summary = kMakeSampleSummary,
                                 .help = kMakeSampleHelp,
                                 .opensDatabase = false,
                                 .declare = DeclareMakeSample};

}  // namespace furlox
