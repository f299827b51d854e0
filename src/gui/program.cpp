/*
 * Starts the program in a fixed order: first-run window if there is no data, database, instance
 * check, splash, main window, message loop. Surroundings such as folders, date and loop come in
 * through Furlox32Environment, so RunFurlox32 can be run with others than the system's. The
 * database, session and main window are locals that refer to one another, so their order of
 * declaration is also their order of dependence.
 */
#include "gui/program.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

#include "database/database.h"
#include "database/day_numbers.h"
#include "gui/application.h"
#include "gui/appwindows.h"
#include "gui/filenames.h"
#include "gui/firstrunform.h"
#include "gui/mainform.h"
#include "gui/splash.h"
#include "gui/termination.h"
#include "reports/session.h"
#include "shell/profile.h"
#include "shell/singleinstance.h"
#include "shell/wow64.h"

using furlox::gui::MessageKind;
using furlox::gui::ShowMessage;

Furlox32Environment SystemFurlox32Environment() {
    Furlox32Environment env;
    env.profileFolder = furlox::ProfileFolder();
    env.ownPath = FileNameBytes(QCoreApplication::applicationFilePath());
    env.desktopFolder =
        FileNameBytes(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    env.is64Bit = furlox::Is64BitWindows();
    env.today = [] { return QDate::currentDate(); };
    env.importAtStart = QCoreApplication::arguments().contains(QStringLiteral("--import"));
    env.run = [](TMainForm&) { return QCoreApplication::exec(); };
    return env;
}

int RunFurlox32(const Furlox32Environment& env) {
    // Declared before the database so that it is destroyed after it: the instance stays claimed
    // until the data has been let go.
    std::optional<furlox::SingleInstance> instance;
    const auto onlyInstance = [&] {
        // A first run has already claimed the instance before its import, so the later call must
        // succeed without claiming it again.
        if (instance && instance->Owned()) return true;
        if (env.instanceLockPath.empty()) {
            instance.emplace(furlox::kFurlox32InstanceName);
        } else {
            instance.emplace(furlox::kFurlox32InstanceName, env.instanceLockPath);
        }
        if (instance->TryAcquire(0)) return true;
        ShowMessage(nullptr, MessageKind::Plain, QString::fromLatin1(kOneInstanceMessage));
        return false;
    };

    furlox::Database db;
    const std::string dataFolder = furlox::Database::DataFolderFor(env.profileFolder);
    const bool firstRun = FirstRun(dataFolder);
    if (firstRun) {
        // Two first runs would import into one folder.
        if (!onlyInstance()) return 1;
        TFirstRunForm first(dataFolder);
        if (env.importAtStart) {
            // The zero timer fires once exec() runs the event loop, so the import starts with the
            // first-run window already up.
            QTimer::singleShot(0, &first, [&first] {
                furlox::gui::ShowErrors(&first, [&first] { first.ImportButtonClick(); });
            });
        }
        if (first.exec() != QDialog::Accepted) return 0;
    }
    try {
        const QDate today = env.today ? env.today() : QDate::currentDate();
        db.OpenDatabase(dataFolder, furlox::DayNumberOf(today.year(), today.month(), today.day()));
    } catch (const std::exception& error) {
        ShowMessage(nullptr, MessageKind::Critical,
                    QStringLiteral("Furlox32 cannot open its racing data and ends.\n\n") +
                        QString::fromLocal8Bit(error.what()));
        return 1;
    }
    // An ordinary start is checked here, after the database has opened; a second copy leaves with
    // exit code 1 before any splash or main window appears.
    if (!onlyInstance()) return 1;

    TSplash splash;
    splash.setWindowTitle(QString::fromLatin1(kSplashCaption));
    splash.CentreOnScreen();
    splash.show();
    splash.repaint();
    // Lets the splash get painted while clicks and key presses wait until the main window exists.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    furlox::Session session(db);
    TMainForm main(
        session, MainFormSettings{env.ownPath, env.profileFolder, env.desktopFolder, env.is64Bit});
    CreateWindows(main.windows(), main);
    splash.hide();
    main.show();
    // Each time the program waits for input, the pages of the data files its lookups mapped
    // are given back, so that its resident memory stays its own and not the files'.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // Using main as the context ends the connection with the window, which is destroyed before
        // db, so the captured reference stays valid.
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &main,
                         [&db] { db.ReleaseFilePages(); });
    }
    // The first run's window offered the import already.
    if (env.importAtStart && !firstRun) {
        QTimer::singleShot(0, &main, [&main] {
            furlox::gui::ShowErrors(&main, [&main] { main.ImportChartFilesClick(); });
        });
    }
    // Declared after main, so the signal handlers are taken down before the window they would
    // close is destroyed.
    const TTerminationSignals termination(main);
    return env.run ? env.run(main) : QCoreApplication::exec();
}
