// The chart files: CHART.MAP (sorted keys of races) and CHART.IDX (one block of records a race).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/halving_search.h"
#include "database/layout.h"
#include "database/recordfile.h"

namespace furlox {

struct ChartMapRecord {
    ChartKey Key;
    std::int32_t RecordNo = 0;
};

// One 32-byte record of CHART.IDX as stored. A race is a block of them: its header, its
// starters in order of finish and its closing record. The same bytes mean different fields in
// each kind, so they are read through the view of the record's kind.
struct ChartRecord {
    std::array<std::uint8_t, 32> data{};
};

// The first record of a race's block.
// A known start is a race that the charts know only from the previous-start lines of later
// entries: its day, track and number, and which horses ran in it with their official finish.
// Its header carries a mark (RaceHeaderLayout); it has no distance, time or par, and its
// starters no trainer, jockey, margin or figures.
class RaceHeaderRecord {
  public:
    explicit RaceHeaderRecord(const ChartRecord& r) : data_(r.data) {}

    std::uint16_t Distance() const { return RaceHeaderLayout::Distance(data_); }  // yards
    std::uint8_t SurfaceBits() const { return RaceHeaderLayout::SurfaceBits(data_); }
    std::uint8_t Variant() const { return RaceHeaderLayout::Variant(data_); }
    std::uint16_t FinalTime() const { return RaceHeaderLayout::FinalTime(data_); }
    std::uint8_t StarterCount() const { return RaceHeaderLayout::StarterCount(data_); }
    std::uint8_t RacePar() const { return RaceHeaderLayout::RacePar(data_); }
    bool IsKnownStart() const { return RaceHeaderLayout::IsKnownStart(data_); }

  private:
    std::array<std::uint8_t, 32> data_;
};

// A starter of a race: its key (day, race reference with its slot) and its horse's start.
class StarterRecord {
  public:
    explicit StarterRecord(const ChartRecord& r) : data_(r.data) {}

    DayNumber Day() const { return StarterLayout::Day(data_); }
    RaceRef Ref() const { return StarterLayout::Ref(data_); }
    ChartKey Key() const { return ChartKey::FromBytes(data_, StarterLayout::kKeyAt); }
    // The place of the record after its race's header: 1 for the winner.
    int Slot() const { return UnpackRaceRef(Ref()).slot; }
    ChartKey PreviousRace() const { return ChartKey::FromBytes(data_, StarterLayout::kPreviousAt); }
    std::int32_t HorseNumber() const { return StarterLayout::HorseNumber(data_); }
    std::uint16_t TrainerNumber() const { return StarterLayout::Trainer(data_); }
    std::uint16_t JockeyNumber() const { return StarterLayout::Jockey(data_); }
    std::uint8_t FinishByte() const { return StarterLayout::FinishByte(data_); }
    int Finish() const { return FinishByte() & 31; }
    std::uint8_t BeatenMargin() const { return StarterLayout::BeatenMargin(data_); }
    std::uint8_t Figure(int j) const { return StarterLayout::Figure(data_, j); }  // j = 1..4

  private:
    std::array<std::uint8_t, 32> data_;
};

// The last record of a race's block.
class ClosingRecord {
  public:
    explicit ClosingRecord(const ChartRecord& r) : data_(r.data) {}

    Bytes RaceConditions() const { return ClosingLayout::RaceConditions(data_); }

  private:
    std::array<std::uint8_t, 32> data_;
};

class ChartFiles {
  public:
    // The key search reaches CHART.MAP positions 1 .. 1048575: 20 probes a section. The first
    // 16 levels of its tree are the positions that are multiples of 16; they are kept for each
    // section at open, so that what is left is at most four map reads a section, within 16
    // records, and the read of a match.
    static constexpr std::int32_t kMapPositionLimit = 1048576;
    static constexpr HalvingShape kSearch = HalvingShape::Below(kMapPositionLimit);
    static constexpr std::int32_t kProbeStride = 16;
    static constexpr int kTreeLevels = kSearch.LevelsAtMultiplesOf(kProbeStride);
    // Chart record numbers are 1 .. 4194303; a search without one gives minus the limit.
    static constexpr std::int32_t kChartRecordLimit = 4194304;
    static constexpr std::int32_t kNoResult = -kChartRecordLimit;

    ChartFiles();

    void OpenChartFiles(const FolderHandle& folder);
    void CloseChartFiles();
    bool IsOpen() const { return open_; }

    ChartMapRecord ReadChartMapRecord(std::int64_t n);
    ChartRecord ReadChartRecord(std::int64_t n);
    void ReadChartRecord(std::int64_t n, ChartRecord& dest) { idx_.Read(n, dest.data); }
    // Starts loading record n for a read that follows soon.
    void PrefetchRecord(std::int64_t n) const { idx_.Prefetch(n); }
    // Record n read as the kind of record its place in a race's block makes it.
    RaceHeaderRecord ReadRaceHeader(std::int64_t n) { return RaceHeaderRecord(ReadChartRecord(n)); }
    StarterRecord ReadStarter(std::int64_t n) { return StarterRecord(ReadChartRecord(n)); }
    ClosingRecord ReadClosingRecord(std::int64_t n) { return ClosingRecord(ReadChartRecord(n)); }

    // The CHART.IDX record number of the race of key (plus its starter slot), with that
    // record in dest; a value below 1 when not found or when the view leaves its day out.
    std::int32_t FindChart(ChartKey key, ChartRecord& dest);
    // The same whatever the view: for following a horse's chain down to the view.
    std::int32_t FindStoredChart(ChartKey key, ChartRecord& dest);

    // The view of the file as of the morning of a day: its races of that day and later are
    // left out of every search and walk of the map. 0xFFFF (the end key's day): all of them.
    void ViewBefore(DayNumber day) { viewEnd_ = day; }
    DayNumber ViewEnd() const { return viewEnd_; }
    bool Shows(DayNumber day) const { return day < viewEnd_; }

    std::int32_t Section1Count() const { return section1_; }
    std::int32_t Section2Count() const { return section2_; }
    std::int64_t MapRecords() const { return map_.RecordCount(); }
    // The records of CHART.IDX, the header included.
    std::int64_t IdxRecords() const { return idx_.RecordCount(); }
    // The records of CHART.IDX up to the end of the last block that the map names (the header
    // included): an import adds the blocks of a new set past that end of a file it shares
    // with this set, so a walk through the blocks stops there. Read from the map once.
    std::int64_t IdxRecordsInUse();
    RecordFile& MapFile() { return map_; }
    RecordFile& IdxFile() { return idx_; }

  private:
    class KeyProbes;
    void FillProbeTrees();

    bool open_ = false;
    DayNumber viewEnd_ = 0xFFFF;
    RecordFile map_;
    RecordFile idx_;
    std::int32_t section1_ = 0;
    std::int32_t section2_ = 0;
    std::int64_t inUse_ = -1;  // IdxRecordsInUse once known
    // Per section, the kept levels of its tree: the race at each position with bit 4 set, 0
    // for a position below the section and 0xFFFFFFFF above it, so that the walk compares
    // numbers only. Filled at open.
    std::array<ProbeTree<std::uint32_t, kTreeLevels>, 2> trees_;
};

}  // namespace furlox
