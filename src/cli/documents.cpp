/*
 * Builds JSON documents from the records of the database and flattens such documents into CSV
 * tables. Small helpers make the objects for a person, horse, race and starter, and the horse,
 * race and card documents are put together from them. The horse and person documents read what a
 * report left in the Session, so that report has to run first. The CSV writers see only the
 * finished documents, so a key renamed in a builder must be renamed in the writers too. A value
 * that is not known is null in JSON and an empty field in CSV.
 */
#include "cli/documents.h"

#include <cctype>
#include <cstdio>

#include "database/day_numbers.h"
#include "database/tracks.h"
#include "datafiles/import.h"
#include "reports/figures.h"
#include "reports/reportrows.h"

namespace furlox {

namespace {

using json = nlohmann::ordered_json;

// Blanks and NULs go from the end, but only blanks from the front. Text made up of padding alone
// comes back empty, which NameOf relies on to recognise a missing name.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && s[first] == ' ') ++first;
    return s.substr(first);
}

// A name area of the person files: its name, or null when the files have none.
json NameOf(const std::string& area) {
    const std::string name = Trim(area);
    // A name that starts with character 127 counts as no name, just like an empty one.
    if (name.empty() || name[0] == '\x7f') return nullptr;
    return name;
}

// Number 0 means no person and makes the whole value null. A person whose number is set but whose
// name is missing keeps the object, with a null name, so the number is not lost.
json PersonJson(Database& db, PersonRole role, std::uint16_t number) {
    if (number == 0) return nullptr;
    const std::string area = role == PersonRole::Trainer ? db.TrainerNameByNumber(number)
                                                         : db.JockeyNameByNumber(number);
    return {{"number", number}, {"name", NameOf(area)}};
}

// A figure byte: its value on the figure scale (byte - 120), or null when there is none.
json FigureJson(std::uint8_t b) {
    if (NoFigure(b)) return nullptr;
    return FigureOffset(b);
}

// The margin is in quarter lengths: 6 gives 1.5. Values above 240, which is 60 lengths, are no
// margin and give null.
json LengthsJson(std::uint8_t margin) {
    if (margin > 240) return nullptr;
    return margin / 4.0;
}

// Bit 0 says turf and bit 1 says inner, so 3 is both. The mask is needed because the same byte
// also carries the going, which RaceJson reads from it.
const char* SurfaceName(std::uint8_t surfaceBits) {
    switch (surfaceBits & 3) {
        case 1:
            return "turf";
        case 2:
            return "inner";
        case 3:
            return "inner turf";
        default:
            return "dirt";
    }
}

// Price is an optional, while level and grade use 0 or less for none; all three become null. Both
// branches of each choice are wrapped in json because the conditional operator needs one common
// type.
json ConditionsJson(Bytes conditions) {
    const DecodedConditions d = DecodeRaceConditions(conditions);
    return {{"text", Trim(RaceConditionsText(conditions))},
            {"type", RaceTypeName(d.type)},
            {"price", d.priceDollars ? json(*d.priceDollars) : json(nullptr)},
            {"level", d.level > 0 ? json(d.level) : json(nullptr)},
            {"grade", d.grade > 0 ? json(d.grade) : json(nullptr)}};
}

// A race by its key: day, track, number.
json RaceKeyJson(ChartKey key) {
    // The end key marks that there is no race. The slot is left out even if the key has one;
    // callers that want it add it themselves.
    if (key.IsEnd()) return nullptr;
    const RaceRefParts ref = UnpackRaceRef(key.Ref());
    return {{"date", IsoDate(key.Day())}, {"track", TrackJson(ref.track)}, {"race", ref.race}};
}

// A horse of the horse file by number: name, foaling year, age in the given year, sex.
json HorseJson(Database& db, std::int32_t number, int year) {
    // A number without a record gives a short object that has no foaled, age or sex. Readers of
    // those keys must allow for their absence, as WritePersonCsv does.
    const std::int32_t record = db.Horses.RecordOfNumber(number);
    if (record <= 0) return {{"number", number}, {"name", nullptr}};
    const HorseRecord horse = db.Horses.ReadHorseRecord(record);
    // The low seven bits count years from 1980 and the top bit marks a female. Byte 138 is 128 +
    // 10: a female foaled in 1990, aged 5 when year is 1995.
    const int foaled = 1980 + (horse.BirthByte() & 0x7F);
    return {{"number", number},
            {"name", Trim(horse.DecodedName())},
            {"foaled", foaled},
            {"age", year - foaled},
            {"sex", (horse.BirthByte() & 0x80) ? "female" : "male"}};
}

// What the header and closing record of a race say about it.
json RaceJson(Database& db, ChartKey key, std::int64_t headerNo) {
    const RaceHeaderRecord race = db.Charts.ReadRaceHeader(headerNo);
    json j = RaceKeyJson(ChartKey::Make(
        key.Day(), MakeRaceRef(UnpackRaceRef(key.Ref()).track, UnpackRaceRef(key.Ref()).race, 0)));
    const bool known = race.IsKnownStart();
    j["knownStart"] = known;
    j["starterCount"] = race.StarterCount();
    if (known) {
        // Only the day, track, number and the starters' official finish are known.
        for (const char* field :
             {"distance", "surface", "going", "variant", "finalTime", "par", "conditions"}) {
            // The keys are kept, as null, so each race object has the same fields whether or not
            // its details are known.
            j[field] = nullptr;
        }
        // Returns before the closing record is read, since nothing from it would be shown for such
        // a race.
        return j;
    }
    const std::uint8_t surface = race.SurfaceBits();
    // A furlong is 220 yards, so 1320 yards gives 6.0.
    j["distance"] = {{"yards", race.Distance()}, {"furlongs", race.Distance() / 220.0}};
    j["surface"] = SurfaceName(surface);
    j["going"] = Trim(std::string(GoingWord(surface & 1, GoingCode(surface))));
    // The subtraction is cut to eight bits and then read as signed: 115 - 120 becomes 251 as a
    // byte and -5 after the second cast. Without the two casts the sign would depend on the wider
    // type.
    j["variant"] = static_cast<std::int8_t>(static_cast<std::uint8_t>(race.Variant() - 120));
    // Stored in hundredths of a second: 7045 gives 70.45.
    j["finalTime"] = race.FinalTime() / 100.0;
    j["par"] = FigureJson(race.RacePar());
    // A race lies in the chart file as its header, its starters and then the closing record. With
    // the header at 100 and 8 starters, the starters are 101 to 108 and the closing record is 109.
    const ClosingRecord closing = db.Charts.ReadClosingRecord(headerNo + race.StarterCount() + 1);
    j["conditions"] = ConditionsJson(closing.RaceConditions());
    return j;
}

// Lengths a winner was ahead of the first finisher behind it (the margin that finisher was
// beaten by); null for a horse that did not win or a race without such a finisher.
json AheadLengths(Database& db, std::int64_t headerNo, const RaceHeaderRecord& race) {
    // Takes the first starter in file order whose finish is not 1, so it counts on the starters
    // being stored in order of finish. Skipping every finish of 1 passes over the other winners of
    // a dead heat.
    for (int i = 1; i <= race.StarterCount(); ++i) {
        const StarterRecord s = db.Charts.ReadStarter(headerNo + i);
        if (s.Finish() != 1) return LengthsJson(s.BeatenMargin());
    }
    return nullptr;
}

// One starter's line of a race: its horse, finish, margins, figures and people.
json StarterJson(Database& db, std::int64_t headerNo, const RaceHeaderRecord& race,
                 const StarterRecord& s, int year) {
    // The caller chooses the year for the horse's age: the year of the race for a past start.
    // finish is looked at twice below, once as the reported place, which is null outside 1 to 30,
    // and once to tell winners from beaten horses.
    const int finish = s.Finish();
    json figures = json::array();
    // Figures are numbered from 1 in the record. The fourth is given again by itself as "figure".
    for (int j = 1; j <= 4; ++j) figures.push_back(FigureJson(s.Figure(j)));
    const ChartKey previous = s.PreviousRace();
    json previousJson = RaceKeyJson(previous);
    // Without this test the assignment would turn the null into an object holding only a slot, and
    // a first start would seem to have a previous one.
    if (!previous.IsEnd()) previousJson["slot"] = UnpackRaceRef(previous.Ref()).slot;
    return {{"slot", s.Slot()},
            {"horse", HorseJson(db, s.HorseNumber(), year)},
            {"finish", finish >= 1 && finish <= 30 ? json(finish) : json(nullptr)},
            // A winner of a dead heat after the first carries the winning margin: it beat,
            // it was not beaten.
            {"beatenLengths", finish == 1 ? json(0.0) : LengthsJson(s.BeatenMargin())},
            {"aheadLengths", finish == 1 ? AheadLengths(db, headerNo, race) : json(nullptr)},
            {"figures", figures},
            {"figure", FigureJson(s.Figure(4))},
            {"trainer", PersonJson(db, PersonRole::Trainer, s.TrainerNumber())},
            {"jockey", PersonJson(db, PersonRole::Jockey, s.JockeyNumber())},
            {"previousStart", previousJson}};
}

}  // namespace

// Writes the same form that ParseDate reads. The buffer has room even for three five-digit fields,
// so nothing a 16-bit value can hold is cut off.
std::string IsoDate(DayNumber day) {
    const CalendarDate d = DayToDate(day);
    char text[24];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month, d.day);
    return text;
}

json TrackJson(int track) {
    return {{"code", Trim(TrackCode(track))}, {"name", Trim(TrackFullName(track))}};
}

// Needs a horse report in the session: entry 0 of RaceList gives the record in the horse file, and
// entries 1 to RaceCount give starter records in the chart file. The two kinds of record number
// must not be mixed up.
json HorseDocument(Session& session) {
    Database& db = session.Db;
    const RaceSlot& horseSlot = session.RaceList[0];
    const HorseRecord horse = db.HorseInView(db.Horses.ReadHorseRecord(horseSlot.RecordNo));
    json doc;
    doc["horse"] = HorseJson(db, horse.HorseNumber(), db.CurrentYear);
    doc["trainer"] = PersonJson(db, PersonRole::Trainer, horse.Trainer());
    const ChartKey last = horse.LastRace();
    // The difference is kept as an unsigned 16-bit number, so the count holds only if today is not
    // before the last start.
    doc["daysSinceLastStart"] =
        last.IsEnd() ? json(nullptr) : json(static_cast<std::uint16_t>(db.TodayDay - last.Day()));
    json starts = json::array();
    for (int i = 1; i <= session.RaceCount; ++i) {
        const RaceSlot& slot = session.RaceList[static_cast<std::size_t>(i)];
        const StarterRecord s = db.Charts.ReadStarter(slot.RecordNo);
        // Starters follow their header in slot order from 1, so subtracting the slot leads back to
        // it: record 105 in slot 5 has its header at 100.
        const std::int64_t headerNo = slot.RecordNo - s.Slot();
        const RaceHeaderRecord race = db.Charts.ReadRaceHeader(headerNo);
        json start = RaceJson(db, slot.Key, headerNo);
        // The age here is that of the year the race was run, while the horse object at the top of
        // the document uses the current year.
        const json starter = StarterJson(db, headerNo, race, s, DayToDate(slot.Key.Day()).year);
        // Race and starter become one flat object. Their keys must stay different, because a
        // starter's field would replace a race's field of the same name.
        for (const auto& [field, value] : starter.items()) start[field] = value;
        // The gap is measured to the previous race named in the starter record, not to the
        // neighbouring entry of the list.
        const ChartKey previous = s.PreviousRace();
        start["daysSincePrevious"] =
            previous.IsEnd() ? json(nullptr)
                             : json(static_cast<std::uint16_t>(slot.Key.Day() - previous.Day()));
        starts.push_back(start);
    }
    doc["starts"] = starts;
    return doc;
}

// headerNo must be the header that belongs to key: the day, track and ages come from the key,
// everything else from the records that start at headerNo.
json RaceDocument(Database& db, ChartKey key, std::int64_t headerNo) {
    const RaceHeaderRecord race = db.Charts.ReadRaceHeader(headerNo);
    json doc;
    doc["race"] = RaceJson(db, key, headerNo);
    json starters = json::array();
    const int year = DayToDate(key.Day()).year;
    for (int i = 1; i <= race.StarterCount(); ++i) {
        starters.push_back(
            StarterJson(db, headerNo, race, db.Charts.ReadStarter(headerNo + i), year));
    }
    doc["starters"] = starters;
    return doc;
}

// Reads the entries in session.Combo, so the list of this person must already be loaded there. The
// trainer or jockey on the other side comes from the horse's own record, not from its last start,
// and is stored under that role's name.
json PersonDocument(Session& session, PersonRole role, std::uint16_t person) {
    Database& db = session.Db;
    const PersonRole other = role == PersonRole::Trainer ? PersonRole::Jockey : PersonRole::Trainer;
    json doc;
    doc["role"] = role == PersonRole::Trainer ? "trainer" : "jockey";
    doc["person"] = PersonJson(db, role, person);
    json lines = json::array();
    for (const ComboEntry& e : session.Combo.Entries) {
        const auto number = static_cast<std::int32_t>(e.HorseNumber);
        json line;
        line["horse"] = HorseJson(db, number, db.CurrentYear);
        const std::int32_t record = db.Horses.RecordOfNumber(number);
        if (record > 0) {
            const HorseRecord horse = db.HorseInView(db.Horses.ReadHorseRecord(record));
            line[other == PersonRole::Jockey ? "jockey" : "trainer"] = PersonJson(
                db, other, other == PersonRole::Jockey ? horse.Jockey() : horse.Trainer());
        } else {
            // The key is set even when the horse has no record, because WritePersonCsv reads it
            // with [] on a const object, where the key has to exist.
            line[other == PersonRole::Jockey ? "jockey" : "trainer"] = nullptr;
        }
        json lastStart = RaceKeyJson(e.LastRace);
        if (!e.LastRace.IsEnd()) lastStart["slot"] = UnpackRaceRef(e.LastRace.Ref()).slot;
        line["lastStart"] = lastStart;
        lines.push_back(line);
    }
    doc["lines"] = lines;
    return doc;
}

// RaceDates and ChartCalendar share one index that starts at 1. Both limits are included. A day on
// which no track is marked still appears, with an empty list.
json CalendarDocument(const Database& db, DayNumber since, DayNumber until) {
    json days = json::array();
    for (std::int32_t i = 1; i <= db.RaceDateCount; ++i) {
        const DayNumber day = db.RaceDates[static_cast<std::size_t>(i)];
        if (day < since || day > until) continue;
        json tracks = json::array();
        const auto& row = db.ChartCalendar[static_cast<std::size_t>(i)];
        for (int t = 0; t < kTrackCount; ++t) {
            if (row[static_cast<std::size_t>(t)]) tracks.push_back(TrackJson(t));
        }
        days.push_back({{"date", IsoDate(day)}, {"tracks", tracks}});
    }
    return {{"days", days}};
}

// With a race number both limits are that number and the loop runs once; without one it tries 0 to
// 15 and keeps the races it finds, in order of number. Slot 0 in the key asks for the race itself
// rather than a starter. An empty result means there is no such race or card.
std::vector<std::pair<ChartKey, std::int64_t>> RacesOfCard(Database& db, DayNumber day, int track,
                                                           std::optional<int> race) {
    std::vector<std::pair<ChartKey, std::int64_t>> races;
    for (int r = race.value_or(0); r <= race.value_or(15); ++r) {
        const ChartKey key = ChartKey::Make(day, MakeRaceRef(track, r, 0));
        ChartRecord header;
        const std::int32_t found = db.Charts.FindStoredChart(key, header);
        if (found >= 1) races.emplace_back(key, found);
    }
    return races;
}

// Runs a full horse report for each starter that has a horse record, so whatever horse report the
// session held before is gone afterwards. Ages go by the current year here, unlike in
// RaceDocument.
json CardRaceDocument(Session& session, ChartKey key, std::int64_t headerNo) {
    Database& db = session.Db;
    const RaceHeaderRecord race = db.Charts.ReadRaceHeader(headerNo);
    json starters = json::array();
    for (int i = 1; i <= race.StarterCount(); ++i) {
        const StarterRecord s = db.Charts.ReadStarter(headerNo + i);
        json starter;
        starter["slot"] = s.Slot();
        starter["horse"] = HorseJson(db, s.HorseNumber(), db.CurrentYear);
        starter["trainer"] = PersonJson(db, PersonRole::Trainer, s.TrainerNumber());
        starter["jockey"] = PersonJson(db, PersonRole::Jockey, s.JockeyNumber());
        const std::int32_t record = db.Horses.RecordOfNumber(s.HorseNumber());
        if (record > 0) {
            // HorseDocument reads the report that the session holds, so this call must come
            // directly before it; otherwise the starter would be given another horse's starts.
            session.HorseReportOfRecord(record);
            json report = HorseDocument(session);
            starter["daysSinceLastStart"] = report["daysSinceLastStart"];
            starter["starts"] = std::move(report["starts"]);
        } else {
            // Both keys are filled for an unknown horse too, since WriteCardCsv looks up "starts"
            // for each starter.
            starter["daysSinceLastStart"] = nullptr;
            starter["starts"] = json::array();
        }
        starters.push_back(std::move(starter));
    }
    return {{"race", RaceJson(db, key, headerNo)}, {"starters", std::move(starters)}};
}

// An issue whose line is 0 or less concerns no single line and gets null. The fields are printed
// in the order they are written here.
json ImportDocument(const ImportResult& result) {
    const ImportCounts& c = result.counts;
    const auto issues = [](const std::vector<ImportIssue>& list) {
        json a = json::array();
        for (const ImportIssue& i : list) {
            a.push_back({{"file", i.file},
                         {"line", i.line > 0 ? json(i.line) : json(nullptr)},
                         {"text", i.text}});
        }
        return a;
    };
    // How a list file was cut to fit: null when every list is whole.
    const auto cut = [](const ListCut& l) {
        // Both returns have to be json, or the lambda would have two different return types.
        if (!l.cut) return json(nullptr);
        return json{{"since", IsoDate(l.since)}, {"leftOut", l.leftOut}};
    };
    return {{"filesRead", c.filesRead},
            {"cards", c.cards},
            {"cardsReplaced", c.replacedCards},
            {"races", c.races},
            {"starters", c.starters},
            {"knownStarts", c.knownStarts},
            {"newHorses", c.newHorses},
            {"newJockeys", c.newJockeys},
            {"newTrainers", c.newTrainers},
            {"claims", c.claims},
            {"scratches", c.scratches},
            {"trainerLists", cut(c.lists.trainers)},
            {"jockeyLists", cut(c.lists.jockeys)},
            {"heldAtLimit", issues(result.held)},
            {"skipped", issues(result.skipped)},
            {"notes", issues(result.notes)},
            {"written", result.written},
            {"appended", result.appended},
            {"recovered", result.recovered},
            {"warnings", result.warnings}};
}

// Only a field with a comma, a quote or a line break is put in quotes, and a quote inside it is
// doubled: 5" wide becomes "5"" wide". The header is written even when there are no rows. Row
// lengths are not compared with the header, so callers must keep them equal.
void WriteCsv(std::ostream& out, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows) {
    const auto field = [](const std::string& f) {
        if (f.find_first_of(",\"\r\n") == std::string::npos) return f;
        std::string quoted = "\"";
        for (const char c : f) {
            if (c == '"') quoted += '"';
            quoted += c;
        }
        return quoted + "\"";
    };
    const auto row = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i > 0 ? "," : "") << field(fields[i]);
        out << "\n";
    };
    row(header);
    for (const auto& r : rows) row(r);
}

namespace {
// Strings are taken out as they are, because dump would put JSON quotes around them. Numbers and
// booleans use dump, so they read the same in CSV as in JSON.
std::string Text(const json& j) {
    if (j.is_null()) return {};
    if (j.is_string()) return j.get<std::string>();
    return j.dump();
}
}  // namespace

void WritePersonCsv(std::ostream& out, const json& person) {
    const std::string other = person["role"] == "trainer" ? "jockey" : "trainer";
    std::vector<std::vector<std::string>> rows;
    for (const json& line : person["lines"]) {
        const json& h = line["horse"];
        const json& o = line[other];
        const json& last = line["lastStart"];
        // age and sex are read with a default because HorseJson leaves them out for a horse
        // without a record. A null person or last start is tested before its keys are read, and
        // its columns stay empty.
        rows.push_back({Text(h["name"]), Text(h.value("age", json())), Text(h.value("sex", json())),
                        o.is_null() ? std::string() : Text(o["name"]),
                        last.is_null() ? std::string() : Text(last["date"]),
                        last.is_null() ? std::string() : Text(last["track"]["code"]),
                        last.is_null() ? std::string() : Text(last["race"]),
                        last.is_null() ? std::string() : Text(last["slot"])});
    }
    WriteCsv(out, {"horse", "age", "sex", other, "date", "track", "race", "slot"}, rows);
}

// Writes a row for each track of a day, so a day without tracks has no row.
void WriteCalendarCsv(std::ostream& out, const json& calendar) {
    std::vector<std::vector<std::string>> rows;
    for (const json& day : calendar["days"]) {
        for (const json& track : day["tracks"]) {
            rows.push_back({Text(day["date"]), Text(track["code"]), Text(track["name"])});
        }
    }
    WriteCsv(out, {"date", "track", "name"}, rows);
}

}  // namespace furlox

namespace furlox {

namespace {

// The columns of a row: a name and a value each, in order.
using Columns = std::vector<std::pair<std::string, std::string>>;

// A column's name: the key, after prefix in camelCase.
std::string ColumnName(const std::string& prefix, const std::string& key) {
    // The prefix "start" and the key "date" give startDate; with no prefix the key is used
    // unchanged. The cast to unsigned char is there because toupper is undefined for negative
    // values.
    if (prefix.empty()) return key;
    std::string name = prefix + key;
    name[prefix.size()] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return name;
}

// The value at key of an object, null where there is no object or key.
const json& Member(const json& object, const char* key) {
    // The shared null is static so that the returned reference stays valid after the call.
    // Otherwise the reference points into object and lives only as long as it does. Because a null
    // object is accepted, the row builders can run on nothing and still yield all their column
    // names.
    static const json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

void Add(Columns& row, const std::string& prefix, const char* key, const json& value) {
    row.emplace_back(ColumnName(prefix, key), Text(value));
}

// A track by its code, a person or a horse by its name, under its own key.
void AddNamed(Columns& row, const std::string& prefix, const char* key, const json& object) {
    Add(row, prefix, key, Member(object, std::string(key) == "track" ? "code" : "name"));
}

// A horse: its name, age and sex.
void AddHorse(Columns& row, const std::string& prefix, const json& horse) {
    AddNamed(row, prefix, "horse", horse);
    Add(row, prefix, "age", Member(horse, "age"));
    Add(row, prefix, "sex", Member(horse, "sex"));
}

// A race key: date, track, race, and slot where it has one.
void AddRaceKey(Columns& row, const std::string& prefix, const json& key, bool slot) {
    Add(row, prefix, "date", Member(key, "date"));
    AddNamed(row, prefix, "track", Member(key, "track"));
    Add(row, prefix, "race", Member(key, "race"));
    if (slot) Add(row, prefix, "slot", Member(key, "slot"));
}

// What a race's header and closing record say (docs/json.md, "A race").
void AddRace(Columns& row, const std::string& prefix, const json& race) {
    // The slot is left to the callers, as they place it after the race's columns.
    AddRaceKey(row, prefix, race, false);
    for (const char* key : {"knownStart", "starterCount"}) Add(row, prefix, key, Member(race, key));
    // For a race without details this is null, and both distance columns come out empty instead of
    // missing.
    const json& distance = Member(race, "distance");
    Add(row, prefix, "distanceYards", Member(distance, "yards"));
    Add(row, prefix, "distanceFurlongs", Member(distance, "furlongs"));
    for (const char* key : {"surface", "going", "variant", "finalTime", "par"})
        Add(row, prefix, key, Member(race, key));
    const json& conditions = Member(race, "conditions");
    Add(row, prefix, "conditions", Member(conditions, "text"));
    // The prefix grows by one step here: type becomes conditionsType, or startConditionsType under
    // the prefix "start".
    for (const char* key : {"type", "price", "level", "grade"})
        Add(row, ColumnName(prefix, "conditions"), key, Member(conditions, key));
}

// A starter's own values (docs/json.md, "A starter"), its horse given by the caller.
void AddStarterValues(Columns& row, const std::string& prefix, const json& s) {
    for (const char* key : {"finish", "beatenLengths", "aheadLengths"})
        Add(row, prefix, key, Member(s, key));
    const json& figures = Member(s, "figures");
    // Always four turns, even without a figures array, so the number of columns does not depend on
    // the data. Index 0 goes to the column figure1.
    for (std::size_t j = 0; j < 4; ++j) {
        Add(row, prefix, ("figure" + std::to_string(j + 1)).c_str(),
            figures.is_array() && j < figures.size() ? figures[j] : json());
    }
    Add(row, prefix, "figure", Member(s, "figure"));
    AddNamed(row, prefix, "trainer", Member(s, "trainer"));
    AddNamed(row, prefix, "jockey", Member(s, "jockey"));
    // Gives names such as previousStartDate, or startPreviousStartDate inside a card row, which
    // keeps them apart from the date of the race itself.
    AddRaceKey(row, ColumnName(prefix, "previousStart"), Member(s, "previousStart"), true);
}

// A start of a horse report: its race, the starter's values and the days since the previous.
void AddStart(Columns& row, const std::string& prefix, const json& start) {
    // HorseDocument merged the race and the starter into one object, so the same start serves both
    // helpers.
    AddRace(row, prefix, start);
    Add(row, prefix, "slot", Member(start, "slot"));
    AddStarterValues(row, prefix, start);
    Add(row, prefix, "daysSincePrevious", Member(start, "daysSincePrevious"));
}

// The table of rows: the header of the columns' names (of a row made from nothing when there
// are no rows), then their values.
void WriteColumns(std::ostream& out, const std::vector<Columns>& rows, const Columns& empty) {
    // The header is taken from the first row alone. The rows must therefore all come from the same
    // builder, with the same columns in the same order, or values would land under the wrong
    // names.
    const Columns& names = rows.empty() ? empty : rows.front();
    std::vector<std::string> header;
    for (const auto& column : names) header.push_back(column.first);
    std::vector<std::vector<std::string>> values;
    for (const Columns& row : rows) {
        std::vector<std::string>& v = values.emplace_back();
        for (const auto& column : row) v.push_back(column.second);
    }
    WriteCsv(out, header, values);
}

// The horse's columns are repeated on each line. They come from the top of the document, so the
// age is the current one and not the age at that start.
Columns HorseRow(const json& doc, const json& start) {
    Columns row;
    AddHorse(row, "", Member(doc, "horse"));
    AddStart(row, "", start);
    return row;
}

Columns RaceRow(const json& race, const json& starter) {
    Columns row;
    AddRace(row, "", race);
    Add(row, "", "slot", Member(starter, "slot"));
    AddHorse(row, "", Member(starter, "horse"));
    AddStarterValues(row, "", starter);
    return row;
}

// The race of the card has plain column names and the past start has the prefix "start", since
// both have a date, track and race. Of the card's own race only its key is written.
Columns CardRow(const json& race, const json& starter, const json& start) {
    Columns row;
    AddRaceKey(row, "", race, false);
    Add(row, "", "slot", Member(starter, "slot"));
    AddHorse(row, "", Member(starter, "horse"));
    AddNamed(row, "", "trainer", Member(starter, "trainer"));
    AddNamed(row, "", "jockey", Member(starter, "jockey"));
    Add(row, "", "daysSinceLastStart", Member(starter, "daysSinceLastStart"));
    AddStart(row, "start", start);
    return row;
}

}  // namespace

// Puts all the horses into one table with a row for each start. A horse without starts adds no
// row.
void WriteHorseCsv(std::ostream& out, const std::vector<json>& horses) {
    std::vector<Columns> rows;
    for (const json& doc : horses) {
        for (const json& start : doc["starts"]) rows.push_back(HorseRow(doc, start));
    }
    // The row built from two nulls supplies the header when there is not a single start.
    WriteColumns(out, rows, HorseRow(json(), json()));
}

// Several races share one table; each starter's row repeats the values of its race.
void WriteRaceCsv(std::ostream& out, const std::vector<json>& races) {
    std::vector<Columns> rows;
    for (const json& doc : races) {
        for (const json& starter : doc["starters"]) rows.push_back(RaceRow(doc["race"], starter));
    }
    WriteColumns(out, rows, RaceRow(json(), json()));
}

void WriteCardCsv(std::ostream& out, const std::vector<json>& races) {
    std::vector<Columns> rows;
    for (const json& doc : races) {
        for (const json& starter : doc["starters"]) {
            // A starter that has never run still gets one row, with its start columns empty, so it
            // does not drop out of the card. The loop below then has nothing to add for it.
            if (starter["starts"].empty()) rows.push_back(CardRow(doc["race"], starter, json()));
            for (const json& start : starter["starts"])
                rows.push_back(CardRow(doc["race"], starter, start));
        }
    }
    WriteColumns(out, rows, CardRow(json(), json(), json()));
}

}  // namespace furlox
