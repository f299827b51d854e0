// Running the command line in the test process, for the command line's tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/fixture.h"

namespace furlox::test {

// What a run of furlox gave: its exit status and what it wrote.
struct CliResult {
    int status = -1;
    std::string out;
    std::string err;

    bool operator==(const CliResult&) const = default;

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

inline CliResult RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    CliResult r;
    r.status = RunFurlox(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A usage error as furlox gives one: a single line on stderr naming the fault and the --help
// of the command (the program's without one).
inline ::testing::AssertionResult IsUsageLine(const std::string& err, const std::string& command) {
    const std::string hint = "; see furlox " + (command.empty() ? "" : command + " ") + "--help\n";
    if (err.rfind("furlox: ", 0) == 0 && err.size() > hint.size() &&
        err.compare(err.size() - hint.size(), hint.size(), hint) == 0 &&
        err.find('\n') == err.size() - 1) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "not one usage line ending with \"" << hint << "\": " << err;
}

}  // namespace furlox::test

// The names the command line's tests share: `using namespace clitest;` in a test file.
namespace furlox::clitest {

using test::AddHorse;
using test::AddJockey;
using test::AddRace;
using test::AddStarter;
using test::AddTrainer;
using test::IsUsageLine;
using test::RunCli;
using test::TempDir;
using test::WriteFixture;
using Result = test::CliResult;

}  // namespace furlox::clitest
