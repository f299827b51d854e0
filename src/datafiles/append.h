// Adding new days to a database by writing only what changes: new races at the end of
// CHART.IDX, new names into the second sections of the name files, the maps and the horse
// lists as needed; the rest of each file is carried over as it stands.
#pragma once

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/import.h"
#include "datafiles/import_mapping.h"
#include "datafiles/replace.h"

namespace furlox {

// The most records a second section of a name file holds before an import merges the
// sections again: an eighth of the positions the file's name search reaches. Every append
// writes the second section anew (it is kept sorted), and a name there stands outside its
// neighbourhood in the pickers.
inline constexpr std::int32_t kSecondSectionHorses = 65535;
inline constexpr std::int32_t kSecondSectionTrainers = 4095;
inline constexpr std::int32_t kSecondSectionJockeys = 2047;

// Adds the cards (in order of day, each day and track once) to the twelve files of dataFolder
// by an append, through ReplaceDataFolder. Returns the reason to merge instead, with nothing
// written, when the cards do more than add. Raises ImportError when the files have no room
// for the cards, IoError when a file cannot be read or written. The horse lists are fitted into
// listRecords records of each list file, as the writer fits them. writing is called once the
// append is decided, before the first file is written.
MergeReason AppendCards(const std::vector<const MappedCard*>& cards, const std::string& dataFolder,
                        const ReplaceHooks& hooks, std::size_t listRecords, ImportCounts& counts,
                        const std::function<void()>& writing = {});

}  // namespace furlox
