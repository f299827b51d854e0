// Jockey and trainer files: one reader, configured by the small table of their differences.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/halving_search.h"
#include "database/packed_names.h"
#include "database/recordfile.h"

namespace furlox {

struct PersonKind {
    const char* indexFile;  // name-sorted records
    const char* mapFile;    // number to record
    const char* listMap;    // number to position of the horse list
    const char* listFile;   // horse lists
    std::uint16_t numberMask;
    // The name search reaches the positions of the numbers, 1 .. numberMask.
    HalvingShape search;
    const char* role;  // "jockey" or "trainer", for messages
};

extern const PersonKind kJockeyKind;
extern const PersonKind kTrainerKind;

// The decoded form of a name record: 48-character name area (32 decoded characters, the rest
// zero) and the number word as stored, flag bits included.
struct PersonEntry {
    std::string Name = std::string(48, '\0');
    std::uint16_t Number = 0;
};

class PersonFiles {
  public:
    explicit PersonFiles(const PersonKind& kind) : kind_(kind) {}

    void Open(const FolderHandle& folder);
    void Close();
    bool IsOpen() const { return open_; }
    const PersonKind& Kind() const { return kind_; }

    std::array<std::uint8_t, 32> ReadRaw(std::int64_t n);
    std::uint16_t ReadMap(std::int64_t number);
    // The index record of person n, or 0 when the map knows no such person; a map too short
    // for a person the index holds is an IoError.
    std::uint16_t EntryOfNumber(std::uint32_t n);
    std::uint32_t ReadListMap(std::int64_t number);
    std::int32_t ReadListEntry(std::int64_t position);
    // Reads and decodes record n; record 0 (the header) leaves dest unchanged.
    void ReadEntry(std::int64_t n, PersonEntry& dest);

    // Prefix search: the record number of a match, plus 32768 when a neighbour matches too;
    // 0 when nothing matches.
    std::uint16_t Find(std::string_view name);
    // The 48-character name area of person n, or 48 characters 127 when there is none.
    std::string NameByNumber(std::uint32_t n);
    // The same without a copy: valid until the next read of an entry.
    std::string_view NameViewByNumber(std::uint32_t n);
    // Its first count characters (at most 16), decoded alone: valid until the next call.
    std::string_view NamePrefixByNumber(std::uint32_t n, std::size_t count);
    // The same of index record r, as EntryOfNumber gives it (0: no such person).
    std::string_view NamePrefixOfEntry(std::uint16_t r, std::size_t count);
    // Starts loading index record r for a name read that follows soon.
    void PrefetchEntry(std::uint16_t r) const { index_.Prefetch(r); }
    // Starts loading the map entry of person n for a name read that follows soon.
    void PrefetchName(std::uint32_t n) const { map_.Prefetch(n & kind_.numberMask); }
    // The horse numbers of person n's list, at most max of them.
    std::vector<std::int32_t> HorseList(std::uint32_t n, std::size_t max);

    std::uint16_t Section1Count() const { return section1_; }
    std::uint16_t Section2Count() const { return section2_; }
    std::int32_t RecordTotal() const { return section1_ + section2_; }
    std::int64_t MapRecords() const { return map_.RecordCount(); }
    PersonEntry& Entry() { return entry_; }
    RecordFile& IndexFile() { return index_; }
    RecordFile& MapFile() { return map_; }
    RecordFile& ListMapFile() { return listMap_; }
    RecordFile& ListFile() { return list_; }

  private:
    class NameProbes;
    bool Matches(std::int64_t n, const PackedKey& wanted);

    const PersonKind& kind_;
    bool open_ = false;
    RecordFile index_;
    RecordFile map_;
    RecordFile listMap_;
    RecordFile list_;
    std::uint16_t section1_ = 0;
    std::uint16_t section2_ = 0;
    PersonEntry entry_;
    std::array<char, 16> namePrefix_{};
    MapCover cover_;
};

}  // namespace furlox
