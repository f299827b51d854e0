/*
 * Packs track, race and slot into a 16-bit reference and writes one as text, taking it apart with
 * UnpackRaceRef.
 */
#include "database/chart_keys.h"

#include <algorithm>

#include "database/tracks.h"

namespace furlox {

RaceRef MakeRaceRef(int track, int race, int slot) {
    const int t = track & 0x7F;
    // Rotates the seven track bits left by one, which TrackFromRefBits undoes: track 65 is stored
    // as 3 and read back as 65.
    const int bits = ((t << 1) | (t >> 6)) & 0x7F;
    return static_cast<RaceRef>((bits << 9) | ((race & 15) << 5) | (slot & 31));
}

std::string RaceRefText(RaceRef r) {
    char out[16];
    return std::string(out, WriteRaceRefText(r, out));
}

std::size_t WriteRaceRefText(RaceRef r, char* out) {
    // The race right-aligned in two columns, the track code, the slot left-aligned in two.
    const RaceRefParts p = UnpackRaceRef(r);
    const std::string_view code = TrackCodeView(p.track);
    std::size_t n = 0;
    out[n++] = p.race >= 10 ? static_cast<char>('0' + p.race / 10) : ' ';
    out[n++] = static_cast<char>('0' + p.race % 10);
    // The cap of 12 leaves room for two race and two slot characters in 16.
    n += code.copy(out + n, std::min<std::size_t>(code.size(), 12));
    if (p.slot >= 10) out[n++] = static_cast<char>('0' + p.slot / 10);
    out[n++] = static_cast<char>('0' + p.slot % 10);
    if (p.slot < 10) out[n++] = ' ';
    return n;
}

}  // namespace furlox
