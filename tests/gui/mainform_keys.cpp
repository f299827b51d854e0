// The name entry of the main window: typing, the lookup, the command keys, and keys that
// come before a queued lookup has run.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/recordfile.h"
#include "gui/glass.h"
#include "gui/horsehistoryform.h"
#include "gui/nosuchpicker.h"
#include "support/gui_fixture.h"

using furlox::guitest::MainWindow;
using furlox::guitest::MessageRecorder;

namespace {

// Takes blanks off the end only; leading blanks and other white space stay. A line of nothing but
// blanks becomes empty, which AllBlank relies on.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Looks at the lines from from up to but not including to. The caller must make sure that to is
// not beyond the end; an empty range counts as blank.
bool AllBlank(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!Trimmed(lines[i]).empty()) return false;
    }
    return true;
}

// The display shows the chart of race number race of day.
bool ShowsChart(const std::vector<std::string>& lines, int race, furlox::DayNumber day) {
    // The padding after the colon may be of any width. The word boundary keeps race 1 from being
    // found in "Race#: 12".
    const QRegularExpression raceLine(QStringLiteral("Race#:\\s+%1\\b").arg(race));
    bool raceFound = false;
    bool dayFound = false;
    for (const std::string& line : lines) {
        const QString text = QString::fromLatin1(line.c_str());
        raceFound = raceFound || raceLine.match(text).hasMatch();
        // Number and date may stand on different lines, so each has a flag of its own that stays
        // set once found. The chart counts as shown when both were seen somewhere.
        dayFound = dayFound || line.find("Date: " + furlox::DayText(day)) != std::string::npos;
    }
    return raceFound && dayFound;
}

// The 24 lines from start on are the horse report of name (its header names the horse).
bool HorseReportAt(const std::vector<std::string>& lines, std::size_t start, const char* name) {
    if (lines.size() < start + 24) return false;
    for (std::size_t i = start; i < start + 3; ++i) {
        if (lines[i].find(name) != std::string::npos) return true;
    }
    return false;
}

// Several tests read the display straight after this call without running the event loop, so a
// name typed and entered has to be looked up before the Return key's handling is over. Key is
// different: its lookups may be queued.
void Lookup(MainWindow& w, const char* name) {
    QTest::keyClicks(&w.NameEdit(), QString::fromLatin1(name));
    QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
}

void Key(MainWindow& w, Qt::Key key) {
    QTest::keyClick(&w.NameEdit(), key);
    // A key may have queued a lookup.
    QCoreApplication::processEvents();
    // The second round takes up what the handling of the first may have queued in turn.
    QCoreApplication::processEvents();
}

// The horse names at the head of the horse reports appended after line from.
QStringList ReportedHorses(MainWindow& w, std::size_t from) {
    QStringList horses;
    const std::vector<std::string> lines = w.Lines();
    // Goes on in steps of 24, so from must be the start of a report. With from at 48 and 96 lines
    // in all, it looks at the reports at 48 and 72; a shorter rest at the end is ignored.
    for (std::size_t start = from; start + 24 <= lines.size(); start += 24) {
        for (const char* name : {"SEA LARK", "AFTERGLOW", "ALMERIN"}) {
            for (std::size_t i = start; i < start + 3; ++i) {
                if (lines[i].find(name) != std::string::npos) {
                    horses << QString::fromLatin1(name);
                    // Jumps past the header, so that a name found on two of its lines is listed
                    // once. Horses other than the three named above leave no entry.
                    i = start + 3;
                }
            }
        }
    }
    return horses;
}

}  // namespace

class NameEntryTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { profile_ = std::make_unique<furlox::guitest::TestProfile>(); }
    // The profile is shared by nearly all tests, and closing the window saves the recent horses
    // into it. Without this removal a test that counts on an empty list would find the horses of
    // an earlier one.
    void init() { QFile::remove(profile_->HistoryPath()); }
    void cleanup() {
        // The hook is static and so outlives the test that set it. Clearing it here covers a test
        // that failed before its own reset.
        furlox::RecordFile::SetFaultHook(nullptr);
        QCOMPARE(furlox::guitest::SweepModalWindows(), 0);
        QCOMPARE(furlox::guitest::UnansweredModalWindows(), 0);
    }

    void typingKeepsOnlyNameCharacters_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("small letters") << "sea lark"
                                       << "SEA LARK";
        QTest::newRow("punctuation of names") << "o'neil-st. @x"
                                              << "O'NEIL-ST. @X";
        QTest::newRow("digits") << "a1b2c3"
                                << "ABC";
        QTest::newRow("other punctuation") << "a,b;c!d?e\"f"
                                           << "ABCDEF";
        // Of 26 letters the first 24, A to X, are kept; the box takes no more.
        QTest::newRow("25th character") << "abcdefghijklmnopqrstuvwxyz"
                                        << "ABCDEFGHIJKLMNOPQRSTUVWX";
        // ABC is typed, the backspace takes the C away and D follows, which leaves ABD. The filter
        // must let editing keys through.
        QTest::newRow("backspace passes") << "abc\bd"
                                          << "ABD";
    }
    void typingKeepsOnlyNameCharacters() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        MainWindow w(profile_->Path());
        // Typed one character at a time, so that \b can be sent as the Backspace key instead of as
        // a character.
        for (QChar c : typed) {
            if (c == QLatin1Char('\b')) {
                QTest::keyClick(&w.NameEdit(), Qt::Key_Backspace);
            } else {
                QTest::keyClicks(&w.NameEdit(), QString(c));
            }
        }
        QCOMPARE(w.NameEdit().text(), kept);
    }

    // Characters beyond ASCII are folded as the importer folds the charts' names; those
    // without a letter are dropped.
    void charactersAbove127AreFolded_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("accent") << "\u00e9"
                                << "ABE";
        QTest::newRow("tilde") << "\u00d1"
                               << "ABN";
        // One typed character can become two letters: the box holds AB beforehand and ABSS
        // afterwards.
        QTest::newRow("two letters") << "\u00df"
                                     << "ABSS";
        QTest::newRow("typographic apostrophe") << "\u2019"
                                                << "AB'";
        QTest::newRow("no letter") << "\u20ac"
                                   << "AB";
    }
    void charactersAbove127AreFolded() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        MainWindow w(profile_->Path());
        QTest::keyClicks(&w.NameEdit(), QStringLiteral("AB"));
        // The event is made by hand with an unknown key, so the box has nothing but the event's
        // text to go by, as with letters that have no key code of their own.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(&w.NameEdit(), &e);
        QCOMPARE(w.NameEdit().text(), kept);
    }

    void lookupIsAppendedBelowTheEarlierOne() {
        MainWindow w(profile_->Path());
        QCOMPARE(w.Lines().size(), 24u);  // the banner

        Lookup(w, "sea lark");
        std::vector<std::string> lines = w.Lines();
        QCOMPARE(lines.size(), 48u);
        QVERIFY(HorseReportAt(lines, 24, "SEA LARK"));
        // The banner is still at the top, which shows that the report was appended and did not
        // replace it.
        QVERIFY(lines[0].find("IMPORTANT") != std::string::npos ||
                lines[3].find("IMPORTANT") != std::string::npos);
        QVERIFY(w.Glass().Background() == furlox::kBlack);
        QVERIFY(w.Glass().TextColour() == furlox::kAqua);
        QVERIFY(w.NameEdit().text().isEmpty());
        QVERIFY(w.NameEdit().hasFocus());
        QVERIFY(w.LineInView(24) && w.LineInView(47));

        Lookup(w, "afterglow");
        lines = w.Lines();
        QCOMPARE(lines.size(), 72u);
        QVERIFY(HorseReportAt(lines, 24, "SEA LARK"));
        QVERIFY(HorseReportAt(lines, 48, "AFTERGLOW"));
        QVERIFY(w.LineInView(48) && w.LineInView(71));
        QVERIFY(!w.LineInView(24));
        QCOMPARE(Trimmed(w.Session().Page.PageTitle), std::string("AFTERGLOW"));
    }

    void arrowsWalkTheChartsAndBack() {
        MainWindow w(profile_->Path());
        Lookup(w, "SEA LARK");

        Key(w, Qt::Key_Down);  // the latest start
        // A chart replaces the whole display, so the banner and the report are gone and 24 lines
        // are left. A horse report is appended instead, hence the 48 lines at the end of this
        // test.
        QCOMPARE(w.Lines().size(), 24u);
        QVERIFY(ShowsChart(w.Lines(), 5, furlox::guitest::LatestDay()));
        QVERIFY(w.Glass().Background() == furlox::kDarkGrey);
        QVERIFY(w.Glass().TextColour() == furlox::kYellow);

        Key(w, Qt::Key_Down);  // the start before it
        QCOMPARE(w.Lines().size(), 24u);
        QVERIFY(ShowsChart(w.Lines(), 3, furlox::guitest::EarlierDay()));
        Key(w, Qt::Key_Down);  // the oldest again
        QVERIFY(ShowsChart(w.Lines(), 3, furlox::guitest::EarlierDay()));

        Key(w, Qt::Key_Up);
        QVERIFY(ShowsChart(w.Lines(), 5, furlox::guitest::LatestDay()));
        // Still a chart: this Up went from the older start to the newer one. The next Up, with no
        // newer start left, leads back to the horse.
        QVERIFY(!w.Session().ShowingHorse);

        Key(w, Qt::Key_Up);  // back to the horse report, appended below the chart
        QTRY_COMPARE(w.Lines().size(), 48u);
        QVERIFY(HorseReportAt(w.Lines(), 24, "SEA LARK"));
        QVERIFY(w.Glass().Background() == furlox::kBlack);
        QVERIFY(w.Glass().TextColour() == furlox::kAqua);
        QVERIFY(w.Session().ShowingHorse);
        QVERIFY(w.NameEdit().text().isEmpty());
    }

    void leftAndRightWalkTheCardOrTheRecentHorses() {
        MainWindow w(profile_->Path());
        Lookup(w, "SEA LARK");
        Lookup(w, "AFTERGLOW");

        // While a horse is shown: the recent horses, the older first.
        Key(w, Qt::Key_Right);
        QTRY_COMPARE(w.Lines().size(), 96u);
        QVERIFY(HorseReportAt(w.Lines(), 72, "SEA LARK"));

        // While a chart is shown: the races of its card.
        Key(w, Qt::Key_Down);
        QVERIFY(ShowsChart(w.Lines(), 5, furlox::guitest::LatestDay()));
        Key(w, Qt::Key_Right);
        QVERIFY(ShowsChart(w.Lines(), 6, furlox::guitest::LatestDay()));
        const std::vector<std::string> last = w.Lines();
        Key(w, Qt::Key_Right);  // the last race of the card
        QVERIFY(w.Lines() == last);
        // Two steps back from race 6, through race 5 to race 4.
        Key(w, Qt::Key_Left);
        Key(w, Qt::Key_Left);
        QVERIFY(ShowsChart(w.Lines(), 4, furlox::guitest::LatestDay()));
        Key(w, Qt::Key_Left);  // race 3 is of another day
        QVERIFY(ShowsChart(w.Lines(), 4, furlox::guitest::LatestDay()));
        // Down still goes on from the horse's own races.
        Key(w, Qt::Key_Down);
        QVERIFY(ShowsChart(w.Lines(), 3, furlox::guitest::EarlierDay()));
    }

    void upFromTheNewestChartAfterAStepReturnsToTheWalkedHorse() {
        MainWindow w(profile_->Path());
        Lookup(w, "SEA LARK");
        Lookup(w, "AFTERGLOW");
        Key(w, Qt::Key_Right);  // SEA LARK again; the recent list stays as it is from now on
        QTRY_COMPARE(w.Lines().size(), 96u);
        Lookup(w, "ALMERIN");
        // The list's first name is not the horse on display. This is what gives the test its
        // point: a return that took the top of the recent list would bring AFTERGLOW, not ALMERIN.
        QCOMPARE(w.Session().Recent.Lines[0], std::string("AFTERGLOW"));

        Key(w, Qt::Key_Down);
        QVERIFY(ShowsChart(w.Lines(), 4, furlox::guitest::LatestDay()));
        Key(w, Qt::Key_Up);
        // The chart's 24 lines and the report appended below them.
        QTRY_COMPARE(w.Lines().size(), 48u);
        QCOMPARE(ReportedHorses(w, 24), QStringList{"ALMERIN"});
    }

    void pastedTextGoesThroughTheFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("how");  // 0 Ctrl+V, 1 Shift+Insert, 2 the box's paste action
        QTest::addColumn<QString>("kept");
        QTest::newRow("country suffix") << ""
                                        << "Oriel Window (GB)" << 0 << "ORIEL WINDOW GB";
        // The brackets are dropped before the text is cut to length, so 24 letters are left.
        // Cutting the raw text to 24 first would use up most of the room on brackets.
        QTest::newRow("filtered before the cut")
            << ""
            << "(((((((((())))))))))Abcdefghijklmnopqrstuvwxyz" << 0 << "ABCDEFGHIJKLMNOPQRSTUVWX";
        // The tab, the digit and the line break are dropped but the leading blank stays, so the
        // pasted part joins the typed SEA as a second word.
        QTest::newRow("after typed letters") << "sea"
                                             << " lark\t2\n"
                                             << 1 << "SEA LARK";
        QTest::newRow("paste action") << ""
                                      << "d\u00e9j\u00e0 vu (FR)" << 2 << "DEJA VU FR";
        QTest::newRow("accented letters folded") << ""
                                                 << "Se\u00f1or \u00c6ther" << 0 << "SENOR AETHER";
        // The raw text has just 24 characters, but folding makes 25 of them: 20 times E, then SS,
        // X, Y and Z. The cut has to come after the folding and takes off the Z.
        QTest::newRow("folded before the cut")
            << "" << QString(20, QChar(0x00e9)) + "\u00dfxyz" << 1 << "EEEEEEEEEEEEEEEEEEEESSXY";
    }
    void pastedTextGoesThroughTheFilter() {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(int, how);
        QFETCH(QString, kept);
        MainWindow w(profile_->Path());
        QTest::keyClicks(&w.NameEdit(), typed);
        QGuiApplication::clipboard()->setText(pasted);
        if (how == 0) QTest::keyClick(&w.NameEdit(), Qt::Key_V, Qt::ControlModifier);
        if (how == 1) QTest::keyClick(&w.NameEdit(), Qt::Key_Insert, Qt::ShiftModifier);
        // Calls paste() directly, with no key event, so a filter that watched keys alone would
        // miss it.
        if (how == 2) w.NameEdit().paste();
        QCOMPARE(w.NameEdit().text(), kept);
    }

    // A name copied from a chart page with its accents finds the horse the import stored.
    void anAccentedPastedNameFindsItsHorse() {
        MainWindow w(profile_->Path());
        QGuiApplication::clipboard()->setText(QStringLiteral("S\u00e9a L\u00e4rk"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.NameEdit().text(), QStringLiteral("SEA LARK"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        QVERIFY(HorseReportAt(w.Lines(), 24, "SEA LARK"));
    }

    void enterInAnEmptyBoxWithNoRecentHorses() {
        MainWindow w(profile_->Path());
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        QCoreApplication::processEvents();
        const std::vector<std::string> lines = w.Lines();
        QCOMPARE(lines.size(), 48u);
        // Enter still appends a page to the banner, but with no recent horse to show its 24 lines
        // stay blank. The list is empty because init removed its file.
        QVERIFY(AllBlank(lines, 24, 48));
        QVERIFY(w.NameEdit().hasFocus());
    }

    void enterInAnEmptyBoxPicksARecentHorseOnce() {
        MainWindow w(profile_->Path());
        Lookup(w, "SEA LARK");
        bool opened = false;
        furlox::guitest::WhenModal([&](QWidget& modal) {
            opened = qobject_cast<THorseHistoryForm*>(&modal) != nullptr;
            // Escape closes the list of recent horses, and the lookup of SEA LARK is expected all
            // the same.
            QTest::keyClick(&modal, Qt::Key_Escape);
        });
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        QVERIFY(opened);
        QTRY_COMPARE(w.Lines().size(), 72u);
        QVERIFY(HorseReportAt(w.Lines(), 48, "SEA LARK"));
        // Leaves time for a second lookup, if one were queued, to add its lines: the display would
        // then have 96 instead of 72.
        QTest::qWait(50);
        QCOMPARE(w.Lines().size(), 72u);  // one lookup, not two
    }

    void alternateViewCyclesThroughFourModes() {
        MainWindow w(profile_->Path());
        auto* label = w.Form().findChild<QLabel*>(QStringLiteral("AlternateView"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), QStringLiteral("0"));
        // The fourth click goes from 3 back to 0. The label and the session's mode have to change
        // together.
        for (const char* caption : {"1", "2", "3", "0"}) {
            QTest::mouseClick(label, Qt::LeftButton);
            QCOMPARE(label->text(), QString::fromLatin1(caption));
            QCOMPARE(w.Session().ViewMode, QString::fromLatin1(caption).toInt());
        }
    }

    void homeTabAndTheUnusedKeys() {
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        const std::vector<std::string> before = w.Lines();
        // These keys must neither show a message nor touch the display. The check comes before
        // Home and Tab, which do bring messages.
        for (Qt::Key key : {Qt::Key_F3, Qt::Key_F4, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8}) {
            Key(w, key);
        }
        QVERIFY(recorder.messages.empty());
        QVERIFY(w.Lines() == before);

        Key(w, Qt::Key_Home);
        Key(w, Qt::Key_Tab);
        QCOMPARE(recorder.Texts(), QStringList({"[HOME]", "TAB"}));
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Plain);
        // Qt would normally use Tab to move the focus to the next control; here the name box has
        // to keep it.
        QVERIFY(w.NameEdit().hasFocus());
        QVERIFY(w.Lines() == before);
    }

    void aReadErrorIsShownAndTheLookupAbandoned() {
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        // The hook is given the path of the file being read. A return of 0 lets the read go on,
        // and an errno value makes it fail, here for paths that contain HORSE.
        furlox::RecordFile::SetFaultHook([](const std::string& path, std::int64_t) {
            return path.find("HORSE") != std::string::npos ? EIO : 0;
        });
        Lookup(w, "SEA LARK");
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QVERIFY2(recorder.messages[0].text.contains(QStringLiteral("HORSE")),
                 qPrintable(recorder.messages[0].text));
        // Still the banner alone: the failed lookup must not leave part of a report behind.
        QCOMPARE(w.Lines().size(), 24u);
        // The keyboard is back in the empty name box.
        QVERIFY(w.NameEdit().hasFocus());
        QVERIFY(w.NameEdit().text().isEmpty());

        // The program goes on.
        furlox::RecordFile::SetFaultHook(nullptr);
        Lookup(w, "SEA LARK");
        // Has to be checked before the next line, where 24 is taken from an unsigned size. The
        // report is then looked for in the last 24 lines, wherever it begins.
        QVERIFY(w.Lines().size() > 24u);
        QVERIFY(HorseReportAt(w.Lines(), w.Lines().size() - 24, "SEA LARK"));
    }

    // A number map too short for a person of its index: the lookup's error box names the
    // map and the number, as the command line's message does.
    void aShortNumberMapIsShownAsTheErrorNamingIt() {
        // A profile of its own, because the map in it is cut short and the tests on the shared
        // profile need theirs whole. The cut is made before the window opens the folder.
        furlox::guitest::TestProfile cut;
        std::filesystem::resize_file(std::filesystem::path(cut.DataFolder()) / "jockey.MAP", 2);
        MainWindow w(cut.Path());
        MessageRecorder recorder;
        Lookup(w, "SEA LARK");
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QVERIFY2(
            recorder.messages[0].text.contains(QStringLiteral("Data/jockey.MAP")) &&
                recorder.messages[0].text.contains(QStringLiteral("the file ends at record 0")),
            qPrintable(recorder.messages[0].text));
        QVERIFY(w.NameEdit().hasFocus());
    }

    void escapeClosesTheWindowAndSavesTheRecentHorses() {
        MainWindow w(profile_->Path());
        Lookup(w, "SEA LARK");
        QTest::keyClick(&w.NameEdit(), Qt::Key_Escape);
        QVERIFY(!w.Form().isVisible());
        // Closing by Escape also closes the databases, and the list of recent horses is on disk by
        // the time the key has been handled.
        QVERIFY(!w.db.Horses.IsOpen());
        QVERIFY(!w.db.Charts.IsOpen());
        QFile file(profile_->HistoryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.startsWith("SEA LARK\r\n"));
        // The file has 30 line ends although one horse was looked up, so its length does not
        // depend on how many names are in the list.
        QCOMPARE(content.count("\r\n"), 30);
    }

    // Keys that queue a lookup, followed by further keys before the lookup has run (key repeat,
    // a quick hand): each key acts after the lookup of the one before it.
    void keysBeforeTheQueuedLookup_data() {
        QTest::addColumn<QStringList>("looked");
        QTest::addColumn<bool>("chartFirst");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("reported");
        // The first Up leaves the chart and queues the horse's lookup. The two that follow must
        // not bring a second report.
        QTest::newRow("Up held at the newest chart")
            << QStringList{"SEA LARK"} << true << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}
            << QStringList{"SEA LARK"};
        // The last horse looked up is ALMERIN, so the first Right brings AFTERGLOW and the second
        // SEA LARK. The second step has to start from where the first one ended.
        QTest::newRow("Right twice through the recent horses")
            << QStringList{"SEA LARK", "AFTERGLOW", "ALMERIN"} << false
            << QList<int>{Qt::Key_Right, Qt::Key_Right} << QStringList{"AFTERGLOW", "SEA LARK"};
    }
    void keysBeforeTheQueuedLookup() {
        QFETCH(QStringList, looked);
        QFETCH(bool, chartFirst);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, reported);
        MainWindow w(profile_->Path());
        for (const QString& name : looked) Lookup(w, name.toLatin1().constData());
        if (chartFirst) QTest::keyClick(&w.NameEdit(), Qt::Key_Down);
        // The row that starts on a chart has 24 lines here and must end with 48. The other has the
        // banner and three reports, 96 lines, and must end with 144.
        const std::size_t before = w.Lines().size();
        int modalWindows = 0;
        // No window is expected. Should one of the keys open one, the handler counts it and closes
        // it, so that the test goes on to its checks instead of waiting.
        furlox::guitest::WhenModal([&](QWidget& modal) {
            ++modalWindows;
            QTest::keyClick(&modal, Qt::Key_Escape);
        });

        // Back to back, with no event handled in between.
        for (int key : keys) QTest::keyClick(&w.NameEdit(), static_cast<Qt::Key>(key));
        QTest::qWait(150);

        QCOMPARE(modalWindows, 0);
        QCOMPARE(w.Lines().size(), before + 24 * static_cast<std::size_t>(reported.size()));
        QCOMPARE(ReportedHorses(w, before), reported);
        QVERIFY(w.NameEdit().text().isEmpty());
        furlox::guitest::SweepModalWindows();
    }

    void aCommandRightAfterAStepOpensOnceTheLookupIsDone() {
        MainWindow w(profile_->Path());
        Lookup(w, "SEA LARK");
        Lookup(w, "AFTERGLOW");  // trained by another trainer than SEA LARK
        const std::size_t before = w.Lines().size();
        // Stays 0 if the picker does not open, so the comparison below fails in that case too.
        std::size_t linesWhenPickerOpened = 0;
        QString pickerCentre;
        furlox::guitest::WhenModal([&](QWidget& modal) {
            auto* picker = qobject_cast<TNoSuchTRAINER*>(&modal);
            QVERIFY(picker != nullptr);
            // Noted while the picker is open: 24 lines more than before means that the step's
            // report was already there. The count after closing could not tell the two orders
            // apart.
            linesWhenPickerOpened = w.Lines().size();
            pickerCentre = picker->List()->item(7)->text().trimmed();
            QTest::keyClick(picker->List(), Qt::Key_Escape);
        });
        QTest::keyClick(&w.NameEdit(), Qt::Key_Right);
        // Sent straight after the step, with no events handled in between, so the lookup may still
        // be waiting when F11 arrives.
        QTest::keyClick(&w.NameEdit(), Qt::Key_F11);
        QTest::qWait(100);
        // The step's lookup ran before the picker came up, not while it stood open: the
        // picker stands on the trainer of the horse the step brought.
        QCOMPARE(linesWhenPickerOpened, before + 24);
        QCOMPARE(w.Lines().size(), before + 24);
        QCOMPARE(ReportedHorses(w, before), QStringList{"SEA LARK"});
        // The expected name belongs to the horse that the step brought. AFTERGLOW has another
        // trainer, so a picker opened too early would stand on a different name. The first 16
        // characters are compared, without the blanks around them.
        const std::string trainer = w.db.TrainerNameByNumber(w.db.CurrentTrainer).substr(0, 16);
        QCOMPARE(pickerCentre, QString::fromLatin1(trainer.c_str()).trimmed());
    }

  private:
    std::unique_ptr<furlox::guitest::TestProfile> profile_;
};

FURLOX_GUI_TEST_MAIN(NameEntryTest)
#include "database/day_numbers.h"
#include "mainform_keys.moc"
