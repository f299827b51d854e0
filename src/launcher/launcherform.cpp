/*
 * Drives the launcher window from a single timer. The constructor fills in missing hooks, then
 * FormCreate works out both program paths, enters the installation folder and writes the
 * shortcuts. The timer starts afterwards unless FormCreate gave up: its first tick starts one
 * program, and later ticks only count down to the end. programStarted_ separates those two phases,
 * and problems reach the user through Report.
 */
#include "launcher/launcherform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <system_error>
#include <vector>

#include "shell/profile.h"
#include "shell/shortcut.h"

namespace furlox {

TLauncherForm::TLauncherForm(LauncherEnvironment env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), timer1_(new QTimer(this)) {
    // These defaults must be in place before FormCreate runs, because it may already report a
    // problem through env_.message.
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
    // With the timer never started, an abandoned launcher starts no program and never reaches its
    // own countdown.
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

    // A failure here skips the shortcuts but leaves abandoned_ false, so the timer still runs and
    // its first tick tries the folder once more.
    if (!EnterInstallationFolder()) return;
    MakeDesktopShortcuts();
}

void TLauncherForm::MakeDesktopShortcuts() {
    struct Shortcut {
        const std::string& target;
        const char* name;
    };
    std::vector<Shortcut> shortcuts;
    // On a 64-bit system only Furlox32 gets a shortcut; otherwise the launcher gets one too,
    // placed first.
    if (!env_.is64Bit) shortcuts.push_back({ownPath_, kLauncherShortcutName});
    shortcuts.push_back({furlox32Path_, kFurlox32ShortcutName});
    QStringList missing;
    for (const Shortcut& s : shortcuts) {
        // One failed shortcut does not stop the next; the failures are gathered so that the user
        // sees a single message.
        if (CreateDesktopShortcut(s.target, s.name, env_.desktopFolder)) continue;
        missing << QFile::decodeName(
            QByteArray::fromStdString(DesktopShortcutPath(env_.desktopFolder, s.name)));
    }
    if (missing.isEmpty()) return;

    const QString desktop = QFile::decodeName(QByteArray::fromStdString(env_.desktopFolder));
    // The reason is worked out afterwards from the state of the folder, since
    // CreateDesktopShortcut is only tested for success here. An existing folder is therefore
    // reported as one that cannot be written.
    const QString why =
        desktop.isEmpty() ? QStringLiteral("no desktop folder is known")
        : !QFileInfo(desktop).isDir()
            ? QStringLiteral("the desktop folder %1 does not exist").arg(desktop)
            : QStringLiteral("the desktop folder %1 cannot be written").arg(desktop);
    Report(MessageKind::Plain,
           QStringLiteral("Furlox16 made no desktop shortcut: %1. It would have written\n%2\n\n"
                          "Make the folder (or name your desktop folder as XDG_DESKTOP_DIR in "
                          "~/.config/user-dirs.dirs) and start Furlox16 again. Furlox32 starts "
                          "all the same.")
               .arg(why, missing.join(QLatin1Char('\n'))));
}

bool TLauncherForm::EnterInstallationFolder() {
    try {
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
        // Set before anything that can fail or show a message, so that a tick arriving meanwhile
        // counts down instead of starting a program twice. A failed folder change is not tried
        // again either.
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
    // The starting tick is not counted. At 1000 ms the program starts after 1 second and the
    // launcher ends on the 31st tick, after 31 seconds.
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
