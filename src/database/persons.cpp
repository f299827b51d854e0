#include "database/persons.h"

#include <algorithm>

#include "database/layout.h"
#include "database/packed_names.h"

namespace furlox {

namespace {
// A kind whose numbers are the low numberBits bits of a record's number word: the mask, and
// the name search that reaches every position a number can have.
consteval PersonKind KindOf(const char* indexFile, const char* mapFile, const char* listMap,
                            const char* listFile, int numberBits, const char* role) {
    const std::int64_t numbers = std::int64_t{1} << numberBits;
    return {indexFile,
            mapFile,
            listMap,
            listFile,
            static_cast<std::uint16_t>(numbers - 1),
            HalvingShape::Below(numbers),
            role};
}
}  // namespace

const PersonKind kJockeyKind =
    KindOf("jockey.IDX", "jockey.MAP", "Jock.MAP", "Jock.IDX", 14, "jockey");
const PersonKind kTrainerKind =
    KindOf("trainer.IDX", "trainer.MAP", "Barn.MAP", "Barn.IDX", 15, "trainer");

void PersonFiles::Open(const FolderHandle& folder) {
    if (open_) Close();
    index_.Open(folder, kind_.indexFile, 32);
    map_.Open(folder, kind_.mapFile, 2);
    std::array<std::uint8_t, 2> map0{};
    map_.Read(0, map0);
    const auto header = ReadRaw(0);
    section1_ = NarrowSectionHeader::Section1(header);
    section2_ = NarrowSectionHeader::Section2(header);
    // The map and the finder hold record numbers in 16-bit words.
    if (auto misfit = CheckSectionCounts(index_, section1_, section2_, 65535)) {
        index_.Close();
        map_.Close();
        throw *misfit;
    }
    cover_.Reset();
    open_ = true;
    list_.Open(folder, kind_.listFile, 4);
    listMap_.Open(folder, kind_.listMap, 4);
}

void PersonFiles::Close() {
    if (!open_) return;
    open_ = false;
    map_.Close();
    index_.Close();
    listMap_.Close();
    list_.Close();
}

std::array<std::uint8_t, 32> PersonFiles::ReadRaw(std::int64_t n) {
    std::array<std::uint8_t, 32> b{};
    index_.Read(n, b);
    return b;
}

std::uint16_t PersonFiles::ReadMap(std::int64_t number) {
    std::array<std::uint8_t, 2> b{};
    map_.Read(number, b);
    return PersonMapLayout::Get(b);
}

std::uint32_t PersonFiles::ReadListMap(std::int64_t number) {
    std::array<std::uint8_t, 4> b{};
    listMap_.Read(number, b);
    return ListMapLayout::Get(b);
}

std::int32_t PersonFiles::ReadListEntry(std::int64_t position) {
    std::array<std::uint8_t, 4> b{};
    list_.Read(position, b);
    return ListLayout::Get(b);
}

void PersonFiles::ReadEntry(std::int64_t n, PersonEntry& dest) {
    const auto raw = ReadRaw(n);
    if (n == 0) return;
    // 32 decoded characters, the rest of the name area zero.
    dest.Name.assign(48, '\0');
    DecodeNameInto(PersonLayout::Name(raw), 32, dest.Name.data());
    dest.Number = PersonLayout::NumberWord(raw);
}

bool PersonFiles::Matches(std::int64_t n, const PackedKey& wanted) {
    const auto raw = ReadRaw(n);
    return ComparePacked(PersonLayout::Name(raw), wanted) == 0;
}

// The probes of the name search: the packed names of the index, each read from the file.
class PersonFiles::NameProbes {
  public:
    NameProbes(PersonFiles& files, const PackedKey& wanted) : files_(files), wanted_(wanted) {}

    HalvingShape Shape() const { return files_.kind_.search; }
    // Beyond a section the probe is a name of blanks (zero bits) below it, of characters 127
    // (one bits) above it.
    int CompareBelow() const { return CompareFill(0x00); }
    int CompareAbove() const { return CompareFill(0xFF); }
    int Compare(const HalvingWalk& walk) {
        const auto probe = files_.ReadRaw(walk.p);
        return ComparePacked(PersonLayout::Name(probe), wanted_);
    }

  private:
    int CompareFill(std::uint8_t bits) const {
        std::array<std::uint8_t, PersonLayout::kNameSize> probe;
        probe.fill(bits);
        return ComparePacked(probe, wanted_);
    }

    PersonFiles& files_;
    const PackedKey& wanted_;
};

std::uint16_t PersonFiles::Find(std::string_view name) {
    if (name.empty()) return 0;
    // A record's name decodes to 32 characters, the most a search compares.
    const PackedKey wanted = MakePackedKey(name.substr(0, 32), 32);
    NameProbes probes(*this, wanted);
    const TwoSectionOutcome found = SearchTwoSections(probes, section1_, section2_);
    if (!found.found) return 0;
    const std::int32_t p = found.position;
    // Bit 15 tells that the prefix is not unique.
    constexpr std::uint16_t kNeighbourMatches = 32768;
    std::uint16_t result = static_cast<std::uint16_t>(p);
    if (p > 1 && Matches(p - 1, wanted)) result = static_cast<std::uint16_t>(p + kNeighbourMatches);
    // The record after the last one may not exist: then there is no neighbour.
    if (p < kind_.search.LastPosition() && p + 1 < index_.RecordCount() && Matches(p + 1, wanted))
        result = static_cast<std::uint16_t>(p + kNeighbourMatches);
    ReadEntry(p, entry_);
    return result;
}

std::string PersonFiles::NameByNumber(std::uint32_t n) {
    return std::string(NameViewByNumber(n));
}

namespace {
const std::string kUnknownName(48, '\x7f');
}  // namespace

std::uint16_t PersonFiles::EntryOfNumber(std::uint32_t n) {
    const std::uint32_t k = n & kind_.numberMask;
    if (k == 0) return 0;
    if (k >= map_.RecordCount()) {
        cover_.CheckBeyondEnd(map_, index_, RecordTotal(), k, kind_.role, [this](Bytes r) {
            return std::int64_t{PersonLayout::NumberWord(r) & kind_.numberMask};
        });
        return 0;
    }
    return ReadMap(k);
}

std::string_view PersonFiles::NameViewByNumber(std::uint32_t n) {
    const std::uint16_t r = EntryOfNumber(n);
    if (r == 0) return kUnknownName;
    ReadEntry(r, entry_);
    return entry_.Name;
}

std::string_view PersonFiles::NamePrefixByNumber(std::uint32_t n, std::size_t count) {
    return NamePrefixOfEntry(EntryOfNumber(n), count);
}

std::string_view PersonFiles::NamePrefixOfEntry(std::uint16_t r, std::size_t count) {
    count = std::min(count, namePrefix_.size());
    if (r == 0) return std::string_view(kUnknownName).substr(0, count);
    // Only the characters asked for are decoded: a report's column shows 14 of them.
    const auto raw = ReadRaw(r);
    DecodeNameInto(PersonLayout::Name(raw), count, namePrefix_.data());
    return {namePrefix_.data(), count};
}

std::vector<std::int32_t> PersonFiles::HorseList(std::uint32_t n, std::size_t max) {
    std::vector<std::int32_t> horses;
    const std::uint32_t k = n & kind_.numberMask;
    if (k >= listMap_.RecordCount()) {
        // A person the index knows has a list; a list map that ends before it is cut short.
        if (EntryOfNumber(n) == 0) return horses;
        throw IoError(
            0, listMap_.Path(), k,
            "there is no list for " + std::string(kind_.role) + " " + std::to_string(k) + ": " +
                (listMap_.RecordCount() == 0
                     ? std::string("the file is empty")
                     : "the file ends at record " + std::to_string(listMap_.RecordCount() - 1)));
    }
    const std::int64_t q = ReadListMap(k) & 0xFFFF;
    const std::int32_t count = ReadListEntry(q);
    if (count <= 0) return horses;
    if (q + count >= list_.RecordCount()) {
        throw IoError(0, list_.Path(), q,
                      "the list of " + std::string(kind_.role) + " " + std::to_string(k) +
                          " counts " + std::to_string(count) + " horses, past the end of the file");
    }
    const std::int64_t take = std::min<std::int64_t>(count, static_cast<std::int64_t>(max));
    std::vector<std::uint8_t> block;
    list_.ReadBlock(q + 1, take, block);
    for (std::int64_t i = 0; i < take; ++i)
        horses.push_back(ListLayout::Get(Bytes(block).subspan(4 * i)));
    return horses;
}

}  // namespace furlox
