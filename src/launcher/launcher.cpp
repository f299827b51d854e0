/*
 * Prepares the launcher's surroundings and runs it: one instance at a time, a splash while the
 * form is built, then the event loop. Message box, program starter and quit action are passed in
 * through LauncherEnvironment, so the form need not know the system's versions.
 */
#include "launcher/launcher.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>

#include "launcher/launcherform.h"
#include "launcher/splash.h"
#include "shell/profile.h"
#include "shell/singleinstance.h"
#include "shell/wow64.h"

namespace furlox {

void UseScreenPixelsForText(QApplication& app) {
    QApplication::setAttribute(Qt::AA_Use96Dpi);
    QFont text = QApplication::font();
    // A pixel size above 0 means the font is already given in pixels; one set in points reports
    // -1.
    if (text.pixelSize() > 0) return;
    // A point is 1/72 inch, so at 96 pixels an inch 9 points become 12 pixels and 10 points become
    // 13.
    text.setPixelSize(text.pointSizeF() > 0 ? qRound(text.pointSizeF() * 96 / 72) : 12);
    app.setFont(text);
}

void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text) {
    const QString title = QStringLiteral("Furlox16");
    if (kind == MessageKind::Critical) {
        QMessageBox::critical(parent, title, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

LauncherEnvironment SystemLauncherEnvironment() {
    LauncherEnvironment env;
    env.ownPath = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    env.profileFolder = ProfileFolder();
    env.is64Bit = Is64BitWindows();
    env.desktopFolder =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toStdString();
    env.starter = std::make_shared<SystemProgramStarter>();
    env.message = ShowMessageBox;
    env.quit = [] { QCoreApplication::quit(); };
    return env;
}

int RunLauncher(const LauncherEnvironment& env) {
    // Held until the launcher ends; the started program does not inherit it.
    SingleInstance instance(kLauncherInstanceName);
    if (!instance.TryAcquire(2000)) {
        const MessageHook& message = env.message ? env.message : MessageHook(ShowMessageBox);
        message(nullptr, MessageKind::Plain, QString::fromLatin1(kLauncherOneInstanceMessage));
        return 1;
    }

    TSplash splash;
    splash.setWindowTitle(QStringLiteral("    initializing..."));
    splash.show();
    splash.repaint();
    QCoreApplication::processEvents();

    TLauncherForm form(env);
    splash.hide();
    // quit() has no effect before an event loop runs, so a form given up during its construction
    // has to be caught here, ahead of exec().
    if (form.Abandoned()) return 1;
    form.show();
    return QApplication::exec();
}

}  // namespace furlox
