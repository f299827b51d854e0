/*
 * Makes the shortcuts during construction, then lets one timer drive the rest: the first tick
 * starts a program, and later ticks count until the window closes and the application quits. Only
 * an own path that yields no Furlox32 path sets abandoned_, and the timer then stays off. A folder
 * that cannot be entered is reported but does not abandon the launcher, so the first tick tries it
 * again.
 */
#include "launcher/launcherform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <system_error>

#include "shell/profile.h"
#include "shell/shortcut.h"

namespace furlox {

TLauncherForm::TLauncherForm(LauncherEnvironment env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), timer1_(new QTimer(this)) {
    // The defaults must be in place before FormCreate, which can already show a message through
    // Report.
    if (!env_.starter) env_.starter = std::make_shared<SystemProgramStarter>();
    if (!env_.message) env_.message = ShowMessageBox;
    if (!env_.quit) env_.quit = [] { QCoreApplication::quit(); };

    setObjectName("LauncherForm");
    resize(336, 278);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    timer1_->setObjectName("Timer1");
    timer1_->setInterval(env_.tickMs);
    connect(timer1_, &QTimer::timeout, this, &TLauncherForm::Timer1Timer);

    FormCreate();
    if (!abandoned_) timer1_->start();
}

void TLauncherForm::FormCreate() {
    ownPath_ = env_.ownPath;
    const QString caption = QFile::decodeName(QByteArray::fromStdString(ownPath_));
    setWindowTitle(caption);

    const auto furlox32 = DeriveFurlox32Path(ownPath_);
    if (!furlox32) {
        // Without "Furlox16" in our own name there is no telling where Furlox32 is.
        abandoned_ = true;
        Report(MessageKind::Critical,
               QStringLiteral("Furlox16 cannot find Furlox32 beside itself: the file name of\n"
                              "%1\ndoes not contain \"Furlox16\". Nothing was started.")
                   .arg(caption));
        return;
    }
    furlox32Path_ = *furlox32;

    // On failure no shortcut is made, but the constructor still starts the timer.
    if (!EnterInstallationFolder()) return;
    // A 64-bit system gets only the Furlox32 shortcut, in line with the first tick, which starts
    // Furlox32 itself there.
    if (!env_.is64Bit) CreateDesktopShortcut(ownPath_, kLauncherShortcutName, env_.desktopFolder);
    CreateDesktopShortcut(furlox32Path_, kFurlox32ShortcutName, env_.desktopFolder);
}

bool TLauncherForm::EnterInstallationFolder() {
    try {
        // kFurlox32File and kTorvaneFile are relative paths, so the current folder matters when a
        // program is started.
        ChangeCurrentFolder(FurloxFolder(env_.profileFolder));
        return true;
    } catch (const std::system_error& e) {
        Report(
            MessageKind::Critical,
            QStringLiteral("Furlox16 %1.\nFurlox must be installed in that folder for this user.")
                .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
}

void TLauncherForm::Timer1Timer() {
    if (!programStarted_) {
        // Set before the folder is tried, so a failure is not repeated at each tick; the next
        // ticks only count towards the end.
        programStarted_ = true;
        if (!EnterInstallationFolder()) return;
        // Whether the program really starts is not examined: the launcher ends all the same.
        if (env_.is64Bit) {
            env_.starter->Start(kFurlox32File, {}, "");
        } else {
            env_.starter->Start(kTorvaneFile, {kTorvaneArgument}, "");
        }
        return;
    }
    ++tickCount_;
    // The starting tick is not counted. At 1000 ms the program starts after about 1 second, and
    // the 31st tick brings the count to 30 and ends the launcher.
    if (tickCount_ >= 30) {
        timer1_->stop();
        close();
        env_.quit();
    }
}

void TLauncherForm::closeEvent(QCloseEvent* event) {
    // Closed before the first tick: nothing is started.
    timer1_->stop();
    QWidget::closeEvent(event);
}

void TLauncherForm::Report(MessageKind kind, const QString& text) {
    env_.message(this, kind, text);
}

}  // namespace furlox
