// The importer's own record of who is who: the chart KEY that each jockey and trainer came
// with, kept beside the twelve data files so that the next import finds the same person under
// the same number whatever the spelling of the name. Furlox32 and the readers never open it.
//
// Each line holds the person's number, key and name as the person files hold it, and the last
// line a checksum of the lines before it: a file that was damaged, cut or edited by hand, or
// that belongs to other person files, is found out before any key of it is used.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/model.h"

namespace furlox {

inline constexpr const char* kPersonKeysFileName = "import-keys.txt";

// Person number to the chart KEY it was given with.
struct PersonKeys {
    std::map<std::uint16_t, std::string> jockeys, trainers;
};

// A key the file can hold: 1 to 40 visible ASCII characters.
bool IsStorableKey(std::string_view key);

// The keys kept in folder, checked against the people of its person files. Raises IoError
// (code 0 for a fault in the data, with a message that says how to rebuild the file) when the
// file cannot be read, does not agree with the person files, or is missing while the database
// carries the checksum of one (see WritePersonKeys). A file of the earlier format (number and key,
// no names and no checksum) is read when every line of it is sound and names a person of the files.
// rebuild: the file is not read at all; the people are matched to the cards by name again.
PersonKeys ReadPersonKeys(const std::string& folder, const std::vector<PersonModel>& jockeys,
                          const std::vector<PersonModel>& trainers, bool rebuild = false);

// Writes the keys of the people given (their numbers and names as the person files will hold
// them) into folder under kPersonKeysFileName, and the file's checksum into the header of the
// folder's HORSE.IDX (written before, a file of its own), so that the data files know their key
// file. A missing
// key file is then an error where the data files carry that checksum, and files without it (a
// data service's, a sample) match their people by name. Raises IoError.
void WritePersonKeys(const PersonKeys& keys, const std::vector<PersonModel>& jockeys,
                     const std::vector<PersonModel>& trainers, const std::string& folder);

}  // namespace furlox
