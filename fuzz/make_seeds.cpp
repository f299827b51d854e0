// Writes the seed inputs of both fuzz targets: small databases cut from the small sample with
// the data writer, and recent horse lists made of its names.
//   fuzz_make_seeds CORPUS_FOLDER   (writes CORPUS_FOLDER/database/* and CORPUS_FOLDER/history/*)
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/day_numbers.h"
#include "database/packed_names.h"
#include "database/text.h"
#include "datafiles/sample.h"
#include "datafiles/writer.h"
#include "harness_common.h"
#include "reports/session.h"

namespace furlox::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write a seed");
}

// The sample cut down to the races `keep` selects, each with at most `field` starters (horse
// `always` stays in), the horses that ran in them (renumbered from 1 so the maps stay small)
// plus a few without starts, and the persons they name.
DatabaseModel CutDown(const DatabaseModel& sample, const std::vector<std::size_t>& keep,
                      std::size_t field, std::int32_t always, std::size_t unstarted) {
    DatabaseModel m;
    m.chartSection2FromDay = sample.chartSection2FromDay;
    std::set<std::int32_t> horses;
    for (std::size_t i : keep) {
        RaceModel race = sample.races[i];
        std::vector<StarterModel> starters;
        for (const StarterModel& s : race.starters) {
            if (starters.size() < field || s.horse == always) starters.push_back(s);
        }
        for (std::size_t k = 0; k < starters.size(); ++k) {
            starters[k].finish = static_cast<std::uint8_t>(k + 1);
        }
        race.starters = starters;
        for (const StarterModel& s : race.starters) horses.insert(s.horse);
        m.races.push_back(race);
    }
    std::set<std::int32_t> started = horses;
    for (const HorseModel& h : sample.horses) {
        if (unstarted == 0) break;
        bool ran = false;
        for (const RaceModel& r : sample.races) {
            for (const StarterModel& s : r.starters) ran = ran || s.horse == h.number;
            if (ran) break;
        }
        if (!ran) {
            horses.insert(h.number);
            --unstarted;
        }
    }
    std::map<std::int32_t, std::int32_t> renumber;
    std::set<std::uint16_t> trainers, jockeys;
    for (const HorseModel& h : sample.horses) {
        if (!horses.count(h.number)) continue;
        HorseModel copy = h;
        copy.number = static_cast<std::int32_t>(renumber.size()) + 1;
        renumber[h.number] = copy.number;
        if (copy.trainer) trainers.insert(copy.trainer);
        if (copy.jockey) jockeys.insert(copy.jockey);
        m.horses.push_back(copy);
    }
    for (RaceModel& r : m.races) {
        for (StarterModel& s : r.starters) {
            s.horse = renumber.at(s.horse);
            trainers.insert(s.trainer);
            jockeys.insert(s.jockey);
        }
    }
    const auto persons = [](const std::vector<PersonModel>& all,
                            const std::set<std::uint16_t>& used, std::vector<PersonModel>& out) {
        for (const PersonModel& p : all) {
            // A few persons without horses too, so that pickers show more than the ones named.
            if (!used.count(p.number) && p.number % 40 != 1) continue;
            PersonModel copy = p;
            copy.horses.clear();
            copy.deriveHorses = true;
            out.push_back(copy);
        }
    };
    persons(sample.trainers, trainers, m.trainers);
    persons(sample.jockeys, jockeys, m.jockeys);
    return m;
}

// The script starts with the index position of the horse the harness reports on first.
std::vector<std::uint8_t> DatabaseSeed(const DatabaseModel& model, DayNumber today,
                                       const std::string& mainHorse,
                                       const std::vector<std::uint8_t>& script) {
    const fs::path folder = fs::path(ScratchFolder()) / "seed";
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteDatabase(model, folder.string());
    {
        Database db;
        db.OpenDatabase(folder.string(), today);
        Session session(db);
        session.LookupName(mainHorse, [](NameNeighbourhood&) { return false; });
        std::printf("  %s: %d starts collected; ", mainHorse.c_str(), session.RaceCount);
    }
    std::array<std::vector<std::uint8_t>, 12> files;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) files[i] = ReadAll(folder / kDataFiles[i]);
    fs::remove_all(folder);
    const std::vector<std::uint8_t>& index = files[2];
    std::uint16_t position = 0;
    for (std::size_t r = 1; 32 * (r + 1) <= index.size(); ++r) {
        const std::string name = DecodeName(Bytes(index).subspan(32 * r, 16), 24);
        if (name == PadToWidth(24, mainHorse)) position = static_cast<std::uint16_t>(r);
    }
    std::vector<std::uint8_t> full(2);
    StoreU16LE(full, 0, static_cast<std::uint16_t>(position > 0 ? position - 1 : 0));
    full.insert(full.end(), script.begin(), script.end());
    return JoinDatabaseInput(today, files, full);
}

int Run(const fs::path& root) {
    const DatabaseModel sample = MakeSample(20261215, SampleScale::Small);
    const DayNumber today = static_cast<DayNumber>(SampleLastDay() + 1);
    fs::create_directories(root / "database");
    fs::create_directories(root / "history");

    std::map<std::string, std::vector<std::size_t>> cuts;
    // The newest cards of one track, and a card in the second section of the chart map.
    const DayNumber last = sample.races.back().day;
    const int lastTrack = sample.races.back().track;
    for (std::size_t i = 0; i < sample.races.size(); ++i) {
        const RaceModel& r = sample.races[i];
        if (r.track == lastTrack && r.day + 10 >= last) cuts["newest-cards"].push_back(i);
    }
    // Every start of the horse with the longest career: a report of 30 collected starts.
    std::map<std::int32_t, std::vector<std::size_t>> starts;
    for (std::size_t i = 0; i < sample.races.size(); ++i) {
        for (const StarterModel& s : sample.races[i].starters) starts[s.horse].push_back(i);
    }
    auto iron = starts.begin();
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        if (it->second.size() > iron->second.size()) iron = it;
    }
    cuts["longest-career"] = iron->second;
    // A field too big for the chart's 14 rows, with the card around it.
    for (std::size_t i = 0; i < sample.races.size(); ++i) {
        if (sample.races[i].starters.size() < 15) continue;
        for (std::size_t j = i >= 2 ? i - 2 : 0; j < sample.races.size() && j <= i + 2; ++j) {
            cuts["big-field"].push_back(j);
        }
        break;
    }
    // Two days at two tracks from the older and newer parts of the chart map.
    for (std::size_t i = 0; i < sample.races.size(); ++i) {
        const RaceModel& r = sample.races[i];
        const bool old = r.day == sample.races.front().day;
        const bool fresh = r.day == sample.chartSection2FromDay;
        if (old || fresh) cuts["both-sections"].push_back(i);
    }

    const std::vector<std::uint8_t> script = {'A', 'B', 0, 7, 3, 200, 1, 'S', 'M', 'I', 0, 2, 9};
    for (const auto& [name, keep] : cuts) {
        const std::size_t field = name == "big-field" ? kMaxStarters : 4;
        const DatabaseModel model = CutDown(sample, keep, field, iron->first, 4);
        // The horse with the longest career where it ran, else the winner of the last race.
        std::string mainHorse;
        for (const HorseModel& h : sample.horses) {
            if (h.number == iron->first) mainHorse = h.name;
        }
        if (name != "longest-career") {
            const std::int32_t winner = sample.races[keep.back()].starters.front().horse;
            for (const HorseModel& h : sample.horses) {
                if (h.number == winner) mainHorse = h.name;
            }
        }
        const std::vector<std::uint8_t> seed = DatabaseSeed(model, today, mainHorse, script);
        WriteAll(root / "database" / (name + ".bin"), seed);
        std::printf("database/%s.bin: %zu races, %zu horses, %zu bytes\n", name.c_str(),
                    model.races.size(), model.horses.size(), seed.size());
    }

    // Recent horse lists: a full one as the program writes it, one with LF line ends, a short
    // one, one with over-long lines and stray bytes, and an empty file.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sample.horses.size() && names.size() < 40; i += 37) {
        names.push_back(sample.horses[i].name);
    }
    const auto list = [&](std::size_t count, const char* end) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += (i < names.size() ? names[i] : std::string(20, '@')) + end;
        }
        return text;
    };
    std::map<std::string, std::string> lists = {
        {"full", list(30, "\r\n")},
        {"lf", list(30, "\n")},
        {"short", list(5, "\r\n")},
        {"long-lines", std::string(40, 'X') + "\r\n" + names[0] +
                           std::string("\r\r\n\x00\xff\t\r\n", 8) + std::string(20, '@') +
                           "\n\n\nLAST WITHOUT END"},
        {"empty", ""},
    };
    for (const auto& [name, text] : lists) {
        // Operations first: promote a typed name, step both ways, pick from the pop-up.
        std::vector<std::uint8_t> seed = {12, 0, 3, 10, 11, 12, 2, 3, 4, 4, 6, 1, 5};
        seed.insert(seed.end(), text.begin(), text.end());
        WriteAll(root / "history" / (name + ".lst"), seed);
    }
    std::printf("history: %zu lists\n", lists.size());
    return 0;
}

}  // namespace
}  // namespace furlox::fuzz

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_FOLDER\n");
        return 2;
    }
    return furlox::fuzz::Run(argv[1]);
}
