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
#include "datafiles/import_mapping.h"
#include "reports/neighbourhood.h"
#include "reports/session.h"
#include "reports/stats.h"

namespace furlox {

namespace {

constexpr char kStatsSummary[] =
    "  stats trainer NAME | stats jockey NAME | stats combo TRAINER JOCKEY [FILTERS]\n"
    "                               starts, wins, seconds, thirds, win %, in-the-money % and\n"
    "                               the median figure of a trainer, a jockey or the pair, for\n"
    "                               all starts and split by surface, distance, class, sex,\n"
    "                               age, first-time starters, layoffs and new trainers\n";

constexpr char kStatsHelp[] =
    "usage: furlox [OPTIONS] stats trainer NAME [FILTERS]\n"
    "       furlox [OPTIONS] stats jockey NAME [FILTERS]\n"
    "       furlox [OPTIONS] stats combo TRAINER JOCKEY [FILTERS]\n"
    "\n"
    "Counts every start in the chart file by the trainer, the jockey or the two together\n"
    "(quote a name of several words for combo): starts, wins, seconds, thirds, win %,\n"
    "in-the-money % (first, second or third) and the median race figure against the\n"
    "race's par, for all starts and split by surface (dirt, turf, inner), distance (short:\n"
    "below 8 furlongs; long: 8 furlongs and more), class (maiden, claiming, allowance,\n"
    "handicap, stakes, from the race conditions; maiden claiming races are maiden), sex\n"
    "(male: colts, horses and geldings; female: fillies and mares), age in the race's year\n"
    "(2, 3, 4+), first-time starters, starts after a layoff of 60 days or more, and first\n"
    "starts for the trainer (after a claim, or a horse new to the barn).\n"
    "A person is found as furlox trainer finds one, by the beginning of the name; when\n"
    "several names begin so, stderr says which was taken and which others there are.\n"
    "A dead heat counts its shared place for each horse in it: a dead heat for the win is a\n"
    "win for each. A start without an official finish is a start, not a win or a place.\n"
    "Known starts (races the charts know only from later entries' previous-start lines)\n"
    "are no trainer's or jockey's starts; they count as a horse's earlier start for\n"
    "first-time starters and layoffs. A first start for a trainer is judged by the horse's\n"
    "latest earlier start with a trainer; one known only from known starts is not counted.\n"
    "\n"
    "filters (they narrow the starts counted):\n"
    "  --since YYYY-MM-DD, --until YYYY-MM-DD   races of these days (both included)\n"
    "  --surface dirt|turf|inner   --distance short|long\n"
    "  --class maiden|claiming|allowance|handicap|stakes\n"
    "  --sex male|female   --age 2|3|4   --first-time   --layoff   --new-trainer\n"
    "Exit status 1 when no trainer's or jockey's name begins with NAME.\n";

// The filters of `furlox stats` as typed.
struct StatsOptions {
    std::optional<std::string> surface, distance, raceClass, sex, age, since, until;
    bool firstTime = false, layoff = false, newTrainer = false;
};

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
    const auto take = [&](const std::optional<std::string>& text, const char* option, auto& into,
                          const auto& choices) {
        if (!text) return true;
        into = ChoiceOf(*text, choices);
        if (!into) reason = std::string("unknown ") + option + " " + *text;
        return into.has_value();
    };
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
    if (f.since > f.until) {
        reason = "--since is after --until";
        return std::nullopt;
    }
    f.firstTime = o.firstTime;
    f.layoff = o.layoff;
    f.newTrainer = o.newTrainer;
    return f;
}

std::string TrimmedName(const std::string& area) {
    std::string name = area.substr(0, std::min<std::size_t>(area.size(), 32));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

// The person a typed name finds, as the typed search of `furlox trainer` finds one. When
// several names begin with it, err says which was taken and names the others.
std::optional<std::uint16_t> FindPersonByTypedName(const Context& c, Database& db, PersonRole role,
                                                   const std::string& name) {
    const std::string command = role == PersonRole::Trainer ? "trainer" : "jockey";
    const PickerKind kind = role == PersonRole::Trainer ? PickerKind::Trainer : PickerKind::Jockey;
    PersonFiles& files = role == PersonRole::Trainer ? db.Trainers : db.Jockeys;
    const TypedPerson typed = FindTypedPerson(db, kind, name);
    const int position = typed.position;
    if (position == 0) {
        c.err << "furlox: no " << command << "'s name begins with \"" << name << "\"\n";
        return std::nullopt;
    }
    PersonEntry entry;
    files.ReadEntry(position, entry);
    const std::string taken = TrimmedName(entry.Name);
    const auto number = static_cast<std::uint16_t>(entry.Number & files.Kind().numberMask);
    // Number 0 would stand for anyone in the statistics.
    if (number == 0) {
        c.err << "furlox: the " << command << " \"" << LowerCaseAscii(taken)
              << "\" has no number in the name index\n";
        return std::nullopt;
    }
    if (typed.othersBegin) {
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
        c.err << "furlox: more than one " << command << "'s name begins with \"" << name
              << "\"; taken: " << LowerCaseAscii(taken) << "; also:";
        for (std::size_t i = 0; i < others.size(); ++i) c.err << (i ? ", " : " ") << others[i];
        c.err << "; name another with more of its name\n";
    }
    return number;
}

nlohmann::ordered_json StatsDocument(Database& db, const StatsSubject& subject,
                                     const StatsFilter& filter,
                                     const std::vector<StatsLine>& lines) {
    using json = nlohmann::ordered_json;
    const auto person = [&](PersonRole role, std::uint16_t n) -> json {
        if (n == 0) return nullptr;
        const std::string area =
            role == PersonRole::Trainer ? db.TrainerNameByNumber(n) : db.JockeyNameByNumber(n);
        const std::string name = TrimmedName(area);
        return {{"number", n}, {"name", name.empty() || name[0] == '\x7f' ? json() : json(name)}};
    };
    json filters;
    filters["since"] = filter.since > 0 ? json(IsoDate(filter.since)) : json();
    filters["until"] = filter.until < 0xFFFF ? json(IsoDate(filter.until)) : json();
    filters["surface"] = filter.surface ? json(SurfaceName(*filter.surface)) : json();
    filters["distance"] = filter.distance ? json(DistanceName(*filter.distance)) : json();
    filters["class"] = filter.raceClass ? json(ClassName(*filter.raceClass)) : json();
    filters["sex"] = filter.sex ? json(SexName(*filter.sex)) : json();
    filters["age"] = filter.age ? json(AgeName(*filter.age)) : json();
    filters["firstTime"] = filter.firstTime;
    filters["layoff"] = filter.layoff;
    filters["newTrainer"] = filter.newTrainer;
    json rows = json::array();
    for (const StatsLine& l : lines) {
        rows.push_back({{"split", l.split},
                        {"group", l.group},
                        {"starts", l.starts},
                        {"wins", l.wins},
                        {"seconds", l.seconds},
                        {"thirds", l.thirds},
                        {"winPercent", l.WinPercent()},
                        {"inTheMoneyPercent", l.InMoneyPercent()},
                        {"medianFigure", l.medianFigure ? json(*l.medianFigure) : json()}});
    }
    return {{"trainer", person(PersonRole::Trainer, subject.trainer)},
            {"jockey", person(PersonRole::Jockey, subject.jockey)},
            {"filters", filters},
            {"lines", rows}};
}

std::string Decimal(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", x);
    return text;
}

int StatsCommand(const Context& c, const std::vector<std::string>& words, const StatsOptions& o) {
    if (words.empty()) return c.Usage("stats needs trainer, jockey or combo");
    const std::string& kind = words[0];
    const std::vector<std::string> names(words.begin() + 1, words.end());
    if (kind != "trainer" && kind != "jockey" && kind != "combo") {
        return c.Usage("stats of trainer, jockey or combo, not " + kind);
    }
    if (kind == "combo" && names.size() != 2) {
        return c.Usage("stats combo needs a trainer and a jockey (quote names of several words)");
    }
    std::vector<std::string> typed;
    if (kind == "combo") {
        typed = {TypedPrefix({names[0]}, kPersonNameWidth),
                 TypedPrefix({names[1]}, kPersonNameWidth)};
    } else {
        typed = {TypedPrefix(names, kPersonNameWidth)};
    }
    for (const std::string& t : typed) {
        if (t.empty()) return c.Usage("stats " + kind + " needs a name");
    }
    std::string reason;
    const std::optional<StatsFilter> filter = StatsFilterOf(o, reason);
    if (!filter) return c.Usage(reason);

    Database db;
    db.OpenDatabase(c.options.dataFolder, c.options.today);
    StatsSubject subject;
    if (kind != "jockey") {
        const auto trainer = FindPersonByTypedName(c, db, PersonRole::Trainer, typed[0]);
        if (!trainer) return kNotFound;
        subject.trainer = *trainer;
    }
    if (kind != "trainer") {
        const auto jockey = FindPersonByTypedName(c, db, PersonRole::Jockey, typed.back());
        if (!jockey) return kNotFound;
        subject.jockey = *jockey;
    }
    const std::vector<StatsLine> lines = TabulateStarts(CollectStarts(db, subject, *filter));
    if (c.options.output == Output::Json) {
        PrintJson(c.out, StatsDocument(db, subject, *filter, lines));
        return kSuccess;
    }
    if (c.options.output == Output::Csv) {
        std::vector<std::vector<std::string>> rows;
        for (const StatsLine& l : lines) {
            rows.push_back({l.split, l.group, std::to_string(l.starts), std::to_string(l.wins),
                            std::to_string(l.seconds), std::to_string(l.thirds),
                            Decimal(l.WinPercent()), Decimal(l.InMoneyPercent()),
                            l.medianFigure ? Decimal(*l.medianFigure) : std::string()});
        }
        WriteCsv(c.out,
                 {"split", "group", "starts", "wins", "seconds", "thirds", "win_percent",
                  "itm_percent", "median_figure"},
                 rows);
        return kSuccess;
    }
    std::string title;
    if (subject.trainer) {
        title = "trainer " + LowerCaseAscii(TrimmedName(db.TrainerNameByNumber(subject.trainer)));
    }
    if (subject.jockey) {
        title += std::string(title.empty() ? "" : " with ") + "jockey " +
                 LowerCaseAscii(TrimmedName(db.JockeyNameByNumber(subject.jockey)));
    }
    c.out << title << "\n";
    char row[160];
    std::snprintf(row, sizeof row, "%-12s %-10s %6s %5s %5s %5s %6s %6s %7s", "split", "group",
                  "starts", "wins", "2nd", "3rd", "win%", "itm%", "median");
    PrintRow(c.out, row);
    for (const StatsLine& l : lines) {
        std::snprintf(row, sizeof row, "%-12s %-10s %6d %5d %5d %5d %6s %6s %7s", l.split.c_str(),
                      l.group.c_str(), l.starts, l.wins, l.seconds, l.thirds,
                      Decimal(l.WinPercent()).c_str(), Decimal(l.InMoneyPercent()).c_str(),
                      l.medianFigure ? Decimal(*l.medianFigure).c_str() : "-");
        PrintRow(c.out, row);
    }
    return kSuccess;
}

Runner DeclareStats(CLI::App& sub) {
    auto o = std::make_shared<StatsOptions>();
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
    return [o](const Context& c, const Words& words) { return StatsCommand(c, words, *o); };
}

}  // namespace

extern const Command kStats{.name = "stats",
                            .summary = kStatsSummary,
                            .help = kStatsHelp,
                            .json = true,
                            .csv = true,
                            .declare = DeclareStats};

}  // namespace furlox
