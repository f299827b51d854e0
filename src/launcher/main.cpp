// Furlox16: makes the desktop shortcuts and starts the handicapping program.
#include <QApplication>

#include "launcher/launcher.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return furlox::RunLauncher(furlox::SystemLauncherEnvironment());
}
