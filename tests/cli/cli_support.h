// Running the command line in the test process, for the command line's tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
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

// A CSV table read back: rows of fields, quotes undone.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    rows.pop_back();  // after the last line's end
    return rows;
}

// The documents of a stream of them, as furlox prints several (a card's races, many names):
// each ends with its closing brace alone on a line.
inline std::vector<std::string> SplitDocuments(const std::string& text) {
    std::vector<std::string> docs;
    std::string doc;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        doc += line + "\n";
        if (line == "}") docs.push_back(std::exchange(doc, std::string()));
    }
    return docs;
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
