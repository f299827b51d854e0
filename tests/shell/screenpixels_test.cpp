/*
 * Checks that a ScreenPixelsOnly object overrides the Qt scaling variables of the process while it
 * lives and restores them when it is destroyed. The variables start out set, set to another value,
 * or unset, so each kind of restore is covered.
 */
#include "shell/screenpixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace furlox {
namespace {

// Keeps an unset variable apart from an empty one, which a plain string could not do.
std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The application object sees no scaling; the programs started later see the desktop's own.
TEST(ScreenPixelsOnly, TurnsScalingOffWhileItLivesAndPutsTheEnvironmentBack) {
    ::setenv("QT_SCALE_FACTOR", "1.25", 1);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "1", 1);
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    {
        ScreenPixelsOnly pixels;
        EXPECT_EQ(Env("QT_ENABLE_HIGHDPI_SCALING"), std::optional<std::string>("0"));
        EXPECT_EQ(Env("QT_SCALE_FACTOR"), std::nullopt);
        EXPECT_EQ(Env("QT_SCREEN_SCALE_FACTORS"), std::nullopt);
    }
    EXPECT_EQ(Env("QT_SCALE_FACTOR"), std::optional<std::string>("1.25"));
    EXPECT_EQ(Env("QT_ENABLE_HIGHDPI_SCALING"), std::optional<std::string>("1"));
    EXPECT_EQ(Env("QT_SCREEN_SCALE_FACTORS"), std::nullopt);

    ::unsetenv("QT_ENABLE_HIGHDPI_SCALING");
    { ScreenPixelsOnly pixels; }
    // A variable that was unset before must be removed again, not left at "0".
    EXPECT_EQ(Env("QT_ENABLE_HIGHDPI_SCALING"), std::nullopt);
    ::unsetenv("QT_SCALE_FACTOR");
}

}  // namespace
}  // namespace furlox
