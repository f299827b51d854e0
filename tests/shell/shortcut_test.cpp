/*
 * Checks that desktop shortcuts are written, quoted and deleted correctly, using real files under
 * a temporary folder that each test gets afresh. Tests of writing call the shortcut functions with
 * a target path and a desktop folder, then read the resulting .desktop file back and compare its
 * text, mode bits or neighbours. Quoting of the Exec line is checked by a table of paths with
 * their expected text, and again through whole files. Deletion tests first plant launcher entries,
 * then look at the return value and at what remains on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>

#include "shell/shortcut.h"
#include "support/files.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::TempDir;

// Counts direct entries only, without descending. A result of 1 after a write shows that no
// temporary or backup file stayed beside the shortcut. A missing folder makes the iterator throw,
// which fails the test.
int EntriesIn(const std::string& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// The Desktop and Exec folders exist before each test, but no program is ever put into Exec, so
// writing a shortcut must not depend on its target being there.
class ShortcutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Profile() + "/Desktop");
        fs::create_directories(Profile() + "/Vellacor/Furlox/Exec");
    }
    std::string Profile() const { return root_.File("home/user1"); }
    std::string Desktop() const { return Profile() + "/Desktop"; }

    TempDir root_;
};

TEST_F(ShortcutTest, Furlox32ShortcutLandsOnTheDesktopWithItsFolder) {
    const std::string target = Profile() + "/Vellacor/Furlox/Exec/Furlox32";
    ASSERT_TRUE(CreateDesktopShortcut(target, kFurlox32ShortcutName, Desktop()));

    const std::string file = Desktop() + "/Vellacor FURLOX-32.desktop";
    // The whole text is compared, so line order counts too. Path is the target's folder and keeps
    // its trailing slash, and unlike Exec it has no quotes.
    EXPECT_EQ(ReadFileText(file),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vellacor FURLOX-32\n"
              "Comment=Past performances and race charts of thoroughbred horses\n"
              "Icon=vellacor-furlox\n"
              "Exec=\"" +
                  target +
                  "\"\n"
                  "Path=" +
                  Profile() + "/Vellacor/Furlox/Exec/\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the mode must be
    // exactly rwxr-xr-x.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(EntriesIn(Desktop()), 1);
}

// Desktops and menus refuse an entry that breaks the format; the freedesktop checker says so.
TEST_F(ShortcutTest, ShortcutsPassTheDesktopEntryChecker) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
    // A folder with a blank, a quote and a dollar sign, which the Exec line must escape.
    const std::string folder = Profile() + "/Vellacor/Furlox/Exec/a \"b\" $c";
    fs::create_directories(folder);
    for (const char* name : {kFurlox32ShortcutName, kLauncherShortcutName}) {
        ASSERT_TRUE(CreateDesktopShortcut(folder + "/Furlox32", name, Desktop()));
        const std::string file = Desktop() + "/" + name + ".desktop";
        // The single quotes keep the blank in the shortcut's name from splitting the argument. The
        // pipe carries standard output only, so standard error is merged into it.
        const std::string command = "desktop-file-validate '" + file + "' 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << output;
        // Output must be empty as well, since the checker can print a warning and still exit with
        // 0.
        EXPECT_EQ(output, "") << ReadFileText(file);
    }
}

TEST_F(ShortcutTest, WritingTwiceLeavesOneIdenticalFile) {
    const std::string target = Profile() + "/Vellacor/Furlox/Exec/Furlox32";
    const std::string file = Desktop() + "/Vellacor FURLOX-32.desktop";
    {
        // The inner block closes this stream, so the old entry is on disk before the shortcut
        // replaces it.
        std::ofstream stale(file);
        stale << "[Desktop Entry]\nType=Application\nName=old\nExec=/old/program\n";
    }
    ASSERT_TRUE(CreateDesktopShortcut(target, kFurlox32ShortcutName, Desktop()));
    const std::string first = ReadFileText(file);
    ASSERT_TRUE(CreateDesktopShortcut(target, kFurlox32ShortcutName, Desktop()));
    EXPECT_EQ(ReadFileText(file), first);
    EXPECT_EQ(first, DesktopEntryText(target, kFurlox32ShortcutName));
    EXPECT_EQ(EntriesIn(Desktop()), 1);
}

TEST_F(ShortcutTest, AFolderThatCannotBeWrittenLeavesNoShortcut) {
    const std::string target = Profile() + "/Vellacor/Furlox/Exec/Furlox32";
    EXPECT_FALSE(CreateDesktopShortcut(target, kFurlox32ShortcutName, Profile() + "/NoDesktop"));
    EXPECT_FALSE(fs::exists(Profile() + "/NoDesktop"));

    const std::string plainFile = Profile() + "/NotAFolder";
    // The temporary stream is closed at the end of this statement, so the file exists before it is
    // used as a folder.
    std::ofstream(plainFile) << "x";
    EXPECT_FALSE(CreateDesktopShortcut(target, kFurlox32ShortcutName, plainFile));

    // No desktop known: nothing is written at the file system root.
    EXPECT_FALSE(CreateDesktopShortcut(target, kFurlox32ShortcutName, ""));
    // An empty folder joined to "/" and the file name would give this path.
    EXPECT_FALSE(fs::exists("/Vellacor FURLOX-32.desktop"));
}

struct QuoteCase {
    std::string path;
    // Includes the surrounding double quotes.
    std::string exec;  // as written in the file
};

// GoogleTest finds this by argument-dependent lookup and shows the path in its messages instead of
// the raw bytes of the struct.
void PrintTo(const QuoteCase& c, std::ostream* os) {
    *os << c.path;
}

class ExecQuotingTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ExecQuotingTest, QuotesTheProgramPath) {
    EXPECT_EQ(QuoteExecArgument(GetParam().path), GetParam().exec);
}

// Escaping happens in two layers: a quote, dollar sign, backtick or backslash gets a backslash for
// the quoted argument, then each backslash is doubled for the file's string value. So a"b becomes
// a\"b and then a\\"b, and one backslash becomes two, then four. A percent sign is doubled because
// a single one starts a field code; a blank needs only the quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuotingTest,
    ::testing::Values(QuoteCase{"/home/user1/Vellacor/Furlox/Exec/Furlox32",
                                R"("/home/user1/Vellacor/Furlox/Exec/Furlox32")"},
                      QuoteCase{"/home/Jo Ann/Vellacor/Furlox/Exec/Furlox32",
                                R"("/home/Jo Ann/Vellacor/Furlox/Exec/Furlox32")"},
                      QuoteCase{R"(/home/a"b/F)", R"("/home/a\\"b/F")"},
                      QuoteCase{"/home/$USER/`id`/F", R"("/home/\\$USER/\\`id\\`/F")"},
                      QuoteCase{R"(/home/back\slash/F)", R"("/home/back\\\\slash/F")"},
                      QuoteCase{"/home/100%/F", R"("/home/100%%/F")"}));

TEST_F(ShortcutTest, AProfileWithABlankIsQuotedInTheFile) {
    const std::string profile = root_.File("home/Jo Ann");
    fs::create_directories(profile + "/Desktop");
    const std::string target = profile + "/Vellacor/Furlox/Exec/Furlox32";
    ASSERT_TRUE(CreateDesktopShortcut(target, kFurlox32ShortcutName, profile + "/Desktop"));
    const std::string text = ReadFileText(profile + "/Desktop/Vellacor FURLOX-32.desktop");
    // The leading and trailing newlines tie the match to a complete line.
    EXPECT_NE(text.find("\nExec=\"" + target + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPath=" + profile + "/Vellacor/Furlox/Exec/\n"), std::string::npos)
        << text;
}

TEST_F(ShortcutTest, DeleteLauncherShortcutRemovesOnlyThatFile) {
    const std::string launcher = Desktop() + "/Vellacor FURLOX-16.desktop";
    const std::string other = Desktop() + "/Vellacor FURLOX-32.desktop";
    std::ofstream(launcher) << "[Desktop Entry]\n";
    std::ofstream(other) << "[Desktop Entry]\n";
    EXPECT_EQ(LauncherShortcutPath(Profile()), launcher);

    // Both arguments lead to the same file here, so finding it gone at the second place must
    // neither raise nor turn the result to false.
    EXPECT_TRUE(DeleteLauncherShortcut(Profile(), Desktop()));
    EXPECT_FALSE(fs::exists(launcher));
    EXPECT_TRUE(fs::exists(other));

    // Absent, and with no Desktop folder at all: nothing happens.
    EXPECT_FALSE(DeleteLauncherShortcut(Profile(), Desktop()));
    EXPECT_FALSE(DeleteLauncherShortcut(root_.File("home/nobody"), ""));
}

// The launcher writes its shortcut into the desktop folder the system names; it goes from
// there as well as from the profile's own Desktop folder.
TEST_F(ShortcutTest, DeleteLauncherShortcutRemovesItFromTheNamedDesktopToo) {
    // Lies outside the profile, so the two deletions concern different files.
    const std::string named = root_.File("home/Schreibtisch");
    fs::create_directories(named);
    const std::string onNamed = DesktopShortcutPath(named, kLauncherShortcutName);
    const std::string onProfile = LauncherShortcutPath(Profile());
    for (const std::string& path : {onNamed, onProfile}) std::ofstream(path) << "[Desktop Entry]\n";
    EXPECT_TRUE(DeleteLauncherShortcut(Profile(), named));
    EXPECT_FALSE(fs::exists(onNamed));
    EXPECT_FALSE(fs::exists(onProfile));
    // With both files gone the result turns to false, which tells "nothing to delete" from
    // "deleted".
    EXPECT_FALSE(DeleteLauncherShortcut(Profile(), named));
}

TEST_F(ShortcutTest, ALauncherShortcutThatCannotBeDeletedRaises) {
    // A folder in its place cannot be unlinked, whoever runs the test.
    const std::string launcher = Desktop() + "/Vellacor FURLOX-16.desktop";
    // The inner folder makes this one non-empty, so a removal call that also takes empty folders
    // fails as well.
    fs::create_directories(launcher + "/inside");
    try {
        DeleteLauncherShortcut(Profile(), Desktop());
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_NE(e.code().value(), 0);
        // The message must name the file that could not be deleted.
        EXPECT_NE(std::string(e.what()).find(launcher), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(launcher));
}

}  // namespace
}  // namespace furlox
