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
#include "database/packed_names.h"
#include "database/recordfile.h"

namespace furlox {

struct HorseRecord {
    std::array<std::uint8_t, 32> data{};

    Bytes Name() const { return Bytes(data).subspan(0, 16); }
    std::string DecodedName(std::size_t count = 24) const { return DecodeName(Name(), count); }
    std::int32_t HorseNumber() const { return LoadI32LE(data, 16); }
    ChartKey LastRace() const { return ChartKey::FromBytes(data, 20); }
    std::uint16_t TrainerWord() const { return LoadU16LE(data, 24); }
    std::uint16_t Trainer() const { return TrainerWord() & 0x7FFF; }
    std::uint16_t JockeyWord() const { return LoadU16LE(data, 26); }
    std::uint16_t Jockey() const { return JockeyWord() & 0x3FFF; }
    std::uint8_t BirthByte() const { return data[31]; }
};

class HorseFiles {
  public:
    static constexpr std::int32_t kHorseNumberLimit = 524288;
    // Positions a search can reach are 1 .. 524287; the probe cache keeps the name of every
    // 16th of them. Those are the probes every search makes first: at such even strides in
    // the file they would compete for the same few sets of the processor's caches, and in the
    // cache those of one search lie close together. What is left is at most four reads a
    // section, within 16 records.
    static constexpr std::int32_t kProbeStride = 16;
    static constexpr std::int32_t kProbeCacheSlots = kHorseNumberLimit / kProbeStride;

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
    // The packed name at position p: from the probe cache, or else the record read into
    // buffer.
    Bytes ProbeRecord(std::int32_t p, HorseRecord& buffer);
    // Starts loading the record of position p, from the probe cache or the file.
    void PrefetchProbe(std::int32_t p) const;
    std::int32_t SearchSections(const PackedKey& wanted, HorseRecord& dest);

    bool open_ = false;
    RecordFile idx_;
    RecordFile map_;
    std::int32_t section1_ = 0;
    std::int32_t section2_ = 0;
    HorseRecord buffer_;
    // The packed names of the records, allocated without being written: only the slots a
    // search fills are ever touched, and cached_ tells which those are.
    std::unique_ptr<std::array<std::uint8_t, 16>[]> cache_;
    std::bitset<kProbeCacheSlots> cached_;
};

}  // namespace furlox
