#include "database/charts.h"

#include <vector>

#include "database/chart_keys.h"

namespace furlox {

namespace {

ChartMapRecord ParseMapRecord(Bytes b) {
    return {ChartKey::FromValue(ChartMapLayout::Key(b)), ChartMapLayout::RecordNo(b)};
}

// The key of the race, the slot bits (the low five of the race reference) cleared.
std::uint32_t RaceOf(ChartKey k) {
    return k.Value() & ~std::uint32_t{31};
}

// A race as the kept levels hold it: bit 4 set, so that it equals neither fill.
constexpr std::uint32_t kTreeMark = 16;

}  // namespace

ChartFiles::ChartFiles() = default;

void ChartFiles::OpenChartFiles(const FolderHandle& folder) {
    if (open_) CloseChartFiles();
    inUse_ = -1;
    map_.Open(folder, "CHART.MAP", 8);
    std::array<std::uint8_t, 8> header{};
    map_.Read(0, header);
    section1_ = WideSectionHeader::Section1(header);
    section2_ = WideSectionHeader::Section2(header);
    if (auto misfit = CheckSectionCounts(map_, section1_, section2_)) {
        map_.Close();
        throw *misfit;
    }
    idx_.Open(folder, "CHART.IDX", 32, RecordFile::Access::Random);
    std::array<std::uint8_t, 32> idxHeader{};
    idx_.Read(0, idxHeader);
    FillProbeTrees();
    open_ = true;
}

void ChartFiles::FillProbeTrees() {
    // The calendar reads the whole map at every open anyway, so the trees are filled here at
    // once, where the records lie: a search then takes them without a test.
    map_.WithRecoveryPoint([&] {
        for (int section = 1; section <= 2; ++section) {
            trees_[section - 1].Fill(
                kSearch, HalvingSection::Of(section, section1_, section2_), 0, 0xFFFFFFFF,
                [&](std::int32_t p) {
                    return RaceOf(ChartKey::FromValue(ChartMapLayout::Key(map_.View(p, 1)))) |
                           kTreeMark;
                });
        }
    });
}

void ChartFiles::CloseChartFiles() {
    if (!open_) return;
    open_ = false;
    idx_.Close();
    map_.Close();
}

std::int64_t ChartFiles::IdxRecordsInUse() {
    if (inUse_ >= 0) return inUse_;
    const std::int64_t total = static_cast<std::int64_t>(section1_) + section2_;
    // The block with the highest header record ends the blocks the map names: blocks do not
    // overlap, and each one the map names lies before it.
    std::int64_t last = 0;
    constexpr std::int64_t kBlock = 4096;
    std::vector<std::uint8_t> block;
    for (std::int64_t first = 1; first <= total; first += kBlock) {
        const std::int64_t count = std::min(kBlock, total - first + 1);
        map_.ReadBlock(first, count, block);
        for (std::int64_t i = 0; i < count; ++i) {
            last = std::max<std::int64_t>(
                last,
                ChartMapLayout::RecordNo(Bytes(block).subspan(
                    static_cast<std::size_t>(i) * ChartMapLayout::kSize, ChartMapLayout::kSize)));
        }
    }
    const std::int64_t records = idx_.RecordCount();
    std::int64_t end = std::min<std::int64_t>(records, 1);
    // A record number past the file is the fault of the map, which its reads name.
    if (last >= records) {
        end = records;
    } else if (last >= 1) {
        end = std::min(records, last + ReadRaceHeader(last).StarterCount() + 2);
    }
    inUse_ = end;
    return inUse_;
}

ChartMapRecord ChartFiles::ReadChartMapRecord(std::int64_t n) {
    std::array<std::uint8_t, 8> b{};
    map_.Read(n, b);
    return ParseMapRecord(b);
}

ChartRecord ChartFiles::ReadChartRecord(std::int64_t n) {
    ChartRecord r;
    idx_.Read(n, r.data);
    return r;
}

// The probes of the key search: the races of CHART.MAP, those of the kept levels from the
// section's tree, the others read from the map.
class ChartFiles::KeyProbes {
  public:
    KeyProbes(ChartFiles& files, std::uint32_t race) : files_(files), race_(race) {}

    static constexpr HalvingShape Shape() { return kSearch; }
    // Beyond a section the probe is the key 00 00 00 00 below it, FF FF FF FF above it.
    int CompareBelow() const { return CompareRace(RaceOf(ChartKey::Make(0, 0))); }
    int CompareAbove() const { return CompareRace(RaceOf(ChartKey::End())); }
    bool WalkTree(int section, HalvingWalk& walk) {
        if (!files_.trees_[section - 1].Walk(kSearch, race_ | kTreeMark, walk)) return false;
        ReadMap(walk.p);
        return true;
    }
    int Compare(const HalvingWalk& walk) {
        PrefetchNextProbes(files_.map_, walk);
        return CompareRace(ReadMap(walk.p));
    }
    // The CHART.IDX record number of the map record read last.
    std::int32_t RecordNo() const { return recordNo_; }

  private:
    int CompareRace(std::uint32_t race) const { return race < race_ ? -1 : race > race_ ? 1 : 0; }
    std::uint32_t ReadMap(std::int32_t p) {
        std::array<std::uint8_t, 8> b;
        files_.map_.Read(p, b);
        recordNo_ = ChartMapLayout::RecordNo(b);
        return RaceOf(ChartKey::FromValue(ChartMapLayout::Key(b)));
    }

    ChartFiles& files_;
    const std::uint32_t race_;
    std::int32_t recordNo_ = 0;
};

std::int32_t ChartFiles::FindChart(ChartKey key, ChartRecord& dest) {
    if (!Shows(key.Day())) return kNoResult;
    return FindStoredChart(key, dest);
}

std::int32_t ChartFiles::FindStoredChart(ChartKey key, ChartRecord& dest) {
    std::int32_t result = kNoResult;
    if (key.Day() == 0xFFFF) return result;
    const int slotOffset = UnpackRaceRef(key.Ref()).slot;
    KeyProbes probes(*this, RaceOf(key));
    // One guard for the whole search, not one a probe.
    map_.WithRecoveryPoint([&] {
        const TwoSectionOutcome found = SearchTwoSections(probes, section1_, section2_);
        // A key not found gives minus the last position probed in section 2.
        if (!found.found) {
            result = -found.position;
            return;
        }
        // A number past the end of CHART.IDX is the file's fault, not a miss, so the record
        // is read before the range test.
        const std::int64_t r = static_cast<std::int64_t>(probes.RecordNo()) + slotOffset;
        if (r < 0) {
            throw IoError(
                0, map_.Path(), found.position,
                "its chart record number " + std::to_string(probes.RecordNo()) + " is negative");
        }
        ReadChartRecord(r, dest);
        if (r != 0 && r < kChartRecordLimit) result = static_cast<std::int32_t>(r);
    });
    return result;
}

}  // namespace furlox
