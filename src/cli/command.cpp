/*
 * Turns the words typed after a command into checked values, and words the answers and complaints
 * that several commands share. The helpers that return an optional int work the unusual way round:
 * an empty result means go on, a value is the exit status to hand back at once. ParseCardWords
 * stands on ParseDate and ParseNumber, and the card it fills can go to SayNoRaces when the lookup
 * finds nothing. Typed names pass through TypedPrefix, which TypedName builds on. Reports go to
 * out, while the Say functions write to err, so piped output stays clear of messages.
 */
#include "cli/command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import_mapping.h"
#include "reports/cp437.h"

namespace furlox {

// Trims the row while it is still one byte a character, then converts it. A row of nothing but
// blanks still prints as an empty line, so the report keeps its line count.
void PrintRow(std::ostream& out, std::string_view row) {
    const std::size_t end = row.find_last_not_of(' ');
    row = end == std::string_view::npos ? std::string_view() : row.substr(0, end + 1);
    out << Cp437ToUtf8(row) << "\n";
}

void PrintRows(std::ostream& out, const std::vector<std::string>& rows) {
    for (const std::string& row : rows) PrintRow(out, row);
}

// Keys come out in the order they were added, because the document is an ordered_json. dump throws
// when a string is not valid UTF-8, so names must be converted before they get here.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& doc) {
    out << doc.dump(2) << "\n";
}

// from_chars takes no leading blank and no plus sign, and it reports overflow through ec.
// Comparing ptr with end refuses trailing characters: "12a" stops at the a and gives none, while
// "07" is read as 7.
std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The length and both dashes are checked first, so the substr calls below always have their
// characters. A sign inside a part does not slip through: the year "-001" reads as -1 and fails
// the lower limit 0.
std::optional<DayNumber> ParseDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = ParseNumber(text.substr(0, 4), 0, 9999);
    const auto month = ParseNumber(text.substr(5, 2), 1, 12);
    const auto day = ParseNumber(text.substr(8, 2), 1, 31);
    if (!year || !month || !day) return std::nullopt;
    const CalendarDate probe{static_cast<std::uint16_t>(*month), static_cast<std::uint16_t>(*day),
                             static_cast<std::uint16_t>(*year)};
    // Day numbers run from 0 to 65535. The range is tested on the wide value, since after the
    // narrowing cast a date out of range could pass for a valid one.
    const std::int64_t serial = SerialDate(probe.year, probe.month, probe.day) - 26996;
    if (serial < 0 || serial > 65535) return std::nullopt;
    const DayNumber d = static_cast<DayNumber>(serial);
    // 31 February and the like come back as another date.
    const CalendarDate back = DayToDate(d);
    if (back.year != probe.year || back.month != probe.month || back.day != probe.day) {
        return std::nullopt;
    }
    return d;
}

// Words are joined by one blank each, and an empty word after another still adds its blank: "AA"
// and "" join to "AA ", which keeps the mark of a finished word.
std::string TypedPrefix(const std::vector<std::string>& words, std::size_t width) {
    std::string joined;
    for (const std::string& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    return FoldName(joined, width, NameFold::Typed);
}

// Takes at most one blank off the end of what TypedPrefix returns.
std::string TypedName(const std::vector<std::string>& words, std::size_t width) {
    std::string name = TypedPrefix(words, width);
    if (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// The name is cut to the first 32 characters of the area before trimming, so the padding within
// those 32 goes too. Blanks at the front stay.
std::string TrimmedName(const std::string& area) {
    std::string name = area.substr(0, std::min<std::size_t>(area.size(), 32));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

// Walks the index from position, first down and then up, at most five entries each way, and stops
// at the first name that does not begin with name. The lower neighbours are therefore listed
// nearest first. The comparison minds case, so name must be folded like the stored names.
void SayOtherMatches(std::ostream& err, PersonRole role, PersonFiles& files, int position,
                     const std::string& name) {
    PersonEntry entry;
    files.ReadEntry(position, entry);
    // The neighbours in the name index that begin with the same letters.
    constexpr int kNamed = 5;
    std::vector<std::string> others;
    for (const int step : {-1, 1}) {
        for (int q = position + step, k = 0; q >= 1 && q <= files.RecordTotal() && k < kNamed;
             q += step, ++k) {
            PersonEntry e;
            files.ReadEntry(q, e);
            const std::string other = TrimmedName(e.Name);
            if (other.compare(0, name.size(), name) != 0) break;
            others.push_back(LowerCaseAscii(other));
        }
    }
    err << "furlox: more than one " << (role == PersonRole::Trainer ? "trainer" : "jockey")
        << "'s name begins with \"" << name
        << "\"; taken: " << LowerCaseAscii(TrimmedName(entry.Name)) << "; also:";
    for (std::size_t i = 0; i < others.size(); ++i) err << (i ? ", " : " ") << others[i];
    err << "; name another with more of its name\n";
}

// When the existence check itself fails, ec is set and the folder is not called missing;
// OpenDatabase then makes the attempt.
void OpenDataFolder(Database& db, const std::string& folder, DayNumber today, ChartView view) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec) && !ec)
        throw std::runtime_error("the data folder " + folder + " does not exist");
    db.OpenDatabase(folder, today, view);
}

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Day and track are stored only once both are valid. A race left from earlier use of card is
// cleared, so an empty race reliably means the whole card.
std::optional<int> ParseCardWords(const Context& c, const Words& words, CardWords& card) {
    if (words.size() != 2 && words.size() != 3)
        return c.Usage(std::string(c.command.name) +
                       " needs a date and a track, then at most a race number");
    const auto day = ParseDate(words[0]);
    if (!day) return c.Usage("not a date: " + words[0]);
    const auto track = TrackOfCode(words[1]);
    if (!track) return c.Usage("no track has the code " + words[1]);
    card.day = *day;
    card.track = *track;
    card.race.reset();
    if (words.size() == 3) {
        const auto race = ParseNumber(words[2], 1, 15);
        if (!race) return c.Usage("the race number must be 1 to 15");
        card.race = static_cast<int>(*race);
    }
    return std::nullopt;
}

void SayNoRaces(std::ostream& err, const CardWords& card) {
    err << "furlox: the chart file has no "
        << (card.race ? "race " + std::to_string(*card.race) : std::string("card")) << " at "
        << TrackCode(card.track) << " on " << DayText(card.day) << "\n";
}

// 0 stands for "not given", which is why a typed 0 must be refused rather than stored.
std::optional<int> ParseNth(const Context& c, const std::optional<std::string>& text, long& nth) {
    nth = 0;
    if (!text) return std::nullopt;
    const auto parsed = ParseNumber(*text, 1, 524287);
    if (!parsed) return c.Usage("--nth must be a number from 1");
    nth = *parsed;
    return std::nullopt;
}

void SayNthHasNone(std::ostream& err, const std::vector<std::int32_t>& records,
                   const std::string& shown, long nth) {
    err << "furlox: " << records.size() << (records.size() == 1 ? " horse is" : " horses are")
        << " named \"" << shown << "\"; --nth " << nth << " has none\n";
}

// The number shown is the place in records counted from 1, so records must be in the order --nth
// picks from. With records 40, 87 and 90 and record 87 shown, it says number 2; a record not in
// the list drops that part.
void SaySeveralNamed(std::ostream& err, const std::vector<std::int32_t>& records,
                     const std::string& shown, std::int32_t record) {
    if (records.size() < 2) return;
    const auto it = std::find(records.begin(), records.end(), record);
    err << "furlox: " << records.size() << " horses are named \"" << shown << "\"";
    if (it != records.end()) err << "; this is number " << (it - records.begin() + 1);
    err << "; --nth 1 to " << records.size() << " picks one\n";
}

// The empty word needs its own test: find_first_not_of returns npos for it too, and it would pass
// as all digits.
std::optional<std::string> NumberWord(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (!w.empty() && w.find_first_not_of("0123456789") == std::string::npos) return w;
    }
    return std::nullopt;
}

}  // namespace furlox
