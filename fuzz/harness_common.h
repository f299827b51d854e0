// What the fuzz targets share: the layout of a database input and a scratch folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/bytes.h"
#include "database/day_numbers.h"

namespace furlox::fuzz {

// The twelve data files in the order their contents follow each other in a database input.
inline constexpr std::array<const char*, 12> kDataFiles = {
    "CHART.MAP", "CHART.IDX", "HORSE.IDX",   "HORSE.MAP",   "jockey.IDX", "jockey.MAP",
    "Jock.MAP",  "Jock.IDX",  "trainer.IDX", "trainer.MAP", "Barn.MAP",   "Barn.IDX"};

// A length that stands for a file that is not there at all.
inline constexpr std::uint16_t kMissingFile = 0xFFFF;

// The layouts of the inputs are fixed: the inputs of corpus-regress/ and corpus/ depend on them.
//
// A database input: today's day number (2 bytes LE), twelve file lengths (2 bytes LE each),
// then the files' bytes one after the other, then a script of free bytes the harness uses to
// choose names and keys. An input that ends early gives the later files what is left.
struct DatabaseInput {
    DayNumber today = 0;
    std::array<Bytes, 12> files{};
    std::array<bool, 12> present{};
    Bytes script;
};

inline constexpr std::size_t kDatabaseHeader = 2 + 2 * kDataFiles.size();

DatabaseInput SplitDatabaseInput(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> JoinDatabaseInput(DayNumber today,
                                            const std::array<std::vector<std::uint8_t>, 12>& files,
                                            const std::vector<std::uint8_t>& script);

// A folder of this process in memory-backed storage (under $FURLOX_FUZZ_SCRATCH when set, else
// /dev/shm where there is one), made on first use and removed with its files when the process
// ends normally.
const std::string& ScratchFolder();
// Replaces path with exactly the given bytes; aborts when it cannot (the harness is broken then,
// not the program under test).
void WriteWholeFile(const std::string& path, Bytes bytes);
void RemoveFile(const std::string& path);

// Reads the script a byte at a time; an exhausted script gives zeros.
class Script {
  public:
    explicit Script(Bytes bytes) : bytes_(bytes) {}
    std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint16_t Word() {
        const std::uint16_t lo = Byte();
        return static_cast<std::uint16_t>(lo | (Byte() << 8));
    }
    std::uint32_t Long() {
        const std::uint32_t lo = Word();
        return lo | (static_cast<std::uint32_t>(Word()) << 16);
    }
    // Up to max bytes, stopping after a zero byte (not included).
    std::string Text(std::size_t max);
    bool Empty() const { return at_ >= bytes_.size(); }

  private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// Stops the process with a message: a broken invariant is a finding like a crash.
[[noreturn]] void Fail(const char* what);

}  // namespace furlox::fuzz
