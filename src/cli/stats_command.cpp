// furlox stats: the starts, wins, places and median figure of a trainer, a jockey or the two
// together, split by the kinds of race and of horse.
#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/documents.h"
#include "database/database.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/import_mapping.h"
#include "reports/neighbourhood.h"
#include "reports/session.h"
#include "reports/stats.h"

namespace furlox {

namespace {

// Turns a `furlox stats` command line into win, place and median tables, for one trainer, jockey
// or pair, or for a ranked board of them. DeclareStats binds the options to a shared StatsOptions,
// and the runner it returns passes the words and options to StatsCommand. That function checks the
// words, has StatsFilterOf turn the typed filters into a StatsFilter, then either hands over to
// BoardCommand or finds the named persons and tabulates their starts. The usage checks come before
// the database is opened, so a mistyped command reads no data. Both paths share the helpers that
// write StatsLine rows as JSON, CSV or text, and in both a person number of 0 means that no such
// person is part of the subject.
constexpr char kStatsSummary[] =
    "  stats trainer|jockey NAME, stats combo TRAINER JOCKEY [FILTERS]\n"
    "                               starts, wins, seconds, thirds, win %,\n"
    "                               in-the-money % and the median figure of a\n"
    "                               trainer, a jockey or the pair, for all\n"
    "                               starts and split by surface, distance,\n"
    "                               class, sex, age, first-time starters,\n"
    "                               layoffs and new trainers\n"
    "  stats trainers|jockeys|pairs [FILTERS] [--min-starts N]\n"
    "        [--sort starts|wins|win|itm|median] [--top N]\n"
    "                               the same for every trainer, jockey or\n"
    "                               pair at once\n";

// The option words listed here are matched as literals in StatsFilterOf and BoardCommand, so a
// word added or renamed there has to be changed in this text as well.
constexpr char kStatsHelp[] =
    "usage: furlox [OPTIONS] stats trainer NAME [FILTERS]\n"
    "       furlox [OPTIONS] stats jockey NAME [FILTERS]\n"
    "       furlox [OPTIONS] stats combo TRAINER JOCKEY [FILTERS]\n"
    "       furlox [OPTIONS] stats trainers|jockeys|pairs [FILTERS] [BOARD]\n"
    "\n"
    "Counts every start in the chart file by the trainer, the jockey or the\n"
    "two together (quote a name of several words for combo): starts, wins,\n"
    "seconds, thirds, win %, in-the-money % (first, second or third) and the\n"
    "median race figure against the race's par, for all starts and split by\n"
    "surface (dirt, turf, inner), distance (short: below 8 furlongs; long: 8\n"
    "furlongs and more), class (maiden, claiming, allowance, handicap,\n"
    "stakes, from the race conditions; maiden claiming races are maiden), sex\n"
    "(male: colts, horses and geldings; female: fillies and mares), age in\n"
    "the race's year (2, 3, 4+), first-time starters, starts after a layoff\n"
    "of 60 days or more, and first starts for the trainer (after a claim, or\n"
    "a horse new to the barn). A person is found as furlox trainer finds one,\n"
    "by the beginning of the name; when several names begin so, stderr says\n"
    "which was taken and which others there are. A dead heat counts its\n"
    "shared place for each horse in it: a dead heat for the win is a win for\n"
    "each. A start without an official finish is a start, not a win or a\n"
    "place. Known starts (races the charts know only from later entries'\n"
    "previous-start lines) are no trainer's or jockey's starts; they count as\n"
    "a horse's earlier start for first-time starters and layoffs. A first\n"
    "start for a trainer is judged by the horse's latest earlier start with a\n"
    "trainer; one known only from known starts is not counted.\n"
    "\n"
    "stats trainers, stats jockeys and stats pairs give the same table for\n"
    "every trainer, jockey or trainer-jockey pair with a start counted, from\n"
    "one reading of the chart file: each one's lines are those of stats\n"
    "trainer, jockey or combo for it.\n"
    "\n"
    "filters (they narrow the starts counted):\n"
    "  --since YYYY-MM-DD, --until YYYY-MM-DD\n"
    "                  races of these days (both included)\n"
    "  --track CODE    races at this track (as furlox race names it, CD or\n"
    "                  CDx)\n"
    "  --surface dirt|turf|inner   --distance short|long\n"
    "  --class maiden|claiming|allowance|handicap|stakes\n"
    "  --sex male|female   --age 2|3|4\n"
    "  --first-time   --layoff   --new-trainer\n"
    "board (trainers, jockeys and pairs only):\n"
    "  --min-starts N  only those with N starts or more counted (default 1)\n"
    "  --sort starts|wins|win|itm|median\n"
    "                  by the \"all\" line's starts (the default), wins, win %,\n"
    "                  in-the-money % or median figure, highest first; ties,\n"
    "                  and the order of the table before it, by number\n"
    "  --top N         only the first N\n"
    "Exit status 1 when no trainer's or jockey's name begins with NAME.\n";

// The filters of `furlox stats` as typed.
struct StatsOptions {
    // An empty optional means the option was not given, which differs from one given with an
    // unknown word. The age is kept as text because "4+" is accepted as well as "4".
    std::optional<std::string> track, surface, distance, raceClass, sex, age, since, until;
    bool firstTime = false, layoff = false, newTrainer = false;
    // These two and sort apply to boards only. They stay optional rather than holding defaults so
    // that StatsCommand can tell that one was typed and refuse it for a single person or pair.
    std::optional<int> minStarts, top;
    std::optional<std::string> sort;
};

// Looks a typed word up in a short list by exact, case-sensitive comparison: with "dirt" in the
// list, "Dirt" finds nothing. The first match wins, and an unknown word gives an empty optional,
// which the callers turn into a usage message.
template <typename T>
std::optional<T> ChoiceOf(const std::string& text,
                          const std::vector<std::pair<const char*, T>>& choices) {
    for (const auto& [name, value] : choices) {
        if (text == name) return value;
    }
    return std::nullopt;
}

// The filter of the options; a usage message in reason when one cannot be read.
std::optional<StatsFilter> StatsFilterOf(const StatsOptions& o, std::string& reason) {
    StatsFilter f;
    // Reads one optional word into one field of the filter. An option not given succeeds and
    // leaves the field as it was. An unknown word leaves the field empty, fills reason and returns
    // false: surface "mud" gives "unknown surface mud".
    const auto take = [&](const std::optional<std::string>& text, const char* option, auto& into,
                          const auto& choices) {
        if (!text) return true;
        into = ChoiceOf(*text, choices);
        if (!into) reason = std::string("unknown ") + option + " " + *text;
        return into.has_value();
    };
    // The calls are joined by ||, so reading stops at the first bad option and reason names that
    // one alone. The vector types are spelled out because a bare braced list gives the generic
    // parameter of take nothing to deduce its type from.
    if (!take(o.surface, "surface", f.surface,
              std::vector<std::pair<const char*, StatsSurface>>{{"dirt", StatsSurface::Dirt},
                                                                {"turf", StatsSurface::Turf},
                                                                {"inner", StatsSurface::Inner}}) ||
        !take(o.distance, "distance", f.distance,
              std::vector<std::pair<const char*, StatsDistance>>{{"short", StatsDistance::Short},
                                                                 {"long", StatsDistance::Long}}) ||
        !take(o.raceClass, "class", f.raceClass,
              std::vector<std::pair<const char*, StatsClass>>{{"maiden", StatsClass::Maiden},
                                                              {"claiming", StatsClass::Claiming},
                                                              {"allowance", StatsClass::Allowance},
                                                              {"handicap", StatsClass::Handicap},
                                                              {"stakes", StatsClass::Stakes}}) ||
        !take(o.sex, "sex", f.sex,
              std::vector<std::pair<const char*, StatsSex>>{{"male", StatsSex::Male},
                                                            {"female", StatsSex::Female}}) ||
        !take(o.age, "age", f.age,
              std::vector<std::pair<const char*, StatsAge>>{{"2", StatsAge::Two},
                                                            {"3", StatsAge::Three},
                                                            {"4", StatsAge::FourUp},
                                                            {"4+", StatsAge::FourUp}})) {
        return std::nullopt;
    }
    // Both dates go through the same steps, by pointers to the typed text, the option's name and
    // the field to fill. In the body *text is the optional and **text the string in it, so the
    // test for an empty optional must come before the parsing.
    for (const auto& [text, option, into] :
         {std::tuple{&o.since, "--since", &f.since}, std::tuple{&o.until, "--until", &f.until}}) {
        if (!*text) continue;
        const auto day = ParseDate(**text);
        if (!day) {
            reason = std::string("not a date for ") + option + ": " + **text;
            return std::nullopt;
        }
        *into = *day;
    }
    // The code is resolved to a track here, so a mistyped one is a usage error and not a table
    // without starts.
    if (o.track) {
        f.track = TrackOfCode(*o.track);
        if (!f.track) {
            reason = "unknown track " + *o.track;
            return std::nullopt;
        }
    }
    // Compared only after both ends are read. Equal days pass and select that single day.
    // FiltersJson takes 0 and 0xFFFF as the open ends, and with those values an end left open
    // cannot fail this test.
    if (f.since > f.until) {
        reason = "--since is after --until";
        return std::nullopt;
    }
    f.firstTime = o.firstTime;
    f.layoff = o.layoff;
    f.newTrainer = o.newTrainer;
    return f;
}

// The person a typed name finds, as the typed search of `furlox trainer` finds one. When
// several names begin with it, err says which was taken and names the others.
std::optional<std::uint16_t> FindPersonByTypedName(const Context& c, Database& db, PersonRole role,
                                                   const std::string& name) {
    // The role picks the word for the messages, the kind of the typed search and the person files.
    // The three must agree, since the position found by the search is read from those same files.
    const std::string command = role == PersonRole::Trainer ? "trainer" : "jockey";
    const PickerKind kind = role == PersonRole::Trainer ? PickerKind::Trainer : PickerKind::Jockey;
    PersonFiles& files = role == PersonRole::Trainer ? db.Trainers : db.Jockeys;
    const TypedPerson typed = FindTypedPerson(db, kind, name);
    const int position = typed.position;
    // Position 0 is the search's answer for no match, so it must be handled before ReadEntry uses
    // the position.
    if (position == 0) {
        c.err << "furlox: no " << command << "'s name begins with \"" << name << "\"\n";
        return std::nullopt;
    }
    PersonEntry entry;
    files.ReadEntry(position, entry);
    const std::string taken = TrimmedName(entry.Name);
    // Only the bits under the file kind's mask belong to the person's number. The test for 0 has
    // to follow the masking, as an entry with nothing but other bits set also comes out as 0.
    const auto number = static_cast<std::uint16_t>(entry.Number & files.Kind().numberMask);
    // Number 0 would stand for anyone in the statistics.
    if (number == 0) {
        c.err << "furlox: the " << command << " \"" << LowerCaseAscii(taken)
              << "\" has no number in the name index\n";
        return std::nullopt;
    }
    // Said only once a usable number is known, so a failed lookup gives one message. It goes to
    // the error stream, which leaves JSON or CSV on the output stream unmixed.
    if (typed.othersBegin) SayOtherMatches(c.err, role, files, position, name);
    return number;
}

using json = nlohmann::ordered_json;

// Gives null for number 0, so `stats trainer` writes "jockey": null and the document keeps the
// same keys for each kind of subject. The two braced pairs become an object because each starts
// with a string.
json PersonJson(Database& db, PersonRole role, std::uint16_t n) {
    if (n == 0) return nullptr;
    const std::string area =
        role == PersonRole::Trainer ? db.TrainerNameByNumber(n) : db.JockeyNameByNumber(n);
    const std::string name = TrimmedName(area);
    // A name that is empty after trimming, or that begins with byte 0x7F, is written as null while
    // the number is kept, so the person can still be identified.
    return {{"number", n}, {"name", name.empty() || name[0] == '\x7f' ? json() : json(name)}};
}

// Apart from track, each filter has its key even when not given: null for a date or a choice,
// false for a flag. FiltersText walks this same object, so a key added or renamed here also
// changes the title of the text table.
json FiltersJson(const StatsFilter& filter) {
    json filters;
    // Day 0 and day 0xFFFF stand for no limit and are written as null rather than as dates.
    filters["since"] = filter.since > 0 ? json(IsoDate(filter.since)) : json();
    filters["until"] = filter.until < 0xFFFF ? json(IsoDate(filter.until)) : json();
    // Only when asked for, so that the documents of the other filters stay as they were.
    if (filter.track) filters["track"] = std::string(TrackCodeView(*filter.track));
    filters["surface"] = filter.surface ? json(SurfaceName(*filter.surface)) : json();
    filters["distance"] = filter.distance ? json(DistanceName(*filter.distance)) : json();
    filters["class"] = filter.raceClass ? json(ClassName(*filter.raceClass)) : json();
    filters["sex"] = filter.sex ? json(SexName(*filter.sex)) : json();
    filters["age"] = filter.age ? json(AgeName(*filter.age)) : json();
    filters["firstTime"] = filter.firstTime;
    filters["layoff"] = filter.layoff;
    filters["newTrainer"] = filter.newTrainer;
    return filters;
}

// Starts from an explicit array so that an empty list of lines is written as [] and not as null. A
// line without a median figure gets null there, which keeps it apart from a median of 0.
json LinesJson(const std::vector<StatsLine>& lines) {
    json rows = json::array();
    for (const StatsLine& l : lines) {
        rows.push_back({{"split", l.split},
                        {"category", l.group},
                        {"starts", l.starts},
                        {"wins", l.wins},
                        {"seconds", l.seconds},
                        {"thirds", l.thirds},
                        {"winPercent", l.WinPercent()},
                        {"inTheMoneyPercent", l.InMoneyPercent()},
                        {"medianFigure", l.medianFigure ? json(*l.medianFigure) : json()}});
    }
    return rows;
}

// Formats with one decimal for the text table and CSV, so 33.333 becomes "33.3". LinesJson does
// not use it and writes the number itself.
std::string Decimal(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", x);
    return text;
}

// The cells must stay in the order of kCsvColumns, since nothing but position ties a value to its
// heading. A missing median is an empty cell here, where the text table shows "-" and JSON null.
std::vector<std::string> CsvCells(const StatsLine& l) {
    return {std::string(l.split),
            std::string(l.group),
            std::to_string(l.starts),
            std::to_string(l.wins),
            std::to_string(l.seconds),
            std::to_string(l.thirds),
            Decimal(l.WinPercent()),
            Decimal(l.InMoneyPercent()),
            l.medianFigure ? Decimal(*l.medianFigure) : std::string()};
}

// BoardCommand puts its name columns in front of these nine, while the table of a single subject
// uses them as they stand.
const std::vector<std::string> kCsvColumns = {"split",      "category",          "starts",
                                              "wins",       "seconds",           "thirds",
                                              "winPercent", "inTheMoneyPercent", "medianFigure"};

// Lower-cased for the titles of the text table only; the JSON and CSV output write the trimmed
// name without this change of case.
std::string PersonName(Database& db, PersonRole role, std::uint16_t n) {
    return LowerCaseAscii(TrimmedName(role == PersonRole::Trainer ? db.TrainerNameByNumber(n)
                                                                  : db.JockeyNameByNumber(n)));
}

// The filters given, as the document names them: " (since 2026-01-01, surface turf, layoff)",
// or nothing.
std::string FiltersText(const StatsFilter& filter) {
    std::string text;
    const json filters = FiltersJson(filter);
    // Nulls and false flags are filters not given and are skipped. A string value follows its key,
    // while a flag that is set shows its key alone, which is how layoff appears without a value.
    for (const auto& [key, value] : filters.items()) {
        if (value.is_null() || value == false) continue;
        text += (text.empty() ? " (" : ", ") + key;
        if (value.is_string()) text += " " + value.get<std::string>();
    }
    // The opening bracket is written with the first filter, so the closing one is added only if
    // there was one.
    return text.empty() ? text : text + ")";
}

// The table as text: the subject's title with the filters given, the heading and a row a line.
void PrintTable(const Context& c, Database& db, const StatsSubject& subject,
                const StatsFilter& filter, const std::vector<StatsLine>& lines) {
    std::string title;
    // A number of 0 leaves that person out. With both set the title reads "trainer A with jockey
    // B", with the jockey alone "jockey B".
    if (subject.trainer) title = "trainer " + PersonName(db, PersonRole::Trainer, subject.trainer);
    if (subject.jockey) {
        title += std::string(title.empty() ? "" : " with ") + "jockey " +
                 PersonName(db, PersonRole::Jockey, subject.jockey);
    }
    c.out << title << FiltersText(filter) << "\n";
    char row[160];
    // The widths here and in the format of the rows below must be changed together, or the
    // headings no longer stand over their columns. They add up to 70 characters with the spaces,
    // well within the buffer; snprintf would cut a longer row short rather than overrun it.
    std::snprintf(row, sizeof row, "%-12s %-10s %6s %5s %5s %5s %6s %6s %7s", "split", "group",
                  "starts", "wins", "2nd", "3rd", "win%", "itm%", "median");
    PrintRow(c.out, row);
    for (const StatsLine& l : lines) {
        const std::string split(l.split), group(l.group);
        // The strings made by Decimal are temporaries that last until the end of this whole call,
        // so their c_str() pointers hold while snprintf reads them. Taking such a pointer into a
        // variable beforehand would leave it dangling.
        std::snprintf(row, sizeof row, "%-12s %-10s %6d %5d %5d %5d %6s %6s %7s", split.c_str(),
                      group.c_str(), l.starts, l.wins, l.seconds, l.thirds,
                      Decimal(l.WinPercent()).c_str(), Decimal(l.InMoneyPercent()).c_str(),
                      l.medianFigure ? Decimal(*l.medianFigure).c_str() : "-");
        PrintRow(c.out, row);
    }
}

// furlox stats trainers|jockeys|pairs: every one's table, ranked.
int BoardCommand(const Context& c, const std::string& kind, const StatsFilter& filter,
                 const StatsOptions& o) {
    // Any word other than the first two falls through to pairs. That holds only because
    // StatsCommand calls this function for the three board words alone.
    const StatsGrouping grouping = kind == "trainers"  ? StatsGrouping::Trainer
                                   : kind == "jockeys" ? StatsGrouping::Jockey
                                                       : StatsGrouping::Pair;
    // The name is kept beside the parsed value because the JSON document reports it, with the
    // default "starts" when --sort was not typed.
    const std::string sortName = o.sort.value_or("starts");
    const auto sort = ChoiceOf(sortName, std::vector<std::pair<const char*, StatsSort>>{
                                             {"starts", StatsSort::Starts},
                                             {"wins", StatsSort::Wins},
                                             {"win", StatsSort::WinPercent},
                                             {"itm", StatsSort::InMoneyPercent},
                                             {"median", StatsSort::MedianFigure}});
    if (!sort) return c.Usage("unknown sort " + sortName);
    const int minStarts = o.minStarts.value_or(1);
    // 0 is accepted here although the default is 1, whereas --top must be at least 1: below, 0 is
    // the value passed to RankBoard when --top was not given.
    if (minStarts < 0) return c.Usage("--min-starts needs a count of 0 or more");
    if (o.top && *o.top < 1) return c.Usage("--top needs a count of 1 or more");

    Database db;
    c.OpenDatabase(db);
    // The filter decides which starts are counted, and the minimum is then a matter of those
    // counted starts. Ranking works on the finished board in place, so the output branches below
    // simply follow its order.
    std::vector<StatsBoardEntry> board = TabulateBoard(db, grouping, filter, 0, minStarts);
    RankBoard(board, *sort, minStarts, o.top.value_or(0));
    if (c.options.output == Output::Json) {
        // An explicit array, so that a board nobody qualifies for is written as [] and still ends
        // in success.
        json entries = json::array();
        for (const StatsBoardEntry& e : board) {
            entries.push_back({{"trainer", PersonJson(db, PersonRole::Trainer, e.trainer)},
                               {"jockey", PersonJson(db, PersonRole::Jockey, e.jockey)},
                               {"lines", LinesJson(e.lines)}});
        }
        PrintJson(c.out, json{{"board", kind},
                              {"filters", FiltersJson(filter)},
                              {"minStarts", minStarts},
                              {"sort", sortName},
                              {"top", o.top ? json(*o.top) : json()},
                              {"entries", entries}});
        return kSuccess;
    }
    if (c.options.output == Output::Csv) {
        std::vector<std::string> columns;
        // A board of trainers has no jockey column and the reverse, while pairs have both: ten
        // columns for a single kind, eleven for pairs.
        if (grouping != StatsGrouping::Jockey) columns.push_back("trainer");
        if (grouping != StatsGrouping::Trainer) columns.push_back("jockey");
        const std::size_t names = columns.size();
        columns.insert(columns.end(), kCsvColumns.begin(), kCsvColumns.end());
        std::vector<std::vector<std::string>> rows;
        for (const StatsBoardEntry& e : board) {
            std::vector<std::string> who;
            if (e.trainer) who.push_back(TrimmedName(db.TrainerNameByNumber(e.trainer)));
            if (e.jockey) who.push_back(TrimmedName(db.JockeyNameByNumber(e.jockey)));
            who.resize(names);
            // Each split line becomes a row of its own with the names repeated in front, so every
            // row can be read or filtered without the ones before it.
            for (const StatsLine& l : e.lines) {
                std::vector<std::string> row = who;
                const std::vector<std::string> cells = CsvCells(l);
                row.insert(row.end(), cells.begin(), cells.end());
                rows.push_back(std::move(row));
            }
        }
        WriteCsv(c.out, columns, rows);
        return kSuccess;
    }
    // One full table for each entry, with a blank line between tables but none before the first.
    // An empty board prints nothing in this form.
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (i > 0) c.out << "\n";
        PrintTable(c, db, StatsSubject{board[i].trainer, board[i].jockey}, filter, board[i].lines);
    }
    return kSuccess;
}

int StatsCommand(const Context& c, const std::vector<std::string>& words, const StatsOptions& o) {
    if (words.empty()) return c.Usage("stats needs trainer, jockey or combo");
    const std::string& kind = words[0];
    const std::vector<std::string> names(words.begin() + 1, words.end());
    const bool board = kind == "trainers" || kind == "jockeys" || kind == "pairs";
    if (kind != "trainer" && kind != "jockey" && kind != "combo" && !board) {
        return c.Usage("stats of trainer, jockey, combo, trainers, jockeys or pairs, not " + kind);
    }
    // The filter is read here for both paths, but its error is reported only after the checks on
    // the words. `stats combo smith --age 9` is therefore told that combo needs two names, not
    // that the age is unknown.
    std::string reason;
    const std::optional<StatsFilter> filter = StatsFilterOf(o, reason);
    if (board) {
        if (!names.empty()) return c.Usage("stats " + kind + " takes no name");
        if (!filter) return c.Usage(reason);
        return BoardCommand(c, kind, *filter, o);
    }
    // Refused rather than ignored, since these options would have no effect on the table of one
    // subject.
    if (o.minStarts || o.sort || o.top) {
        return c.Usage("--min-starts, --sort and --top are for stats trainers, jockeys and pairs");
    }
    if (kind == "combo" && names.size() != 2) {
        return c.Usage("stats combo needs a trainer and a jockey (quote names of several words)");
    }
    if (const auto word = NumberWord(names)) return c.Usage("unexpected " + *word);
    std::vector<std::string> typed;
    if (kind == "combo") {
        // For combo each name has to be a single word of the command line, because nothing else
        // marks where the trainer ends and the jockey begins. The other two kinds pass all their
        // words together as one name, so theirs need no quotes.
        typed = {TypedPrefix({names[0]}, kPersonNameWidth),
                 TypedPrefix({names[1]}, kPersonNameWidth)};
    } else {
        typed = {TypedPrefix(names, kPersonNameWidth)};
    }
    // Tested on the prepared prefixes and not on the raw words, so a name that comes out empty is
    // refused before it reaches the search.
    for (const std::string& t : typed) {
        if (t.empty()) return c.Usage("stats " + kind + " needs a name");
    }
    if (!filter) return c.Usage(reason);

    Database db;
    c.OpenDatabase(db);
    StatsSubject subject;
    // Combo passes this test and the one for the jockey below, so both persons are looked up, the
    // trainer first. If the trainer is not found the jockey is not searched for.
    if (kind != "jockey") {
        const auto trainer = FindPersonByTypedName(c, db, PersonRole::Trainer, typed[0]);
        if (!trainer) return kNotFound;
        subject.trainer = *trainer;
    }
    if (kind != "trainer") {
        // back() serves both kinds: for jockey the list holds one name, which is also the first,
        // and for combo it is the second of two.
        const auto jockey = FindPersonByTypedName(c, db, PersonRole::Jockey, typed.back());
        if (!jockey) return kNotFound;
        subject.jockey = *jockey;
    }
    // The starts are collected for the subject under the filter and then tabulated once; the three
    // output forms below all write these same lines.
    const std::vector<StatsLine> lines = TabulateStarts(CollectStarts(db, subject, *filter));
    if (c.options.output == Output::Json) {
        // The trainer, jockey and lines keys match those of a board entry, so a reader of the JSON
        // can treat both alike.
        PrintJson(c.out, json{{"trainer", PersonJson(db, PersonRole::Trainer, subject.trainer)},
                              {"jockey", PersonJson(db, PersonRole::Jockey, subject.jockey)},
                              {"filters", FiltersJson(*filter)},
                              {"lines", LinesJson(lines)}});
        return kSuccess;
    }
    if (c.options.output == Output::Csv) {
        std::vector<std::vector<std::string>> rows;
        for (const StatsLine& l : lines) rows.push_back(CsvCells(l));
        WriteCsv(c.out, kCsvColumns, rows);
        return kSuccess;
    }
    PrintTable(c, db, subject, *filter, lines);
    return kSuccess;
}

Runner DeclareStats(CLI::App& sub) {
    // The options are bound to the fields of this object by reference, and the parser fills them
    // after this function has returned. The returned runner holds a share of the object, which
    // keeps the fields alive until the command runs; a local StatsOptions would be gone by then.
    auto o = std::make_shared<StatsOptions>();
    sub.add_option("--track", o->track);
    sub.add_option("--surface", o->surface);
    sub.add_option("--distance", o->distance);
    sub.add_option("--class", o->raceClass);
    sub.add_option("--sex", o->sex);
    sub.add_option("--age", o->age);
    sub.add_option("--since", o->since);
    sub.add_option("--until", o->until);
    sub.add_flag("--first-time", o->firstTime);
    sub.add_flag("--layoff", o->layoff);
    sub.add_flag("--new-trainer", o->newTrainer);
    sub.add_option("--min-starts", o->minStarts);
    sub.add_option("--sort", o->sort);
    sub.add_option("--top", o->top);
    return [o](const Context& c, const Words& words) { return StatsCommand(c, words, *o); };
}

}  // namespace

// A const object at namespace scope is visible only in its own source file by default; extern
// gives it the external linkage that lets other files refer to it. It stands outside the unnamed
// namespace for the same reason.
extern const Command kStats{.name = "stats",
                            .summary = kStatsSummary,
                            .help = kStatsHelp,
                            .json = true,
                            .csv = true,
                            .declare = DeclareStats};

}  // namespace furlox
