/*
 * Turns the text fields of a parsed chart card into the coded values of the race files. MapCard
 * drives it: a bad date or track code stops the whole card with an exception, while an unusable
 * race is only recorded as skipped. For each race that passes, MapRace codes the race fields,
 * sorts the entries into official order, maps each kept entry to a starter, evens out dead-heat
 * margins, notes odd entries and applies claims, in that order. The small converters return an
 * empty optional, or a reserved byte, for text they can't read, and their callers choose the
 * fallback. What was guessed or clamped is reported in lists that MapCard labels with the race.
 */
#include "datafiles/import_mapping.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>

#include "database/bytes.h"
#include "database/day_numbers.h"
#include "database/layout.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/conditions.h"

namespace furlox {

namespace {

// ---- Names -------------------------------------------------------------------------------

bool IsGenerationalSuffix(std::string_view word) {
    // Compares exactly, so callers pass upper-case words with the periods already taken out: "JR"
    // matches, "JR." does not.
    return word == "JR" || word == "SR" || word == "II" || word == "III" || word == "IV";
}

std::string WithoutPeriods(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return s;
}

// ---- Numbers -----------------------------------------------------------------------------

bool AllDigits(std::string_view s) {
    // The empty test is needed because all_of is true for an empty range; without it a bare sign
    // or an empty field would pass as a number.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Upper(std::string_view s) {
    return UpperCaseAscii(s);
}

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// ---- Race conditions ---------------------------------------------------------------------

enum class RaceKind { MaidenClaiming, MaidenSpecialWeight, Claiming, Allowance, Stakes, Handicap };

// One row per race type the chart is known to print. The kind picks which condition record is
// built, while the two flags end up as bits of its byte 1, so "STARTER OPTIONAL CLAIMING" is coded
// as an allowance with both bits set.
struct TypeEntry {
    std::string_view type;
    RaceKind kind;
    bool optionalClaiming;
    bool starter;
};

// Matched against the whole folded type, so the order of rows doesn't matter and "CLAIMING" can't
// catch "MAIDEN CLAIMING". A type without a row goes to GuessKind and leaves a note.
constexpr TypeEntry kRaceTypes[] = {
    {"CLAIMING", RaceKind::Claiming, false, false},
    {"MAIDEN CLAIMING", RaceKind::MaidenClaiming, false, false},
    {"MAIDEN SPECIAL WEIGHT", RaceKind::MaidenSpecialWeight, false, false},
    {"ALLOWANCE", RaceKind::Allowance, false, false},
    {"ALLOWANCE OPTIONAL CLAIMING", RaceKind::Allowance, true, false},
    {"STARTER ALLOWANCE", RaceKind::Allowance, false, true},
    {"STARTER OPTIONAL CLAIMING", RaceKind::Allowance, true, true},
    {"STAKES", RaceKind::Stakes, false, false},
    {"HANDICAP", RaceKind::Handicap, false, false},
};

// Race type by the words of an unknown TYPE.
RaceKind GuessKind(std::string_view type) {
    // The order of the tests decides types that hold several of the words. Maiden comes first, and
    // allowance comes before claiming, so a type with both "ALLOWANCE" and "CLAIM" stays an
    // allowance and RaceConditionsOf can mark it as optional claiming. With none of the words the
    // race is taken as an allowance.
    const bool maiden = Contains(type, "MAIDEN");
    const bool claiming = Contains(type, "CLAIM");
    if (maiden) return claiming ? RaceKind::MaidenClaiming : RaceKind::MaidenSpecialWeight;
    if (Contains(type, "STAKES")) return RaceKind::Stakes;
    if (Contains(type, "HANDICAP")) return RaceKind::Handicap;
    if (Contains(type, "ALLOWANCE")) return RaceKind::Allowance;
    if (claiming) return RaceKind::Claiming;
    return RaceKind::Allowance;
}

// The price after "Claiming Price $" in the conditions text; the text's stray blanks inside
// words and numbers are taken out first.
int ClaimingPriceInText(std::string_view text) {
    std::string joined;
    for (const char c : text)
        if (c != ' ') joined += c;
    const std::string upper = Upper(joined);
    // The search text has no blanks because they were removed above; its 14 characters are the
    // offset at which the digits start. "Claiming Price $1 2,500" becomes "CLAIMINGPRICE$12,500"
    // and gives 12500.
    const auto at = upper.find("CLAIMINGPRICE$");
    if (at == std::string::npos) return 0;
    long long price = 0;
    for (std::size_t i = at + 14; i < upper.size(); ++i) {
        if (upper[i] == ',') continue;
        if (upper[i] < '0' || upper[i] > '9') break;
        price = price * 10 + (upper[i] - '0');
        // Tested after each digit, so the running value can't overflow and the final cast to int
        // fits. A sum above 100,000,000 counts as no price at all, the same result as a missing
        // phrase.
        if (price > 100000000) return 0;
    }
    return static_cast<int>(price);
}

// The grade of a stakes race, from the race's name ahead of "<TRACK NAME> RACE".
int StakesGrade(std::string_view text, std::string_view trackName) {
    // The view below points into this string, so it has to live as long as the search does.
    const std::string upper = Upper(text);
    std::string_view name;
    // Only text ahead of the track's name and "RACE" is searched, so a grade mentioned later in
    // the conditions doesn't count. If the track name is empty or not found, the view stays empty
    // and the result is 0.
    if (!trackName.empty()) {
        const auto at = upper.find(Upper(trackName) + " RACE");
        if (at != std::string::npos) name = std::string_view(upper).substr(0, at);
    }
    // Each "GRADE" is tried until one is followed, after optional blanks, by a digit from 1 to 7.
    // "GRADED" fails on its D and the search moves on, so "GRADED STAKES, GRADE 2" gives 2.
    for (std::size_t at = name.find("GRADE"); at != std::string_view::npos;
         at = name.find("GRADE", at + 5)) {
        std::size_t i = at + 5;
        while (i < name.size() && name[i] == ' ') ++i;
        if (i < name.size() && name[i] >= '1' && name[i] <= '7') return name[i] - '0';
    }
    return 0;
}

// The eligibility level of an allowance race: the number of wins its starters have not yet
// had ("NW2L", "NW2X" and "NW2$X" are level 2), from the class code that follows the ages,
// sex and restriction in AGE_RESTRICTIONS, or else from the first "NEVER WON" clause of the
// conditions. 0 when the race names none. Only the first digit after "NW" is the level: what
// follows it tells the kind of win or a time span ("NW16MX": one win other than maiden or
// claiming in six months).
int AllowanceLevel(std::string_view ages, std::string_view text) {
    // The first four characters hold ages, sex and restriction, which RaceConditionsOf reads by
    // position. In "3UF NW2X" the class code starts at the fifth character and its digit gives
    // level 2. A class code that isn't "NW" and a digit falls through to the conditions text.
    if (ages.size() > 4) {
        std::string_view cls = ages.substr(4);
        while (!cls.empty() && cls.front() == ' ') cls.remove_prefix(1);
        if (cls.size() >= 3 && (cls[0] == 'N' || cls[0] == 'n') &&
            (cls[1] == 'W' || cls[1] == 'w') && cls[2] >= '1' && cls[2] <= '9') {
            return cls[2] - '0';
        }
    }
    const std::string upper = Upper(text);
    const auto at = upper.find("NEVER WON ");
    if (at == std::string::npos) return 0;
    // Skips the 10 characters of "NEVER WON " and keeps a short window. Only this first clause is
    // examined: if its wording is in neither table below, the level is 0 even when a later clause
    // would match.
    const std::string_view rest = std::string_view(upper).substr(at + 10, 40);
    struct Words {
        std::string_view words;
        int level;
    };
    static constexpr Words kRaces[] = {{"A RACE", 1},      {"ONE RACE", 1},   {"TWO RACES", 2},
                                       {"THREE RACES", 3}, {"FOUR RACES", 4}, {"FIVE RACES", 5}};
    // Only the start of the clause is compared, so "A RACE OTHER THAN MAIDEN" still gives level 1.
    for (const Words& w : kRaces)
        if (rest.substr(0, w.words.size()) == w.words) return w.level;
    if (!rest.empty() && rest[0] == '$') {
        // "NEVER WON $18,000 TWICE": a sum won so many times.
        const auto blank = rest.find(' ');
        if (blank != std::string_view::npos) {
            static constexpr Words kTimes[] = {{"ONCE", 1},
                                               {"TWICE", 2},
                                               {"THREE TIMES", 3},
                                               {"FOUR TIMES", 4},
                                               {"FIVE TIMES", 5}};
            // The sum itself is ignored. In "$18,000 TWICE" the text after the first blank begins
            // with "TWICE", which gives level 2.
            const std::string_view times = rest.substr(blank + 1);
            for (const Words& w : kTimes)
                if (times.substr(0, w.words.size()) == w.words) return w.level;
        }
    }
    return 0;
}

// Bytes 2 and 3 hold the claiming price. They are taken from a record built by Claiming, so the
// price coding stays in one place and the other bytes of the allowance record are left as they
// were.
ConditionBytes ConditionsWithPrice(ConditionBytes c, std::uint32_t priceDollars) {
    const ConditionBytes priced = Claiming(priceDollars);
    c[2] = priced[2];
    c[3] = priced[3];
    return c;
}

// A whole number as text, whatever its size: an optional sign and digits.
bool IsWholeNumberText(std::string_view text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    return !text.empty() && AllDigits(text);
}

std::string RaceLabel(const ChartRaceXml& race) {
    if (race.number.empty()) return "race ?";
    return "race " + (race.number.size() <= 60 ? race.number : Quoted(race.number));
}

}  // namespace

// ---- Names -------------------------------------------------------------------------------

std::string HorseNameOf(std::string_view entryName, std::size_t width) {
    // Strips a dead-heat or disqualification mark such as "DH-" in either case, but only when
    // something follows it. MapStarter reads the same mark from the raw name, so nothing is lost
    // here.
    if (entryName.size() > 3 && entryName[2] == '-') {
        const std::string prefix = Upper(entryName.substr(0, 2));
        if (prefix == "DH" || prefix == "DQ") entryName.remove_prefix(3);
    }
    return FoldName(entryName, width);
}

// Builds last name, first name, middle part and suffix, and cuts to the width only at the end, so
// the parts are judged at full length. Last "DOE JR.", first "JOHN" and middle "ALLEN" give "DOE
// JOHN A JR".
std::string PersonNameOf(const ChartPersonXml& person, std::size_t width) {
    std::string last = FoldName(person.last, 255);
    std::string suffix = WithoutPeriods(FoldName(person.suffix, 255));
    if (suffix.empty()) {
        // When the suffix field is empty, the suffix may be the last word of the last name. It is
        // moved so that it ends up behind the first name, and both ways of writing the person give
        // the same result. A last name of a single word is left whole, even if that word is "JR".
        const auto blank = last.rfind(' ');
        if (blank != std::string::npos &&
            IsGenerationalSuffix(WithoutPeriods(last.substr(blank + 1)))) {
            suffix = WithoutPeriods(last.substr(blank + 1));
            last.resize(blank);
        }
    }
    const std::string first = FoldName(person.first, 255);
    const std::string middle = FoldName(person.middle, 255);
    std::string name = last;
    // Puts a blank between parts only when both sides have text, so an empty part leaves no double
    // or leading blank.
    const auto add = [&name](const std::string& part) {
        if (part.empty()) return;
        if (!name.empty()) name += ' ';
        name += part;
    };
    add(first);
    // A first name that is only an initial goes with the name the person is known by.
    const bool firstIsInitial = WithoutPeriods(first).size() == 1;
    // An ordinary first name takes only the first letter of the middle name. After a lone initial
    // the middle name is kept whole: "DOE", "J", "PAUL" give "DOE J PAUL". A middle name without a
    // letter adds nothing.
    if (!middle.empty()) {
        if (firstIsInitial) {
            add(middle);
        } else {
            const auto letter = std::find_if(middle.begin(), middle.end(),
                                             [](char c) { return c >= 'A' && c <= 'Z'; });
            if (letter != middle.end()) add(std::string(1, *letter));
        }
    }
    add(suffix);
    return FoldName(name, width);
}

// Gives -1 for a code that isn't one to three letters or that the track table doesn't know.
// Callers test for a negative number: MapCard refuses the card, PreviousStart drops the earlier
// start.
int TrackNumberOfCode(std::string_view code) {
    const std::string wanted = Upper(code);
    if (wanted.empty() || wanted.size() > 3 ||
        !std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return -1;
    }
    // Letters only, so the placeholder entries (000, 102 to 107) are never a card's track.
    const std::optional<int> track = TrackOfCode(wanted);
    return track ? *track : -1;
}

// ---- Numbers -----------------------------------------------------------------------------

std::optional<DayNumber> DayOfDate(std::string_view date) {
    // Demands exactly the form yyyy-mm-dd. The fixed length makes the substrings below valid, and
    // the digit checks keep signs and blanks away from atoi.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    if (!AllDigits(date.substr(0, 4)) || !AllDigits(date.substr(5, 2)) ||
        !AllDigits(date.substr(8, 2))) {
        return std::nullopt;
    }
    const int y = std::atoi(std::string(date.substr(0, 4)).c_str());
    const int m = std::atoi(std::string(date.substr(5, 2)).c_str());
    const int d = std::atoi(std::string(date.substr(8, 2)).c_str());
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes the table. February is listed with 29 days, so the
    // leap-year test below has to reject 2023-02-29 separately.
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !leap) return std::nullopt;
    // Day 0 of the files is serial date 26996; an earlier date comes out negative and is refused.
    const std::int64_t day = SerialDate(y, m, d) - 26996;
    // 65535 is the day half of the end key.
    if (day < 0 || day >= 65535) return std::nullopt;
    return static_cast<DayNumber>(day);
}

// Accepts an optional sign and up to nine digits, so the value fits an int and can be negated.
// Leading zeros count towards the nine. Empty text, a bare sign, blanks or a decimal point give no
// value.
std::optional<int> WholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (!AllDigits(text) || text.size() > 9) return std::nullopt;
    const int v = std::atoi(std::string(text).c_str());
    return negative ? -v : v;
}

// Reads unsigned decimal text as hundredths without using floating point, so 70.12 is exactly
// 7012. Digits are required ahead of the point, while "5." is accepted as 500.
std::optional<std::int64_t> Hundredths(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view frac =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (!AllDigits(whole) || whole.size() > 9) return std::nullopt;
    if (point != std::string_view::npos && !frac.empty() && !AllDigits(frac)) return std::nullopt;
    std::int64_t v = std::atoll(std::string(whole).c_str()) * 100;
    if (frac.size() >= 1) v += (frac[0] - '0') * 10;
    if (frac.size() >= 2) v += frac[1] - '0';
    // The third decimal rounds and later ones are ignored: 1.095 becomes 109 and then 110.
    if (frac.size() >= 3 && frac[2] >= '5') v += 1;
    return v;
}

// Takes hundredths of a furlong, each 2.2 yards, in integer arithmetic with rounding to the
// nearest yard: 600 gives (13200 + 5) / 10 = 1320. Other units, zero, negative distances and
// results above 16 bits give no value. MapCard uses that as its test before a race is mapped.
std::optional<std::uint16_t> DistanceYards(std::string_view distance, std::string_view unit) {
    if (Upper(unit) != "F") return std::nullopt;
    const auto d = WholeNumber(distance);
    if (!d || *d <= 0) return std::nullopt;
    const std::int64_t yards = (static_cast<std::int64_t>(*d) * 22 + 5) / 10;
    if (yards > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(yards);
}

// Both columns stay within 0 to 7, because SurfaceBitsOf gives the code three bits. The same
// condition may differ by surface: "GD" is 1 on either, "SY" is 2 on dirt and 3 on turf.
std::optional<int> GoingCode(std::string_view condition, bool turf) {
    struct Going {
        std::string_view code;
        int dirt;
        int turf;
    };
    // Each condition in its own half, and the nearest word of the other half for a condition
    // reported on the other surface (a fast turf course reads "firm").
    static constexpr Going kGoing[] = {
        {"FT", 0, 0}, {"GD", 1, 1}, {"SY", 2, 3}, {"MY", 3, 3}, {"SL", 4, 2}, {"FR", 5, 4},
        {"HY", 6, 3}, {"WF", 7, 1}, {"FM", 0, 0}, {"YL", 1, 2}, {"SF", 3, 3}, {"HD", 0, 4},
    };
    const std::string wanted = Upper(condition);
    for (const Going& g : kGoing)
        if (g.code == wanted) return turf ? g.turf : g.dirt;
    return std::nullopt;
}

// Stores the variant in steps of 4 around 120: -30 becomes 0, 0 becomes 120 and 31 becomes 244.
// Clamping first keeps the result inside a byte; MapRaceFields reports the clamp.
std::uint8_t VariantByte(int dtv) {
    const int v = 4 * std::clamp(dtv, -30, 31);
    return static_cast<std::uint8_t>(v + 120);
}

// One decimal is a real figure: "3.7" becomes 37. The number of decimals is the signal, so text
// with exactly two is treated as having no figure, whatever its digits.
std::optional<int> LengthsTenths(std::string_view lengths) {
    const auto point = lengths.find('.');
    if (point != std::string_view::npos && lengths.size() - point - 1 == 2) {
        // "0.00" marks a horse that has no beaten-lengths figure.
        return std::nullopt;
    }
    const auto h = Hundredths(lengths);
    if (!h) return std::nullopt;
    // The cap is applied in 64 bits before the cast, because nine whole digits in tenths would not
    // fit an int.
    return static_cast<int>(std::min<std::int64_t>(*h / 10, 100000));
}

std::uint8_t QuarterLengths(int tenths) {
    // The chart adds nose, head and neck to quarter lengths and rounds the sum to tenths:
    // .2 and .3 are a quarter, .7 and .8 three quarters, .1, .4, .6 and .9 a quarter plus a
    // head or less. Adding 0.3 before cutting to quarters keeps the quarter and drops the rest.
    const int q = (std::max(tenths, 0) * 4 + 3) / 10;
    // 240 quarters is 60 lengths, the same limit at which MapStarter reports a margin as held.
    return static_cast<std::uint8_t>(std::min(q, 240));
}

// Centres the scale on a class rating of 80, stored as 120, so a rating of 100 gives 140. Ratings
// from -40 to 200 fit without clamping, and 255 lies outside that range to mean no rating.
std::uint8_t RaceParByte(std::optional<int> classRating) {
    if (!classRating) return 255;
    return static_cast<std::uint8_t>(std::clamp(120 + *classRating - 80, 0, 240));
}

// Stores the speed rating relative to the race's class rating, with 120 as equal: 95 in a race
// rated 100 gives 115. 255 means no figure. MapStarter repeats the default of 80 when it reports
// clamped figures, so the two must change together.
std::uint8_t Figure4Byte(std::optional<int> speedRating, std::optional<int> classRating) {
    if (!speedRating) return 255;
    // Without a class rating the race has no par; the figure is then kept against level 0.
    const int par = classRating ? *classRating : 80;
    return static_cast<std::uint8_t>(std::clamp(120 + *speedRating - par, 0, 240));
}

bool IsFemaleSex(std::string_view sexCode) {
    const std::string s = Upper(sexCode);
    return s == "F" || s == "M";
}

// The low seven bits count years from 1980, clamped to 1980 through 2107, and the top bit marks a
// female. A filly of 2019 gives 39 plus 128, or 167.
std::uint8_t BirthByteOf(int foalingYear, std::string_view sexCode) {
    const int bits = std::clamp(foalingYear - 1980, 0, 127);
    return static_cast<std::uint8_t>(bits | (IsFemaleSex(sexCode) ? 0x80 : 0));
}

std::array<std::uint8_t, 8> RaceConditionsOf(const ChartRaceXml& race, std::string_view trackName,
                                             std::vector<std::string>& notes) {
    const std::string type = FoldName(race.type, 255);
    RaceKind kind = RaceKind::Allowance;
    bool optionalClaiming = false, starter = false, known = false;
    for (const TypeEntry& e : kRaceTypes) {
        if (e.type == type) {
            kind = e.kind;
            optionalClaiming = e.optionalClaiming;
            starter = e.starter;
            known = true;
        }
    }
    // Here the flags come from the words of the type instead of the table. "STARTER HANDICAP" has
    // no row, so it becomes a handicap with the starter bit set and a note.
    if (!known) {
        kind = GuessKind(type);
        optionalClaiming = kind == RaceKind::Allowance && Contains(type, "CLAIM");
        starter = Contains(type, "STARTER");
        notes.push_back("unknown race type " + Quoted(race.type));
    }

    // The highest claiming price among the entries stands for the race, and the conditions text is
    // consulted only when no entry has one above 0. If that fails too, the price stays 0 and the
    // race is still built.
    int price = 0;
    for (const ChartEntryXml& e : race.entries)
        if (const auto p = WholeNumber(e.claimPrice)) price = std::max(price, *p);
    if (price == 0) price = ClaimingPriceInText(race.raceText);

    const auto price32 = static_cast<std::uint32_t>(price);
    ConditionBytes c{};
    switch (kind) {
        case RaceKind::MaidenClaiming:
            c = MaidenClaiming(price32);
            break;
        case RaceKind::MaidenSpecialWeight:
            c = MaidenSpecialWeight();
            break;
        case RaceKind::Claiming:
            c = Claiming(price32);
            break;
        case RaceKind::Allowance: {
            int level = AllowanceLevel(race.ageRestrictions, race.raceText);
            // The class code can give a digit up to 9, so levels 8 and 9 are lowered to 7 with a
            // note.
            if (level > 7) {
                notes.push_back("allowance level " + std::to_string(level) + " held at 7");
                level = 7;
            }
            c = Allowance(level);
            // The optional claiming price, which the text does not show.
            if (optionalClaiming) c = ConditionsWithPrice(c, price32);
            break;
        }
        case RaceKind::Stakes:
            c = Stakes(StakesGrade(race.raceText, trackName));
            break;
        case RaceKind::Handicap:
            c = Handicap();
            break;
    }
    // Byte 1: what the four-character text cannot show.
    const std::string& ages = race.ageRestrictions;
    // Starts from the flags the record already has and only adds bits, so whatever the builder set
    // there survives. This has to come after the switch, since each case replaces the whole
    // record.
    std::uint8_t flags = RaceConditionsLayout::Flags(c);
    if (optionalClaiming) flags |= 0x01;
    if (starter) flags |= 0x02;
    if (ages.size() > 2 && ages[2] == 'F') flags |= 0x04;
    if (ages.size() > 3 && ages[3] != ' ') flags |= 0x08;
    RaceConditionsLayout::SetFlags(c, flags);
    // A purse that is missing, unreadable, zero or negative is stored as 0 without a note.
    const auto purse = WholeNumber(race.purse);
    RaceConditionsLayout::SetPurse(c,
                                   purse && *purse > 0 ? static_cast<std::uint32_t>(*purse) : 0u);
    return c;
}

// Packs the course into one byte: bit 0 turf, bit 1 inner course, bits 2 to 4 the going, bit 5 an
// "about" distance, bit 6 a sealed track. An inner turf course with condition "YL" gives 1 + 2 +
// (2 << 2) = 11.
std::uint8_t SurfaceBitsOf(const ChartRaceXml& race, std::vector<std::string>& notes) {
    const std::string surface = Upper(race.surface);
    const std::string course = Upper(race.courseId);
    const std::string desc = Upper(race.courseDesc);
    bool turf = surface == "T";
    // Course code and description decide only when the surface is empty. A surface that is present
    // but unknown counts as dirt. In both cases the test below leaves a note, because it accepts
    // only D or T as a surface.
    if (surface.empty()) turf = course == "T" || Contains(desc, "TURF");
    const bool inner = Contains(desc, "INNER");
    if (!(course == "D" || course == "T" || inner) || !(surface == "D" || surface == "T")) {
        notes.push_back("unknown course " + Quoted(race.courseId) + " / surface " +
                        Quoted(race.surface) + ", read as " + (turf ? "turf" : "dirt"));
    }
    std::uint8_t bits = static_cast<std::uint8_t>((turf ? 0x01 : 0) | (inner ? 0x02 : 0));
    int going = 0;
    // Depends on turf being settled above, since the same condition code has a different value on
    // each surface. An unknown condition keeps going 0, the fast or firm end of the scale.
    if (const auto g = GoingCode(race.trackCondition, turf)) {
        going = *g;
    } else {
        notes.push_back("unknown track condition " + Quoted(race.trackCondition) + ", read as " +
                        (turf ? "firm" : "fast"));
    }
    bits |= static_cast<std::uint8_t>(going << 2);
    if (!race.aboutDistFlag.empty()) bits |= 0x20;
    if (Upper(race.sealed) == "Y") bits |= 0x40;
    return bits;
}

// ---- A whole card ------------------------------------------------------------------------

namespace {

// Gives the reference only when track, day and race number are all usable; the finish is optional.
// A finish outside 1 to 30 is stored as place 0 and doesn't drop the reference.
std::optional<StartRef> PreviousStart(const ChartPreviousXml& p) {
    if (!p.present) return std::nullopt;
    const int track = TrackNumberOfCode(p.trackCode);
    const auto day = DayOfDate(p.raceDate);
    const auto race = WholeNumber(p.raceNumber);
    // Race number 0 is a foreign race, which no card of the track table holds.
    if (track < 0 || !day || !race || *race < 1 || *race > 15) return std::nullopt;
    const auto finish = WholeNumber(p.finish);
    const auto place =
        static_cast<std::uint8_t>(finish && *finish >= 1 && *finish <= 30 ? *finish : 0);
    return StartRef{*day, track, *race, place};
}

struct EntryOrder {
    int official;  // 1..; large when none
    int crossed;
    std::size_t index;
    // The defaulted comparison follows the order of the members, so they must stay in this
    // sequence: official place, then crossing order, then position in the chart. The index breaks
    // the last ties, which makes the sorted order fully determined.
    auto operator<=>(const EntryOrder&) const = default;
};

// Horses that finished level share the margin of their place. A winner's margin is read from
// the record after it, so in a dead heat for the win the winners after the first carry the
// margin by which the tie won: each winner then shows the margin of the win.
void ShareTiedMargins(std::vector<MappedStarter>& starters) {
    for (std::size_t first = 0; first < starters.size();) {
        // The mask leaves out the dead-heat and disqualification bits, so tied horses match even
        // if their flags differ. Place 0 means no place, and such starters are not treated as
        // tied.
        const int position = starters[first].finish & 0x1F;
        std::size_t end = first + 1;
        while (end < starters.size() && position != 0 && (starters[end].finish & 0x1F) == position)
            ++end;
        if (end - first > 1) {
            // For a tie at the front with margins 0, 0 and 8, the second winner takes the 8 of the
            // horse behind, while the first record keeps its own value. If nobody follows the tied
            // winners, the margin is 0. Any other tie takes the margin of its first horse.
            const bool forTheWin = position == 1;
            const std::uint8_t margin =
                forTheWin ? (end < starters.size() ? starters[end].beatenMargin : 0)
                          : starters[first].beatenMargin;
            for (std::size_t i = forTheWin ? first + 1 : first; i < end; ++i)
                starters[i].beatenMargin = margin;
        }
        first = end;
    }
}

// The race's class rating, when it gives one above 0.
std::optional<int> ClassRatingOf(const ChartRaceXml& race) {
    // A rating of 0 or below counts as none, so the race gets no par and its figures are measured
    // against 80.
    const auto classRating = WholeNumber(race.classRating);
    return classRating && *classRating > 0 ? classRating : std::nullopt;
}

// What a card says that the files keep only in part, or that is hardly what happened: a name
// longer than its field, two entries under one program number, a race in which every starter
// is placed first. Each is imported as it stands.
void NoteOddEntries(const ChartRaceXml& race, const std::vector<MappedStarter>& starters,
                    const std::vector<EntryOrder>& order, std::vector<MappingIssue>& notes) {
    // Relies on starters[k] having been made from order[k]; MapRace fills the two in step. Names
    // are built again at width 255 to see whether the stored width cut them.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const ChartEntryXml& e = race.entries[order[k].index];
        const std::string whole = HorseNameOf(e.name, 255);
        if (whole.size() > kHorseNameWidth) {
            notes.push_back({e.line, "the horse name " + Quoted(whole) + " is cut to " +
                                         std::to_string(kHorseNameWidth) + " characters: '" +
                                         starters[k].horseName + "'"});
        }
        for (const auto& [person, role] :
             {std::pair{&e.jockey, "jockey"}, std::pair{&e.trainer, "trainer"}}) {
            const std::string full = PersonNameOf(*person, 255);
            if (full.size() > kPersonNameWidth) {
                notes.push_back({e.line, std::string("the ") + role + " name " + Quoted(full) +
                                             " is cut to " + std::to_string(kPersonNameWidth) +
                                             " characters: '" + PersonNameOf(*person) + "'"});
            }
        }
    }
    std::map<std::string, const ChartEntryXml*> byProgram;
    for (const ChartEntryXml& e : race.entries) {
        const std::string program = Upper(e.programNum);
        if (program.empty()) continue;
        // emplace keeps the entry that came first, so a third horse with the same number is also
        // reported against the first. All entries of the race are compared, including those beyond
        // the 31 that are kept.
        const auto [at, fresh] = byProgram.emplace(program, &e);
        if (!fresh) {
            notes.push_back({e.line, "program number " +
                                         (program.size() <= 60 ? program : Quoted(program)) +
                                         " of " + Quoted(e.name) + " is also that of " +
                                         Quoted(at->second->name) + " (line " +
                                         std::to_string(at->second->line) + ")"});
        }
    }
    if (starters.size() > 1 &&
        std::all_of(starters.begin(), starters.end(),
                    [](const MappedStarter& s) { return (s.finish & 31) == 1; })) {
        notes.push_back({race.line, "every one of the " + std::to_string(starters.size()) +
                                        " starters is placed first"});
    }
}

// The values of a race's header and closing record.
void MapRaceFields(const ChartRaceXml& race, std::string_view trackName, MappedRace& m,
                   std::vector<std::string>& notes, std::vector<MappingIssue>& held) {
    m.line = race.line;
    // Dereferenced without a test: MapCard has already skipped the races whose distance can't be
    // converted, and a new caller must do the same.
    m.distance = *DistanceYards(race.distance, race.distUnit);
    m.surfaceBits = SurfaceBitsOf(race, notes);
    // VariantByte clamps without saying so, so the range is checked here as well to report it:
    // "45" is stored as 31 and listed as held.
    if (const auto dtv = WholeNumber(race.dtv)) {
        if (*dtv < -30 || *dtv > 31) {
            held.push_back({race.line, "track variant " + race.dtv + " held at " +
                                           std::to_string(std::clamp(*dtv, -30, 31))});
        }
        m.variant = VariantByte(*dtv);
    } else if (IsWholeNumberText(race.dtv)) {
        // Too many digits for any field: held at the end of the range it points to.
        const int limit = race.dtv[0] == '-' ? -30 : 31;
        held.push_back({race.line, "track variant " + Quoted(race.dtv) +
                                       " is out of range, held at " + std::to_string(limit)});
        m.variant = VariantByte(limit);
    } else if (!race.dtv.empty()) {
        notes.push_back("track variant " + Quoted(race.dtv) + " is not a number, read as 0");
    }
    // The time is stored in hundredths of a second in 16 bits, which ends at 655.35. Zero or
    // unreadable text leaves the field at its initial value.
    if (const auto t = Hundredths(race.winTime); t && *t > 0) {
        m.finalTime = static_cast<std::uint16_t>(std::min<std::int64_t>(*t, 65535));
        if (*t > 65535)
            held.push_back({race.line, "winning time " + Quoted(race.winTime) + " held at 655.35"});
    }
    const auto classRating = WholeNumber(race.classRating);
    if (classRating && *classRating > 0 && (*classRating < -40 || *classRating > 200)) {
        held.push_back({race.line, "class rating " + Quoted(race.classRating) + " held at " +
                                       std::to_string(std::clamp(*classRating, -40, 200))});
    }
    m.racePar = RaceParByte(ClassRatingOf(race));
    m.conditions = RaceConditionsOf(race, trackName, notes);
}

// Official order; a dead heat keeps the order in which the two crossed the line. At most 31.
std::vector<EntryOrder> OfficialOrder(const ChartRaceXml& race, std::vector<std::string>& notes) {
    std::vector<EntryOrder> order;
    for (std::size_t i = 0; i < race.entries.size(); ++i) {
        const auto fin = WholeNumber(race.entries[i].officialFinish);
        const auto crossed = WholeNumber(race.entries[i].finalPosition);
        // An entry without an official or crossing place gets 1000, which sorts it behind the
        // placed horses.
        order.push_back({fin && *fin > 0 ? *fin : 1000, crossed ? *crossed : 1000, i});
    }
    std::sort(order.begin(), order.end());
    // Runs after the sort, so the entries dropped are the last in official order and not the last
    // in the chart.
    if (order.size() > 31) {
        notes.push_back("only the first 31 of " + std::to_string(order.size()) +
                        " starters are kept");
        order.resize(31);
    }
    return order;
}

// The starter of an entry: o its place in the official order, winnerTenths the official
// winner's lengths (margins are measured from it).
MappedStarter MapStarter(const ChartEntryXml& e, const EntryOrder& o, int year, int winnerTenths,
                         std::optional<int> classRating, std::vector<std::string>& notes,
                         std::vector<MappingIssue>& held) {
    MappedStarter s;
    s.horseName = HorseNameOf(e.name);
    const auto age = WholeNumber(e.age);
    // The foaling year is the year of the card less the age: 5 in 2024 gives 2019. With an
    // unusable age the year stays unset, a note is added, and the birth byte is built from 1980,
    // leaving its year bits at 0.
    if (age && *age >= 0 && *age < 60) {
        s.foalingYear = year - *age;
    } else {
        notes.push_back("line " + std::to_string(e.line) + ": age " + Quoted(e.age) + " of " +
                        s.horseName +
                        (IsWholeNumberText(e.age) ? " is out of range" : " is not a number"));
    }
    s.birthByte = BirthByteOf(s.foalingYear.value_or(1980), e.sexCode);
    s.previous = PreviousStart(e.lastPp);
    s.jockey = {PersonNameOf(e.jockey), e.jockey.key};
    s.trainer = {PersonNameOf(e.trainer), e.trainer.key};
    const std::string flags = Upper(e.dhDqFlags);
    // Read from the raw name, since HorseNameOf has already removed the mark from the stored one.
    // Either the flags field or the name prefix is enough to set a bit.
    const std::string prefix = e.name.size() > 3 ? Upper(e.name.substr(0, 3)) : "";
    const bool deadHeat = Contains(flags, "DH") || prefix == "DH-";
    const bool disqualified = Contains(flags, "DQ") || prefix == "DQ-";
    // The place fills the low five bits, with 0x20 for a dead heat and 0x40 for a
    // disqualification. Places above 30, including the 1000 of an unplaced horse, become 0.
    s.finish = static_cast<std::uint8_t>((o.official <= 30 ? o.official : 0) |
                                         (deadHeat ? 0x20 : 0) | (disqualified ? 0x40 : 0));
    const auto tenths = LengthsTenths(e.finalLengths);
    if (tenths) {
        // Lengths in the chart are turned into a margin behind the official winner: 37 tenths with
        // a winner at 12 leaves 25, stored as 10 quarters. A horse that crossed ahead of the
        // official winner would come out negative and gets 0.
        s.beatenMargin = QuarterLengths(*tenths - winnerTenths);
        if (*tenths - winnerTenths > 600) {
            held.push_back({e.line, "margin of " + s.horseName + " " + Quoted(e.finalLengths) +
                                        " lengths held at 60"});
        }
    }
    auto speed = WholeNumber(e.speedRating);
    // A rating of 0 for a horse that did not finish is no figure; for a finisher it is the
    // bottom of the scale.
    if (speed && *speed == 0 && !tenths) speed.reset();
    // A negative rating is dropped as well, so the figure is stored as 255.
    if (speed && *speed < 0) speed.reset();
    s.figure4 = Figure4Byte(speed, classRating);
    if (speed) {
        // Repeats the difference Figure4Byte stores, to report when it passed the limit of 120
        // either way.
        const int against = *speed - classRating.value_or(80);
        if (against < -120 || against > 120) {
            held.push_back({e.line, "speed rating " + Quoted(e.speedRating) + " of " + s.horseName +
                                        " held at " +
                                        std::to_string(std::clamp(against, -120, 120)) +
                                        " from the class rating"});
        }
    }
    return s;
}

// A claim goes to the starter of its horse's name.
void ApplyClaims(const ChartRaceXml& race, std::vector<MappedStarter>& starters,
                 std::vector<std::string>& notes) {
    for (const ChartClaimXml& c : race.claims) {
        // Goes through the same folding and cutting as the starter's own name, so a shortened name
        // still matches. If two starters share a name, the first in official order gets the claim.
        const std::string name = HorseNameOf(c.horse);
        const auto claimed = std::find_if(
            starters.begin(), starters.end(),
            [&](const MappedStarter& s) { return !name.empty() && s.horseName == name; });
        const std::string trainer = PersonNameOf(c.trainer);
        if (claimed == starters.end() || trainer.empty()) {
            notes.push_back("line " + std::to_string(c.line) + ": the claim of " + Quoted(c.horse) +
                            " names no starter of the race or no trainer; not applied");
            continue;
        }
        claimed->claimedBy = MappedPerson{trainer, ""};
    }
}

MappedRace MapRace(const ChartRaceXml& race, int year, std::string_view trackName,
                   std::vector<std::string>& notes, std::vector<MappingIssue>& lined,
                   std::vector<MappingIssue>& held) {
    MappedRace m;
    MapRaceFields(race, trackName, m, notes, held);
    const std::vector<EntryOrder> order = OfficialOrder(race, notes);
    // Margins are behind the official winner (who crossed first unless a horse ahead of it
    // was disqualified).
    int winnerTenths = 0;
    // The front of the order is the official winner. Without a lengths figure for it the base
    // stays 0 and margins are the chart's lengths unchanged.
    if (!order.empty()) {
        if (const auto w = LengthsTenths(race.entries[order.front().index].finalLengths)) {
            winnerTenths = *w;
        }
    }
    for (const EntryOrder& o : order) {
        m.starters.push_back(MapStarter(race.entries[o.index], o, year, winnerTenths,
                                        ClassRatingOf(race), notes, held));
    }
    // Needs the complete list, because a tie for the win takes its margin from the record behind
    // the tied horses.
    ShareTiedMargins(m.starters);
    NoteOddEntries(race, m.starters, order, lined);
    ApplyClaims(race, m.starters, notes);
    m.scratches = race.scratches;
    return m;
}

}  // namespace

MappedCard MapCard(const ChartCardXml& card) {
    MappedCard out;
    const auto day = DayOfDate(card.raceDate);
    // A card without a valid day or track can't be filed, so both problems throw before any race
    // is looked at.
    if (!day)
        throw ChartFormatError(1, "the race date " + Quoted(card.raceDate) + " is not a date");
    out.day = *day;
    out.track = TrackNumberOfCode(card.trackCode);
    if (out.track < 0) {
        throw ChartFormatError(card.trackLine, "unknown track code " + Quoted(card.trackCode));
    }
    // The card's year, from which foaling years are worked out.
    const int year = DayToDate(out.day).year;
    // Sixteen places, so race numbers 1 to 15 index it directly. The range test in the loop must
    // therefore come before the duplicate test.
    std::vector<bool> seen(16, false);
    for (const ChartRaceXml& race : card.races) {
        const auto skip = [&](const std::string& why) {
            out.skipped.push_back({race.line, RaceLabel(race) + ": " + why});
        };
        const auto number = WholeNumber(race.number);
        if (!number || *number < 1 || *number > 15) {
            skip("the race number must be 1 to 15");
            continue;
        }
        if (seen[*number]) {
            skip("the card has this race number twice");
            continue;
        }
        // This test is what allows MapRaceFields to use the converted distance without checking
        // it.
        if (!DistanceYards(race.distance, race.distUnit)) {
            skip("distance " + Quoted(race.distance) + " in unit " + Quoted(race.distUnit) +
                 " is not hundredths of a furlong");
            continue;
        }
        if (race.entries.empty()) {
            skip("it has no starters");
            continue;
        }
        // One starter whose name folds to nothing drops the whole race, not just that entry.
        const auto nameless =
            std::find_if(race.entries.begin(), race.entries.end(),
                         [](const ChartEntryXml& e) { return HorseNameOf(e.name).empty(); });
        if (nameless != race.entries.end()) {
            skip("the starter at line " + std::to_string(nameless->line) + " has no name (" +
                 Quoted(nameless->name) + ") the horse file can hold");
            continue;
        }
        // Set only after every check has passed, so a skipped race doesn't block a later usable
        // one with the same number.
        seen[*number] = true;
        std::vector<std::string> notes;
        std::vector<MappingIssue> lined, held;
        MappedRace m = MapRace(race, year, card.trackName, notes, lined, held);
        // Held values and entry notes keep the line they arose on, while plain notes get the line
        // of the race. The race label is added here so that the mapping functions need not know
        // it.
        for (MappingIssue& h : held) out.held.push_back({h.line, RaceLabel(race) + ": " + h.text});
        m.number = *number;
        for (std::string& n : notes) out.notes.push_back({race.line, RaceLabel(race) + ": " + n});
        for (MappingIssue& n : lined)
            out.notes.push_back({n.line, RaceLabel(race) + ": " + n.text});
        out.races.push_back(std::move(m));
    }
    return out;
}

}  // namespace furlox
