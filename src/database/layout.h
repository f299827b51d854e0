// Where each field of the twelve data files' records stands: every record kind is read and
// written through these, so that the readers, the writer and the importer's append share one
// offset for each field (docs/format.md describes the files).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "database/bytes.h"

namespace furlox {

// Record 0 of CHART.MAP and HORSE.IDX: the two section counts, signed 32-bit.
struct WideSectionHeader {
    static std::int32_t Section1(Bytes r) { return LoadI32LE(r, 0); }
    static std::int32_t Section2(Bytes r) { return LoadI32LE(r, 4); }
    static void SetSection1(MutableBytes r, std::uint32_t n) { StoreU32LE(r, 0, n); }
    static void SetSection2(MutableBytes r, std::uint32_t n) { StoreU32LE(r, 4, n); }
};

// Record 0 of jockey.IDX and trainer.IDX: the two section counts, unsigned 16-bit.
struct NarrowSectionHeader {
    static std::uint16_t Section1(Bytes r) { return LoadU16LE(r, 0); }
    static std::uint16_t Section2(Bytes r) { return LoadU16LE(r, 2); }
    static void SetSection1(MutableBytes r, std::uint16_t n) { StoreU16LE(r, 0, n); }
    static void SetSection2(MutableBytes r, std::uint16_t n) { StoreU16LE(r, 2, n); }
};

// A record of CHART.MAP (8 bytes): the race's chart key (slot 0) and its header's CHART.IDX
// record number.
struct ChartMapLayout {
    static constexpr std::size_t kSize = 8;
    static std::uint32_t Key(Bytes r) { return LoadU32BE(r, 0); }
    static std::int32_t RecordNo(Bytes r) { return LoadI32LE(r, 4); }
    static void Set(MutableBytes r, std::uint32_t key, std::uint32_t recordNo) {
        StoreU32BE(r, 0, key);
        StoreU32LE(r, 4, recordNo);
    }
};

// CHART.IDX records are 32 bytes; a race's block is its header, its starters in order of
// finish and its closing record.
inline constexpr std::size_t kChartRecordSize = 32;

// The first record of a race's block.
struct RaceHeaderLayout {
    // A known start carries this mark at bytes 8..15 (bytes real charts leave zero).
    static constexpr std::size_t kKnownStartMarkAt = 8;
    static constexpr std::array<std::uint8_t, 8> kKnownStartMark = {'K', 'N', 'O', 'W',
                                                                    'N', 'R', 'U', 'N'};

    static std::uint16_t Distance(Bytes r) { return LoadU16LE(r, 4); }  // yards
    static std::uint8_t SurfaceBits(Bytes r) { return r[6]; }
    static std::uint8_t Variant(Bytes r) { return r[7]; }
    static bool IsKnownStart(Bytes r) {
        return std::equal(kKnownStartMark.begin(), kKnownStartMark.end(),
                          r.begin() + kKnownStartMarkAt);
    }
    static std::uint16_t FinalTime(Bytes r) { return LoadU16LE(r, 26); }
    static std::uint8_t StarterCount(Bytes r) { return r[28]; }
    static std::uint8_t RacePar(Bytes r) { return r[29]; }

    static void SetDistance(MutableBytes r, std::uint16_t v) { StoreU16LE(r, 4, v); }
    static void SetSurfaceBits(MutableBytes r, std::uint8_t v) { r[6] = v; }
    static void SetVariant(MutableBytes r, std::uint8_t v) { r[7] = v; }
    static void MarkKnownStart(MutableBytes r) {
        std::copy(kKnownStartMark.begin(), kKnownStartMark.end(), r.begin() + kKnownStartMarkAt);
    }
    static void SetFinalTime(MutableBytes r, std::uint16_t v) { StoreU16LE(r, 26, v); }
    static void SetStarterCount(MutableBytes r, std::uint8_t v) { r[28] = v; }
    static void SetRacePar(MutableBytes r, std::uint8_t v) { r[29] = v; }
};

// A starter of a race: its own chart key (the slot its place after the header), the key of its
// horse's previous start and its horse's start.
struct StarterLayout {
    static constexpr std::uint32_t kHorseMask = 0xFFFFF;
    static constexpr std::uint16_t kTrainerMask = 0x7FFF;
    static constexpr std::uint16_t kJockeyMask = 0x3FFF;
    static constexpr std::size_t kKeyAt = 0;       // DayNumber BE, then RaceRef BE
    static constexpr std::size_t kPreviousAt = 4;  // a chart key

    static std::uint16_t Day(Bytes r) { return LoadU16BE(r, 0); }
    static std::uint16_t Ref(Bytes r) { return LoadU16BE(r, 2); }
    static std::uint32_t Key(Bytes r) { return LoadU32BE(r, kKeyAt); }
    static std::uint32_t PreviousRace(Bytes r) { return LoadU32BE(r, kPreviousAt); }
    static std::int32_t HorseNumber(Bytes r) {
        return static_cast<std::int32_t>(LoadU32LE(r, 8) & kHorseMask);
    }
    static std::uint16_t Trainer(Bytes r) { return LoadU16LE(r, 12) & kTrainerMask; }
    static std::uint16_t Jockey(Bytes r) { return LoadU16LE(r, 14) & kJockeyMask; }
    static std::uint8_t FinishByte(Bytes r) { return r[26]; }
    static std::uint8_t BeatenMargin(Bytes r) { return r[27]; }
    static std::uint8_t Figure(Bytes r, int j) { return r[27 + j]; }  // j = 1..4

    static void SetKey(MutableBytes r, std::uint32_t key) { StoreU32BE(r, kKeyAt, key); }
    static void SetPreviousRace(MutableBytes r, std::uint32_t key) {
        StoreU32BE(r, kPreviousAt, key);
    }
    static void SetHorseNumber(MutableBytes r, std::int32_t n) { StoreI32LE(r, 8, n); }
    static void SetTrainer(MutableBytes r, std::uint16_t n) { StoreU16LE(r, 12, n); }
    static void SetJockey(MutableBytes r, std::uint16_t n) { StoreU16LE(r, 14, n); }
    static void SetFinishByte(MutableBytes r, std::uint8_t v) { r[26] = v; }
    static void SetBeatenMargin(MutableBytes r, std::uint8_t v) { r[27] = v; }
    static void SetFigure(MutableBytes r, int j, std::uint8_t v) { r[27 + j] = v; }
};

// The last record of a race's block.
struct ClosingLayout {
    static constexpr std::size_t kConditionsAt = 8;
    static constexpr std::size_t kConditionsSize = 8;
    static Bytes RaceConditions(Bytes r) { return r.subspan(kConditionsAt, kConditionsSize); }
    static MutableBytes RaceConditionsField(MutableBytes r) {
        return r.subspan(kConditionsAt, kConditionsSize);
    }
};

// The eight bytes of a race's conditions (ClosingLayout::RaceConditions): the race type, flags
// the four-character text does not show, the price word in units of $250 and the purse.
struct RaceConditionsLayout {
    static std::uint8_t Type(Bytes c) { return c[0]; }
    static std::uint8_t Flags(Bytes c) { return c[1]; }
    static std::uint16_t PriceWord(Bytes c) { return LoadU16LE(c, 2); }
    static std::uint32_t Purse(Bytes c) { return LoadU32LE(c, 4); }  // dollars

    static void SetType(MutableBytes c, std::uint8_t v) { c[0] = v; }
    static void SetFlags(MutableBytes c, std::uint8_t v) { c[1] = v; }
    static void SetPriceWord(MutableBytes c, std::uint16_t v) { StoreU16LE(c, 2, v); }
    static void SetPurse(MutableBytes c, std::uint32_t v) { StoreU32LE(c, 4, v); }
};

// A record of HORSE.IDX (32 bytes).
struct HorseLayout {
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kNameSize = 16;  // a packed name of 24 codes
    static constexpr std::uint16_t kTrainerMask = 0x7FFF;
    static constexpr std::uint16_t kJockeyMask = 0x3FFF;

    static Bytes Name(Bytes r) { return r.subspan(0, kNameSize); }
    static std::int32_t HorseNumber(Bytes r) { return LoadI32LE(r, 16); }
    static std::uint32_t LastRace(Bytes r) { return LoadU32BE(r, 20); }  // a chart key
    static std::uint16_t TrainerWord(Bytes r) { return LoadU16LE(r, 24); }
    static std::uint16_t JockeyWord(Bytes r) { return LoadU16LE(r, 26); }
    static std::uint8_t BirthByte(Bytes r) { return r[31]; }

    static MutableBytes NameField(MutableBytes r) { return r.subspan(0, kNameSize); }
    static void SetHorseNumber(MutableBytes r, std::int32_t n) { StoreI32LE(r, 16, n); }
    static void SetLastRace(MutableBytes r, std::uint32_t key) { StoreU32BE(r, 20, key); }
    static void SetTrainer(MutableBytes r, std::uint16_t n) { StoreU16LE(r, 24, n); }
    static void SetJockey(MutableBytes r, std::uint16_t n) { StoreU16LE(r, 26, n); }
    static void SetBirthByte(MutableBytes r, std::uint8_t v) { r[31] = v; }
    // The fields of the horse's latest start: its key, trainer and jockey.
    static void SetLatestStart(MutableBytes r, std::uint32_t key, std::uint16_t trainer,
                               std::uint16_t jockey) {
        SetLastRace(r, key);
        SetTrainer(r, trainer);
        SetJockey(r, jockey);
    }
};

// A record of jockey.IDX or trainer.IDX (32 bytes).
struct PersonLayout {
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kNameSize = 30;  // a packed name; 32 codes are decoded

    static Bytes Name(Bytes r) { return r.subspan(0, kNameSize); }
    static MutableBytes NameField(MutableBytes r) { return r.subspan(0, kNameSize); }
    // The number word as stored: the number in its low bits (PersonKind::numberMask).
    static std::uint16_t NumberWord(Bytes r) { return LoadU16LE(r, 30); }
    static void SetNumberWord(MutableBytes r, std::uint16_t n) { StoreU16LE(r, 30, n); }
};

// A record of the files of one number each, little-endian: HORSE.MAP (a HORSE.IDX record,
// signed 32-bit), jockey.MAP and trainer.MAP (a name index record, 16-bit), Jock.MAP and
// Barn.MAP (a list position of which the low 16 bits count), Jock.IDX and Barn.IDX (a list's
// count, then its horse numbers, signed 32-bit).
template <typename Value>
struct NumberLayout {
    static_assert(sizeof(Value) == 2 || sizeof(Value) == 4);
    static constexpr std::size_t kSize = sizeof(Value);
    using Stored = std::conditional_t<kSize == 2, std::uint16_t, std::uint32_t>;
    static Value Get(Bytes r) {
        if constexpr (kSize == 2) {
            return static_cast<Value>(LoadU16LE(r, 0));
        } else {
            return static_cast<Value>(LoadU32LE(r, 0));
        }
    }
    static void Set(MutableBytes r, Stored v) {
        if constexpr (kSize == 2) {
            StoreU16LE(r, 0, v);
        } else {
            StoreU32LE(r, 0, v);
        }
    }
};
using HorseMapLayout = NumberLayout<std::int32_t>;
using PersonMapLayout = NumberLayout<std::uint16_t>;
using ListMapLayout = NumberLayout<std::uint32_t>;
using ListLayout = NumberLayout<std::int32_t>;

}  // namespace furlox
