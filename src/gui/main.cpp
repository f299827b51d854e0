// Furlox32, the handicapping program.
#include <optional>

#include "gui/application.h"
#include "gui/program.h"
#include "shell/screenpixels.h"

int main(int argc, char* argv[]) {
    // Lives only while the application object is constructed: made before it, ended by the reset
    // before the program runs.
    std::optional<furlox::ScreenPixelsOnly> pixels(std::in_place);
    TFurloxApplication app(argc, argv);
    pixels.reset();
    return RunFurlox32(SystemFurlox32Environment());
}
