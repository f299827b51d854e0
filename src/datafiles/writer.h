// The writer of the twelve data files from a DatabaseModel, and the name and list rules it
// shares with the importer and the sample generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/bytes.h"
#include "database/day_numbers.h"
#include "datafiles/model.h"

namespace furlox {

// What the files can hold.
inline constexpr std::size_t kHorseNameLength = 24;   // codes of a horse name
inline constexpr std::size_t kPersonNameLength = 32;  // decoded codes of a person name
inline constexpr std::int32_t kMaxHorseNumber = 524287;
inline constexpr std::size_t kMaxHorses = 524287;         // positions the name search reaches
inline constexpr std::size_t kMaxRaces = 524287;          // CHART.MAP records behind the header
inline constexpr std::size_t kMaxChartRecords = 4194304;  // CHART.IDX records, header included
inline constexpr std::size_t kMaxStarters = 31;           // starter slots of a race reference
inline constexpr std::uint16_t kMaxTrainerNumber = 32767;
inline constexpr std::uint16_t kMaxJockeyNumber = 16383;
inline constexpr DayNumber kMaxRaceDay = 65534;  // day 65535 marks the end of a chain
// A person's horse list is shown in a combination list of 255 lines; longer lists are cut.
inline constexpr std::size_t kMaxListHorses = 255;
// Records of Jock.IDX / Barn.IDX behind the shared empty list at record 0: positions are
// 16-bit record numbers.
inline constexpr std::size_t kListRecords = 65535;

// A horse of a person's list with the day it last ran for that person (a trainer's: the
// horse's latest start; a jockey's: the latest ride); kNoListDay when it never did.
struct ListedHorse {
    std::int32_t horse = 0;
    std::int32_t day = 0;
};
inline constexpr std::int32_t kNoListDay = -1;

// How the lists of one list file were fitted into its records.
struct ListCut {
    bool cut = false;         // false: every list is whole (up to kMaxListHorses)
    DayNumber since = 0;      // when cut: the lists hold the horses that ran on or after this day
    std::size_t leftOut = 0;  // horses that ran for their person before it and are left out
    // leftOut counts only the horses this import took off the lists: an append's jockeys,
    // whose older rides the lists it starts from no longer hold.
    bool takenOff = false;
};

struct ListCuts {
    ListCut trainers, jockeys;
};

// Writes CHART.MAP, CHART.IDX, HORSE.IDX, HORSE.MAP, jockey.IDX, jockey.MAP, Jock.MAP,
// Jock.IDX, trainer.IDX, trainer.MAP, Barn.MAP and Barn.IDX into folder, which must exist;
// the horse lists are fitted into listRecords records of each list file (CutHorseLists), and
// how they were cut is returned.
// Every file is written under a temporary name first and renamed once all twelve are
// complete, so an interrupted run never leaves a partial file under a real name. Throws
// std::invalid_argument when the files cannot hold the model (nothing is written then) and
// IoError when the folder cannot be written (the temporary files are removed).
ListCuts WriteDatabase(const DatabaseModel& model, const std::string& folder,
                       std::size_t listRecords = kListRecords);

// The records of one race's block: its header, its starters in order of finish (previous[k]
// the PreviousRace of starter k) and its closing record; out holds 32 * (starters + 2) bytes.
void EncodeRaceBlock(const RaceModel& race, const std::vector<std::uint32_t>& previous,
                     MutableBytes out);
// A HORSE.IDX record (32 bytes) with the fields of the horse's latest start.
void EncodeHorseRecord(const HorseModel& horse, std::uint32_t lastRace, std::uint16_t trainer,
                       std::uint16_t jockey, MutableBytes out);
// A record (32 bytes) of jockey.IDX or trainer.IDX.
void EncodePersonRecord(const PersonModel& person, MutableBytes out);
// Writes the horse lists of persons (parallel to them) as Jock.MAP and Jock.IDX, or Barn.MAP
// and Barn.IDX, into folder; the lists must fit (CutHorseLists).
void WriteHorseListFiles(const std::vector<PersonModel>& persons,
                         const std::vector<std::vector<std::int32_t>>& lists,
                         const char* listMapName, const char* listName, const std::string& folder);

// Throws std::invalid_argument with a message naming the offending item when the files
// cannot hold the model.
void CheckModel(const DatabaseModel& model);

// Names. A storable name has at least one letter or sign, at most maxLength characters, and
// only capitals, blanks, apostrophes, hyphens and periods.
bool IsStorableName(std::string_view name, std::size_t maxLength);
// A storable form of any text: letters upper-cased, other characters that the files cannot
// hold turned into blanks, runs of blanks collapsed, trimmed, cut to maxLength.
std::string StorableName(std::string_view text, std::size_t maxLength);
std::array<std::uint8_t, 16> PackHorseName(std::string_view name);
std::array<std::uint8_t, 30> PackPersonName(std::string_view name);
// The order of the name files: bytewise on the decoded names, which are padded with blanks
// to their field length.
bool HorseNameLess(std::string_view a, std::string_view b);
bool PersonNameLess(std::string_view a, std::string_view b);

// Fits the lists of one file into `records` list records (a count record plus one record a
// horse for every list that is not empty). When every list fits, they stay whole; otherwise
// every list keeps exactly the horses that ran for its person on or after one cut day, the
// earliest day for which the lists fit, and people with no such horse get no list. Each list
// holds at most kMaxListHorses horses, in the order they are written; out gets the horse
// numbers.
ListCut CutHorseLists(const std::vector<std::vector<ListedHorse>>& lists, std::size_t records,
                      std::vector<std::vector<std::int32_t>>& out);

// The horse lists of the persons as the writer writes them, parallel to model.trainers /
// model.jockeys: the given lists, or where a person asks for it the derived one (see
// PersonModel), each cut to kMaxListHorses and the whole fitted by CutHorseLists. Derived
// trainer lists hold the horses whose latest start was with the trainer (or, without starts,
// whose trainer field names it), most recent start first; derived jockey lists hold the
// horses the jockey rode, most recent ride first.
struct HorseLists {
    std::vector<std::vector<std::int32_t>> lists;
    ListCut cut;
};
HorseLists TrainerHorseLists(const DatabaseModel& model, std::size_t records = kListRecords);
HorseLists JockeyHorseLists(const DatabaseModel& model, std::size_t records = kListRecords);

}  // namespace furlox
