#include "database/charts.h"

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

// The position of node i of level (0 the root) of a section's probe tree.
constexpr std::int32_t PositionOfNode(std::size_t i, int level) {
    return static_cast<std::int32_t>(((i - (std::size_t{1} << level)) * 2 + 1) << (19 - level));
}

}  // namespace

ChartFiles::ChartFiles() : trees_(MakeLineArray<std::uint32_t>(2 * kTreeNodes)) {}

void ChartFiles::OpenChartFiles(const FolderHandle& folder) {
    if (open_) CloseChartFiles();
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

ChartFiles::MapProbe ChartFiles::ProbeOf(Bytes record) {
    return {RaceOf(ChartKey::FromValue(ChartMapLayout::Key(record))),
            ChartMapLayout::RecordNo(record)};
}

void ChartFiles::FillProbeTrees() {
    // The calendar reads the whole map at every open anyway, so the trees are filled here at
    // once, where the records lie: a search then takes them without a test.
    map_.WithRecoveryPoint([&] {
        for (int section = 1; section <= 2; ++section) {
            std::int64_t lo = 0, hi = 0;
            SectionBounds(section, lo, hi);
            std::uint32_t* tree = trees_.get() + (section - 1) * kTreeNodes;
            for (int level = 0; level < kTreeLevels; ++level) {
                for (std::size_t i = std::size_t{1} << level; i < std::size_t{2} << level; ++i) {
                    const std::int32_t p = PositionOfNode(i, level);
                    tree[i] = p < lo ? 0 : p > hi ? 0xFFFFFFFF : ProbeOf(map_.View(p, 1)).race | 16;
                }
            }
        }
    });
}

inline void ChartFiles::SectionBounds(int section, std::int64_t& lo, std::int64_t& hi) const {
    const std::int32_t count = section == 1 ? section1_ : section2_;
    if (count <= 0) return;
    lo = section == 1 ? 1 : static_cast<std::int64_t>(section1_) + 1;
    hi = section == 1 ? section1_ : static_cast<std::int64_t>(section1_) + section2_;
}

void ChartFiles::CloseChartFiles() {
    if (!open_) return;
    open_ = false;
    idx_.Close();
    map_.Close();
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

// Inline: a search makes up to 40 probes.
inline ChartFiles::MapProbe ChartFiles::ProbeMap(std::int32_t p) {
    std::array<std::uint8_t, 8> b;
    map_.Read(p, b);
    return ProbeOf(b);
}

inline bool ChartFiles::WalkProbeTree(int section, std::uint32_t race, std::int32_t& at) const {
    const std::uint32_t* tree = trees_.get() + (section - 1) * kTreeNodes;
    const std::uint32_t wanted = race | 16;
    std::size_t i = 1;
    for (int level = 0; level < kTreeLevels; ++level) {
        // The 16 nodes four levels down lie on one cache line.
        if (level < kTreeLevels - 4) __builtin_prefetch(tree + 16 * i);
        const std::uint32_t node = tree[i];
        if (node == wanted) {
            at = PositionOfNode(i, level);
            return true;
        }
        i = 2 * i + (node < wanted ? 1 : 0);
    }
    at = PositionOfNode(i, kTreeLevels);
    return false;
}

std::int32_t ChartFiles::FindChart(ChartKey key, ChartRecord& dest) {
    if (!Shows(key.Day())) return kNoResult;
    return FindStoredChart(key, dest);
}

std::int32_t ChartFiles::FindStoredChart(ChartKey key, ChartRecord& dest) {
    std::int32_t result = kNoResult;
    if (key.Day() == 0xFFFF) return result;
    // One guard for the whole search, not one a probe.
    map_.WithRecoveryPoint([&] { result = SearchMap(key, dest); });
    return result;
}

std::int32_t ChartFiles::SearchMap(ChartKey key, ChartRecord& dest) {
    const int slotOffset = UnpackRaceRef(key.Ref()).slot;
    const std::uint32_t wanted = RaceOf(key);
    // The record of a match at position at; a number past the end of CHART.IDX is the file's
    // fault, not a miss, so the record is read before the range test.
    auto match = [&](std::int32_t at, std::int32_t recordNo) {
        const std::int64_t r = static_cast<std::int64_t>(recordNo) + slotOffset;
        if (r < 0) {
            throw IoError(0, map_.Path(), at,
                          "its chart record number " + std::to_string(recordNo) + " is negative");
        }
        ReadChartRecord(r, dest);
        return r == 0 || r >= 4194304 ? kNoResult : static_cast<std::int32_t>(r);
    };
    std::int32_t result = kNoResult;
    for (int section = 1; section <= 2; ++section) {
        std::int64_t lo = 0, hi = 0;
        SectionBounds(section, lo, hi);
        std::int32_t p = 0;
        if (WalkProbeTree(section, wanted, p)) return match(p, ProbeMap(p).recordNo);
        // The levels below the tree: positions within 16 records of each other.
        std::int32_t t = 1 << (19 - kTreeLevels);
        do {
            // Outside the section the probe is a key below (-1) or above (+1) every key.
            MapProbe probe{};
            int outside = 0;
            if (p < lo) {
                probe = {RaceOf(ChartKey::Make(0, 0)), 0};
                outside = -1;
            } else if (p > hi) {
                probe = {RaceOf(ChartKey::End()), 0};
                outside = +1;
            } else {
                // Both probes that can follow are asked for while this one is compared.
                map_.Prefetch(p + t / 2);
                map_.Prefetch(p - t / 2);
                probe = ProbeMap(p);
            }
            t /= 2;
            const std::uint32_t q = probe.race;
            const std::int32_t at = p;
            // Key 00 00 00 00 equals the fill below the section, but no record was read there.
            const bool below = q < wanted || (q == wanted && outside < 0);
            const bool above = q > wanted || (q == wanted && outside > 0);
            if (below) p += t;
            if (above) p -= t;
            result = -at;
            if (q == wanted && outside == 0) return match(at, probe.recordNo);
        } while (t > 0);
    }
    if (result == 0 || result >= 4194304) result = kNoResult;
    return result;
}

}  // namespace furlox
