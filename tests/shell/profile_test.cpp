/*
 * Checks which of two environment values becomes the profile folder, what paths hang below it, how
 * a failed folder change is reported and which machine names count as 64-bit. The two
 * parameterised suites run one body over a table of cases, and the plain tests call the functions
 * directly. ProfileFolder works on the process environment, so its test changes USERPROFILE and
 * puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>
#include <system_error>

#include "shell/profile.h"
#include "shell/wow64.h"

namespace furlox {
namespace {

struct ProfileCase {
    const char* what;
    const char* userprofile;
    const char* home;
    std::string expected;
};

// GoogleTest finds this overload through argument-dependent lookup, so it must stay in the
// namespace of ProfileCase. Without it a parameter would be printed as raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileFolderFromTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileFolderFromTest, PicksTheValue) {
    const ProfileCase& c = GetParam();
    EXPECT_EQ(ProfileFolderFrom(c.userprofile, c.home), c.expected) << c.what;
}

// 306 characters. It stands at namespace scope because the case below keeps only the c_str()
// pointer, which must still be valid when the tests run.
const std::string kLongProfile = "/home/" + std::string(300, 'p');

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileFolderFromTest,
    ::testing::Values(
        ProfileCase{"USERPROFILE wins", "/home/user1", "/home/other", "/home/user1"},
        ProfileCase{"unset falls back to HOME", nullptr, "/home/other", "/home/other"},
        ProfileCase{"empty counts as unset", "", "/home/other", "/home/other"},
        ProfileCase{"kept as it stands", "/home/user1/", "/home/other", "/home/user1/"},
        ProfileCase{"nothing set", nullptr, nullptr, ""},
        ProfileCase{"a long value is used whole", kLongProfile.c_str(), "/home/other",
                    kLongProfile}));

TEST(ProfileFolderTest, IsReadOncePerProcess) {
    const std::string first = ProfileFolder();
    const char* before = std::getenv("USERPROFILE");
    // A copy is needed because the setenv below may invalidate the text that getenv points to.
    const std::string saved = before ? before : "";
    ::setenv("USERPROFILE", "/somewhere/else", 1);
    // EXPECT rather than ASSERT, so that a failure still reaches the code that restores the
    // variable.
    EXPECT_EQ(ProfileFolder(), first);
    if (before) {
        ::setenv("USERPROFILE", saved.c_str(), 1);
    } else {
        ::unsetenv("USERPROFILE");
    }
}

TEST(FurloxFoldersTest, HangOnTheProfile) {
    EXPECT_EQ(FurloxFolder("/home/user1"), "/home/user1/Vellacor/Furlox");
    EXPECT_EQ(FurloxResourcesFolder("/home/user1"), "/home/user1/Vellacor/Furlox/Resources");
    EXPECT_EQ(FurloxDataFolder("/home/user1"), "/home/user1/Vellacor/Furlox/Data");
    EXPECT_EQ(FurloxExecFolder("/home/user1"), "/home/user1/Vellacor/Furlox/Exec");
    EXPECT_EQ(FurloxCodeFolder("/home/user1"), "/home/user1/Vellacor/Furlox/Code");
    // No profile at all: the folders are looked for at the root.
    EXPECT_EQ(FurloxDataFolder(""), "/Vellacor/Furlox/Data");
}

TEST(ChangeCurrentFolderTest, AMissingFolderNamesItInTheError) {
    try {
        ChangeCurrentFolder("/no/such/folder/Vellacor/Furlox");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        // The system's own message for ENOENT names no path, so the path has to be put into the
        // exception by ChangeCurrentFolder.
        EXPECT_NE(std::string(e.what()).find("/no/such/folder/Vellacor/Furlox"), std::string::npos);
    }
}

struct MachineCase {
    const char* machine;
    bool sixtyFour;
};

void PrintTo(const MachineCase& c, std::ostream* os) {
    *os << '"' << c.machine << '"';
}

class MachineTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineTest, Decides) {
    EXPECT_EQ(IsSixtyFourBitMachine(GetParam().machine), GetParam().sixtyFour)
        << GetParam().machine;
}

// The answer does not hang on the digits 64: s390x and alpha are 64-bit without them, and one
// letter separates s390x from s390. The name armv8l gives true although armv7l gives false, and an
// empty name gives false.
INSTANTIATE_TEST_SUITE_P(
    Machines, MachineTest,
    ::testing::Values(
        MachineCase{"x86_64", true}, MachineCase{"aarch64", true}, MachineCase{"aarch64_be", true},
        MachineCase{"ppc64", true}, MachineCase{"ppc64le", true}, MachineCase{"s390x", true},
        MachineCase{"riscv64", true}, MachineCase{"mips64", true}, MachineCase{"sparc64", true},
        MachineCase{"loongarch64", true}, MachineCase{"ia64", true}, MachineCase{"alpha", true},
        MachineCase{"i386", false}, MachineCase{"i686", false}, MachineCase{"armv7l", false},
        MachineCase{"armv8l", true}, MachineCase{"s390", false}, MachineCase{"ppc", false},
        MachineCase{"mips", false}, MachineCase{"riscv32", false}, MachineCase{"", false}));

}  // namespace
}  // namespace furlox
