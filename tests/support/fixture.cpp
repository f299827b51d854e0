/*
 * Builds small database models in memory and writes them to temporary folders for tests. The Add
 * functions fill in defaults and return the stored item, not the local copy, so changes made by
 * the caller reach the model. Such changes must come before a Write function is called, since that
 * puts the model on disk as it then stands.
 */
#include "support/fixture.h"

#include <filesystem>

#include "database/day_numbers.h"
#include "datafiles/writer.h"

namespace furlox::test {

HorseModel& AddHorse(DatabaseModel& model, std::int32_t number, const std::string& name) {
    HorseModel h;
    h.number = number;
    h.name = name;
    // The byte counts years from 1980, so 2022 gives 42.
    h.birthByte = 2022 - 1980;
    model.horses.push_back(h);
    return model.horses.back();
}

namespace {
PersonModel& AddPerson(std::vector<PersonModel>& persons, std::uint16_t number,
                       const std::string& name) {
    PersonModel p;
    p.number = number;
    p.name = name;
    persons.push_back(p);
    return persons.back();
}
}  // namespace

PersonModel& AddTrainer(DatabaseModel& model, std::uint16_t number, const std::string& name) {
    return AddPerson(model.trainers, number, name);
}

PersonModel& AddJockey(DatabaseModel& model, std::uint16_t number, const std::string& name) {
    return AddPerson(model.jockeys, number, name);
}

RaceModel& AddRace(DatabaseModel& model, DayNumber day, int track, int race) {
    RaceModel r;
    r.day = day;
    r.track = track;
    r.race = race;
    // Distance is in yards: 6 furlongs of 220 yards make 1320. The time below is in hundredths of
    // a second, so 7000 is 70 seconds.
    r.distance = 1320;
    r.surfaceBits = 0;
    r.variant = 120;
    r.finalTime = 7000;
    r.racePar = 120;
    r.conditions = Claiming(25000);
    model.races.push_back(r);
    return model.races.back();
}

StarterModel& AddStarter(RaceModel& race, std::int32_t horse, std::uint16_t trainer,
                         std::uint16_t jockey) {
    StarterModel s;
    s.horse = horse;
    s.trainer = trainer;
    s.jockey = jockey;
    // The size is taken before the push, so the third starter sees 2 and gets finish 3 and margin
    // 8, at four units a length. The margin fits its byte for up to 64 starters.
    s.finish = static_cast<std::uint8_t>(race.starters.size() + 1);
    s.beatenMargin = static_cast<std::uint8_t>(4 * race.starters.size());
    s.figures = {120, 120, 120, 120};
    race.starters.push_back(s);
    return race.starters.back();
}

TempDir WriteFixture(const DatabaseModel& model) {
    TempDir dir;
    WriteDatabase(model, dir.Path());
    return dir;
}

TempDir WriteProfileFixture(const DatabaseModel& model) {
    TempDir profile;
    // This has to match what FurloxDataFolder gives for the profile, or code that starts from the
    // profile will not find the data.
    const std::string data = profile.Path() + "/Vellacor/Furlox/Data";
    std::filesystem::create_directories(data);
    WriteDatabase(model, data);
    return profile;
}

}  // namespace furlox::test
