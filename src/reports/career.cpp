/*
 * Builds a horse's career by following the previous-race links in its starter records.
 * CareerOfHorse begins at the horse's last race, CareerOfStarter at a given start; both fill in
 * the horse and its trainer first, then call WalkStarts. That function collects the starts from
 * newest to oldest, reverses them, and in a second pass derives rests, trainer changes and claims
 * from neighbouring starts. Chart files hold a race as a header record, its starters, then a
 * closing record, and the record arithmetic here relies on that layout.
 */
#include "reports/career.h"

#include <algorithm>
#include <utility>

#include "database/text.h"
#include "reports/reportrows.h"
#include "reports/stats.h"

namespace furlox {

namespace {

// A chain of starts longer than this is taken to loop (a damaged chart file): the walk stops.
constexpr int kChainLimit = 4096;

bool IsClaimingRace(RaceType type) {
    return type == RaceType::Claiming || type == RaceType::MaidenClaiming;
}

// A person's name area as a sheet writes it: the name in small letters, or "?" when the files
// have none (the area of 0x7F).
std::string PersonName(std::string area) {
    // The min lets resize only shorten the area, never pad it with null characters.
    area.resize(std::min<std::size_t>(area.size(), 32));
    while (!area.empty() && (area.back() == ' ' || area.back() == '\0')) area.pop_back();
    if (area.empty() || area[0] == '\x7f') return "?";
    return LowerCaseAscii(area);
}

std::string TrimmedName(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// The trainer's name, each trainer read once.
class TrainerNames {
  public:
    explicit TrainerNames(Database& db) : db_(db) {}
    // The reference points into names_, which may reallocate when a new trainer is added, so copy
    // the name before the next call.
    const std::string& Of(std::uint16_t trainer) {
        for (const auto& [number, name] : names_) {
            if (number == trainer) return name;
        }
        names_.emplace_back(trainer, PersonName(db_.TrainerNameByNumber(trainer)));
        return names_.back().second;
    }

  private:
    Database& db_;
    std::vector<std::pair<std::uint16_t, std::string>> names_;
};

// The starts of the chain from newest back, those of days after through left out, oldest
// first into career, with the rests and changes of trainer between them.
void WalkStarts(Database& db, ChartKey newest, DayNumber through, HorseCareer& career) {
    std::vector<CareerStart> starts;
    ChartKey k = newest;
    for (int step = 0; step < kChainLimit; ++step) {
        // The walk also ends at starts older than the chart file's first day, before looking them
        // up.
        if (k.IsEnd() || k.Day() < db.FirstChartDay) break;
        ChartRecord found;
        const std::int32_t record = db.Charts.FindChart(k, found);
        if (record < 1) break;
        const StarterRecord starter(found);
        // The step back comes before the day test, so a start later than through is left out
        // without ending the walk.
        k = starter.PreviousRace();
        if (starter.Day() > through) continue;
        // A starter lies slot records after its race's header: record 107 in slot 7 gives header
        // 100. With 9 starters the closing record is then 110.
        const RaceHeaderRecord race = db.Charts.ReadRaceHeader(record - starter.Slot());
        CareerStart s;
        s.key = starter.Key();
        s.known = race.IsKnownStart();
        const int finish = starter.Finish();
        s.finish = finish <= 30 ? finish : 0;
        // A known start keeps the defaults for figure, par, course, distance, class and trainer.
        if (!s.known) {
            s.figure = RaceFigureValue(race.RacePar(), starter.Figure(4));
            if (!NoFigure(race.RacePar())) s.par = ParLineValue(race.RacePar());
            s.course = static_cast<Course>(race.SurfaceBits() & 3);
            s.yards = race.Distance();
            s.longRace = IsLongRace(s.yards);
            const ClosingRecord closing =
                db.Charts.ReadClosingRecord(record - starter.Slot() + race.StarterCount() + 1);
            std::string text = RaceConditionsText(closing.RaceConditions());
            s.classText = TrimmedName(std::move(text));
            const DecodedConditions conditions = DecodeRaceConditions(closing.RaceConditions());
            s.raceType = conditions.type;
            // Kept on the start for the claim out of it, read below.
            if (IsClaimingRace(conditions.type)) s.claimPrice = conditions.priceDollars;
            s.trainer = starter.TrainerNumber();
        }
        starts.push_back(std::move(s));
    }
    // The second pass compares each start with the one before it in time, so the order must be
    // oldest first from here on.
    std::reverse(starts.begin(), starts.end());

    TrainerNames names(db);
    // Points into starts, which must not grow or shrink while this pointer is in use.
    const CareerStart* lastCharted = nullptr;
    std::optional<unsigned> claimPriceOfLast;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        CareerStart& s = starts[i];
        // Until now claimPrice held the price of the start's own race. It is taken out here
        // because the finished field belongs to the start after a claim: a 25000 dollar claiming
        // race under trainer 5, followed by a start under trainer 9, puts 25000 on the second
        // start.
        std::optional<unsigned> claimPriceHere = s.claimPrice;
        s.claimPrice.reset();
        if (i > 0) {
            // Known starts count for rests, though the trainer comparison below passes over them.
            s.daysBefore = static_cast<std::uint16_t>(s.Day() - starts[i - 1].Day());
            s.layoff = s.daysBefore >= kLayoffDays;
        }
        if (s.known) continue;
        s.trainerName = names.Of(s.trainer);
        if (lastCharted != nullptr && lastCharted->trainer != s.trainer) {
            s.newTrainer = true;
            s.claimed = IsClaimingRace(lastCharted->raceType);
            if (s.claimed) s.claimPrice = claimPriceOfLast;
        }
        lastCharted = &s;
        claimPriceOfLast = claimPriceHere;
    }
    // Moving the vector hands over its storage, so lastCharted stays valid and now points into
    // career.starts.
    career.starts = std::move(starts);
    if (lastCharted != nullptr) {
        // Needs career.trainer to be set before the walk. It is compared with the newest charted
        // start, even when known starts follow that one.
        if (career.trainer != lastCharted->trainer) {
            career.movedSince = true;
            career.claimedSince = IsClaimingRace(lastCharted->raceType);
            if (career.claimedSince) career.claimedSincePrice = claimPriceOfLast;
        }
    }
}

}  // namespace

const char* CourseName(Course c) {
    switch (c) {
        case Course::Dirt:
            return "dirt";
        case Course::Turf:
            return "turf";
        case Course::InnerTrack:
            return "inner track";
        case Course::InnerTurf:
            break;
    }
    // Inner turf leaves the switch to end here, so the function returns a name for every value.
    return "inner turf";
}

HorseCareer CareerOfHorse(Database& db, std::int32_t horseRecord) {
    const HorseRecord horse = db.HorseInView(db.Horses.ReadHorseRecord(horseRecord));
    HorseCareer career;
    career.name = TrimmedName(horse.DecodedName(24));
    // The low bits count birth years from 1980 and the top bit marks a female: with byte 0x94 in
    // 2004, 2004 - 1980 - 20 gives a female aged 4.
    career.age = static_cast<std::uint8_t>(db.CurrentYear - 1980 - (horse.BirthByte() & 0x3F));
    career.female = (horse.BirthByte() & 0x80) != 0;
    career.trainer = horse.Trainer();
    career.trainerName = PersonName(db.TrainerNameByNumber(career.trainer));
    WalkStarts(db, horse.LastRace(), db.TodayDay, career);
    return career;
}

HorseCareer CareerOfStarter(Database& db, std::int64_t starterRecord) {
    const StarterRecord starter = db.Charts.ReadStarter(starterRecord);
    HorseCareer career;
    const std::int32_t horseRecord = db.Horses.RecordOfNumber(starter.HorseNumber());
    const int year = DayToDate(starter.Day()).year;
    if (horseRecord > 0) {
        const HorseRecord horse = db.Horses.ReadHorseRecord(horseRecord);
        career.name = TrimmedName(horse.DecodedName(24));
        career.age = static_cast<std::uint8_t>(year - 1980 - (horse.BirthByte() & 0x7F));
        career.female = (horse.BirthByte() & 0x80) != 0;
    } else {
        // Without a horse record the number stands in for the name, and age and sex keep their
        // defaults; the starts are still walked.
        career.name = "horse " + std::to_string(starter.HorseNumber());
    }
    // In the race the trainer is the one the horse ran for.
    career.trainer = starter.TrainerNumber();
    career.trainerName = PersonName(db.TrainerNameByNumber(career.trainer));
    // Beginning at this starter's own key leaves out the horse's later races, as the links only
    // lead back.
    WalkStarts(db, starter.Key(), starter.Day(), career);
    return career;
}

}  // namespace furlox
