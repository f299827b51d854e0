#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/launcherform.h"
#include "shell/profile.h"
#include "shell/shortcut.h"
#include "shell/singleinstance.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// A file that cannot be opened reads as empty text, so a missing shortcut fails the check on its
// contents.
QString ReadText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

struct StartCall {
    std::string file;
    std::vector<std::string> args;
    std::string folder;
    // The working folder of the process during the call, apart from the folder the launcher passes
    // as an argument.
    std::string currentFolder;
};

class RecordingStarter : public ProgramStarter {
  public:
    bool Start(const std::string& file, const std::vector<std::string>& args,
               const std::string& folder) override {
        // The working folder is read inside the call because a relative program path depends on it
        // at this moment. Returning true reports a successful start although no process is made.
        calls.push_back({file, args, folder, CurrentFolder()});
        return true;
    }
    std::vector<StartCall> calls;
};

struct Message {
    MessageKind kind;
    QString text;
    QStringList visibleSplashes;  // top-level windows showing at that moment
};

// Another process holding an instance lock.
class LockHolder {
  public:
    // Waits for the helper's first line, so that once Held() is true the lock is already taken and
    // the test cannot race it. A helper that prints "busy", fails to start or stays silent for ten
    // seconds leaves held_ false.
    explicit LockHolder(const char* name) {
        process_.start(QStringLiteral(FURLOX_LOCK_HOLDER), {QString::fromLatin1(name)});
        if (process_.waitForStarted() && process_.waitForReadyRead(10000)) {
            held_ = process_.readLine().trimmed() == "held";
        }
    }
    // Closing the write channel gives the helper the end of input it waits for, so it leaves its
    // loop and exits normally. If it has not ended after five seconds it is killed, and the last
    // wait lets the process finish before the QProcess is destroyed.
    ~LockHolder() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }
    bool Held() const { return held_; }

  private:
    QProcess process_;
    bool held_ = false;
};

}  // namespace

class LauncherTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsTheProgramThatSuitsTheSystem_data();
    void startsTheProgramThatSuitsTheSystem();
    void aMissingInstallationFolderStartsNothing();
    void endsOnTheThirtiethTickAfterTheStart();
    void theTimerEndsTheLauncherByItself();
    void closingBeforeTheFirstTickStartsNothing();
    void aLauncherUnderAnotherNameStartsNothing();
    void aSecondLauncherIsRefusedAfterTheWait();
    void runningFurlox32DoesNotBlockTheLauncher();
    void theShortcutsGoToTheDesktopFolderTheSystemNames_data();
    void theShortcutsGoToTheDesktopFolderTheSystemNames();
    void aMissingDesktopFolderIsNamedOnce();

  private:
    LauncherEnvironment MakeEnvironment(bool is64Bit, int tickMs = 5);
    std::string Exec() const { return FurloxExecFolder(profile_); }
    std::string Desktop() const { return profile_ + "/Desktop"; }
    std::string ShortcutFile(const char* name) const { return Desktop() + "/" + name + ".desktop"; }

    QTemporaryDir runtime_;
    std::unique_ptr<QTemporaryDir> home_;
    std::string profile_;
    std::string savedFolder_;
    std::shared_ptr<RecordingStarter> starter_;
    std::vector<Message> messages_;
    int quits_ = 0;
};

void LauncherTest::initTestCase() {
    // The instance locks of these tests live apart from any real launcher's.
    QVERIFY(runtime_.isValid());
    // The helper process inherits this variable, so it and the launcher under test look for locks
    // in the same folder. It has to be set before the first lock is taken.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    savedFolder_ = CurrentFolder();
}

void LauncherTest::init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    profile_ = QFile::encodeName(home_->path()).toStdString() + "/user1";
    // Missing parents are created as well, so profile_ itself needs no step of its own.
    fs::create_directories(Exec());
    fs::create_directories(Desktop());
    starter_ = std::make_shared<RecordingStarter>();
    messages_.clear();
    quits_ = 0;
}

void LauncherTest::cleanup() {
    // Starting a program changes the working folder of the whole process. Going back comes before
    // the temporary home is deleted, so the process does not stand in a removed folder and the
    // next test begins where this one did.
    QCOMPARE(::chdir(savedFolder_.c_str()), 0);
    home_.reset();
}

// The callbacks capture this fixture, so a form built from the environment must not outlive the
// test. The starter is shared, which lets the test read the recorded calls while the launcher
// holds its own reference.
LauncherEnvironment LauncherTest::MakeEnvironment(bool is64Bit, int tickMs) {
    LauncherEnvironment env;
    env.ownPath = Exec() + "/Furlox16";
    env.profileFolder = profile_;
    env.is64Bit = is64Bit;
    env.desktopFolder = Desktop();
    env.starter = starter_;
    env.message = [this](QWidget*, MessageKind kind, const QString& text) {
        QStringList splashes;
        // Looks for the splash at the moment of the message, since it may be gone once the
        // launcher returns. The title must match with its leading blanks, and each hit is noted as
        // position and size, such as "720,240 336x278".
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QLatin1String("    initializing...")) {
                splashes << QStringLiteral("%1,%2 %3x%4")
                                .arg(w->x())
                                .arg(w->y())
                                .arg(w->width())
                                .arg(w->height());
            }
        }
        messages_.push_back({kind, text, splashes});
    };
    env.quit = [this] { ++quits_; };
    env.tickMs = tickMs;
    return env;
}

void LauncherTest::startsTheProgramThatSuitsTheSystem_data() {
    QTest::addColumn<bool>("is64Bit");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("launcherShortcut");
    // The program paths are relative to the installation folder, so they are right only if the
    // launcher has made that folder current.
    QTest::newRow("64-bit") << true << "Exec/Furlox32" << false;
    QTest::newRow("32-bit") << false << "Code/Torvane" << true;
}

void LauncherTest::startsTheProgramThatSuitsTheSystem() {
    QFETCH(bool, is64Bit);
    QFETCH(QString, file);
    QFETCH(bool, launcherShortcut);

    TLauncherForm form(MakeEnvironment(is64Bit));
    const std::string own = Exec() + "/Furlox16";
    QCOMPARE(form.OwnPath(), own);
    QCOMPARE(form.windowTitle(), QString::fromStdString(own));
    QCOMPARE(form.Furlox32Path(), Exec() + "/Furlox32");
    QCOMPARE(form.size(), QSize(336, 278));
    QVERIFY(form.Timer1()->isActive());
    QVERIFY(messages_.empty());

    // The shortcuts are made at creation; the launcher's own only on a 32-bit system.
    const QString furlox32 = ReadText(ShortcutFile(kFurlox32ShortcutName));
    // The line breaks on both sides make the match cover the whole Exec line, with its quotes, and
    // not just a part of a longer one.
    QVERIFY2(furlox32.contains(QString::fromStdString("\nExec=\"" + Exec() + "/Furlox32\"\n")),
             qPrintable(furlox32));
    QCOMPARE(fs::exists(ShortcutFile(kLauncherShortcutName)), launcherShortcut);
    if (launcherShortcut) {
        QVERIFY(ReadText(ShortcutFile(kLauncherShortcutName))
                    .contains(QString::fromStdString("\nExec=\"" + own + "\"\n")));
    }

    // The first tick enters the installation folder again before it starts anything.
    QVERIFY(starter_->calls.empty());
    // Moves the process out of the installation folder after the form is built, so the folder
    // recorded with the start can only be right if the tick itself goes back in.
    QCOMPARE(::chdir("/"), 0);
    QTRY_COMPARE(starter_->calls.size(), std::size_t{1});
    QVERIFY(form.ProgramStarted());
    const StartCall& call = starter_->calls.front();
    QCOMPARE(QString::fromStdString(call.file), file);
    QCOMPARE(call.folder, std::string());
    // Both sides are resolved because getcwd gives a path without symbolic links, while the
    // temporary folder may be reached through one.
    QCOMPARE(fs::canonical(call.currentFolder), fs::canonical(FurloxFolder(profile_)));
    if (is64Bit) {
        QVERIFY(call.args.empty());
    } else {
        QCOMPARE(call.args.size(), std::size_t{1});
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The prefix has 6 characters, which leaves at most 15 after it within the limit of
        // 21.
        QVERIFY(call.args[0].rfind("Data/ ", 0) == 0);
        QVERIFY(call.args[0].size() <= 21);
    }
}

void LauncherTest::aMissingInstallationFolderStartsNothing() {
    fs::remove_all(FurloxFolder(profile_));
    const std::string own = profile_ + "/bin/Furlox16";

    LauncherEnvironment env = MakeEnvironment(true);
    env.is64Bit = false;  // both shortcuts would be due
    env.ownPath = own;
    TLauncherForm form(env);
    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].kind, MessageKind::Critical);
    QVERIFY2(messages_[0].text.contains(QString::fromStdString(FurloxFolder(profile_))),
             qPrintable(messages_[0].text));
    QVERIFY(!fs::exists(ShortcutFile(kFurlox32ShortcutName)));
    QVERIFY(!fs::exists(ShortcutFile(kLauncherShortcutName)));

    // The first tick fails to enter the folder again and starts nothing; the launcher still
    // ends by itself.
    QTRY_VERIFY(form.ProgramStarted());
    QTRY_COMPARE(quits_, 1);
    QVERIFY(starter_->calls.empty());
    // The failed tick may add messages to the first one, so their number is left open and only
    // their kind is checked.
    for (const Message& m : messages_) QCOMPARE(m.kind, MessageKind::Critical);
}

void LauncherTest::endsOnTheThirtiethTickAfterTheStart() {
    // With an interval of one hour the real timer stays out of the way, and the direct calls below
    // are the only ticks.
    TLauncherForm form(MakeEnvironment(true, 60 * 60 * 1000));
    form.Timer1Timer();
    QCOMPARE(starter_->calls.size(), std::size_t{1});
    QCOMPARE(form.TickCount(), 0);
    // The call that starts the program leaves the count at 0. These 29 calls bring it to 29, and
    // one more reaches 30 and quits, so the launcher ends on its 31st tick in all.
    for (int i = 1; i < 30; ++i) form.Timer1Timer();
    QCOMPARE(form.TickCount(), 29);
    QCOMPARE(quits_, 0);
    form.Timer1Timer();
    QCOMPARE(form.TickCount(), 30);
    QCOMPARE(quits_, 1);
    QVERIFY(!form.Timer1()->isActive());
    QCOMPARE(starter_->calls.size(), std::size_t{1});
}

void LauncherTest::theTimerEndsTheLauncherByItself() {
    TLauncherForm form(MakeEnvironment(true, 5));
    form.show();
    // One start tick and thirty counted ones take about 155 ms at 5 ms each; the 20 seconds only
    // allow for a slow machine. The quit callback merely counts, so the form has to hide itself.
    QTRY_COMPARE_WITH_TIMEOUT(quits_, 1, 20000);
    QCOMPARE(form.TickCount(), 30);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Timer1()->isActive());
    QCOMPARE(starter_->calls.size(), std::size_t{1});
}

void LauncherTest::closingBeforeTheFirstTickStartsNothing() {
    TLauncherForm form(MakeEnvironment(true, 20));
    form.show();
    form.close();
    // The form was closed before the event loop could deliver a tick. Waiting 200 ms leaves room
    // for about ten ticks of 20 ms, enough to show a timer that still starts the program.
    QTest::qWait(200);
    QVERIFY(!form.ProgramStarted());
    QVERIFY(starter_->calls.empty());
}

void LauncherTest::aLauncherUnderAnotherNameStartsNothing() {
    // A 32-bit system would get both shortcuts, so the absence of both below shows that creation
    // stopped before making them.
    LauncherEnvironment env = MakeEnvironment(false);
    env.ownPath = Exec() + "/Launcher";
    QCOMPARE(RunLauncher(env), 1);

    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].kind, MessageKind::Critical);
    QVERIFY2(messages_[0].text.contains("Furlox32"), qPrintable(messages_[0].text));
    // The splash stood on the screen while the main window was being created.
    QCOMPARE(messages_[0].visibleSplashes, QStringList{"720,240 336x278"});
    // Ten tick intervals pass here, so a timer left running by the refused launcher would show
    // itself as a start.
    QTest::qWait(50);
    QVERIFY(starter_->calls.empty());
    QVERIFY(!fs::exists(ShortcutFile(kFurlox32ShortcutName)));
    QVERIFY(!fs::exists(ShortcutFile(kLauncherShortcutName)));
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
}

void LauncherTest::aSecondLauncherIsRefusedAfterTheWait() {
    LockHolder firstLauncher(kLauncherInstanceName);
    QVERIFY(firstLauncher.Held());

    QElapsedTimer clock;
    // The clock starts only after the helper has the lock, so the time measured is the launcher's
    // own wait and not the helper's start.
    clock.start();
    QCOMPARE(RunLauncher(MakeEnvironment(true)), 1);
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].kind, MessageKind::Plain);
    QCOMPARE(messages_[0].text,
             QStringLiteral("Whoa!  Only one instance of Furlox16.EXE at a time."));
    // No window was created: no shortcut, nothing started.
    QVERIFY(messages_[0].visibleSplashes.isEmpty());
    QVERIFY(!fs::exists(ShortcutFile(kFurlox32ShortcutName)));
    QVERIFY(starter_->calls.empty());
}

void LauncherTest::runningFurlox32DoesNotBlockTheLauncher() {
    LockHolder furlox32(kFurlox32InstanceName);
    QVERIFY(furlox32.Held());

    LauncherEnvironment env = MakeEnvironment(true, 5);
    // RunLauncher returns here only after its event loop ends, so this callback must really quit
    // the application. The usual one only counts and would leave the loop running.
    env.quit = [this] {
        ++quits_;
        QCoreApplication::quit();
    };
    QCOMPARE(RunLauncher(env), 0);
    QVERIFY(messages_.empty());
    QCOMPARE(quits_, 1);
    QCOMPARE(starter_->calls.size(), std::size_t{1});
    QCOMPARE(starter_->calls[0].file, std::string("Exec/Furlox32"));
    QVERIFY(fs::exists(ShortcutFile(kFurlox32ShortcutName)));
}

// The desktop folder of the running program is the one the user's XDG folders name
// (XDG_DESKTOP_DIR in user-dirs.dirs), otherwise ~/Desktop.
void LauncherTest::theShortcutsGoToTheDesktopFolderTheSystemNames_data() {
    QTest::addColumn<QString>("userDirs");  // the line of user-dirs.dirs; empty: no file
    QTest::addColumn<QString>("desktop");   // below the home folder
    QTest::newRow("a folder in the user's language") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\""
                                                     << "Schreibtisch";
    QTest::newRow("a folder elsewhere, by its whole path")
        << "XDG_DESKTOP_DIR=\"@HOME@/Files/On Screen\""
        << "Files/On Screen";
    QTest::newRow("no user-dirs.dirs") << ""
                                       << "Desktop";
}

void LauncherTest::theShortcutsGoToTheDesktopFolderTheSystemNames() {
    QFETCH(QString, userDirs);
    QFETCH(QString, desktop);
    const QString home = QString::fromStdString(profile_);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qunsetenv("XDG_CONFIG_HOME");
    struct Restore {
        QByteArray home, config;
        ~Restore() {
            qputenv("HOME", home);
            if (config.isNull()) {
                qunsetenv("XDG_CONFIG_HOME");
            } else {
                qputenv("XDG_CONFIG_HOME", config);
            }
        }
    } restore{savedHome, savedConfig};
    if (!userDirs.isEmpty()) {
        QVERIFY(QDir().mkpath(home + "/.config"));
        QFile file(home + "/.config/user-dirs.dirs");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        file.write(QString(userDirs).replace("@HOME@", home).toUtf8() + "\n");
    }
    const std::string folder = profile_ + "/" + desktop.toStdString();
    fs::create_directories(folder);

    LauncherEnvironment env = SystemLauncherEnvironment();
    QCOMPARE(env.desktopFolder, folder);
    LauncherEnvironment test = MakeEnvironment(false);
    test.desktopFolder = env.desktopFolder;
    TLauncherForm form(test);
    QVERIFY(messages_.empty());
    for (const char* name : {kFurlox32ShortcutName, kLauncherShortcutName}) {
        QVERIFY2(fs::exists(DesktopShortcutPath(folder, name)), name);
    }
}

void LauncherTest::aMissingDesktopFolderIsNamedOnce() {
    LauncherEnvironment env = MakeEnvironment(false);
    env.desktopFolder = profile_ + "/Schreibtisch";
    TLauncherForm form(env);
    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].kind, MessageKind::Plain);
    const QString& text = messages_[0].text;
    QVERIFY2(text.contains(QString::fromStdString(env.desktopFolder + " does not exist")),
             qPrintable(text));
    // What it would have written: both shortcuts of a 32-bit system.
    for (const char* name : {kFurlox32ShortcutName, kLauncherShortcutName}) {
        QVERIFY2(
            text.contains(QString::fromStdString(DesktopShortcutPath(env.desktopFolder, name))),
            qPrintable(text));
    }
    QVERIFY(!fs::exists(env.desktopFolder));
    // The program is started all the same.
    QVERIFY(form.Timer1()->isActive());
    QTRY_VERIFY(form.ProgramStarted());
    QCOMPARE(starter_->calls.size(), std::size_t{1});
    QCOMPARE(messages_.size(), std::size_t{1});
}

}  // namespace furlox

QTEST_MAIN(furlox::LauncherTest)
#include "test_launcher.moc"
