#include "database/horses.h"

#include <algorithm>

#include "database/packed_names.h"

namespace furlox {

HorseFiles::HorseFiles() = default;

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
    cache_.Clear();
    cover_.Reset();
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

// The probes of the name search: the packed names of HORSE.IDX, those of the cached levels
// from the probe cache, the others read into the search's destination.
class HorseFiles::NameProbes {
  public:
    NameProbes(HorseFiles& files, const PackedKey& wanted, HorseRecord& dest)
        : files_(files), wanted_(wanted), dest_(dest) {}

    static constexpr HalvingShape Shape() { return kSearch; }
    // Beyond a section the probe is a name of blanks (zero bits) below it, of characters 127
    // (one bits) above it.
    int CompareBelow() const { return ComparePacked(std::array<std::uint8_t, 16>{}, wanted_); }
    int CompareAbove() const {
        std::array<std::uint8_t, 16> above;
        above.fill(0xFF);
        return ComparePacked(above, wanted_);
    }
    int Compare(const HalvingWalk& walk) {
        if (files_.cache_.Holds(walk)) {
            files_.cache_.PrefetchBelow(walk);
            if (walk.level + 1 == kCachedLevels) PrefetchNextProbes(files_.idx_, walk);
            const Name16& name = files_.cache_.Get(walk, [&](Name16& slot) {
                files_.ReadHorseRecord(walk.p, dest_);
                std::copy_n(dest_.data.begin(), slot.bytes.size(), slot.bytes.begin());
            });
            return ComparePacked(name.bytes, wanted_);
        }
        PrefetchNextProbes(files_.idx_, walk);
        files_.ReadHorseRecord(walk.p, dest_);
        return ComparePacked(Bytes(dest_.data).first(16), wanted_);
    }

  private:
    HorseFiles& files_;
    const PackedKey& wanted_;
    HorseRecord& dest_;
};

std::int32_t HorseFiles::FindHorse(std::string_view name, HorseRecord& dest) {
    // The probe decodes to 24 characters; the name is packed once, not every probe decoded.
    const PackedKey wanted = MakePackedKey(name, 24);
    NameProbes probes(*this, wanted, dest);
    TwoSectionOutcome found;
    // One guard for the whole search, not one a probe.
    idx_.WithRecoveryPoint([&] {
        found = SearchTwoSections(probes, section1_, section2_);
        // The probe cache keeps the names only: a match there is read whole.
        if (found.found && found.level < kCachedLevels) ReadHorseRecord(found.position, dest);
    });
    // A miss stands where section 1's search ended: section 2 can only confirm a match.
    return found.found ? found.position : -found.lastOfSection1;
}

std::int32_t HorseFiles::RecordOfNumber(std::int64_t n) {
    if (n < 1 || n >= kHorseNumberLimit) return 0;
    if (n >= map_.RecordCount()) {
        cover_.CheckBeyondEnd(map_, idx_, RecordTotal(), n, "horse",
                              [](Bytes r) { return std::int64_t{HorseLayout::HorseNumber(r)}; });
        return 0;
    }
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
