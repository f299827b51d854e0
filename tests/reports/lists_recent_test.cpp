/*
 * Checks a list of recent horse names, first in memory and then through its text file History.Lst.
 * The memory tests set Lines by hand, call the promoting, stepping or pop-up methods, and compare
 * the lines together with the state those methods share: Selected, BrowseCursor and BrowseFrozen.
 * The file tests put chosen content into a temporary folder, run Load or Save on it and compare
 * what arrives in the lines or on disk, down to the CR and LF bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "database/recordfile.h"
#include "reports/recent.h"
#include "support/fixture.h"

namespace furlox {
namespace {

using test::ReadFileBytes;
using test::TempDir;

const std::string& Vacant() {
    return RecentHorses::kVacant;
}

std::string Name(int i) {
    return "HORSE " + std::string(1, static_cast<char>('A' + i));
}

RecentHorses FullList() {
    RecentHorses r;
    for (int i = 0; i < RecentHorses::kLines; ++i) r.Lines[i] = "H" + std::to_string(i);
    return r;
}

// Binary mode keeps CR LF as given. The stream is a temporary that closes at the end of the
// statement, so the file is complete when a following Load opens it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(RecentHorses, StartsWithThirtyVacantMarkers) {
    RecentHorses r;
    EXPECT_EQ(Vacant(), std::string(20, '@'));
    for (const std::string& line : r.Lines) EXPECT_EQ(line, Vacant());
    EXPECT_FALSE(r.CanPick(false, true));
    // An empty line is vacant, and so is one with a leading '@' even if text follows; an '@'
    // further on does not count.
    EXPECT_TRUE(RecentHorses::IsVacant(""));
    EXPECT_TRUE(RecentHorses::IsVacant("@X"));
    EXPECT_FALSE(RecentHorses::IsVacant("X@"));
}

TEST(RecentHorses, PromoteMovesTheNameToTheTop) {
    struct Case {
        const char* what;
        std::string name;
        int k;  // the line the name stood on (29: new, so the bottom line drops out)
    };
    for (const Case& c : std::vector<Case>{{"line 7", "H7", 7},
                                           {"new name", "NEW", 29},
                                           {"line 29", "H29", 29},
                                           {"line 1", "H1", 1}}) {
        RecentHorses r = FullList();
        r.Selected = 12;
        r.PromoteRecentHorse(c.name);
        EXPECT_EQ(r.Lines[0], c.name) << c.what;
        for (int j = 1; j <= c.k; ++j) EXPECT_EQ(r.Lines[j], "H" + std::to_string(j - 1)) << c.what;
        for (int j = c.k + 1; j < 30; ++j) EXPECT_EQ(r.Lines[j], "H" + std::to_string(j)) << c.what;
        EXPECT_EQ(r.Selected, 0) << c.what;
    }
}

TEST(RecentHorses, PromotingTheTopNameChangesNothing) {
    RecentHorses r = FullList();
    const auto before = r.Lines;
    // Both cursors start away from 0 to show how they differ: the browse cursor goes back to 0
    // even when no line moves, while the selection stays where it was.
    r.BrowseCursor = 4;
    r.Selected = 3;
    r.PromoteRecentHorse("H0");
    EXPECT_EQ(r.Lines, before);
    EXPECT_EQ(r.Selected, 3);
    EXPECT_EQ(r.BrowseCursor, 0);
}

TEST(RecentHorses, PromoteMovesOnlyTheFirstOfTwoCopies) {
    RecentHorses r = FullList();
    r.Lines[3] = "TWICE";
    r.Lines[9] = "TWICE";
    r.PromoteRecentHorse("TWICE");
    EXPECT_EQ(r.Lines[0], "TWICE");
    EXPECT_EQ(r.Lines[3], "H2");
    EXPECT_EQ(r.Lines[9], "TWICE");
}

TEST(RecentHorses, NamesCompareCaseSensitively) {
    RecentHorses r = FullList();
    r.PromoteRecentHorse("h5");
    EXPECT_EQ(r.Lines[0], "h5");
    EXPECT_EQ(r.Lines[6], "H5");
}

TEST(RecentHorses, StepsWrapAndFreezeTheList) {
    RecentHorses r = FullList();
    EXPECT_EQ(r.StepRecentHorse(-1), "H29");
    EXPECT_EQ(r.BrowseCursor, 29);
    EXPECT_TRUE(r.BrowseFrozen);
    EXPECT_EQ(r.StepRecentHorse(+1), "H0");
    EXPECT_EQ(r.StepRecentHorse(+1), "H1");
    // From now on a report neither reorders the list nor resets the cursor.
    const auto before = r.Lines;
    r.PromoteRecentHorse("NEW");
    EXPECT_EQ(r.Lines, before);
    EXPECT_EQ(r.BrowseCursor, 1);
    // A pick in the pop-up still moves its line to the top.
    r.Selected = 5;
    // PopupAccept has to reorder the list even while BrowseFrozen is set, so the flag must not
    // stop this path.
    EXPECT_TRUE(r.PopupAccept());
    EXPECT_EQ(r.Lines[0], "H5");
}

TEST(RecentHorses, StepsPassOverVacantLines) {
    RecentHorses r;
    r.Lines[0] = "NEWEST";
    r.Lines[1] = "OLDER";
    r.Lines[2] = "OLDEST";
    EXPECT_EQ(r.StepRecentHorse(-1), "OLDEST");  // from line 0 back round past 27 vacant lines
    EXPECT_EQ(r.BrowseCursor, 2);
    EXPECT_EQ(r.StepRecentHorse(+1), "NEWEST");
    EXPECT_EQ(r.BrowseCursor, 0);
    EXPECT_EQ(r.StepRecentHorse(+1), "OLDER");
    RecentHorses one;
    one.Lines[0] = "ONLY";
    EXPECT_EQ(one.StepRecentHorse(+1), "ONLY");
    RecentHorses none;
    // With no name at all the search must still come to an end; it then gives the marker back.
    EXPECT_EQ(none.StepRecentHorse(+1), Vacant());
}

TEST(RecentHorses, PickNeedsANameOnTopAnEmptyBoxAndNoPendingName) {
    RecentHorses r;
    r.Lines[0] = "ONE";
    EXPECT_TRUE(r.CanPick(false, true));
    EXPECT_FALSE(r.CanPick(true, true));
    EXPECT_FALSE(r.CanPick(false, false));
    r.Lines[0] = "";
    EXPECT_FALSE(r.CanPick(false, true));
}

TEST(RecentHorses, AcceptOnAVacantLineKeepsThePopupOpen) {
    RecentHorses r;
    r.Lines[0] = "ONE";
    r.Selected = 1;
    EXPECT_FALSE(r.PopupAccept());
    EXPECT_EQ(r.Lines[0], "ONE");
    EXPECT_EQ(r.Selected, 1);
}

TEST(RecentHorses, AcceptMovesTheSelectedLineToTheTop) {
    RecentHorses r = FullList();
    r.Lines[4] = std::string(35, 'L');  // a hand-edited line is cut when picked
    r.Selected = 4;
    EXPECT_TRUE(r.PopupAccept());
    // Of the 35 characters 31 remain, the same limit that Load applies to a line.
    EXPECT_EQ(r.Lines[0], std::string(31, 'L'));
    EXPECT_EQ(r.Lines[1], "H0");
    EXPECT_EQ(r.Lines[4], "H3");
    EXPECT_EQ(r.Lines[5], "H5");
    EXPECT_EQ(r.Selected, 0);
}

TEST(RecentHorses, DownCannotWalkOntoVacantLinesExceptFromTheTop) {
    struct Case {
        const char* what;
        int names;  // lines 0 .. names-1 hold names
        int from;
        int want;
    };
    for (const Case& c : std::vector<Case>{{"one name: from line 0 onto line 1", 1, 0, 1},
                                           {"one name: line 1 stays", 1, 1, 1},
                                           {"three names: to line 2", 3, 1, 2},
                                           {"three names: line 2 stays", 3, 2, 2},
                                           {"full list: line 29 stays", 30, 29, 29},
                                           {"full list: down by one", 30, 10, 11}}) {
        RecentHorses r;
        for (int i = 0; i < c.names; ++i) r.Lines[i] = Name(i);
        r.Selected = c.from;
        r.PopupDown();
        EXPECT_EQ(r.Selected, c.want) << c.what;
    }
    RecentHorses r;
    r.Selected = 0;
    r.PopupUp();
    EXPECT_EQ(r.Selected, 0);
    // Moving up does not depend on names: in this all-vacant list it still goes from 6 to 5.
    r.Selected = 6;
    r.PopupUp();
    EXPECT_EQ(r.Selected, 5);
}

TEST(HistoryFile, AMissingFileChangesNothingAndSavingWritesThirtyMarkers) {
    TempDir dir;
    RecentHorses r;
    r.Lines[2] = "KEPT";
    // Neither a missing file nor a missing folder raises an error, unlike something unreadable in
    // the file's place, which raises IoError.
    r.Load(dir.File("History.Lst"));
    r.Load(dir.File("no-such-folder/History.Lst"));
    EXPECT_EQ(r.Lines[2], "KEPT");

    RecentHorses empty;
    empty.Save(dir.File("History.Lst"));
    std::string want;
    for (int i = 0; i < 30; ++i) want += Vacant() + "\r\n";
    EXPECT_EQ(ReadText(dir.File("History.Lst")), want);
}

TEST(HistoryFile, LinesAreReadUpToThirtyAndCutTo31Characters) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> want;  // the first lines; the rest stay vacant
    };
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "N" + std::to_string(i) + "\r\n";
    std::vector<std::string> first30;
    for (int i = 0; i < 30; ++i) first30.push_back("N" + std::to_string(i));
    const std::vector<Case> cases = {
        {"five names", "A\r\nB\r\nC\r\nD\r\nE\r\n", {"A", "B", "C", "D", "E"}},
        {"forty lines", forty, first30},
        {"35 characters", std::string(35, 'X') + "\r\n", {std::string(31, 'X')}},
        {"32 characters without CR", std::string(32, 'Y') + "\n", {std::string(31, 'Y')}},
        {"LF and a last line without end", "A\nB\r\nC", {"A", "B", "C"}},
        {"an empty line", "A\r\n\r\nC\r\n", {"A", "", "C"}},
        {"an empty file", "", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteText(dir.File("History.Lst"), c.text);
        RecentHorses r;
        r.Load(dir.File("History.Lst"));
        // An empty line in the file arrives as an empty string, not as the marker, so it belongs
        // to the expected texts; lines past the end of the file keep the marker of the new list.
        for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(r.Lines[k], c.want[k]) << c.what;
        for (std::size_t k = c.want.size(); k < 30; ++k) EXPECT_EQ(r.Lines[k], Vacant()) << c.what;
    }
}

TEST(HistoryFile, AnEmptyLineIsVacantAndSavedAsRead) {
    TempDir dir;
    WriteText(dir.File("History.Lst"), "\r\nB\r\n");
    RecentHorses r;
    r.Load(dir.File("History.Lst"));
    EXPECT_FALSE(r.CanPick(false, true));
    r.Save(dir.File("History.Lst"));
    const std::string saved = ReadText(dir.File("History.Lst"));
    // The empty line goes back as it was and is not turned into a marker. The count below is 30
    // because 28 markers follow the 2 lines read.
    EXPECT_EQ(saved.substr(0, 5), "\r\nB\r\n");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 30);
}

TEST(HistoryFile, FiveNamesComeBackAsThirtyLines) {
    TempDir dir;
    WriteText(dir.File("History.Lst"), "A\r\nB\r\nC\r\nD\r\nE\r\n");
    RecentHorses r;
    r.Load(dir.File("History.Lst"));
    r.Save(dir.File("History.Lst"));
    std::string want = "A\r\nB\r\nC\r\nD\r\nE\r\n";
    for (int i = 5; i < 30; ++i) want += Vacant() + "\r\n";
    EXPECT_EQ(ReadText(dir.File("History.Lst")), want);
    EXPECT_FALSE(std::filesystem::exists(dir.File("History.Lst.tmp")));
}

class HistoryNotAFile : public ::testing::TestWithParam<const char*> {};

// A folder, a pipe (which would wait for a writer) or a link to an endless device in the
// file's place: an error at once, and no line changes.
TEST_P(HistoryNotAFile, AReadErrorChangesNoLine) {
    TempDir dir;
    const std::string path = dir.File("History.Lst");
    const std::string kind = GetParam();
    // Stays -1 if the kind is unknown, so the ASSERT ends the test before Load could meet a path
    // that is merely missing, which is no error.
    int made = -1;
    if (kind == "folder") made = ::mkdir(path.c_str(), 0755);
    if (kind == "pipe") made = ::mkfifo(path.c_str(), 0600);
    if (kind == "endless") made = ::symlink("/dev/zero", path.c_str());
    ASSERT_EQ(made, 0);
    RecentHorses r;
    r.Lines[0] = "KEPT";
    try {
        r.Load(path);
        FAIL() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.File(), path);
        EXPECT_NE(e.Code(), 0);
    }
    EXPECT_EQ(r.Lines[0], "KEPT");
    EXPECT_EQ(r.Lines[1], Vacant());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HistoryNotAFile, ::testing::Values("folder", "pipe", "endless"));

TEST(HistoryFile, AFailedSaveLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.File("History.Lst");
    WriteText(path, "OLD\r\n");
    // Something the save cannot replace stands where it writes the new list first.
    ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0755), 0);
    RecentHorses r;
    r.Lines[0] = "NEW";
    try {
        r.Save(path);
        FAIL() << "no error";
    } catch (const IoError& e) {
        // The error names the list the caller asked for, not the .tmp file on which the save
        // failed.
        EXPECT_EQ(e.File(), path);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadText(path), "OLD\r\n");

    // A save into a folder that does not exist fails the same way.
    EXPECT_THROW(r.Save(dir.File("missing/History.Lst")), IoError);
}

TEST(HistoryFile, AStaleTemporaryFileIsReplaced) {
    TempDir dir;
    const std::string path = dir.File("History.Lst");
    // A leftover from an interrupted save must not block the next one or end up in the list.
    WriteText(path + ".tmp", "half written");
    RecentHorses r;
    r.Lines[0] = "NEW";
    r.Save(path);
    EXPECT_EQ(ReadText(path).substr(0, 5), "NEW\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace furlox
