// The chart files: CHART.MAP (sorted keys of races) and CHART.IDX (one block of records a race).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/recordfile.h"

namespace furlox {

struct ChartMapRecord {
    ChartKey Key;
    std::int32_t RecordNo = 0;
};

// One 32-byte record of CHART.IDX: a race header, a starter or a closing record. The
// accessors read the field of the kind that has it at that offset.
struct ChartRecord {
    std::array<std::uint8_t, 32> data{};

    // Race header.
    std::uint16_t Distance() const { return LoadU16LE(data, 4); }
    std::uint8_t SurfaceBits() const { return data[6]; }
    std::uint8_t Variant() const { return data[7]; }
    std::uint16_t FinalTime() const { return LoadU16LE(data, 26); }
    std::uint8_t StarterCount() const { return data[28]; }
    std::uint8_t RacePar() const { return data[29]; }
    // Starter.
    DayNumber Day() const { return LoadU16BE(data, 0); }
    RaceRef Ref() const { return LoadU16BE(data, 2); }
    ChartKey Key() const { return ChartKey::FromBytes(data, 0); }
    int Slot() const { return Ref() & 31; }
    ChartKey PreviousRace() const { return ChartKey::FromBytes(data, 4); }
    std::int32_t HorseNumber() const {
        return static_cast<std::int32_t>(LoadU32LE(data, 8) & 0xFFFFF);
    }
    std::uint16_t TrainerNumber() const { return LoadU16LE(data, 12) & 0x7FFF; }
    std::uint16_t JockeyNumber() const { return LoadU16LE(data, 14) & 0x3FFF; }
    int Finish() const { return data[26] & 31; }
    std::uint8_t BeatenMargin() const { return data[27]; }
    std::uint8_t Figure(int j) const { return data[27 + j]; }  // j = 1..4
    // Closing record.
    Bytes RaceConditions() const { return Bytes(data).subspan(8, 8); }
};

class ChartFiles {
  public:
    // Positions a search can reach are 1 .. 1048575; the probe cache keeps one map record in
    // every 128 of all of them, so maps of 524288 records and more are cached like smaller ones.
    static constexpr std::int32_t kProbeCacheSlots = 8192;
    static constexpr std::int32_t kNoResult = -4194304;

    ChartFiles();

    void OpenChartFiles(const FolderHandle& folder);
    void CloseChartFiles();
    bool IsOpen() const { return open_; }

    ChartMapRecord ReadChartMapRecord(std::int64_t n);
    ChartRecord ReadChartRecord(std::int64_t n);
    void ReadChartRecord(std::int64_t n, ChartRecord& dest) { dest = ReadChartRecord(n); }

    // The CHART.IDX record number of the race of key (plus its starter slot), with that
    // record in dest; a value below 1 when not found.
    std::int32_t FindChart(ChartKey key, ChartRecord& dest);

    std::int32_t Section1Count() const { return section1_; }
    std::int32_t Section2Count() const { return section2_; }
    std::int64_t MapRecords() const { return map_.RecordCount(); }
    std::int64_t IdxRecords() const { return idx_.RecordCount(); }
    RecordFile& MapFile() { return map_; }
    RecordFile& IdxFile() { return idx_; }

  private:
    ChartMapRecord ProbeMap(std::int32_t p);

    bool open_ = false;
    RecordFile map_;
    RecordFile idx_;
    std::int32_t section1_ = 0;
    std::int32_t section2_ = 0;
    std::unique_ptr<std::array<ChartMapRecord, kProbeCacheSlots>> cache_;
    std::bitset<kProbeCacheSlots> cached_;
};

}  // namespace furlox
