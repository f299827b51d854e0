// The importer's own record of who is who: the chart KEY that each jockey and trainer came
// with, kept beside the twelve data files so that the next import finds the same person under
// the same number whatever the spelling of the name. Furlox32 and the readers never open it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace furlox {

inline constexpr const char* kPersonKeysFileName = "import-keys.txt";

// Person number to the chart KEY it was given with.
struct PersonKeys {
    std::map<std::uint16_t, std::string> jockeys, trainers;
};

// A key the file can hold: 1 to 40 visible ASCII characters.
bool IsStorableKey(std::string_view key);

// The keys kept in folder; none when the file is missing. Lines that cannot be read, a number
// given twice and a key given twice (after its first line) are passed over. Raises IoError when
// the file exists but cannot be read.
PersonKeys ReadPersonKeys(const std::string& folder);

// Writes the keys into folder under kPersonKeysFileName. Raises IoError.
void WritePersonKeys(const PersonKeys& keys, const std::string& folder);

}  // namespace furlox
