// The importer's key file: a file that does not agree with the data files stops the import
// before anything is written, and says how to rebuild it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "datafiles/import.h"
#include "datafiles/import_support.h"
#include "datafiles/person_keys.h"
#include "support/files.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;
using importtest::RunImport;
using importtest::Sample;
using importtest::Snapshot;
using importtest::WriteFile;
using test::TempDir;

using importtest::kCard1;
using importtest::kCard2;

struct Outcome {
    int status;
    std::string out, err;
};

Outcome Import(const std::string& data, std::vector<std::string> args) {
    args.insert(args.begin(), {"--into", data});
    std::ostringstream out, err;
    const int status = RunImport(args, out, err, "");
    return {status, out.str(), err.str()};
}

std::string KeyFile(const std::string& data) {
    return data + "/" + kPersonKeysFileName;
}

// Lines of the file with their ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l;
    return text;
}

// The keys of two jockeys swapped by hand.
std::string SwapTwoKeys(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    std::vector<std::string*> jockeys;
    for (std::string& l : lines)
        if (l.rfind("jockey ", 0) == 0) jockeys.push_back(&l);
    const auto key = [](const std::string& l) {
        std::istringstream w(l);
        std::string role, number, k;
        w >> role >> number >> k;
        return std::pair{role + " " + number + " ", k};
    };
    const auto [head1, key1] = key(*jockeys[0]);
    const auto [head2, key2] = key(*jockeys[1]);
    jockeys[0]->replace(head1.size(), key1.size(), key2);
    jockeys[1]->replace(head2.size(), key2.size(), key1);
    return Joined(lines);
}

// The file of the earlier format: role, number and key.
std::string EarlierFormat(const std::string& text) {
    std::string out = "# furlox import: the chart KEY of each jockey and trainer\n";
    for (const std::string& l : Lines(text)) {
        if (l.rfind("jockey ", 0) != 0 && l.rfind("trainer ", 0) != 0) continue;
        std::istringstream w(l);
        std::string role, number, key;
        w >> role >> number >> key;
        out += role + " " + number + " " + key + "\n";
    }
    return out;
}

// Data files as a data service left them: no checksum of a key file in the HORSE.IDX header
// (nor in that of CHART.IDX, where the importer before kept it).
bool ClearKeyFileSum(const std::string& data) {
    bool cleared = true;
    for (const char* file : {"/HORSE.IDX", "/CHART.IDX"}) {
        const int fd = ::open((data + file).c_str(), O_WRONLY);
        const char zeros[16] = {};
        cleared = cleared && fd >= 0 && ::pwrite(fd, zeros, sizeof zeros, 8) == 16;
        if (fd >= 0) ::close(fd);
    }
    return cleared;
}

// Data files of the importer before: the checksum in the CHART.IDX header, none in HORSE.IDX.
bool MoveKeyFileSumToChartIdx(const std::string& data) {
    char sum[16] = {};
    const int horses = ::open((data + "/HORSE.IDX").c_str(), O_RDONLY);
    const bool read = horses >= 0 && ::pread(horses, sum, sizeof sum, 8) == 16;
    if (horses >= 0) ::close(horses);
    const int charts = ::open((data + "/CHART.IDX").c_str(), O_WRONLY);
    const bool written = read && charts >= 0 && ::pwrite(charts, sum, sizeof sum, 8) == 16;
    if (charts >= 0) ::close(charts);
    const int cleared = ::open((data + "/HORSE.IDX").c_str(), O_WRONLY);
    const char zeros[16] = {};
    const bool done = written && cleared >= 0 && ::pwrite(cleared, zeros, sizeof zeros, 8) == 16;
    if (cleared >= 0) ::close(cleared);
    return done && std::string(sum, 8) == "KEYFILE2";
}

struct BadFile {
    const char* name;
    std::function<void(const std::string& data, const std::string& other)> spoil;
    const char* says;
};

TEST(PersonKeys, ADamagedKeyFileStopsTheImportBeforeAnythingIsWritten) {
    TempDir other;
    ASSERT_EQ(Import(other.Path(), {Sample(kCard2)}).status, 0);
    const auto text = [](const std::string& data) { return test::ReadFileText(KeyFile(data)); };
    const BadFile cases[] = {
        {"two keys swapped by hand",
         [&](const std::string& d, const std::string&) {
             WriteFile(KeyFile(d), SwapTwoKeys(text(d)));
         },
         "does not match its checksum"},
        {"missing", [](const std::string& d, const std::string&) { fs::remove(KeyFile(d)); },
         "is missing: the data files were written with it"},
        {"empty", [](const std::string& d, const std::string&) { WriteFile(KeyFile(d), ""); },
         "is empty"},
        {"garbage",
         [](const std::string& d, const std::string&) {
             WriteFile(KeyFile(d), std::string("\x7f\x45\x4c\x46\0\0 jockey 1", 16));
         },
         "is not the importer's key file"},
        {"cut short",
         [&](const std::string& d, const std::string&) {
             const std::string t = text(d);
             WriteFile(KeyFile(d), t.substr(0, t.size() / 2));
         },
         "is cut short"},
        {"text after the check line",
         [&](const std::string& d, const std::string&) {
             WriteFile(KeyFile(d), text(d) + std::string("garbage\n\x00\x01", 10));
         },
         "has text after its check line"},
        {"another database's",
         [](const std::string& d, const std::string& o) {
             fs::copy_file(KeyFile(o), KeyFile(d), fs::copy_options::overwrite_existing);
         },
         "is sound, but it is not the key file these data files were written with"},
        {"another database's, where the importer before kept the checksum",
         [](const std::string& d, const std::string& o) {
             ASSERT_TRUE(MoveKeyFileSumToChartIdx(d));
             fs::copy_file(KeyFile(o), KeyFile(d), fs::copy_options::overwrite_existing);
         },
         "is sound, but it is not the key file these data files were written with"},
        {"missing, where the importer before kept the checksum",
         [](const std::string& d, const std::string&) {
             ASSERT_TRUE(MoveKeyFileSumToChartIdx(d));
             fs::remove(KeyFile(d));
         },
         "is missing: the data files were written with it"},
        {"the earlier format where the data files know the present one",
         [&](const std::string& d, const std::string&) {
             WriteFile(KeyFile(d), EarlierFormat(text(d)));
         },
         "is of the earlier format"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string data = root.File("Data");
        ASSERT_EQ(Import(data, {Sample(kCard1)}).status, 0);
        c.spoil(data, other.Path());
        const auto before = Snapshot(data);
        const Outcome r = Import(data, {Sample(kCard2)});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(KeyFile(data) + ": " + c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--rebuild-keys"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("is unchanged"), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot(data), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(root.Path()), fs::directory_iterator()), 1);
        // Rebuilt from the names, the file agrees with the data files again.
        const Outcome rebuilt = Import(data, {"--rebuild-keys", Sample(kCard2)});
        EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
        const DatabaseModel m = ReadDatabaseModel(data);
        EXPECT_NO_THROW(ReadPersonKeys(data, m.jockeys, m.trainers));
    }
}

// A database of the earlier importer (its key file without names or checksum, its CHART.IDX
// without the present checksum) imports on and gets a key file of the present format; a line
// of it that names nobody of the person files stops the import.
TEST(PersonKeys, KeyFileOfTheEarlierImporterIsReadWhenSound) {
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "sound" : "names a jockey the files do not hold");
        TempDir root;
        const std::string data = root.File("Data");
        ASSERT_EQ(Import(data, {Sample(kCard1)}).status, 0);
        const DatabaseModel m = ReadDatabaseModel(data);
        const PersonKeys keys = ReadPersonKeys(data, m.jockeys, m.trainers);
        std::string earlier = EarlierFormat(test::ReadFileText(KeyFile(data)));
        if (!sound) earlier += "jockey 9999 KEY9999\n";
        WriteFile(KeyFile(data), earlier);
        ASSERT_TRUE(ClearKeyFileSum(data));

        const Outcome r = Import(data, {Sample(kCard2)});
        if (!sound) {
            EXPECT_EQ(r.status, 3);
            EXPECT_NE(r.err.find("names jockey 9999, whom the person files do not hold"),
                      std::string::npos)
                << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        const DatabaseModel after = ReadDatabaseModel(data);
        const PersonKeys kept = ReadPersonKeys(data, after.jockeys, after.trainers);
        // Everyone of the first card kept the number that their key had.
        for (const auto& [number, key] : keys.jockeys) EXPECT_EQ(kept.jockeys.at(number), key);
        for (const auto& [number, key] : keys.trainers) EXPECT_EQ(kept.trainers.at(number), key);
        EXPECT_EQ(Lines(test::ReadFileText(KeyFile(data)))[0].rfind("# furlox import keys 2", 0),
                  0u);
    }
}

// Files that were never written with a key file (a data service's, a sample) match their
// people by name, without a word.
TEST(PersonKeys, DataFilesWithoutAKeyFileMatchByName) {
    TempDir root;
    const std::string data = root.File("Data");
    ASSERT_EQ(Import(data, {Sample(kCard1)}).status, 0);
    fs::remove(KeyFile(data));
    ASSERT_TRUE(ClearKeyFileSum(data));
    const Outcome r = Import(data, {Sample(kCard2)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(KeyFile(data)));
}

}  // namespace
}  // namespace furlox
