// The program entry: the database first, then the one-instance check, the splash and the
// windows.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "gui/appwindows.h"
#include "gui/program.h"
#include "shell/singleinstance.h"
#include "support/gui_fixture.h"

using furlox::guitest::MessageRecorder;

namespace {

// Matches on the object name among the live top-level widgets. Qt lists hidden ones too, so a
// false answer means no such window exists any more, not merely that none is on screen.
bool AnyTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(objectName)) return true;
    }
    return false;
}

}  // namespace

// Most tests call RunFurlox32 within this process and put their own run callback into the
// environment to act on the main window; theProgramEndsNormallyOnSigterm starts the real
// executable instead. One profile serves the whole class, so a recent-horses file written by one
// test is still there for the next, and tests that depend on it remove it first.
class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { profile_ = std::make_unique<furlox::guitest::TestProfile>(); }
    // Qt Test calls this after every test function and every data row, so a modal window left
    // behind is charged to the test that opened it.
    void cleanup() {
        QCOMPARE(furlox::guitest::SweepModalWindows(), 0);
        QCOMPARE(furlox::guitest::UnansweredModalWindows(), 0);
    }

    void startsWithTheSplashThenTheWindows() {
        MessageRecorder recorder;
        Furlox32Environment env = Environment(profile_->Path());
        QVERIFY(QDir().mkpath(QString::fromStdString(env.desktopFolder)));
        bool ran = false;
        // The callback is handed the finished main window. The ran flag is needed because a result
        // of 0 alone would not prove that the callback was reached.
        env.run = [&](TMainForm& main) {
            ran = true;
            // QVERIFY and QCOMPARE leave the enclosing function with a plain return, which a
            // lambda returning int cannot hold. The inner lambda takes that return, and
            // main.close() still runs after a failed check.
            [&] {
                QVERIFY(main.isVisible());
                QCOMPARE(main.windowTitle(), QString::fromStdString(env.ownPath));
                const AppWindows& windows = main.windows();
                QVERIFY(windows.NoSuchCOMBO && windows.NoSuchHORSE && windows.NoSuchTRAINER &&
                        windows.NoSuchJockey && windows.HorseHistoryForm && windows.PDFbooks &&
                        windows.HelpForm && windows.WebLinkForm && windows.ChartBrowser);
                QWidget* splash = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == QLatin1String("Splash")) splash = w;
                }
                QVERIFY(splash != nullptr);
                // By the time the callback runs the splash still exists as a widget but is already
                // hidden.
                QVERIFY(splash->isHidden());
                QCOMPARE(splash->windowTitle(), QStringLiteral("    initializing..."));
                QCOMPARE(splash->size(), QSize(384, 262));
                QVERIFY(QFile::exists(
                    QString::fromStdString(env.desktopFolder + "/Vellacor FURLOX-32.desktop")));
            }();
            main.close();
            return 0;
        };
        QCOMPARE(RunFurlox32(env), 0);
        QVERIFY(ran);
        QVERIFY(recorder.messages.empty());
        // Closing saved the recent horses.
        QVERIFY(QFile::exists(profile_->HistoryPath()));
        QVERIFY(!AnyTopLevel("MainForm"));
    }

    // Logging out sends SIGTERM: the window closes as Escape closes it and the horses looked
    // up in the session are kept, also with a list window open.
    void aTerminationSignalClosesTheProgramAndKeepsTheRecentHorses_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("recentListOpen");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGTERM over the recent list") << SIGTERM << true;
    }
    void aTerminationSignalClosesTheProgramAndKeepsTheRecentHorses() {
        QFETCH(int, signal);
        QFETCH(bool, recentListOpen);
        // Without this, a file left by an earlier row could satisfy the check at the end even if
        // the signal saved nothing.
        QFile::remove(profile_->HistoryPath());
        MessageRecorder recorder;
        Furlox32Environment env = Environment(profile_->Path());
        QString modalName;
        env.run = [&](TMainForm& main) {
            auto* name = main.findChild<QLineEdit*>(QStringLiteral("NameEdit"));
            QTest::keyClicks(name, QStringLiteral("sea lark"));
            QTest::keyClick(name, Qt::Key_Return);
            // The Return above looked up the typed horse; a second Return brings up the recent
            // list. The handler has to be registered before that key press, because the list is
            // modal and the press may not come back until it closes.
            if (recentListOpen) {
                // Signalled while the list is up; nothing else answers it.
                furlox::guitest::WhenModal([&](QWidget& modal) {
                    modalName = modal.objectName();
                    ::kill(::getpid(), signal);
                });
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                ::kill(::getpid(), signal);
            }
            // In the rows without the list the signal is raised before this loop starts, so the
            // request to close must still be pending when it does; otherwise exec() would not
            // return.
            return QCoreApplication::exec();
        };
        QCOMPARE(RunFurlox32(env), 0);
        if (recentListOpen) QCOMPARE(modalName, QStringLiteral("HorseHistoryForm"));
        QVERIFY(recorder.messages.empty());
        QVERIFY(!AnyTopLevel("MainForm"));
        QFile history(profile_->HistoryPath());
        QVERIFY(history.open(QIODevice::ReadOnly));
        // The name was typed in lower case but is stored in capitals, and it stands first in the
        // file.
        QVERIFY(history.readAll().startsWith("SEA LARK"));
    }

    // The program itself, as a session manager ends it.
    void theProgramEndsNormallyOnSigterm() {
        furlox::test::TempDir home;
        QFile::remove(profile_->HistoryPath());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USERPROFILE"), QString::fromStdString(profile_->Path()));
        // The child gets a temporary home, so its shortcut lands in the Desktop folder made below
        // and not in the home of whoever runs the tests.
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home.Path()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(home.Path()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        QVERIFY(QDir().mkpath(QString::fromStdString(home.File("Desktop"))));
        // A failed QVERIFY returns early, and this destructor then still ends the child. It is
        // declared after program, so it runs while the QProcess is alive; after a normal exit
        // there is nothing left to kill.
        struct Stop {
            QProcess& p;
            ~Stop() {
                p.kill();
                p.waitForFinished(5000);
            }
        } stop{program};
        program.start(QStringLiteral(FURLOX32_PROGRAM), {});
        QVERIFY(program.waitForStarted(10000));
        // The shortcut is written as the main window is made; the loop runs soon after.
        const QString shortcut =
            QString::fromStdString(home.File("Desktop/Vellacor FURLOX-32.desktop"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shortcut), 30000);
        QTest::qWait(500);
        // The file is absent before the signal, so finding it afterwards shows that the shutdown
        // wrote it.
        QVERIFY(!QFile::exists(profile_->HistoryPath()));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(30000));
        // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows
        // that the program caught the signal and left by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::exists(profile_->HistoryPath()));
    }

    void aSecondCopyShowsTheOneInstanceMessageOnly() {
        MessageRecorder recorder;
        Furlox32Environment env = Environment(profile_->Path());
        // Takes the same name and lock path that RunFurlox32 will use, and has to stay in scope
        // for the whole run to play the first copy.
        furlox::SingleInstance running(furlox::kFurlox32InstanceName, env.instanceLockPath);
        QVERIFY(running.TryAcquire(0));
        QVERIFY(running.Owned());
        bool ran = false;
        env.run = [&](TMainForm&) {
            ran = true;
            return 0;
        };
        QCOMPARE(RunFurlox32(env), 1);
        QVERIFY(!ran);
        // Comparing the whole list also proves there is exactly one message, which makes the index
        // 0 below valid.
        QCOMPARE(
            recorder.Texts(),
            QStringList{QStringLiteral("Whoa!  Only one instance of Furlox32.EXE at a time.")});
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Plain);
        QVERIFY(!AnyTopLevel("Splash"));
        // The refused start must leave the first copy's lock in place.
        QVERIFY(running.Owned());
    }

    void dataThatCannotBeOpenedEndsTheProgramBeforeAnyWindow_data() {
        // The damage value picks the case and, except for "only CHART.MAP", is also the name of
        // the file to damage; named is text the error message must contain.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("named");
        // A folder with some of the files is a damaged set, not a first run.
        QTest::newRow("one file left") << "only CHART.MAP"
                                       << "No such file or directory";
        QTest::newRow("a file cut short") << "CHART.MAP"
                                          << "CHART.MAP";
        QTest::newRow("a missing file") << "jockey.IDX"
                                        << "jockey.IDX";
    }
    void dataThatCannotBeOpenedEndsTheProgramBeforeAnyWindow() {
        QFETCH(QString, damage);
        QFETCH(QString, named);
        furlox::test::TempDir other;
        const std::string data = other.Path() + "/Vellacor/Furlox/Data";
        std::filesystem::create_directories(other.Path() + "/Vellacor/Furlox");
        // Only the parent folder was created above: copy makes Data itself and takes the files
        // directly inside the source, not its subfolders.
        std::filesystem::copy(profile_->DataFolder(), data);
        const std::string file = data + "/" + damage.toStdString();
        if (damage == QLatin1String("only CHART.MAP")) {
            for (const auto& entry : std::filesystem::directory_iterator(data)) {
                if (entry.path().filename() != "CHART.MAP") std::filesystem::remove(entry.path());
            }
        } else if (damage == QLatin1String("jockey.IDX")) {
            std::filesystem::remove(file);
        } else {
            // The file stays present but holds 3 bytes, so it is its content and not its absence
            // that stops the start.
            std::filesystem::resize_file(file, 3);
        }
        MessageRecorder recorder;
        Furlox32Environment env = Environment(other.Path());
        bool ran = false;
        env.run = [&](TMainForm&) {
            ran = true;
            return 0;
        };
        // The result is 1 here as for a second copy; the Critical kind and the text tell the two
        // apart.
        QCOMPARE(RunFurlox32(env), 1);
        QVERIFY(!ran);
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QVERIFY2(recorder.messages[0].text.contains(named), qPrintable(recorder.messages[0].text));
        // Nothing else was started: the lock is free.
        furlox::SingleInstance next(furlox::kFurlox32InstanceName, env.instanceLockPath);
        QVERIFY(next.TryAcquire(0));
    }

  private:
    // Each in-process run gets the same lock file whatever its profile. The environment is
    // returned by value, so a test can set its own run callback.
    Furlox32Environment Environment(const std::string& profile) {
        return furlox::guitest::ProgramEnvironment(profile, locks_.File("Furlox32.lock"));
    }

    std::unique_ptr<furlox::guitest::TestProfile> profile_;
    furlox::test::TempDir locks_;
};

FURLOX_GUI_TEST_MAIN(ProgramTest)
#include "mainform_program.moc"
