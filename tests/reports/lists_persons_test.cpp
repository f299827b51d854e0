/*
 * Tests the path from a trainer or jockey command to a horse report. BeginPersonCommand centres a
 * name picker on the current person, AcceptPerson turns the picked line into the combination list,
 * and AcceptCombo leaves the selected horse pending for HorseReport or LookupName to open. Each
 * step works on the selection left by the one before, so the order of calls matters. The fixture
 * writes one database folder for the suite, while every test opens its own Database and Session on
 * it. Horses with long or shared names are tested on a separate small database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "database/chart_keys.h"
#include "database/database.h"
#include "database/day_numbers.h"
#include "database/packed_names.h"
#include "database/text.h"
#include "reports/session.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using namespace fixture;

constexpr std::uint16_t kOneHorse = 11, kTenHorses = 12, kHundredHorses = 13, kNoHorses = 14,
                        kUnknownHorses = 15, kJones = 5;
constexpr std::int32_t kAlpha = 200;
const DayNumber kRaceDay = DayNumberOf(2026, 3, 14);

// Builds eight-character names whose alphabetical order is the numeric order, so a list comes out
// the same by name or by number. Horse 11 is "HORSE AL" (11 / 26 = 0, 11 % 26 = 11) and horse 110
// is "HORSE EG".
std::string HorseName(int i) {
    return std::string("HORSE ") + static_cast<char>('A' + i / 26) +
           static_cast<char>('A' + i % 26);
}

std::vector<std::int32_t> Numbers(int first, int count) {
    std::vector<std::int32_t> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

// Clears deriveHorses so that the list stands exactly as given, even where it is empty or names
// horses that do not exist. The jockey below is added without this call, and its list still holds
// ALPHA, from the one start.
PersonModel& GivenList(PersonModel& p, std::vector<std::int32_t> horses) {
    p.horses = std::move(horses);
    p.deriveHorses = false;
    return p;
}

// Trainers with 1, 10, 100, no and unknown horses among 20 others; horses 1..110 without
// starts and ALPHA (200) with one start for trainer 11 and jockey 5.
class PersonCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DatabaseModel m;
        GivenList(AddTrainer(m, kOneHorse, "ONE HORSE TRAINER"), {kAlpha});
        GivenList(AddTrainer(m, kTenHorses, "TEN HORSES"), Numbers(1, 10));
        GivenList(AddTrainer(m, kHundredHorses, "HUNDRED HORSES"), Numbers(11, 100));
        GivenList(AddTrainer(m, kNoHorses, "NO HORSES"), {});
        // No horse 150 or 9999 is added. The first lies below the highest horse number, 200, and
        // the second far above it, so both kinds of missing number are covered.
        GivenList(AddTrainer(m, kUnknownHorses, "UNKNOWN HORSES"), {kAlpha, 150, 9999});
        for (int i = 0; i < 20; ++i) {
            GivenList(AddTrainer(m, static_cast<std::uint16_t>(100 + i),
                                 std::string("FILLER ") + static_cast<char>('A' + i)),
                      {});
        }
        AddJockey(m, kJones, "JONES AL");
        for (int i = 1; i <= 110; ++i) AddHorse(m, i, HorseName(i));
        // The low seven bits count years from 1980 and the high bit prints as the "+" after the
        // age: 42 is 2022, which makes ALPHA " 4+" in 2026.
        AddHorse(m, kAlpha, "ALPHA").birthByte = 0x80 | 42;
        AddStarter(AddRace(m, kRaceDay, 2, 5), kAlpha, kOneHorse, kJones);
        dir_ = std::make_unique<TempDir>(WriteFixture(m));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override {
        // The year of this date sets the ages shown in the lists, so the expected lines depend on
        // it.
        db_.OpenDatabase(dir_->Path(), DayNumberOf(2026, 12, 31));
        session_ = std::make_unique<Session>(db_);
    }

    // The trainer command up to the list, with the picker on trainer number n.
    bool AcceptTrainer(std::uint16_t n) {
        // Has to come before BeginPersonCommand, which reads it to centre the picker. AcceptPerson
        // then takes the centre line, which is this trainer.
        db_.CurrentTrainer = n;
        session_->BeginPersonCommand(PersonRole::Trainer);
        return session_->AcceptPerson(PersonRole::Trainer, captions_);
    }

    static inline std::unique_ptr<TempDir> dir_;
    Database db_;
    // Declared after db_ and so destroyed before it; the session works on that database.
    std::unique_ptr<Session> session_;
    ComboCaptions captions_;
};

TEST_F(PersonCommands, ThePickerOpensOnTheCurrentTrainerWithAnEmptySearch) {
    // At start-up the current trainer is the one in the middle of the name index.
    PersonEntry middle;
    // Entries count from 1, so for an odd total this is the exact middle: 25 entries give 13, with
    // 12 on either side.
    db_.Trainers.ReadEntry(db_.Trainers.RecordTotal() / 2 + 1, middle);
    NameNeighbourhood& picker = session_->Picker(PersonRole::Trainer);
    // Stale search text, scroll offset and pending flag are planted here so that the checks below
    // prove that the command resets them.
    picker.SearchText = "XY";
    picker.ScrollOffset = 9;
    session_->UsePendingName = true;
    session_->BeginPersonCommand(PersonRole::Trainer);
    EXPECT_EQ(picker.SearchText, "");
    EXPECT_FALSE(session_->UsePendingName);
    EXPECT_EQ(picker.ScrollOffset, 0);
    EXPECT_EQ(picker.SelectedLine, 7);
    EXPECT_EQ(picker.SelectedText(), middle.Name.substr(0, 16));
    EXPECT_EQ(picker.SelectedEntry().Number, db_.CurrentTrainer);
    // Compares addresses: Picker has to return the session's own member, because a copy would lose
    // the selections made through it.
    EXPECT_EQ(&session_->Picker(PersonRole::Jockey), &session_->JockeyPicker);
}

TEST_F(PersonCommands, AcceptingATrainerFillsTheListFromItsHorses) {
    // Any order other than Horse will do here; the check below shows that accepting a person sets
    // the order back.
    session_->Combo.ComboSortMode = ComboSort::Track;
    // Horse 77 is not in this trainer's list. It is still kept as ComboHorse, but the selection
    // falls back to half the count, 1 / 2 = 0.
    db_.CurrentHorse = 77;
    ASSERT_TRUE(AcceptTrainer(kOneHorse));
    // The picker line: the first 16 characters of the name.
    EXPECT_EQ(captions_.caption, "Trainer =  ONE HORSE TRAINE");
    EXPECT_EQ(captions_.humanLabel, "Trainer Combos");
    EXPECT_EQ(captions_.humanName, "ONE HORSE TRAINE");
    EXPECT_EQ(captions_.otherCaption, "Jockey");
    EXPECT_EQ(db_.CurrentTrainer, kOneHorse);
    EXPECT_EQ(session_->Combo.ComboHorse, 77);
    EXPECT_EQ(session_->Combo.ComboSortMode, ComboSort::Horse);
    ASSERT_EQ(session_->Combo.Entries.size(), 1u);
    const ComboEntry& e = session_->Combo.Entries[0];
    // The line is 60 columns wide: the horse's name starts at column 4 and the person of the other
    // role, in lower case, at column 26.
    EXPECT_EQ(e.Line, " 4+ ALPHA                 jones al          14Mar26- 5Aqu  1");
    EXPECT_EQ(e.LastRace, ChartKey::Make(kRaceDay, MakeRaceRef(2, 5, 1)));
    EXPECT_EQ(e.HorseNumber, static_cast<std::uint32_t>(kAlpha));
    EXPECT_EQ(session_->Combo.Selected, 0);
}

TEST_F(PersonCommands, TheJockeyCommandIsTheTwin) {
    db_.CurrentJockey = kJones;
    session_->BeginPersonCommand(PersonRole::Jockey);
    EXPECT_EQ(session_->JockeyPicker.SelectedText(), "JONES AL        ");
    ASSERT_TRUE(session_->AcceptPerson(PersonRole::Jockey, captions_));
    EXPECT_EQ(captions_.caption, "Jockey =  JONES AL        ");
    EXPECT_EQ(captions_.humanLabel, "Jockey Combos");
    EXPECT_EQ(captions_.otherCaption, "Trainer");
    EXPECT_EQ(db_.CurrentJockey, kJones);
    ASSERT_EQ(session_->Combo.Entries.size(), 1u);
    EXPECT_EQ(session_->Combo.Entries[0].Line.substr(26, 16), "one horse traine");
}

TEST_F(PersonCommands, TheSelectedLineIsHalfTheCountAtMost23OrTheCurrentHorse) {
    struct Case {
        std::uint16_t trainer;
        std::int32_t currentHorse;
        int want;
    };
    // The wanted values are positions from 0. Horse 200 is not in the longer lists, so 10 / 2
    // gives 5 and 100 / 2 = 50 is held to 23. A current horse that is in the list wins over both
    // rules: horse 10 is at 9 in 1..10, and horse 81 is at 81 - 11 = 70, beyond the limit of 23.
    for (const Case& c : std::vector<Case>{{kOneHorse, 1, 0},
                                           {kTenHorses, kAlpha, 5},
                                           {kHundredHorses, kAlpha, 23},
                                           {kTenHorses, 10, 9},
                                           {kHundredHorses, 11 + 70, 70}}) {
        db_.CurrentHorse = c.currentHorse;
        ASSERT_TRUE(AcceptTrainer(c.trainer));
        EXPECT_EQ(session_->Combo.Selected, c.want) << c.trainer << " " << c.currentHorse;
    }
    ASSERT_TRUE(AcceptTrainer(kHundredHorses));
    EXPECT_EQ(session_->Combo.Entries.size(), 100u);
    EXPECT_EQ(session_->Combo.Entries[0].Line.substr(4, 8), HorseName(11));
}

TEST_F(PersonCommands, AcceptingTheLineOfAScrolledPickerTakesThatEntry) {
    db_.CurrentTrainer = 109;  // FILLER J, tenth in the index
    session_->BeginPersonCommand(PersonRole::Trainer);
    NameNeighbourhood& picker = session_->TrainerPicker;
    const NeighbourEntry wanted = picker.EntryAt(5);
    ASSERT_FALSE(wanted.Placeholder);
    picker.ScrollOffset = 10;
    picker.SelectedLine = 2;
    ASSERT_TRUE(session_->AcceptPerson(PersonRole::Trainer, captions_));
    EXPECT_EQ(captions_.humanName, wanted.Name);
    EXPECT_EQ(captions_.caption, "Trainer =  " + wanted.Name);
    EXPECT_EQ(db_.CurrentTrainer, wanted.Number);
    // Cancelling the list keeps that trainer: the next command opens on it.
    session_->BeginPersonCommand(PersonRole::Trainer);
    EXPECT_EQ(picker.SelectedText(), wanted.Name);
}

TEST_F(PersonCommands, APlaceholderLineEndsTheCommandWithNothingChanged) {
    // Fills a list and captions first, so that there is something the refused command could have
    // overwritten.
    ASSERT_TRUE(AcceptTrainer(kOneHorse));
    const auto lines = session_->Combo.Lines();
    const ComboCaptions before = captions_;
    // The first name of the index, with placeholders above it.
    PersonEntry first;
    db_.Trainers.ReadEntry(1, first);
    db_.CurrentTrainer = first.Number;
    session_->BeginPersonCommand(PersonRole::Trainer);
    session_->TrainerPicker.SelectedLine = 0;
    EXPECT_FALSE(session_->AcceptPerson(PersonRole::Trainer, captions_));
    EXPECT_EQ(db_.CurrentTrainer, first.Number);
    EXPECT_EQ(session_->Combo.Lines(), lines);
    EXPECT_EQ(captions_.caption, before.caption);
}

TEST_F(PersonCommands, ATrainerTheMapDoesNotKnowCentresBelowTheFirstName) {
    PersonEntry first;
    db_.Trainers.ReadEntry(1, first);
    // The fixture's trainer numbers run from 11 to 119, so one value lies below them all and the
    // other above. Both put the placeholder on the centre line and the first name right under it.
    for (std::uint16_t n : {std::uint16_t{3}, std::uint16_t{30000}}) {
        db_.CurrentTrainer = n;
        session_->BeginPersonCommand(PersonRole::Trainer);
        const auto lines = session_->TrainerPicker.Lines();
        EXPECT_EQ(lines[7], std::string(16, '@')) << n;
        EXPECT_EQ(lines[8], first.Name.substr(0, 16)) << n;
    }
}

TEST_F(PersonCommands, HorsesTheMapDoesNotKnowGiveBlankLinesWithTheirNumbers) {
    ASSERT_TRUE(AcceptTrainer(kUnknownHorses));
    const auto& entries = session_->Combo.Entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Line.substr(4, 5), "ALPHA");
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(entries[i].Line, std::string(60, ' ')) << i;
        EXPECT_TRUE(entries[i].LastRace.IsEnd()) << i;
    }
    // The number survives although the line is blank, so the entry still tells which horse the
    // list meant.
    EXPECT_EQ(entries[1].HorseNumber, 150u);
    EXPECT_EQ(entries[2].HorseNumber, 9999u);
}

TEST_F(PersonCommands, AcceptingAHorseHandsOverItsRecordAndName) {
    ASSERT_TRUE(AcceptTrainer(kOneHorse));
    session_->PendingName = "OLD";
    ASSERT_TRUE(session_->AcceptCombo());
    EXPECT_EQ(session_->PendingName.substr(0, 6), "ALPHA ");
    EXPECT_EQ(session_->PendingRecord, db_.Horses.RecordOfNumber(kAlpha));
    EXPECT_TRUE(session_->UsePendingName);
    // With an empty name and no picker, the pending hand-off is the only thing that can lead to
    // ALPHA. The report uses it up, as the cleared record and flag show.
    session_->HorseReport("", nullptr);
    EXPECT_EQ(db_.CurrentHorse, kAlpha);
    EXPECT_EQ(session_->PendingRecord, 0);
    EXPECT_FALSE(session_->UsePendingName);
}

TEST_F(PersonCommands, AHorseTheMapDoesNotKnowGoesOverByTheNameItsLineShows) {
    HorseRecord horse;
    PackName("ABCDEFGHIJKLMNOPQRSTUVWX", MutableBytes(horse.data).subspan(0, 16));
    horse.data[31] = 64 + 10;  // 2026 - 1980 - 74 is 228 in 8 bits
    // The entry is made by hand with a number that has no horse, so AcceptCombo finds no record
    // and has to read the name out of the line. Taking it from the usual column 4 would give a
    // blank followed by A to S.
    session_->Combo.Entries = {ComboEntry{CombinationLine(horse, "", 2026), ChartKey::End(), 9999}};
    session_->Combo.Selected = 0;
    ASSERT_TRUE(session_->AcceptCombo());
    // The three-digit age moves the 20 name columns one to the right.
    EXPECT_EQ(session_->PendingName, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(session_->PendingRecord, 0);
}

// The combination line holds 20 columns of a name: the hand-off opens the horse of the line,
// with its full name, and the one of the line among horses of one name.
TEST(PersonHandOff, OpensTheHorseOfTheLine) {
    DatabaseModel m;
    AddTrainer(m, 1, "BARN ONE");
    AddJockey(m, 1, "RIDER ONE");
    AddHorse(m, 1, "PAITONBRAIS BAILUBLAI");
    AddHorse(m, 2, "TWIN NAME");
    AddHorse(m, 3, "TWIN NAME");
    // This 20-letter name equals the first 20 letters of horse 1's 21-letter name. Both horses
    // show the same name in the list, and a lookup by the displayed text would open this one
    // instead of horse 1.
    AddHorse(m, 4, "PAITONBRAIS BAILUBLA");
    for (std::int32_t h = 1; h <= 4; ++h) {
        AddStarter(AddRace(m, static_cast<DayNumber>(kRaceDay - h), 2, 1), h, 1, 1);
    }
    const TempDir dir = WriteFixture(m);
    Database db;
    db.OpenDatabase(dir.Path(), DayNumberOf(2026, 12, 31));
    for (const auto& [number, name] :
         {std::pair<std::int32_t, const char*>{1, "PAITONBRAIS BAILUBLAI"},
          {2, "TWIN NAME"},
          {3, "TWIN NAME"}}) {
        SCOPED_TRACE(number);
        // A new session for each horse starts with its own page and recent list, so nothing left
        // by the previous horse can satisfy the checks.
        Session session(db);
        db.CurrentTrainer = 1;
        session.BeginPersonCommand(PersonRole::Trainer);
        ComboCaptions captions;
        ASSERT_TRUE(session.AcceptPerson(PersonRole::Trainer, captions));
        const auto& entries = session.Combo.Entries;
        // Searches by number because the names in the lines are not unique: two horses are TWIN
        // NAME, and horses 1 and 4 look alike.
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const ComboEntry& e) {
            return e.HorseNumber == static_cast<std::uint32_t>(number);
        });
        ASSERT_NE(it, entries.end());
        session.Combo.Selected = static_cast<int>(it - entries.begin());
        ASSERT_TRUE(session.AcceptCombo());
        session.LookupName("", nullptr);
        EXPECT_EQ(db.CurrentHorse, number);
        EXPECT_EQ(session.Page.RowText(3).substr(10, 20), PadToWidth(20, name));
        // The report row has only 20 columns for the name, so it cannot tell horse 1 from horse 4.
        // The 24-column title holds all 21 letters and can.
        EXPECT_EQ(session.Page.PageTitle, PadToWidth(24, name));
        EXPECT_EQ(session.Recent.Lines[0], name);
    }
}

TEST_F(PersonCommands, ATrainerWithoutHorsesOpensAnEmptyListThatHandsOverNothing) {
    ASSERT_TRUE(AcceptTrainer(kNoHorses));
    EXPECT_TRUE(session_->Combo.Empty());
    // Half of a zero count would be 0, which is no valid position here, so an empty list has its
    // own value, -1. AcceptCombo then returns false and leaves the pending name alone.
    EXPECT_EQ(session_->Combo.Selected, -1);
    session_->PendingName = "KEPT";
    EXPECT_FALSE(session_->AcceptCombo());
    EXPECT_EQ(session_->PendingName, "KEPT");
    EXPECT_FALSE(session_->UsePendingName);
}

}  // namespace
}  // namespace furlox
