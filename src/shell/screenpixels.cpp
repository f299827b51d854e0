/*
 * Saves three Qt scaling variables, overrides them while the object lives and restores them in the
 * destructor. The environment belongs to the whole process, so a program started in between
 * inherits the overrides.
 */
#include "shell/screenpixels.h"

#include <cstdlib>

namespace furlox {

namespace {

constexpr const char* kEnableScaling = "QT_ENABLE_HIGHDPI_SCALING";
constexpr const char* kScaleFactor = "QT_SCALE_FACTOR";
constexpr const char* kScreenScaleFactors = "QT_SCREEN_SCALE_FACTORS";

std::optional<std::string> Value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

// The initialiser list runs before the body, so saved_ holds the values from before the overrides.
ScreenPixelsOnly::ScreenPixelsOnly()
    : saved_{{kEnableScaling, Value(kEnableScaling)},
             {kScaleFactor, Value(kScaleFactor)},
             {kScreenScaleFactors, Value(kScreenScaleFactors)}} {
    ::setenv(kEnableScaling, "0", 1);
    ::unsetenv(kScaleFactor);
    ::unsetenv(kScreenScaleFactors);
}

ScreenPixelsOnly::~ScreenPixelsOnly() {
    for (const Saved& s : saved_) {
        if (s.value) {
            ::setenv(s.name, s.value->c_str(), 1);
        } else {
            ::unsetenv(s.name);
        }
    }
}

}  // namespace furlox
