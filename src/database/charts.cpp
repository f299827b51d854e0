#include "database/charts.h"

#include "database/chart_keys.h"

namespace furlox {

namespace {

ChartMapRecord ParseMapRecord(Bytes b) {
    return {ChartKey::FromBytes(b, 0), LoadI32LE(b, 4)};
}

// The key of the race, the slot bits (the low five of the race reference) cleared.
std::uint32_t RaceOf(ChartKey k) {
    return k.Value() & ~std::uint32_t{31};
}

}  // namespace

ChartFiles::ChartFiles() : cache_(std::make_unique_for_overwrite<MapProbe[]>(kProbeCacheSlots)) {}

void ChartFiles::OpenChartFiles(const FolderHandle& folder) {
    if (open_) CloseChartFiles();
    map_.Open(folder, "CHART.MAP", 8);
    std::array<std::uint8_t, 8> header{};
    map_.Read(0, header);
    section1_ = LoadI32LE(header, 0);
    section2_ = LoadI32LE(header, 4);
    if (auto misfit = CheckSectionCounts(map_, section1_, section2_)) {
        map_.Close();
        throw *misfit;
    }
    idx_.Open(folder, "CHART.IDX", 32, RecordFile::Access::Random);
    std::array<std::uint8_t, 32> idxHeader{};
    idx_.Read(0, idxHeader);
    FillProbeCache();
    open_ = true;
}

ChartFiles::MapProbe ChartFiles::ProbeOf(Bytes record) {
    return {RaceOf(ChartKey::FromBytes(record, 0)), LoadI32LE(record, 4)};
}

void ChartFiles::FillProbeCache() {
    // The calendar reads the whole map at every open anyway, so the cached positions are
    // filled here at once, where the records lie: a search then takes them without a test.
    cachedSlots_ = 0;
    const std::int64_t total = static_cast<std::int64_t>(section1_) + section2_;
    if (total < kProbeStride) return;
    map_.Guarded([&] {
        std::size_t slot = 1;
        for (std::int64_t p = kProbeStride; p <= total && slot < kProbeCacheSlots;
             p += kProbeStride, ++slot) {
            cache_[slot] = ProbeOf(map_.View(p, 1));
        }
        cachedSlots_ = slot;
    });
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
    if (p % kProbeStride == 0) {
        const auto slot = static_cast<std::size_t>(p / kProbeStride);
        if (slot < cachedSlots_) return cache_[slot];
    }
    std::array<std::uint8_t, 8> b;
    map_.Read(p, b);
    return ProbeOf(b);
}

inline void ChartFiles::PrefetchProbe(std::int32_t p) const {
    if (p % kProbeStride == 0) {
        __builtin_prefetch(&cache_[static_cast<std::size_t>(p / kProbeStride)]);
    } else {
        map_.Prefetch(p);
    }
}

std::int32_t ChartFiles::FindChart(ChartKey key, ChartRecord& dest) {
    std::int32_t result = kNoResult;
    if (key.Day() == 0xFFFF) return result;
    // One guard for the whole search, not one a probe.
    map_.Guarded([&] { result = SearchMap(key, dest); });
    return result;
}

std::int32_t ChartFiles::SearchMap(ChartKey key, ChartRecord& dest) {
    std::int32_t result = kNoResult;
    const int slotOffset = UnpackRaceRef(key.Ref()).slot;
    const std::uint32_t wanted = RaceOf(key);
    bool found = false;
    for (int section = 1; section <= 2 && !found; ++section) {
        std::int64_t lo = 0, hi = 0;
        const std::int32_t count = section == 1 ? section1_ : section2_;
        if (count > 0) {
            lo = section == 1 ? 1 : static_cast<std::int64_t>(section1_) + 1;
            hi = section == 1 ? section1_ : static_cast<std::int64_t>(section1_) + section2_;
        }
        std::int32_t p = 524288, t = 524288;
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
                PrefetchProbe(p + t / 2);
                PrefetchProbe(p - t / 2);
                probe = ProbeMap(p);
            }
            t /= 2;
            const std::uint32_t q = probe.race;
            const std::int32_t recordNo = probe.recordNo;
            const std::int32_t at = p;
            // Key 00 00 00 00 equals the fill below the section, but no record was read there.
            const bool below = q < wanted || (q == wanted && outside < 0);
            const bool above = q > wanted || (q == wanted && outside > 0);
            if (below) p += t;
            if (above) p -= t;
            result = -at;
            if (q == wanted && outside == 0) {
                const std::int64_t r = static_cast<std::int64_t>(recordNo) + slotOffset;
                if (r < 0) {
                    throw IoError(
                        0, map_.Path(), at,
                        "its chart record number " + std::to_string(recordNo) + " is negative");
                }
                // Read before the range test: a number past the end of CHART.IDX is the
                // file's fault, not a miss.
                ReadChartRecord(r, dest);
                if (r == 0 || r >= 4194304) return kNoResult;
                result = static_cast<std::int32_t>(r);
                found = true;
                break;
            }
        } while (t > 0);
    }
    if (result == 0 || result >= 4194304) result = kNoResult;
    return result;
}

}  // namespace furlox
