#include "database/horses.h"

#include <algorithm>

#include "database/packed_names.h"

namespace furlox {

HorseFiles::HorseFiles() : cache_(MakeLineArray<Name16>(kProbeCacheSlots)) {}

void HorseFiles::OpenHorseFiles(const FolderHandle& folder) {
    if (open_) CloseHorseFiles();
    idx_.Open(folder, "HORSE.IDX", 32, RecordFile::Access::Random);
    map_.Open(folder, "HORSE.MAP", 4, RecordFile::Access::Random);
    std::array<std::uint8_t, 4> map0{};
    map_.Read(0, map0);
    idx_.Read(0, buffer_.data);
    section1_ = WideSectionHeader::Section1(buffer_.data);
    section2_ = WideSectionHeader::Section2(buffer_.data);
    if (auto misfit = CheckSectionCounts(idx_, section1_, section2_)) {
        idx_.Close();
        map_.Close();
        throw *misfit;
    }
    // The data files never change while they are open, so the cache starts empty only here.
    cached_.reset();
    open_ = true;
}

void HorseFiles::CloseHorseFiles() {
    if (!open_) return;
    open_ = false;
    map_.Close();
    idx_.Close();
}

std::int32_t HorseFiles::ReadHorseMap(std::int64_t n) {
    std::array<std::uint8_t, 4> b{};
    map_.Read(n, b);
    return HorseMapLayout::Get(b);
}

HorseRecord HorseFiles::ReadHorseRecord(std::int64_t n) {
    HorseRecord r;
    idx_.Read(n, r.data);
    return r;
}

inline Bytes HorseFiles::ProbeRecord(std::int32_t p, std::size_t node, HorseRecord& buffer) {
    if (node < kProbeCacheSlots) {
        if (!cached_.test(node)) {
            ReadHorseRecord(p, buffer);
            std::copy_n(buffer.data.begin(), 16, cache_[node].bytes.begin());
            cached_.set(node);
        }
        return cache_[node].bytes;
    }
    ReadHorseRecord(p, buffer);
    return buffer.data;
}

inline void HorseFiles::PrefetchProbes(std::int32_t p, std::int32_t t, std::size_t node,
                                       int level) const {
    if (level + 2 < kCachedLevels) {
        // Nodes 4i .. 4i + 3, two levels down, on one line; the next level's were asked for
        // from the level above.
        __builtin_prefetch(&cache_[4 * node]);
    } else if (level + 1 >= kCachedLevels) {
        idx_.Prefetch(p + t / 2);
        idx_.Prefetch(p - t / 2);
    }
}

std::int32_t HorseFiles::FindHorse(std::string_view name, HorseRecord& dest) {
    // The probe decodes to 24 characters; the name is packed once, not every probe decoded.
    const PackedKey wanted = MakePackedKey(name, 24);
    std::int32_t result = 0;
    // One guard for the whole search, not one a probe.
    idx_.WithRecoveryPoint([&] { result = SearchSections(wanted, dest); });
    return result;
}

std::int32_t HorseFiles::SearchSections(const PackedKey& wanted, HorseRecord& dest) {
    std::int32_t result = 0;
    for (int section = 1; section <= 2; ++section) {
        // The second section can only confirm a match, never replace the miss position of
        // the first.
        bool found = section == 2;
        std::int64_t lo = 0, hi = 0;
        const std::int32_t count = section == 1 ? section1_ : section2_;
        if (count > 0) {
            lo = section == 1 ? 1 : static_cast<std::int64_t>(section1_) + 1;
            hi = section == 1 ? section1_ : static_cast<std::int64_t>(section1_) + section2_;
        }
        std::int32_t p = 262144, t = 262144;
        std::size_t node = 1;
        int level = 0;
        bool matched = false;
        do {
            // Outside the section the probe is a name below (-1) or above (+1) every name.
            static constexpr std::array<std::uint8_t, 16> kBelow{};
            static constexpr std::array<std::uint8_t, 16> kAbove{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                 0xFF, 0xFF, 0xFF, 0xFF};
            int outside = 0;
            Bytes probe;
            if (p < lo) {
                probe = kBelow;
                outside = -1;
            } else if (p > hi) {
                probe = kAbove;
                outside = +1;
            } else {
                PrefetchProbes(p, t, node, level);
                probe = ProbeRecord(p, node, dest);
            }
            t /= 2;
            int cmp = ComparePacked(probe.first(16), wanted);
            // A name of blanks or of characters 127 equals the fill, but no record was read
            // there: that is no match.
            if (cmp == 0) cmp = outside;
            const std::int32_t at = p;
            if (cmp < 0) p += t;
            if (cmp > 0) p -= t;
            node = 2 * node + (cmp < 0 ? 1 : 0);
            ++level;
            if (!found) result = -p;
            if (cmp == 0) {
                // The probe cache keeps the names only: a match there is read whole.
                if (probe.data() != dest.data.data()) ReadHorseRecord(at, dest);
                result = at;
                matched = true;
                break;
            }
        } while (t > 0);
        if (matched) return result;
    }
    return result;
}

std::int32_t HorseFiles::RecordOfNumber(std::int64_t n) {
    // Numbers outside the map are unknown horses, not faults of the file.
    if (n < 1 || n >= kHorseNumberLimit || n >= map_.RecordCount()) return 0;
    const std::int32_t r = ReadHorseMap(n);
    if (r <= 0) return 0;
    if (r >= idx_.RecordCount()) {
        throw IoError(0, map_.Path(), n,
                      "horse " + std::to_string(n) + " points at record " + std::to_string(r) +
                          " beyond the end of " + idx_.Path());
    }
    return r;
}

std::string HorseFiles::HorseNameByNumber(std::int64_t n) {
    const std::int32_t r = RecordOfNumber(n);
    if (r == 0) return {};
    ReadHorseRecord(r, buffer_);
    return std::string(buffer_.data.begin(), buffer_.data.begin() + 16);
}

}  // namespace furlox
