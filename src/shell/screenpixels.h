// The windows of Furlox32 and Furlox16 are laid out in screen pixels, whatever the desktop's
// dots per inch or scale factor.
#pragma once

#include <optional>
#include <string>

namespace furlox {

// While it lives, a Qt application object being created takes no high-DPI scaling and no scale
// factor from the environment; its end puts the environment back as it was, so that programs
// started from here (a browser, a PDF viewer, Furlox32 from Furlox16) scale as the desktop
// asks. Make one just before the application object, end it just after.
class ScreenPixelsOnly {
  public:
    ScreenPixelsOnly();
    ~ScreenPixelsOnly();
    ScreenPixelsOnly(const ScreenPixelsOnly&) = delete;
    ScreenPixelsOnly& operator=(const ScreenPixelsOnly&) = delete;

  private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    static constexpr int kVariables = 3;
    Saved saved_[kVariables];
};

}  // namespace furlox
