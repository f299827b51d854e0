#include <gtest/gtest.h>

#include <fstream>

#include "report_support.h"

namespace furlox {
namespace {

using test::CardModel;
using test::kCardDay;
using test::kToday;
using test::kYearBefore;
using test::OpenedSession;

// Returning true takes the picker's selected line; false would cancel the lookup and leave a blank
// page.
bool Accept(NameNeighbourhood&) {
    return true;
}

// The date, track and race number rows of a shown chart.
std::string RaceShown(const KeyOutcome& outcome) {
    // A step without a chart becomes a plain word, so one string comparison covers both outcomes.
    if (!outcome.show) return "nothing";
    const auto& lines = outcome.show->lines;
    // Date and track are 15 columns wide and the race number two, right-aligned. "Aqueduct" is
    // padded with seven blanks and race 2 reads " 2", which gives the eight blanks in the
    // constants below.
    return lines[1].substr(8, 15) + " " + lines[2].substr(8, 15) + lines[3].substr(8, 2);
}

const std::string kRace2 = "Mon 19-Feb-2018 Aqueduct        2";
const std::string kRace3 = "Mon 19-Feb-2018 Aqueduct        3";
const std::string kRace4 = "Mon 19-Feb-2018 Aqueduct        4";
const std::string kRace1 = "Mon 19-Feb-2018 Aqueduct        1";
const std::string kYearAgo = "Sun 19-Feb-2017 Aqueduct        5";

TEST(ArrowKeys, DownDownUpUpWalksTheRacesAndBackToTheHorse) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    s.LookupName("WALKER", Accept);
    ASSERT_EQ(s.RaceCount, 2);

    KeyOutcome k = s.Step(Direction::Down);
    EXPECT_EQ(RaceShown(k), kRace2);
    // The cursor counts back from the newest start: 0 is the horse page, 1 the newest race, and
    // RaceCount the oldest.
    EXPECT_EQ(s.ChartCursor, 1);
    EXPECT_FALSE(s.ShowingHorse);
    EXPECT_FALSE(k.lookup);

    k = s.Step(Direction::Down);
    EXPECT_EQ(RaceShown(k), kYearAgo);
    EXPECT_EQ(s.ChartCursor, 2);
    // Down at the oldest race shows it again.
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), kYearAgo);
    // The cursor stops at RaceCount. Were it to run on to 3, the next Up would show the oldest
    // race again instead of race 2.
    EXPECT_EQ(s.ChartCursor, 2);

    EXPECT_EQ(RaceShown(s.Step(Direction::Up)), kRace2);
    EXPECT_EQ(s.ChartCursor, 1);

    // Up at the newest chart hands the horse back to the lookup.
    k = s.Step(Direction::Up);
    // Leaving the newest chart yields a name instead of a page. ShowingHorse is already set at
    // this point, but the report is drawn only by the lookup that follows.
    EXPECT_FALSE(k.show);
    ASSERT_TRUE(k.lookup);
    EXPECT_EQ(*k.lookup, "WALKER");
    EXPECT_TRUE(s.ShowingHorse);
    s.LookupName(*k.lookup, Accept);
    EXPECT_EQ(s.ChartCursor, 0);
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), kRace2);
}

TEST(ArrowKeys, UpFromTheNewestChartReturnsToTheWalkedHorseAfterTheListFroze) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    s.LookupName("OPENER", Accept);
    s.LookupName("WALKER", Accept);
    // Right freezes the list: WALKER stays on top whatever is looked up from now on.
    const KeyOutcome right = s.Step(Direction::Right);
    // WALKER is on the top line and OPENER below it, so Right moves one line down.
    ASSERT_EQ(right.lookup, std::optional<std::string>("OPENER"));
    s.LookupName(*right.lookup, Accept);
    s.LookupName("belhorse", Accept);
    // This must hold for the test to mean anything: with WALKER on top and BELHORSE shown, a name
    // taken from the top of the list would differ from the horse walked.
    ASSERT_EQ(s.Recent.Lines[0], "WALKER");

    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), "Mon 19-Feb-2018 Belmont Park    1");
    const KeyOutcome up = s.Step(Direction::Up);
    EXPECT_FALSE(up.show);
    EXPECT_EQ(up.lookup, std::optional<std::string>("BELHORSE"));
    EXPECT_TRUE(s.ShowingHorse);
}

TEST(ArrowKeys, TheWalkGoesThroughAKnownStart) {
    OpenedSession o(test::KnownStartModel());
    Session& s = o.S();
    s.LookupName("TRAVELLER", Accept);
    ASSERT_EQ(s.RaceCount, 3);
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), "Mon 19-Feb-2018 Aqueduct        2");
    const std::string known = "Sat 20-Jan-2018 Belmont Park    6";
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), known);
    // Its card holds no other race.
    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), "nothing");
    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), "nothing");
    // The fruitless sideways steps leave the cursor at 2, so Down reaches start 3 and Up comes
    // back to the known start.
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), "Sun 31-Dec-2017 Aqueduct        1");
    EXPECT_EQ(RaceShown(s.Step(Direction::Up)), known);
}

TEST(ArrowKeys, RightThenLeftReturnsToTheSameRaceAndDownGoesOnWithTheHorse) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    s.LookupName("WALKER", Accept);
    const KeyOutcome first = s.Step(Direction::Down);
    ASSERT_TRUE(first.show);

    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), kRace3);
    // Sideways steps change the shown race but not the cursor, which keeps the place in the
    // horse's own starts.
    EXPECT_EQ(s.ChartCursor, 1);
    EXPECT_FALSE(s.ShowingHorse);
    const KeyOutcome back = s.Step(Direction::Left);
    ASSERT_TRUE(back.show);
    EXPECT_EQ(back.show->lines, first.show->lines);
    EXPECT_EQ(s.ChartCursor, 1);

    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), kRace3);
    // Race 3 is on the page, yet the cursor is still 1, so Down goes to WALKER's second start.
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), kYearAgo);
}

TEST(ArrowKeys, NothingBeyondEitherEndOfTheCard) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    s.LookupName("WALKER", Accept);
    s.Step(Direction::Down);
    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), kRace3);
    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), kRace4);
    // While a chart is shown, slot 0 holds the race that Left and Right step from.
    const RaceSlot atRace4 = s.RaceList[0];
    // Belmont's race of the same day follows in the file, but it is another card.
    KeyOutcome k = s.Step(Direction::Right);
    EXPECT_EQ(RaceShown(k), "nothing");
    EXPECT_FALSE(k.lookup);
    // A step that finds nothing must leave slot 0 alone, or the next Left would not start from
    // race 4.
    EXPECT_EQ(s.RaceList[0].RecordNo, atRace4.RecordNo);
    EXPECT_EQ(s.ChartCursor, 1);

    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), kRace3);
    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), kRace2);
    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), kRace1);
    // Before race 1 stands the race of a year before: another day.
    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), "nothing");
}

// An import adds the races of the next set past the end of a CHART.IDX it shares with this
// one: a reader that opened this set's map never steps into them, even where the first of
// them would continue the card shown.
TEST(ArrowKeys, NothingPastTheBlocksTheMapNames) {
    DatabaseModel next = CardModel();
    test::AddStarter(test::AddRace(next, kCardDay, 5, 2), 12, test::kBaffert, test::kSmith);
    const test::TempDir nextSet = test::WriteFixture(next);
    const std::string grown = test::ReadFileText(nextSet.File("CHART.IDX"));

    OpenedSession o(CardModel());
    const std::string idx = o.Folder() + "/CHART.IDX";
    const std::string own = test::ReadFileText(idx);
    ASSERT_EQ(grown.substr(0, own.size()).substr(32), own.substr(32));
    ASSERT_GT(grown.size(), own.size());
    std::ofstream(idx, std::ios::binary | std::ios::trunc) << grown;
    Database db;
    db.OpenDatabase(o.Folder(), kToday);
    EXPECT_EQ(db.Charts.IdxRecordsInUse() * 32, static_cast<std::int64_t>(own.size()));
    EXPECT_GT(db.Charts.IdxRecords(), db.Charts.IdxRecordsInUse());
    Session s(db);
    s.LookupName("BELHORSE", Accept);
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), "Mon 19-Feb-2018 Belmont Park    1");
    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), "nothing");

    // The set whose map names the race steps to it.
    OpenedSession n(next);
    n.S().LookupName("BELHORSE", Accept);
    n.S().Step(Direction::Down);
    EXPECT_EQ(RaceShown(n.S().Step(Direction::Right)), "Mon 19-Feb-2018 Belmont Park    2");
}

TEST(ArrowKeys, NothingBeyondEitherEndOfTheFile) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    // Belmont's race is the last of the chart file.
    s.LookupName("BELHORSE", Accept);
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), "Mon 19-Feb-2018 Belmont Park    1");
    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), "nothing");
    // The race before it in the file was run on the same day, but at Aqueduct, so it belongs to
    // another card.
    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), "nothing");
    // The race of a year before is the first.
    s.LookupName("WALKER", Accept);
    s.Step(Direction::Down);
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), kYearAgo);
    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), "nothing");
    // The next race in the file is a year later, which ends this card after one race.
    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), "nothing");
}

TEST(ArrowKeys, UpBeforeAnyChartLeavesTheHorseReport) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    s.LookupName("WALKER", Accept);
    const auto rows = s.Page.ShowPage(ShowMode::Append, kBlack, kAqua).lines;
    const KeyOutcome k = s.Step(Direction::Up);
    EXPECT_FALSE(k.show);
    EXPECT_FALSE(k.lookup);
    EXPECT_TRUE(s.ShowingHorse);
    EXPECT_EQ(s.ChartCursor, 0);
    // Neither a page nor a name came back, so the rows written by the lookup must still be there
    // unchanged.
    EXPECT_EQ(s.Page.ShowPage(ShowMode::Append, kBlack, kAqua).lines, rows);
}

TEST(ArrowKeys, LeftAndRightOverTheBannerStepOnlyOntoHorses) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    // Nothing looked up yet: the list is all vacant and no lookup is asked for.
    EXPECT_FALSE(s.Step(Direction::Left).lookup);
    EXPECT_FALSE(s.Step(Direction::Right).lookup);
    s.Recent.Lines[0] = "WALKER";
    // The name is put in the list without a lookup; one filled line among vacant ones is enough
    // for a step to return it.
    EXPECT_EQ(s.Step(Direction::Left).lookup, std::optional<std::string>("WALKER"));
}

TEST(ArrowKeys, DownForAHorseWithoutStartsShowsNothing) {
    DatabaseModel model = CardModel();
    test::AddHorse(model, 40, "UNRACED").trainer = test::kBaffert;
    OpenedSession o(model);
    Session& s = o.S();
    s.LookupName("UNRACED", Accept);
    ASSERT_EQ(s.RaceCount, 0);
    const KeyOutcome k = s.Step(Direction::Down);
    EXPECT_FALSE(k.show);
    // With no starts the cursor cannot leave 0 and the horse stays the shown page, unlike the
    // refused chart in the next test.
    EXPECT_TRUE(s.ShowingHorse);
    EXPECT_EQ(s.ChartCursor, 0);
}

TEST(ArrowKeys, RefusedChartGivesLeftAndRightNoRaceToStepFrom) {
    // Today before the card: the chart is refused while slot 0 still holds the horse.
    OpenedSession o(CardModel(), kCardDay - 1);
    Session& s = o.S();
    s.LookupName("WALKER", Accept);
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), "nothing");
    // Even a refused chart ends the horse page, so Left and Right now look for a race instead of
    // stepping the recent list. Slot 0 must not be taken for one.
    EXPECT_FALSE(s.ShowingHorse);
    EXPECT_EQ(RaceShown(s.Step(Direction::Right)), "nothing");
    EXPECT_EQ(RaceShown(s.Step(Direction::Left)), "nothing");
    // The refused step still moved the cursor to 1, so this Down reaches start 2, whose day lies
    // before the session's today.
    EXPECT_EQ(RaceShown(s.Step(Direction::Down)), kYearAgo);
}

TEST(ArrowKeys, LeftAndRightWithAHorseShownStepTheRecentList) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    s.LookupName("WALKER", Accept);
    s.LookupName("BELHORSE", Accept);
    ASSERT_TRUE(s.ShowingHorse);
    KeyOutcome k = s.Step(Direction::Right);
    EXPECT_FALSE(k.show);
    ASSERT_TRUE(k.lookup);
    EXPECT_EQ(*k.lookup, "WALKER");
    // No lookup is made between the two steps, so the step itself moves the place in the list:
    // down to WALKER, then back up to BELHORSE.
    k = s.Step(Direction::Left);
    ASSERT_TRUE(k.lookup);
    EXPECT_EQ(*k.lookup, "BELHORSE");
}

TEST(AlternateView, FourClicksComeBackToZero) {
    OpenedSession o(CardModel());
    Session& s = o.S();
    EXPECT_EQ(s.ViewMode, 0);
    // The mode advances first and the new value is returned as text, so the first click gives 1
    // and the fourth wraps from 3 to 0.
    EXPECT_EQ(s.NextFigureView(), "1");
    EXPECT_EQ(s.NextFigureView(), "2");
    EXPECT_EQ(s.NextFigureView(), "3");
    EXPECT_EQ(s.NextFigureView(), "0");
    EXPECT_EQ(s.ViewMode, 0);
}

}  // namespace
}  // namespace furlox
