// Furlox16: makes the desktop shortcuts and starts the handicapping program.
#include <QApplication>
#include <QIcon>

#include "launcher/launcher.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/vellacor-furlox.svg")));
    return furlox::RunLauncher(furlox::SystemLauncherEnvironment());
}
