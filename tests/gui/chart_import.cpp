// Chart files imported from the windows: the first run's window on a data folder without data,
// and cards dropped onto the main window.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <QDragEnterEvent>
#include <QDropEvent>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "datafiles/import.h"
#include "datafiles/replace.h"
#include "gui/chartbrowser.h"
#include "gui/chartimport.h"
#include "gui/glass.h"
#include "gui/program.h"
#include "support/gui_fixture.h"

using furlox::gui::ChartChoice;
using furlox::guitest::MessageRecorder;

namespace {

// FURLOX_CHARTS_DIR has to expand to a string literal, as QStringLiteral takes its text at compile
// time. The import of this folder from the first run's window expects its *.xml files to make up
// three cards.
const QString kCharts = QStringLiteral(FURLOX_CHARTS_DIR);
const QString kFirstCard = kCharts + QStringLiteral("/cd20240518tch.xml");
// The tests tell the two cards apart by day: "18May24" stands for the first card and "25May24" for
// this one. A report that shows the second day therefore proves that this card was imported.
const QString kSecondCard = kCharts + QStringLiteral("/cd20240525tch.xml");
// A month after the sample cards.
const QDate kToday(2024, 6, 30);
// A horse of both Churchill Downs cards.
constexpr char kHorse[] = "PENNYWHISTLE PETE";

// Builds the data folder's path by hand, so it has to agree with the place where the program looks
// under the profile. The first run's test compares it with the path that the window names.
std::string DataFolderOf(const std::string& profile) {
    return profile + "/Vellacor/Furlox/Data";
}

// The importer's running text goes into a local stream and is dropped, so callers judge by the
// returned result. An exception from the importer passes through; ImporterSays turns it into text.
furlox::ImportResult RunImporter(const QStringList& paths, const std::string& dataFolder) {
    std::vector<std::string> files;
    for (const QString& p : paths) files.push_back(p.toStdString());
    furlox::ImportOptions options;
    options.dataFolder = dataFolder;
    std::ostringstream said;
    return furlox::ImportCharts(files, options, said);
}

// Sets up the data that a test starts from. A failed QVERIFY is recorded against the running test
// but returns from this helper alone, so the calling test goes on to its next line.
void Import(const QStringList& paths, const std::string& dataFolder) {
    QVERIFY(RunImporter(paths, dataFolder).written);
}

// What the importer itself says of paths: the reason of the first file skipped, or the fault
// that stopped it.
QString ImporterSays(const QStringList& paths, const std::string& dataFolder) {
    try {
        const furlox::ImportResult result = RunImporter(paths, dataFolder);
        // This is a real import run, so usable charts would be written to dataFolder. The answer
        // is empty when something was written or no file was skipped, and callers check for that
        // before they use the reason.
        if (result.written || result.skipped.empty()) return {};
        return QString::fromStdString(result.skipped.front().text);
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
}

// Every file under folder with its bytes.
std::map<std::string, QByteArray> Snapshot(const std::string& folder) {
    std::map<std::string, QByteArray> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Directories are passed over, and a file that cannot be opened gets no entry. The full
        // path is the key, so comparing two snapshots shows added and removed files as well as
        // changed bytes.
        if (!entry.is_regular_file()) continue;
        QFile f(QString::fromStdString(entry.path().string()));
        if (f.open(QIODevice::ReadOnly)) files[entry.path().string()] = f.readAll();
    }
    return files;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string FurloxHorse(const std::string& dataFolder, const std::string& name) {
    std::ostringstream out, err;
    // The command line runs inside the test process, with its date fixed to the same day as
    // kToday. The exit value and the error text are not looked at, so a failed run shows up as a
    // report without the expected text.
    furlox::RunFurlox({"--data", dataFolder, "--today", "2024-06-30", "horse", name}, out, err);
    return out.str();
}

// Drags a mime of paths into target and drops it there; whether target took the drop.
bool Drop(QWidget& target, const QList<QUrl>& urls, const QString& text = {}) {
    QMimeData mime;
    // Data is set just for what the caller gave, so that the mime does not offer a format with
    // nothing in it.
    if (!urls.isEmpty()) mime.setUrls(urls);
    if (!text.isEmpty()) mime.setText(text);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    // As in a real drag, a refused enter means that no drop follows. Both events are delivered
    // directly, and mime lives on this stack: code that postpones the import must have taken the
    // paths out of it before Drop returns.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

QList<QUrl> Files(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
    return urls;
}

}  // namespace

class ChartImportTest : public QObject {
    Q_OBJECT

  private slots:
    // This one profile serves the test that merely sends a drag enter and imports nothing. The
    // tests that import or need a missing folder make their own TempDir, so no row sees another's
    // data.
    void initTestCase() { profile_ = std::make_unique<furlox::guitest::TestProfile>(); }
    void cleanup() {
        // Qt Test calls this after each row, failed ones too. The dialog hooks capture locals of
        // the test by reference, so the hook has to be gone before the next row starts.
        furlox::gui::SetChartFileDialogHook({});
        QCOMPARE(furlox::guitest::SweepModalWindows(), 0);
        QCOMPARE(furlox::guitest::UnansweredModalWindows(), 0);
    }

    // Nothing of the twelve files: the first run's window, not the error; quitting it ends the
    // program without a main window.
    void aFolderWithoutDataGivesTheFirstRunWindow_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("state");
        QTest::newRow("no data folder") << "none"
                                        << "does not exist yet";
        QTest::newRow("an empty folder") << "empty"
                                         << "is empty";
        // A folder with files in it still counts as empty when none of them is a data file: this
        // row puts notes.txt there and expects the same words as the row before.
        QTest::newRow("other files only") << "other"
                                          << "is empty";
    }
    void aFolderWithoutDataGivesTheFirstRunWindow() {
        QFETCH(QString, folder);
        QFETCH(QString, state);
        furlox::test::TempDir profile;
        const std::string data = DataFolderOf(profile.Path());
        if (folder != QLatin1String("none")) std::filesystem::create_directories(data);
        if (folder == QLatin1String("other")) std::ofstream(data + "/notes.txt") << "mine\n";
        MessageRecorder recorder;
        Furlox32Environment env = Environment(profile.Path());
        bool ran = false;
        // The program hands the main window to run. The flag is needed because run returns 0 here,
        // just as quitting the first run's window does, so the exit value could not tell the two
        // apart.
        env.run = [&](TMainForm&) {
            ran = true;
            return 0;
        };
        QString shown, said, copy;
        // The handler has to be in place before RunFurlox32, which does not come back while the
        // first run's window is up. The texts are copied out here and compared after the run; the
        // click on Quit is what ends it.
        furlox::guitest::WhenModal([&](QWidget& modal) {
            shown = modal.objectName();
            said = modal.findChild<QLabel*>(QStringLiteral("FolderLabel"))->text();
            copy = modal.findChild<QLabel*>(QStringLiteral("CopyLabel"))->text();
            QCOMPARE(modal.findChild<QPushButton*>(QStringLiteral("ImportButton"))->text(),
                     QStringLiteral("Import chart files…"));
            modal.findChild<QPushButton*>(QStringLiteral("QuitButton"))->click();
        });
        QCOMPARE(RunFurlox32(env), 0);
        QCOMPARE(shown, QStringLiteral("FirstRunForm"));
        QVERIFY2(said.contains(QString::fromStdString(data)) && said.contains(state),
                 qPrintable(said));
        QVERIFY2(copy.contains("CHART.MAP") && copy.contains("copy"), qPrintable(copy));
        QVERIFY(!ran);
        QVERIFY(recorder.messages.empty());
        // Nothing was made in the folder's place.
        QCOMPARE(std::filesystem::exists(data), folder != QLatin1String("none"));
    }

    // The sample cards imported from the first run's window open the main window on them.
    void importingFromTheFirstRunOpensTheMainWindow_data() {
        QTest::addColumn<int>("choice");
        // The enum travels through the test table as an int, a type Qt knows without any
        // declaration, and is cast back where it is compared.
        QTest::newRow("the files") << static_cast<int>(ChartChoice::Files);
        QTest::newRow("their folder") << static_cast<int>(ChartChoice::Folder);
    }
    void importingFromTheFirstRunOpensTheMainWindow() {
        QFETCH(int, choice);
        furlox::test::TempDir profile;
        MessageRecorder recorder;
        QList<ChartChoice> asked;
        // Takes the place of the file dialog. One choice answers with the folder itself, the other
        // with the paths of the *.xml files in it, so both rows must end in the same three cards.
        // The list asked records which kind of dialog was requested and how often.
        furlox::gui::SetChartFileDialogHook([&](QWidget*, ChartChoice c) {
            asked.append(c);
            if (c == ChartChoice::Folder) return QStringList{kCharts};
            QStringList files;
            for (const QString& n : QDir(kCharts).entryList({QStringLiteral("*.xml")}, QDir::Files))
                files.append(kCharts + '/' + n);
            return files;
        });
        furlox::guitest::WhenModal([&](QWidget& modal) {
            const char* button = choice == static_cast<int>(ChartChoice::Folder)
                                     ? "ImportFolderButton"
                                     : "ImportButton";
            modal.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
        Furlox32Environment env = Environment(profile.Path());
        std::vector<std::string> lines;
        // Runs after the import, with the main window open on the new data. The display is copied
        // before main.close(), as the window is within the test's reach only inside this function.
        env.run = [&](TMainForm& main) {
            QTest::keyClicks(main.nameEdit(), QString::fromLatin1(kHorse).toLower());
            QTest::keyClick(main.nameEdit(), Qt::Key_Return);
            lines = main.glass()->DisplayLines(1 << 30);
            main.close();
            return 0;
        };
        QCOMPARE(RunFurlox32(env), 0);
        // A list of exactly one entry: the right dialog was asked for, and it was not asked for
        // twice.
        QCOMPARE(asked, QList<ChartChoice>{static_cast<ChartChoice>(choice)});
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Plain);
        QVERIFY2(recorder.messages[0].text.contains("3 cards"),
                 qPrintable(recorder.messages[0].text));
        QVERIFY(AnyLineHas(lines, kHorse));
        // The horse ran on both days, so the two dates together show that its starts from both
        // cards went into the set that the main window reads.
        QVERIFY(AnyLineHas(lines, "18May24-"));
        QVERIFY(AnyLineHas(lines, "25May24-"));
    }

    // Started by the menu entry's import action: the dialog of chart files comes up first,
    // over the first run's window or over the main window, and what it chose is imported.
    void theImportActionStartsWithTheDialog_data() {
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("a first run") << true;
        QTest::newRow("data there") << false;
    }
    void theImportActionStartsWithTheDialog() {
        QFETCH(bool, firstRun);
        furlox::test::TempDir profile;
        const std::string data = DataFolderOf(profile.Path());
        // Only the first card goes in beforehand. The start of 25 May that is looked for at the
        // end can then have come from nowhere but the import action.
        if (!firstRun) Import({kFirstCard}, data);
        MessageRecorder recorder;
        QStringList askedBy;
        furlox::gui::SetChartFileDialogHook([&](QWidget* parent, ChartChoice) {
            // A dialog without a parent is noted as an empty name, which fails the comparison
            // below instead of dereferencing null.
            askedBy.append(parent ? parent->objectName() : QString());
            return QStringList{kSecondCard};
        });
        Furlox32Environment env = Environment(profile.Path());
        env.importAtStart = true;
        std::vector<std::string> lines;
        env.run = [&](TMainForm& main) {
            // The inner function is there for the QTest macros, which leave their function with a
            // plain return when they fail; run has to return an int. It also means that
            // main.close() is reached after a failure, so the program still ends.
            [&] {
                // The dialog comes once the message loop runs.
                QTRY_COMPARE(recorder.messages.size(), 1u);
                QTest::keyClicks(main.nameEdit(), QString::fromLatin1(kHorse));
                QTest::keyClick(main.nameEdit(), Qt::Key_Return);
                lines = main.glass()->DisplayLines(1 << 30);
            }();
            main.close();
            return 0;
        };
        QCOMPARE(RunFurlox32(env), 0);
        // One name in the list means one dialog. With no data it belongs to the first run's
        // window, with the first card there to the main window.
        QCOMPARE(askedBy, QStringList{firstRun ? QStringLiteral("FirstRunForm")
                                               : QStringLiteral("MainForm")});
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY2(recorder.messages[0].text.contains("1 card"),
                 qPrintable(recorder.messages[0].text));
        QVERIFY(AnyLineHas(lines, "25May24-"));
    }

    // An import that brings nothing leaves the first run's window up with the reason.
    void aFirstRunImportOfNothingStaysInTheWindow() {
        furlox::test::TempDir profile, elsewhere;
        const std::string bad = elsewhere.File("card.xml");
        std::ofstream(bad) << "these are not the charts\n";
        const std::string data = DataFolderOf(profile.Path());
        // The importer is asked about the bad file with a data folder under elsewhere, so that the
        // profile stays without data and the first run's window still comes up. The test compares
        // with this text instead of a fixed wording.
        const QString reason = ImporterSays({QString::fromStdString(bad)}, elsewhere.File("Data"));
        QVERIFY(!reason.isEmpty());
        MessageRecorder recorder;
        furlox::gui::SetChartFileDialogHook(
            [&](QWidget*, ChartChoice) { return QStringList{QString::fromStdString(bad)}; });
        bool stayed = false;
        // Import and Quit are pressed within one handler. The window's visibility is noted between
        // the two clicks, as it is closed after the second.
        furlox::guitest::WhenModal([&](QWidget& modal) {
            modal.findChild<QPushButton*>(QStringLiteral("ImportButton"))->click();
            stayed = modal.isVisible();
            modal.findChild<QPushButton*>(QStringLiteral("QuitButton"))->click();
        });
        Furlox32Environment env = Environment(profile.Path());
        // The main window would end the program with 2, so the 0 expected below shows that it was
        // not opened.
        env.run = [](TMainForm&) { return 2; };
        QCOMPARE(RunFurlox32(env), 0);
        QVERIFY(stayed);
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QVERIFY2(recorder.messages[0].text.contains(reason), qPrintable(recorder.messages[0].text));
        std::string missing;
        // The count of data files present must be 0: the failed import left none of them behind.
        QCOMPARE(furlox::DataFilesPresent(data, missing), 0);
    }

    // Which drags the window takes: local files and folders, nothing else (a name dragged as
    // text still goes into the name box as it did).
    void theWindowTakesDragsOfLocalFilesOnly_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a file") << Files({kSecondCard}) << QString() << true;
        QTest::newRow("a folder") << Files({kCharts}) << QString() << true;
        // This drag carries a URL just as the file rows do, so the presence of URLs is not enough;
        // the address has to be a local one.
        QTest::newRow("a web address")
            << QList<QUrl>{QUrl(QStringLiteral("https://example.com/cd.xml"))} << QString()
            << false;
        QTest::newRow("text") << QList<QUrl>{} << QStringLiteral("SEA LARK") << false;
    }
    void theWindowTakesDragsOfLocalFilesOnly() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        furlox::guitest::MainWindow w(profile_->Path());
        QMimeData mime;
        if (!urls.isEmpty()) mime.setUrls(urls);
        if (!text.isEmpty()) mime.setText(text);
        // Only the enter is sent and no drop follows, so nothing is imported and the shared
        // profile can be used.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w.Form(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
    }

    // A card dropped onto the window (around the controls, on the name box, on the display)
    // is imported; its start is in the report on display at once and in `furlox horse` of the
    // same folder; the recent list stays as it was. Without a horse shown the banner comes
    // back with the new last day.
    void aDroppedCardAddsItsStart_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("horseShown");
        QTest::newRow("the window, a horse shown") << "MainForm" << true;
        QTest::newRow("the name box, a horse shown") << "NameEdit" << true;
        QTest::newRow("the display, the banner shown") << "GLASS" << false;
    }
    void aDroppedCardAddsItsStart() {
        QFETCH(QString, target);
        QFETCH(bool, horseShown);
        furlox::test::TempDir profile;
        const std::string data = DataFolderOf(profile.Path());
        Import({kFirstCard}, data);
        // Checks the starting point: if the second card's start were already in the folder, the
        // same search after the drop would prove nothing.
        QVERIFY(FurloxHorse(data, kHorse).find("25May24") == std::string::npos);
        MessageRecorder recorder;
        furlox::guitest::MainWindow w(profile.Path(), true, kToday);
        if (horseShown) {
            QTest::keyClicks(&w.NameEdit(), QString::fromLatin1(kHorse));
            QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
            QVERIFY(AnyLineHas(w.Lines(), "18May24-"));
            QVERIFY(!AnyLineHas(w.Lines(), "25May24-"));
        } else {
            QVERIFY(AnyLineHas(w.Lines(), "18-May-2024"));
        }
        // A copy, not a reference, to compare with after the drop. Showing the horse's report
        // again must not count as a new lookup that changes the list.
        const auto recent = w.Session().Recent.Lines;
        QVERIFY(w.Form()
                    .windows()
                    .ChartBrowser->DateListBox()
                    ->findItems(QStringLiteral("25-May-2024"), Qt::MatchContains)
                    .isEmpty());

        QWidget* into = &w.Form();
        if (target == QLatin1String("NameEdit")) into = &w.NameEdit();
        // In a Qt scroll area the mouse and drag events arrive at the viewport, the child widget
        // that covers the display, so the drop is sent there.
        if (target == QLatin1String("GLASS")) into = w.Glass().viewport();
        QVERIFY(Drop(*into, Files({kSecondCard})));
        // Drop reports merely that the window took the files. The message may come later from the
        // event loop, which this macro keeps running while it waits.
        QTRY_COMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Plain);
        QVERIFY2(recorder.messages[0].text.contains("1 card"),
                 qPrintable(recorder.messages[0].text));

        if (horseShown) {
            QVERIFY(AnyLineHas(w.Lines(), kHorse));
            QVERIFY(AnyLineHas(w.Lines(), "25May24-"));
        } else {
            QVERIFY(AnyLineHas(w.Lines(), "25-May-2024"));
        }
        // In the row that drops onto the name box, a path taken as text would be left standing
        // here.
        QVERIFY(w.NameEdit().text().isEmpty());
        QVERIFY(w.Session().Recent.Lines == recent);
        // The chart browser lists the new card's day.
        TListBox& days = *w.Form().windows().ChartBrowser->DateListBox();
        QVERIFY(!days.findItems(QStringLiteral("25-May-2024"), Qt::MatchContains).isEmpty());
        QVERIFY(FurloxHorse(data, kHorse).find("25May24") != std::string::npos);
        // The window reads the new set: the horses of the new card are found.
        QTest::keyClicks(&w.NameEdit(), QStringLiteral("TILLER'S FOLLY"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        QVERIFY(AnyLineHas(w.Lines(), "25May24-"));
    }

    // A drop that cannot be imported shows the importer's reason and changes nothing: the
    // files are byte for byte as they were, the display too.
    void aBadDropChangesNothing_data() {
        QTest::addColumn<QString>("kind");
        // Empty: what the importer itself says.
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a chart") << "text" << QString();
        QTest::newRow("a card cut short") << "cut" << QString();
        QTest::newRow("a folder without charts") << "folder"
                                                 << "No chart files (*.xml)";
        QTest::newRow("another import running") << "locked" << QString();
    }
    void aBadDropChangesNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        furlox::test::TempDir profile, elsewhere;
        const std::string data = DataFolderOf(profile.Path());
        Import({kFirstCard}, data);
        QString dropped = QString::fromStdString(elsewhere.File("card.xml"));
        if (kind == QLatin1String("text")) {
            std::ofstream(dropped.toStdString()) << "these are not the charts\n";
        } else if (kind == QLatin1String("cut")) {
            QFile card(kSecondCard);
            QVERIFY(card.open(QIODevice::ReadOnly));
            // The first 3000 bytes of a real card: the text begins as a proper chart file and
            // breaks off inside it, unlike the row whose text is no chart at all.
            std::ofstream(dropped.toStdString()) << card.read(3000).toStdString();
        } else if (kind == QLatin1String("folder")) {
            // Nothing has been written to elsewhere in this row, so the dropped folder holds no
            // *.xml file. Its reason is fixed in the table, so the importer is not asked.
            dropped = QString::fromStdString(elsewhere.Path());
        } else {
            dropped = kSecondCard;
        }
        std::optional<furlox::DataFolderLock> otherImport;
        // The lock is declared at function level so that it is still held during the drop. It is
        // taken before ImporterSays runs, which therefore meets the same lock and returns the
        // reason that the window has to show.
        if (kind == QLatin1String("locked")) otherImport.emplace(data);
        if (reason.isEmpty()) reason = ImporterSays({dropped}, data);
        QVERIFY(!reason.isEmpty());

        MessageRecorder recorder;
        furlox::guitest::MainWindow w(profile.Path(), true, kToday);
        QTest::keyClicks(&w.NameEdit(), QString::fromLatin1(kHorse));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        const std::vector<std::string> before = w.Lines();
        // Taken after the window has opened and the report is up, so that a difference found later
        // can come only from what follows, the drop.
        const auto files = Snapshot(data);
        // The drop itself is accepted even for bad files: the window takes local paths, and what
        // is wrong with them comes out in the import.
        QVERIFY(Drop(w.Form(), Files({dropped})));
        QTRY_COMPARE(recorder.messages.size(), 1u);
        const QString said = recorder.messages[0].text;
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QVERIFY2(said.contains(reason) && said.contains("as they were"), qPrintable(said));
        QVERIFY(w.Lines() == before);
        QVERIFY(Snapshot(data) == files);
        // The window still reads the set it had: the report again, without the new card.
        QTest::keyClicks(&w.NameEdit(), QString::fromLatin1(kHorse));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        const std::vector<std::string> after = w.Lines();
        // The new report is appended, so the old lines come first. With 48 lines before and 72
        // after, again holds the last 24. The size check has to stand before the slice, whose
        // start would otherwise lie past the end.
        QVERIFY(after.size() > before.size());
        const std::vector<std::string> again(after.begin() + static_cast<long>(before.size()),
                                             after.end());
        QVERIFY(AnyLineHas(again, "18May24-"));
        QVERIFY(!AnyLineHas(again, "25May24-"));
    }

  private:
    // The lock file is kept in a directory of its own, outside the profile under test, and kToday
    // fixes the program's date.
    Furlox32Environment Environment(const std::string& profile) {
        return furlox::guitest::ProgramEnvironment(profile, locks_.File("Furlox32.lock"), kToday);
    }

    std::unique_ptr<furlox::guitest::TestProfile> profile_;
    furlox::test::TempDir locks_;
};

// Supplies the program's main function for this class. Q_OBJECT is used in a .cpp file here, so
// the generated moc file has to be included at the end, after the class is complete.
FURLOX_GUI_TEST_MAIN(ChartImportTest)

#include "chart_import.moc"
