// The horse files: HORSE.IDX (name-sorted records in two sections) and HORSE.MAP (number to
// record).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "database/chart_keys.h"
#include "database/layout.h"
#include "database/line_array.h"
#include "database/packed_names.h"
#include "database/recordfile.h"

namespace furlox {

struct HorseRecord {
    std::array<std::uint8_t, 32> data{};

    Bytes Name() const { return HorseLayout::Name(data); }
    std::string DecodedName(std::size_t count = 24) const { return DecodeName(Name(), count); }
    std::int32_t HorseNumber() const { return HorseLayout::HorseNumber(data); }
    ChartKey LastRace() const { return ChartKey::FromValue(HorseLayout::LastRace(data)); }
    std::uint16_t TrainerWord() const { return HorseLayout::TrainerWord(data); }
    std::uint16_t Trainer() const { return TrainerWord() & HorseLayout::kTrainerMask; }
    std::uint16_t JockeyWord() const { return HorseLayout::JockeyWord(data); }
    std::uint16_t Jockey() const { return JockeyWord() & HorseLayout::kJockeyMask; }
    std::uint8_t BirthByte() const { return HorseLayout::BirthByte(data); }
};

class HorseFiles {
  public:
    static constexpr std::int32_t kHorseNumberLimit = 524288;
    // Positions a search can reach are 1 .. 524287, the first probe at 262144 and each next
    // one half as far: a binary tree whose first 15 levels are the positions that are
    // multiples of 16. The probe cache keeps the names of those, as searches meet them, in
    // tree order (the two probes that can follow node i at 2i and 2i + 1), so that a search
    // asks for the four names two levels ahead on one cache line. What is left is at most
    // four reads a section, within 16 records.
    static constexpr std::int32_t kProbeStride = 16;
    static constexpr int kCachedLevels = 15;
    static constexpr std::int32_t kProbeCacheSlots = std::int32_t{1} << kCachedLevels;

    HorseFiles();

    void OpenHorseFiles(const FolderHandle& folder);
    void CloseHorseFiles();
    bool IsOpen() const { return open_; }

    std::int32_t ReadHorseMap(std::int64_t n);
    HorseRecord ReadHorseRecord(std::int64_t n);
    void ReadHorseRecord(std::int64_t n, HorseRecord& dest) { idx_.Read(n, dest.data); }

    // The record number (>= 1) of the first exact match the search meets, with the record in
    // dest; otherwise minus a position of section 1 next to where the name would stand (dest
    // then holds whatever the search last read into it).
    std::int32_t FindHorse(std::string_view name, HorseRecord& dest);

    // The 16 packed bytes of the name of horse n, or the empty text when there is no such horse.
    std::string HorseNameByNumber(std::int64_t n);
    // The HORSE.IDX record of horse n, or 0 when there is none (unknown, out of range).
    std::int32_t RecordOfNumber(std::int64_t n);

    std::int32_t Section1Count() const { return section1_; }
    std::int32_t Section2Count() const { return section2_; }
    std::int32_t RecordTotal() const { return section1_ + section2_; }
    HorseRecord& Buffer() { return buffer_; }
    RecordFile& IdxFile() { return idx_; }
    RecordFile& MapFile() { return map_; }

  private:
    // The packed name at position p, node of the search's tree: from the probe cache, or
    // else the record read into buffer.
    Bytes ProbeRecord(std::int32_t p, std::size_t node, HorseRecord& buffer);
    // Starts loading what the probes after position p, node of level, compare.
    void PrefetchProbes(std::int32_t p, std::int32_t t, std::size_t node, int level) const;
    std::int32_t SearchSections(const PackedKey& wanted, HorseRecord& dest);

    bool open_ = false;
    RecordFile idx_;
    RecordFile map_;
    std::int32_t section1_ = 0;
    std::int32_t section2_ = 0;
    HorseRecord buffer_;
    // The packed names of the records, allocated without being written: only the slots a
    // search fills are ever touched, and cached_ tells which those are.
    struct alignas(16) Name16 {
        std::array<std::uint8_t, 16> bytes;
    };
    LineArray<Name16> cache_;
    std::bitset<kProbeCacheSlots> cached_;
};

}  // namespace furlox
