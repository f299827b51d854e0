// Fixed tables of tracks, going words, surface marks and the sign mark.
#pragma once

#include <cstdint>
#include <string>

namespace furlox {

inline constexpr int kTrackCount = 128;

std::string TrackName(int track);      // first 15 characters of the name, blank-padded
std::string TrackFullName(int track);  // the whole 24-character name
std::string TrackCode(int track);      // three characters, mixed case
std::string SurfaceMark(std::uint8_t surfaceBits);
std::string GoingWord(int turf, int going);
std::string SignMark(std::int16_t n);

}  // namespace furlox
