#include "database/chart_keys.h"

#include "database/tracks.h"

namespace furlox {

RaceRef MakeRaceRef(int track, int race, int slot) {
    const int t = track & 0x7F;
    const int bits = ((t << 1) | (t >> 6)) & 0x7F;
    return static_cast<RaceRef>((bits << 9) | ((race & 15) << 5) | (slot & 31));
}

std::string RaceRefText(RaceRef r) {
    const RaceRefParts p = UnpackRaceRef(r);
    std::string race = std::to_string(p.race);
    if (race.size() < 2) race.insert(0, 2 - race.size(), ' ');
    std::string slot = std::to_string(p.slot) + " ";
    return race + TrackCode(p.track) + slot.substr(0, 2);
}

}  // namespace furlox
