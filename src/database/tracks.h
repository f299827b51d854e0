// Fixed tables of tracks, going words, surface marks and the sign mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace furlox {

inline constexpr int kTrackCount = 128;

std::string TrackName(int track);           // first 15 characters of the name, blank-padded
std::string TrackFullName(int track);       // the whole 24-character name
std::string TrackCode(int track);           // three characters, mixed case
std::string_view TrackCodeView(int track);  // the same without a copy
std::string SurfaceMark(std::uint8_t surfaceBits);
std::string_view GoingWord(int turf, int going);
std::string SignMark(std::int16_t n);
// The track of a code as the table spells it, in any case; the "x" that fills a short code may
// be left out (CD is CDx). An exact code is taken first, so Prx is not taken for a shorter one.
std::optional<int> TrackOfCode(std::string_view code);

}  // namespace furlox
