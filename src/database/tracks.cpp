/*
 * Turns small numbers from race data into printable words and marks, and turns a typed track code
 * back into its track number. Everything rests on constant tables, so the lookups share no
 * changing state and can be called in any order. Going from number to text is a direct index, with
 * the input masked to the table's size so that no value reads outside it. Going from code to
 * number is a scan of the same track table, first for the exact code and then with the filling
 * letters taken off.
 */
#include "database/tracks.h"

#include "database/text.h"

namespace furlox {

namespace {

// The code has exactly three characters, and TrackOfCode relies on small "x" being the filler. The
// name has at most 24 characters, since TrackName and TrackFullName cut anything longer.
struct TrackEntry {
    const char* code;
    const char* name;
};

// Indexed by track number; a shorter code is filled with small "x".
constexpr TrackEntry kTrackTable[128] = {
    {"000", "------------------------"},  // 0
    {"APx", "Arlington Park"},            // 1
    {"Aqu", "Aqueduct"},                  // 2
    {"Zia", "Zia Park"},                  // 3
    {"TuP", "Turf Paradise"},             // 4
    {"Bel", "Belmont Park"},              // 5
    {"ElP", "Ellis Park"},                // 6
    {"CDx", "Churchill Downs"},           // 7
    {"MVR", "Mahoning Valley"},           // 8
    {"Tam", "Tampa Bay"},                 // 9
    {"GPW", "Gulfstream West"},           // 10
    {"Del", "Delaware"},                  // 11
    {"DeD", "Delta Downs"},               // 12
    {"Dmr", "Del Mar"},                   // 13
    {"EvD", "Evangeline"},                // 14
    {"FGx", "Fair Grounds"},              // 15
    {"FLx", "Finger Lakes"},              // 16
    {"GGx", "Golden Gate"},               // 17
    {"GPx", "Gulfstream Park"},           // 18
    {"Ind", "Horseshoe Indy"},            // 19
    {"Cnl", "Colonial Downs"},            // 20
    {"BtP", "Belterra Park"},             // 21
    {"Haw", "Hawthorne"},                 // 22
    {"PMx", "Portland Meadows"},          // 23
    {"LRC", "Los Alamitos TB"},           // 24
    {"Kee", "Keeneland"},                 // 25
    {"KDx", "Kentucky Downs"},            // 26
    {"LaD", "Louisiana Downs"},           // 27
    {"TPx", "Turfway Park"},              // 28
    {"Lrl", "Laurel"},                    // 29
    {"Med", "Meadowlands"},               // 30
    {"Mth", "Monmouth Park"},             // 31
    {"OPx", "Oaklawn Park"},              // 32
    {"Pen", "Penn National"},             // 33
    {"Prx", "Parx Racing"},               // 34
    {"Pim", "Pimlico"},                   // 35
    {"OTC", "Ocala"},                     // 36
    {"Tdn", "Thistledown"},               // 37
    {"SAx", "Santa Anita"},               // 38
    {"Sar", "Saratoga"},                  // 39
    {"FAN", "FanDuel Racing"},            // 40
    {"Suf", "Suffolk Downs"},             // 41
    {"Ret", "Retama"},                    // 42
    {"Hou", "Sam Houston"},               // 43
    {"Tim", "Timonium"},                  // 44
    {"LSx", "Lone Star"},                 // 45
    {"WOx", "Woodbine"},                  // 46
    {"RPx", "Remington Park"},            // 47
    {"WRD", "Will Rogers"},               // 48
    {"Pln", "Pleasanton"},                // 49
    {"FMT", "Fair Meadows"},              // 50
    {"SRx", "Santa Rosa"},                // 51
    {"Fer", "Ferndale"},                  // 52
    {"Sac", "Sacramento"},                // 53
    {"LAx", "Los Alamitos QH"},           // 54
    {"EmD", "Emerald Downs"},             // 55
    {"Cby", "Canterbury"},                // 56
    {"PrM", "Prairie Meadows"},           // 57
    {"Fno", "Fresno"},                    // 58
    {"FEx", "Fort Erie"},                 // 59
    {"PID", "Presque Isle"},              // 60
    {"CTx", "Charles Town"},              // 61
    {"Mnr", "Mountaineer"},               // 62
    {"Sun", "Sunland Park"},              // 63
    {"Ril", "Rillito"},                   // 64
    {"Fon", "Fonner Park"},               // 65
    {"SrP", "Sunray Park"},               // 66
    {"Hst", "Hastings"},                  // 67
    {"CtM", "Century Mile"},              // 68
    {"MCx", "Miles City"},                // 69
    {"Son", "Sonoita"},                   // 70
    {"EDR", "Energy Downs"},              // 71
    {"Lbg", "Lethbridge"},                // 72
    {"AsD", "Assiniboia"},                // 73
    {"Rui", "Ruidoso"},                   // 74
    {"Ato", "Atokad"},                    // 75
    {"Cpw", "Chippewa Downs"},            // 76
    {"Wyo", "Wyoming Downs"},             // 77
    {"UNx", "Union"},                     // 78
    {"ArP", "Arapahoe Park"},             // 79
    {"GrP", "Grants Pass"},               // 80
    {"Mil", "Millarville"},               // 81
    {"Gil", "Gillespie"},                 // 82
    {"GPr", "Grande Prairie"},            // 83
    {"Prv", "Prineville"},                // 84
    {"Far", "Fargo Horse Park"},          // 85
    {"GFx", "Great Falls"},               // 86
    {"Til", "Tillamook Fair"},            // 87
    {"One", "Oneida Fair"},               // 88
    {"Cas", "Cassia Fair"},               // 89
    {"Ely", "Ely White Pine"},            // 90
    {"SwF", "Sweetwater Fair"},           // 91
    {"Elk", "Elko Fair"},                 // 92
    {"Alb", "Albuquerque"},               // 93
    {"BkF", "Black Foot"},                // 94
    {"CtD", "Century Downs"},             // 95
    {"Cls", "Columbus Expo"},             // 96
    {"FtP", "Fort Pierre"},               // 97
    {"HPO", "Horsemens Park"},            // 98
    {"Leg", "Legacy Downs"},              // 99
    {"PoD", "Pocatello Downs"},           // 100
    {"HCN", "Harrahs Columbus"},          // 101
    {"102", ""},                          // 102
    {"103", ""},                          // 103
    {"104", ""},                          // 104
    {"105", ""},                          // 105
    {"106", ""},                          // 106
    {"107", ""},                          // 107
    {"PMt", "Pine Mountain"},             // 108
    {"FHx", "Far Hills"},                 // 109
    {"GVx", "Genesee Valley"},            // 110
    {"Shw", "Shawan Downs"},              // 111
    {"Mal", "Malvern"},                   // 112
    {"Wil", "Willowdale"},                // 113
    {"PWx", "Percy Warner"},              // 114
    {"Wnt", "Winterthur"},                // 115
    {"GrM", "Great Meadow"},              // 116
    {"Gln", "Glyndon"},                   // 117
    {"Fxx", "Foxfield"},                  // 118
    {"Mid", "Middleburg"},                // 119
    {"GNx", "Grand National"},            // 120
    {"Try", "Tryon"},                     // 121
    {"Mon", "Monkton"},                   // 122
    {"ODH", "Old Dominion Hounds"},       // 123
    {"Che", "Cheshire"},                  // 124
    {"Cam", "Camden"},                    // 125
    {"Blu", "Blue Ridge"},                // 126
    {"Aik", "Aiken"},                     // 127
};

// Two rows of eight: entries 0 to 7 serve turf 0 and entries 8 to 15 serve turf 1. Each word is
// four characters wide, blank-filled where shorter, so columns line up. The last three are
// placeholders that show the turf codes 5, 6 and 7 themselves.
constexpr std::string_view kGoingWords[16] = {"fast", "good", "slop", "mud ", "slow", "frzn",
                                              "hvy ", "wfst", "firm", "good", "yldg", "soft",
                                              "hard", "-5->", "-6->", "-7->"};

// Indexed by the low two bits of the surface byte; SurfaceMark handles the "*" case before it
// looks here.
constexpr char kSurfaceMarks[4] = {' ', 'T', 'i', 't'};

}  // namespace

std::string TrackName(int track) {
    // The mask keeps the index within 0 to 127, so an out-of-range number wraps instead of
    // failing: 128 reads entry 0 and -1 reads entry 127.
    std::string name = kTrackTable[track & 0x7F].name;
    name.resize(24, ' ');
    // The padding comes first, so the cut gives 15 characters even for a short or empty name. A
    // longer one loses its end: "Old Dominion Hounds" becomes "Old Dominion Ho".
    return name.substr(0, 15);
}

std::string TrackFullName(int track) {
    std::string name = kTrackTable[track & 0x7F].name;
    // Entries with an empty name, such as 102, come out as 24 blanks, so a caller can't tell from
    // the length that the track has no name.
    name.resize(24, ' ');
    return name;
}

std::string TrackCode(int track) {
    return std::string(TrackCodeView(track));
}

// The view points at a string literal in the table, so it stays valid for the whole run and the
// caller has nothing to keep alive.
std::string_view TrackCodeView(int track) {
    return kTrackTable[track & 0x7F].code;
}

std::string SurfaceMark(std::uint8_t surfaceBits) {
    // Bit 0x20 outranks the low two bits: 0x21 gives "*", while 0x01 gives "T".
    if (surfaceBits & 0x20) return "*";
    return std::string(1, kSurfaceMarks[surfaceBits & 3]);
}

std::string_view GoingWord(int turf, int going) {
    // Only the lowest bit of turf and the low three bits of going count, which keeps the index
    // within 0 to 15. Turf 1 with going 2 reads entry 10, "yldg"; turf 0 with going 2 reads
    // "slop".
    return kGoingWords[(turf & 1) * 8 + (going & 7)];
}

// Zero counts as positive and gives "+".
std::string SignMark(std::int16_t n) {
    return n < 0 ? "-" : "+";
}

std::optional<int> TrackOfCode(std::string_view code) {
    // Strips trailing filler, then folds case. Table codes are stripped of small "x" only, because
    // a capital X there would be part of the code; typed codes lose either case, since the user
    // may have typed all capitals.
    const auto bare = [](std::string s, bool fillOnly) {
        while (!s.empty() && (s.back() == 'x' || (!fillOnly && s.back() == 'X'))) s.pop_back();
        return UpperCaseAscii(s);
    };
    const std::string wanted = UpperCaseAscii(code);
    for (int t = 0; t < kTrackCount; ++t) {
        // Table codes are three characters long, so a shortened code such as "CD" can't match in
        // this pass. The number-like codes do match: "102" gives track 102.
        if (UpperCaseAscii(TrackCode(t)) == wanted) return t;
    }
    const std::string wantedBare = bare(std::string(code), false);
    // An empty code, or one made only of x's that matched nothing above, has no letters left to
    // compare.
    if (wantedBare.empty()) return std::nullopt;
    for (int t = 0; t < kTrackCount; ++t) {
        // Both sides are now bare and in upper case: "cd" becomes "CD" and meets "CDx" without its
        // filler, giving track 7. If two entries shared a bare code, the lower track number would
        // win.
        if (bare(TrackCode(t), true) == wantedBare) return t;
    }
    return std::nullopt;
}

}  // namespace furlox
