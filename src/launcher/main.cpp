// Furlox16: makes the desktop shortcuts and starts the handicapping program.
#include <QApplication>
#include <QIcon>

#include <optional>

#include "launcher/launcher.h"
#include "shell/screenpixels.h"

int main(int argc, char* argv[]) {
    std::optional<furlox::ScreenPixelsOnly> pixels(std::in_place);
    QApplication app(argc, argv);
    pixels.reset();
    furlox::UseScreenPixelsForText(app);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/vellacor-furlox.svg")));
    return furlox::RunLauncher(furlox::SystemLauncherEnvironment());
}
