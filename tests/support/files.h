// Temporary folders and whole-file reads, for every test program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace furlox::test {

// A new folder in the system's temporary folder, removed with everything in it when the
// object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + name
    std::string File(const std::string& name) const;

  private:
    void Remove();
    std::string path_;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// The whole content of a file as text; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

}  // namespace furlox::test
