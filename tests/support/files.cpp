/*
 * Creates and removes temporary folders and reads whole files for the tests. A TempDir owns its
 * folder through path_, and an empty path_ means that it owns none; moves rely on this to hand the
 * folder over.
 */
#include "support/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace furlox::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "furlox-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    Remove();
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from string may still hold text, so it is cleared; otherwise both destructors would
    // remove the folder.
    other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // The folder owned so far goes first, as its path is about to be overwritten. The self
        // check above keeps an object from deleting its own folder here.
        Remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

std::string TempDir::File(const std::string& name) const {
    return path_ + "/" + name;
}

void TempDir::Remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
    // No check on the stream: a file that cannot be opened yields an empty string, so tests can
    // compare the result directly.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace furlox::test
