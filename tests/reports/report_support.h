// A database written from a model and opened, with a session over it, for the report tests.
#pragma once

#include <string>

#include "database/database.h"
#include "database/day_numbers.h"
#include "datafiles/model.h"
#include "reports/cp437.h"
#include "reports/session.h"
#include "support/fixture.h"

namespace furlox::test {

// Thursday 1 March 2018.
inline const DayNumber kToday = DayNumberOf(2018, 3, 1);

inline constexpr std::uint16_t kBaffert = 7;
inline constexpr std::uint16_t kPletcher = 8;
inline constexpr std::uint16_t kSmith = 3;

// The persons most reports use.
inline DatabaseModel ModelWithPersons() {
    DatabaseModel model;
    AddTrainer(model, kBaffert, "BAFFERT ROBERT");
    AddTrainer(model, kPletcher, "PLETCHER TODD A");
    AddJockey(model, kSmith, "SMITH MIKE E");
    return model;
}

// One day's card at Aqueduct (track 2, races 1 to 4) and Belmont Park (track 5, race 1) ten
// days before today, and WALKER's start a year before. Race 2 has nine starters, race 3
// sixteen; BELHORSE ran at Belmont.
inline const DayNumber kCardDay = kToday - 10;      // Mon 19-Feb-2018
inline const DayNumber kYearBefore = kToday - 375;  // Sun 19-Feb-2017

inline void AddCardStarter(RaceModel& race, std::int32_t horse, std::uint16_t trainer,
                           std::uint16_t jockey, std::uint8_t finish, std::uint8_t margin,
                           std::uint8_t figure4) {
    StarterModel& s = AddStarter(race, horse, trainer, jockey);
    s.finish = finish;
    s.beatenMargin = margin;
    s.figures[3] = figure4;
}

inline DatabaseModel CardModel() {
    DatabaseModel model = ModelWithPersons();
    const auto horse = [&](std::int32_t n, const char* name, std::uint8_t birth = 33) {
        AddHorse(model, n, name).birthByte = birth;
    };
    horse(1, "WALKER", 35);
    horse(2, "RUNNER UP", 34 | 0x80);
    horse(3, "A VERY LONG HORSE NAME X");
    horse(5, "NO FIGURE");
    horse(6, "FINISH NONE");
    horse(7, "SEVENTH");
    horse(8, "EIGHTH");
    horse(9, "NINTH");
    horse(10, "BELHORSE");
    horse(11, "OPENER");
    horse(12, "CLOSER");
    // Horse 13 is not in the horse file.
    const char* letters = "ABCDEFGHIJKLMNOP";
    for (int i = 0; i < 16; ++i) {
        horse(14 + i, ("HORSE " + std::string(1, letters[i])).c_str());
    }

    RaceModel& before = AddRace(model, kYearBefore, 2, 5);
    AddStarter(before, 1, kBaffert, kSmith);

    RaceModel& r1 = AddRace(model, kCardDay, 2, 1);
    r1.surfaceBits = 0x02;
    r1.finalTime = 5850;
    AddStarter(r1, 11, kBaffert, kSmith);

    RaceModel& r2 = AddRace(model, kCardDay, 2, 2);
    r2.distance = 1870;
    r2.surfaceBits = 0x01;
    r2.variant = 100;
    r2.finalTime = 7098;
    r2.racePar = 110;
    r2.conditions = Stakes(1);
    AddCardStarter(r2, 1, kBaffert, kSmith, 1, 0, 130);
    AddCardStarter(r2, 2, kPletcher, kSmith, 2, 6, 120);
    AddCardStarter(r2, 3, kPletcher, kSmith, 3, 9, 120);
    AddCardStarter(r2, 13, 0, 0, 4, 10, 120);
    AddCardStarter(r2, 5, kPletcher, kSmith, 5, 250, 255);
    AddCardStarter(r2, 6, kPletcher, kSmith, 0, 20, 120);
    AddCardStarter(r2, 7, kPletcher, kSmith, 7, 41, 0);
    AddCardStarter(r2, 8, kPletcher, kSmith, 8, 44, 240);
    AddCardStarter(r2, 9, kPletcher, kSmith, 9, 60, 120);

    RaceModel& r3 = AddRace(model, kCardDay, 2, 3);
    r3.distance = 1760;
    r3.surfaceBits = 0x08;
    r3.variant = 140;
    r3.finalTime = 60000;
    r3.conditions = Allowance(2);
    for (int i = 0; i < 16; ++i) AddStarter(r3, 14 + i, kPletcher, kSmith);

    RaceModel& r4 = AddRace(model, kCardDay, 2, 4);
    r4.distance = 1650;
    r4.surfaceBits = 0x07;
    r4.variant = 99;
    r4.finalTime = 9987;
    r4.conditions = MaidenSpecialWeight();
    AddStarter(r4, 12, kBaffert, kSmith);
    AddStarter(r4, 11, kBaffert, kSmith);

    RaceModel& bel = AddRace(model, kCardDay, 5, 1);
    bel.distance = 1100;
    bel.surfaceBits = 0x20;
    bel.variant = 0;
    bel.finalTime = 0;
    bel.conditions = Handicap();
    AddStarter(bel, 10, kBaffert, kSmith);
    return model;
}

// TRAVELLER's three starts: an Aqueduct race 60 days before today (with BAFFERT), a Belmont
// race 40 days before known only from later charts (third; HOMEBOUND won it), and the newest,
// Aqueduct race 2, ten days before (with PLETCHER). STRAY's only start is a known start at
// Belmont on the newest day, whose Aqueduct card is imported.
inline const DayNumber kKnownOld = kToday - 60;     // Sun 31-Dec-2017
inline const DayNumber kKnownDay = kToday - 40;     // Sat 20-Jan-2018
inline const DayNumber kKnownNewest = kToday - 10;  // Mon 19-Feb-2018

inline RaceModel& AddKnownStart(DatabaseModel& model, DayNumber day, int track, int race) {
    RaceModel r;
    r.day = day;
    r.track = track;
    r.race = race;
    r.variant = 0;
    r.knownStart = true;
    model.races.push_back(r);
    return model.races.back();
}

// A finisher of a known start: nothing but its finish.
inline void AddKnownFinisher(RaceModel& race, std::int32_t horse, std::uint8_t finish) {
    StarterModel s;
    s.horse = horse;
    s.finish = finish;
    s.beatenMargin = 255;
    race.starters.push_back(s);
}

inline DatabaseModel KnownStartModel() {
    DatabaseModel model = ModelWithPersons();
    AddHorse(model, 1, "TRAVELLER").birthByte = 34;
    AddHorse(model, 2, "HOMEBOUND").birthByte = 34;
    AddHorse(model, 3, "STAYER").birthByte = 34;
    AddHorse(model, 4, "STRAY").birthByte = 34;
    RaceModel& old = AddRace(model, kKnownOld, 2, 1);
    AddStarter(old, 1, kBaffert, kSmith);
    AddStarter(old, 3, kBaffert, kSmith);
    RaceModel& known = AddKnownStart(model, kKnownDay, 5, 6);
    AddKnownFinisher(known, 2, 1);
    AddKnownFinisher(known, 1, 3);
    RaceModel& newest = AddRace(model, kKnownNewest, 2, 2);
    AddStarter(newest, 1, kPletcher, kSmith);
    AddStarter(newest, 2, kPletcher, kSmith);
    AddKnownFinisher(AddKnownStart(model, kKnownNewest, 5, 4), 4, 2);
    return model;
}

class OpenedSession {
  public:
    explicit OpenedSession(const DatabaseModel& model, DayNumber today = kToday)
        : dir_(WriteFixture(model)) {
        db_.OpenDatabase(dir_.Path(), today);
    }
    Database& Db() { return db_; }
    Session& S() { return session_; }
    const std::string& Folder() const { return dir_.Path(); }
    // A page row as the display shows it.
    std::string Row(int r) const { return Cp437ToUtf8(session_.Page.RowText(r)); }

  private:
    TempDir dir_;
    Database db_;
    Session session_{db_};
};

inline std::string Utf8(const std::string& cp437) {
    return Cp437ToUtf8(cp437);
}

}  // namespace furlox::test
