// Every input a fuzz target once failed on, and every seed, through the target's harness. A
// harness stops the process on a broken rule, and lets anything but the data layer's IoError
// escape, so a fault that comes back fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "harness_database.h"
#include "harness_history.h"
#include "harness_import.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string target;  // database, history, import
    fs::path file;
};

// Test names and failure messages show the file, not the bytes of the case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file.string();
}

std::vector<Case> CasesIn(const fs::path& root) {
    std::vector<Case> cases;
    for (const char* target : {"database", "history", "import"}) {
        const fs::path folder = root / target;
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) cases.push_back({target, entry.path()});
        }
    }
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.file < b.file; });
    return cases;
}

std::vector<std::uint8_t> Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.target + "_" + info.param.file.filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class FuzzInput : public testing::TestWithParam<Case> {};

TEST_P(FuzzInput, RunsThroughTheHarness) {
    const std::vector<std::uint8_t> bytes = Contents(GetParam().file);
    ASSERT_TRUE(fs::exists(GetParam().file));
    if (GetParam().target == "database") {
        EXPECT_EQ(furlox::fuzz::database::FuzzOne(bytes.data(), bytes.size()), 0);
    } else if (GetParam().target == "history") {
        EXPECT_EQ(furlox::fuzz::history::FuzzOne(bytes.data(), bytes.size()), 0);
    } else {
        EXPECT_EQ(furlox::fuzz::import::FuzzOne(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Regressions, FuzzInput,
                         testing::ValuesIn(CasesIn(FURLOX_FUZZ_REGRESS_DIR)), CaseName);
INSTANTIATE_TEST_SUITE_P(Seeds, FuzzInput, testing::ValuesIn(CasesIn(FURLOX_FUZZ_SEED_DIR)),
                         CaseName);

// The folders must hold inputs: an empty list would pass without running anything.
TEST(FuzzInputs, ThereAreSeedsForEveryTarget) {
    const std::vector<Case> seeds = CasesIn(FURLOX_FUZZ_SEED_DIR);
    for (const char* target : {"database", "history", "import"}) {
        EXPECT_TRUE(std::any_of(seeds.begin(), seeds.end(), [&](const Case& c) {
            return c.target == target;
        })) << target;
    }
}

}  // namespace
