// The mapping of chart values to database fields, case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/day_numbers.h"
#include "datafiles/import_mapping.h"
#include "datafiles/import_support.h"

namespace furlox {
namespace {

// ---- Names -------------------------------------------------------------------------------

struct NameCase {
    const char* given;
    const char* stored;
};

class ImportHorseNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImportHorseNames, FoldToThePackedAlphabet) {
    EXPECT_EQ(HorseNameOf(GetParam().given), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportHorseNames,
    ::testing::Values(
        NameCase{"Runnin' Reuben", "RUNNIN' REUBEN"},
        NameCase{"dh-Saffron Gambit (IRE)", "SAFFRON GAMBIT IRE"},
        NameCase{"dq-Kettle Corn Kid", "KETTLE CORN KID"}, NameCase{"Ms. Overcast", "MS. OVERCAST"},
        // Accents off, the typographic apostrophe made plain (UTF-8 input).
        NameCase{"Se\xC3\xB1or Caf\xC3\xA9 d\xE2\x80\x99Oro", "SENOR CAFE D'ORO"},
        // A decomposed accent: the combining mark is dropped.
        NameCase{"Cafe\xCC\x81 Noir", "CAFE NOIR"},
        NameCase{"\xC3\x86r\xC3\xB8 Stra\xC3\x9F"
                 "e",
                 "AERO STRASSE"},
        NameCase{"\xC5\x81\xC3\xB3"
                 "d\xC5\xBA Gda\xC5\x84sk",
                 "LODZ GDANSK"},
        // Digits, ampersands and other signs dropped, the blanks they leave closed up.
        NameCase{"Smith & Co. No 9", "SMITH CO. NO"},
        NameCase{"Bad \xFF\xFE"
                 "Bytes",
                 "BAD BYTES"},
        // Cut to the 24-character field.
        NameCase{"Abcdefghijkl Mnopqrstuvwxyz", "ABCDEFGHIJKL MNOPQRSTUVW"},
        NameCase{"dh-", "DH-"}));

TEST(ImportPersonNames, LastFirstAndMiddleInitial) {
    struct Case {
        ChartPersonXml person;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {{"Greta", "Lynn", "Van Dusen", "", "1"}, "VAN DUSEN GRETA L"},
        {{"Cyrus", "P", "O'Faolain", "II", "2"}, "O'FAOLAIN CYRUS P II"},
        // The suffix inside LAST_NAME goes to the end as well.
        {{"Percival", "", "Dunmore III", "", "3"}, "DUNMORE PERCIVAL III"},
        {{"Ezequiel", "", "Barranco Jr", "", "4"}, "BARRANCO EZEQUIEL JR"},
        {{"Dashiell", "", "Prowse", "Jr.", "5"}, "PROWSE DASHIELL JR"},
        // A first name that is only an initial keeps the name the person goes by.
        {{"D", "Merritt", "Lassiter", "", "6"}, "LASSITER D MERRITT"},
        {{"Jos\xC3\xA9", "",
          "N\xC3\xBA\xC3\xB1"
          "ez-O'Brien",
          "", "7"},
         "NUNEZ-O'BRIEN JOSE"},
        {{"Maximiliano", "Alejandro", "Fitzwilliam-Montgomery", "", "8"},
         "FITZWILLIAM-MONTGOMERY MAXIMILIA"},
        {{"", "", "", "", ""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PersonNameOf(c.person), c.stored) << c.person.last;
}

// ---- Tracks, dates, numbers --------------------------------------------------------------

TEST(ImportTrackCodes, MatchTheTableWithoutCaseAndFill) {
    EXPECT_EQ(TrackNumberOfCode("CD"), 7);  // "CDx"
    EXPECT_EQ(TrackNumberOfCode("cd"), 7);
    EXPECT_EQ(TrackNumberOfCode("DEL"), 11);  // "Del"
    EXPECT_EQ(TrackNumberOfCode("PIM"), 35);
    EXPECT_EQ(TrackNumberOfCode("TP"), 28);
    EXPECT_EQ(TrackNumberOfCode("PRX"), 34);  // "Prx": its x is a letter of the code
    EXPECT_EQ(TrackNumberOfCode("F"), 118);   // "Fxx"
    for (const char* unknown : {"ZZ", "", "000", "104", "CDXX", "C D"}) {
        EXPECT_EQ(TrackNumberOfCode(unknown), -1) << unknown;
    }
}

TEST(ImportDates, OnTheDayScale) {
    EXPECT_EQ(DayOfDate("2024-05-18"), DayNumberOf(2024, 5, 18));
    EXPECT_EQ(DayOfDate("1973-11-28"), DayNumber{0});
    EXPECT_EQ(DayOfDate("2024-02-29"), DayNumberOf(2024, 2, 29));
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-5-18", "1973-11-27", "2153-05-03", "",
                            "20240518", "2024-05-1x"}) {
        EXPECT_FALSE(DayOfDate(bad).has_value()) << bad;
    }
}

TEST(ImportTimes, SecondsToHundredths) {
    EXPECT_EQ(Hundredths("71.84"), 7184);
    EXPECT_EQ(Hundredths("106.62"), 10662);
    EXPECT_EQ(Hundredths("0.00"), 0);
    EXPECT_EQ(Hundredths("58"), 5800);
    EXPECT_FALSE(Hundredths("1:46.62").has_value());
    EXPECT_FALSE(Hundredths("").has_value());
}

TEST(ImportDistances, HundredthsOfAFurlongToYards) {
    EXPECT_EQ(DistanceYards("600", "F"), 1320);
    EXPECT_EQ(DistanceYards("650", "F"), 1430);
    EXPECT_EQ(DistanceYards("800", "F"), 1760);
    EXPECT_EQ(DistanceYards("832", "F"), 1830);  // 1 mile 70 yards
    EXPECT_EQ(DistanceYards("850", "F"), 1870);
    EXPECT_EQ(DistanceYards("1200", "F"), 2640);
    // Other units are not guessed.
    EXPECT_FALSE(DistanceYards("1320", "Y").has_value());
    EXPECT_FALSE(DistanceYards("", "F").has_value());
    EXPECT_FALSE(DistanceYards("-600", "F").has_value());
}

// ---- Surface, going, variant -------------------------------------------------------------

TEST(ImportGoing, EachHalfOfTheTable) {
    struct Case {
        const char* condition;
        bool turf;
        int code;
    };
    const std::vector<Case> cases = {
        {"FT", false, 0}, {"GD", false, 1}, {"SY", false, 2}, {"MY", false, 3},
        {"SL", false, 4}, {"FR", false, 5}, {"HY", false, 6}, {"WF", false, 7},
        {"FM", true, 0},  {"GD", true, 1},  {"YL", true, 2},  {"SF", true, 3},
        {"HD", true, 4},  {"ft", false, 0}, {"FT", true, 0},  {"FM", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GoingCode(c.condition, c.turf), c.code) << c.condition << " turf " << c.turf;
    }
    EXPECT_FALSE(GoingCode("XX", false).has_value());
}

TEST(ImportSurface, BitsOfTheRaceHeader) {
    std::vector<std::string> notes;
    ChartRaceXml race;
    race.courseId = "T";
    race.courseDesc = "Turf";
    race.surface = "T";
    race.trackCondition = "SF";
    EXPECT_EQ(SurfaceBitsOf(race, notes), 0x01 | (3 << 2));
    race = {};
    race.courseId = "D";
    race.courseDesc = "Dirt";
    race.surface = "D";
    race.trackCondition = "SY";
    race.sealed = "Y";
    race.aboutDistFlag = "Y";
    EXPECT_EQ(SurfaceBitsOf(race, notes), (2 << 2) | 0x20 | 0x40);
    race.courseDesc = "Inner Dirt";
    race.courseId = "I";
    race.sealed = race.aboutDistFlag = "";
    EXPECT_EQ(SurfaceBitsOf(race, notes), 0x02 | (2 << 2));
    EXPECT_TRUE(notes.empty());
    // An unknown course and condition are read as the main track, fast, and noted.
    race = {};
    race.courseId = "A";
    race.courseDesc = "All Weather";
    race.surface = "A";
    race.trackCondition = "ZZ";
    EXPECT_EQ(SurfaceBitsOf(race, notes), 0);
    EXPECT_EQ(notes.size(), 2u);
}

TEST(ImportVariant, QuarterUnitsHeldInTheByte) {
    EXPECT_EQ(VariantByte(0), 120);
    EXPECT_EQ(VariantByte(3), 132);
    EXPECT_EQ(VariantByte(-8), 88);
    EXPECT_EQ(VariantByte(31), 244);
    EXPECT_EQ(VariantByte(43), 244);
    EXPECT_EQ(VariantByte(-30), 0);
    EXPECT_EQ(VariantByte(-45), 0);
}

// ---- Margins and figures -----------------------------------------------------------------

TEST(ImportMargins, DecimalLengthsToQuarters) {
    struct Case {
        const char* lengths;
        int quarters;  // -1: no figure
    };
    // Decimal lengths: nose 0.05, head 0.1, neck 0.25 added to quarters and rounded to tenths.
    const std::vector<Case> cases = {
        {"0.0", 0},   {"0.1", 0},  {"0.3", 1},  {"0.2", 1},  {"0.5", 2},   {"0.6", 2},
        {"0.8", 3},   {"0.7", 3},  {"0.9", 3},  {"1.0", 4},  {"1.5", 6},   {"1.8", 7},
        {"1.9", 7},   {"2.5", 10}, {"5.1", 20}, {"9.3", 37}, {"20.3", 81}, {"75.0", 240},
        {"0.00", -1}, {"", -1},    {"abc", -1},
    };
    for (const Case& c : cases) {
        const auto tenths = LengthsTenths(c.lengths);
        const int got = tenths ? QuarterLengths(*tenths) : -1;
        EXPECT_EQ(got, c.quarters) << c.lengths;
    }
}

TEST(ImportFigures, TheStartAgainstPar) {
    EXPECT_EQ(RaceParByte(96), 136);
    EXPECT_EQ(RaceParByte(std::nullopt), 255);
    EXPECT_EQ(Figure4Byte(std::nullopt, 96), 255);
    // par + figure on the scale is the speed rating - 80 whatever the class: the box shows the
    // speed rating / 4, and a start at the newest race's class rating sits at the centre.
    for (const int cls : {56, 80, 96, 120}) {
        for (const int speed : {0, 40, 75, 96, 118}) {
            const int s4 = (RaceParByte(cls) - 120) + (Figure4Byte(speed, cls) - 120);
            EXPECT_EQ(s4, speed - 80) << cls << " " << speed;
        }
    }
    EXPECT_EQ(Figure4Byte(90, std::nullopt), 130);
}

TEST(ImportBirthByte, FoalingYearAndSexMark) {
    EXPECT_EQ(BirthByteOf(2021, "F"), 0x80 | 41);
    EXPECT_EQ(BirthByteOf(2018, "M"), 0x80 | 38);
    for (const char* male : {"C", "H", "G", "R", ""}) EXPECT_EQ(BirthByteOf(2020, male), 40);
    EXPECT_EQ(BirthByteOf(1975, "G"), 0);
}

// ---- Race conditions ---------------------------------------------------------------------

ChartRaceXml RaceOf(const std::string& type, const std::vector<std::string>& prices,
                    const std::string& text = "CHURCHILL DOWNS RACE    1  6F Dirt.",
                    const std::string& ages = "3UF  ") {
    ChartRaceXml race;
    race.type = type;
    race.raceText = text;
    race.purse = "40000";
    race.ageRestrictions = ages;
    for (const std::string& p : prices) {
        ChartEntryXml e;
        e.claimPrice = p;
        race.entries.push_back(e);
    }
    return race;
}

TEST(ImportRaceConditions, TheRaceTypeText) {
    struct Case {
        ChartRaceXml race;
        const char* shown;
        bool noted;
    };
    const std::vector<Case> cases = {
        {RaceOf("Maiden Claiming", {"30000", "30000", "0"}), "M30 ", false},
        {RaceOf("Maiden Special Weight", {"0", "0"}), "MSW ", false},
        {RaceOf("Claiming", {"16000"}), "C16 ", false},
        // A price range shows its top.
        {RaceOf("Claiming", {"10000", "14000", "16000"}), "C16 ", false},
        {RaceOf("Claiming", {"12500"}), "C12 ", false},
        // No starter's price: the text's, with its stray blanks taken out.
        {RaceOf("Claiming", {"0"}, "... Cla iming Price $3 5,000. (Races for $30,000)"), "C35 ",
         false},
        {RaceOf("Allowance", {"0"}), "A   ", false},
        {RaceOf("Allowance Optional Claiming", {"80000", "0"}), "A   ", false},
        {RaceOf("Starter Allowance", {"0"}), "A   ", false},
        // The eligibility class after the ages: never won 1, 2, 3 races (or a sum so often).
        {RaceOf("Allowance", {"0"}, "", "3U  NW1X"), "A1  ", false},
        {RaceOf("Allowance", {"0"}, "", "03F NW1L"), "A1  ", false},
        {RaceOf("Allowance", {"0"}, "", "3U  NW2L"), "A2  ", false},
        {RaceOf("Allowance", {"0"}, "", "03F NW2X"), "A2  ", false},
        {RaceOf("Allowance Optional Claiming", {"80000", "0"}, "", "3UF NW2$X"), "A2  ", false},
        {RaceOf("Allowance", {"0"}, "", "3U  NW3$X"), "A3  ", false},
        {RaceOf("Allowance", {"0"}, "", "3U  NW3L"), "A3  ", false},
        {RaceOf("Allowance", {"0"}, "", "3U  NW9L"), "A7  ", true},
        // Only the digit after NW is the level; the rest says which wins and since when.
        {RaceOf("Allowance", {"0"}, "", "3U  NW16MX"), "A1  ", false},
        {RaceOf("Allowance", {"0"}, "", "3U  NW19MX"), "A1  ", false},
        {RaceOf("Allowance Optional Claiming", {"62500", "0"}, "", "3U  NW3$MX"), "A3  ", false},
        {RaceOf("Allowance", {"0"}, "", "4U  NW26MX"), "A2  ", false},
        // NW without a level digit: the conditions' clause decides.
        {RaceOf("Allowance", {"0"}, "WHICH HAVE NEVER WON TWO RACES", "3U  NWX"), "A2  ", false},
        // Without a class code, the first "never won" clause of the conditions.
        {RaceOf("Allowance", {"0"}, "FOR THREE YEAR OLDS WHICH HAVE NEVER WON TWO RACES."), "A2  ",
         false},
        {RaceOf("Allowance", {"0"},
                "WHICH HAVE NEVER WON $18,000 TWICE OTHER THAN MAIDEN OR WHICH HAVE NEVER WON "
                "THREE RACES"),
         "A2  ", false},
        {RaceOf("Allowance", {"0"}, "WHICH HAVE NEVER WON A RACE OTHER THAN MAIDEN"), "A1  ",
         false},
        // The claiming class code and the level of a claiming race's text are not levels.
        {RaceOf("Claiming", {"16000"}, "", "3U  C"), "C16 ", false},
        {RaceOf("Claiming", {"10000"}, "WHICH HAVE NEVER WON TWO RACES", "3U  NW2L"), "C10 ",
         false},
        {RaceOf("Stakes", {"0"}, "Cobalt Meadow S. - Grade3 CHURCHILL DOWNS RACE    3  1M Dirt."),
         "S3  ", false},
        {RaceOf("Stakes", {"0"},
                "Derby Trial S. presented by Acme - Grade1 CHURCHILL DOWNS RACE    9  1M."),
         "S1  ", false},
        {RaceOf("Stakes", {"0"}, "Brandywine Lass S. CHURCHILL DOWNS RACE    3  1 1/8M Dirt."),
         "S   ", false},
        // A grade in the conditions is not the race's grade.
        {RaceOf("Stakes", {"0"}, "CHURCHILL DOWNS RACE    3  1M. Non-winners of a Grade 1."),
         "S   ", false},
        {RaceOf("Handicap", {"0"}), "H   ", false},
        {RaceOf("Maiden Optional Claiming", {"25000"}), "M25 ", true},
        {RaceOf("Match Race", {"0"}), "A   ", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> notes;
        const auto bytes = RaceConditionsOf(c.race, "CHURCHILL DOWNS", notes);
        EXPECT_EQ(importtest::ShownConditions(bytes), c.shown)
            << c.race.type << " " << c.race.raceText;
        EXPECT_EQ(notes.size(), c.noted ? 1u : 0u) << c.race.type;
    }
}

TEST(ImportRaceConditions, WhatTheTextCannotShowIsKept) {
    std::vector<std::string> notes;
    ChartRaceXml race = RaceOf("Allowance Optional Claiming", {"80000", "0"});
    race.ageRestrictions = "3UFA ";
    const auto c = RaceConditionsOf(race, "CHURCHILL DOWNS", notes);
    EXPECT_EQ(c[1], 0x01 | 0x04 | 0x08);         // optional claiming, fillies, restricted
    EXPECT_EQ(c[2] | (c[3] << 8), 80000 / 250);  // the optional price
    EXPECT_EQ(c[4] | (c[5] << 8) | (c[6] << 16) | (c[7] << 24), 40000);  // the purse
}

}  // namespace
}  // namespace furlox
