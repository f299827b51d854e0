// The horse files: HORSE.IDX (name-sorted records in two sections) and HORSE.MAP (number to
// record).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/chart_keys.h"
#include "database/halving_search.h"
#include "database/layout.h"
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
    // The name search reaches the positions of horse numbers, 1 .. 524287: 19 probes a
    // section. The first 15 levels of its tree are the positions that are multiples of 16;
    // the probe cache keeps their names as searches meet them, so that what is left is at
    // most four reads a section, within 16 records.
    static constexpr HalvingShape kSearch = HalvingShape::Below(kHorseNumberLimit);
    static constexpr std::int32_t kProbeStride = 16;
    static constexpr int kCachedLevels = kSearch.LevelsAtMultiplesOf(kProbeStride);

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
    // The HORSE.IDX record of horse n, or 0 when there is none (unknown, out of range); a
    // HORSE.MAP too short for a horse that HORSE.IDX holds is an IoError.
    std::int32_t RecordOfNumber(std::int64_t n);

    std::int32_t Section1Count() const { return section1_; }
    std::int32_t Section2Count() const { return section2_; }
    std::int32_t RecordTotal() const { return section1_ + section2_; }
    HorseRecord& Buffer() { return buffer_; }
    RecordFile& IdxFile() { return idx_; }
    RecordFile& MapFile() { return map_; }

  private:
    class NameProbes;

    bool open_ = false;
    RecordFile idx_;
    RecordFile map_;
    std::int32_t section1_ = 0;
    std::int32_t section2_ = 0;
    HorseRecord buffer_;
    struct alignas(16) Name16 {
        std::array<std::uint8_t, 16> bytes;
    };
    ProbeCache<Name16, kCachedLevels> cache_;
    MapCover cover_;
};

}  // namespace furlox
