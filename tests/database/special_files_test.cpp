// A data file that is not a regular file (a named pipe, a device) is refused with an error
// naming it; opening it must not wait for a writer that never comes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "database/database.h"
#include "support/fixture.h"

namespace furlox {
namespace {

TEST(SpecialFiles, ANamedPipeInPlaceOfADataFileIsRefused) {
    DatabaseModel m;
    test::AddHorse(m, 1, "ALPHA");
    test::AddTrainer(m, 1, "SMITH JOHN");
    test::AddJockey(m, 1, "ORMOND IVAN");
    test::AddStarter(test::AddRace(m, 18000, 5, 1), 1, 1, 1);
    const test::TempDir dir = test::WriteFixture(m);
    for (const char* name : {"CHART.MAP", "HORSE.IDX", "Barn.IDX"}) {
        const std::string path = dir.File(name);
        const std::string kept = path + ".kept";
        ASSERT_EQ(::rename(path.c_str(), kept.c_str()), 0);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        Database db;
        try {
            db.OpenDatabase(dir.Path(), 18001);
            ADD_FAILURE() << name << " as a pipe was opened";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        ::unlink(path.c_str());
        ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);
    }
    Database db;
    EXPECT_NO_THROW(db.OpenDatabase(dir.Path(), 18001));
}

TEST(SpecialFiles, ADeviceInPlaceOfADataFileIsRefused) {
    const test::TempDir dir;
    ASSERT_EQ(::symlink("/dev/zero", dir.File("CHART.MAP").c_str()), 0);
    Database db;
    EXPECT_THROW(db.OpenDatabase(dir.Path(), 18001), IoError);
}

}  // namespace
}  // namespace furlox
