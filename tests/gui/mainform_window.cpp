// The main window as a whole: its controls, the banner, the layouts, the help window, the
// recent horse list file, and errors that leave a handler.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "datafiles/writer.h"
#include "gui/glass.h"
#include "gui/helpform.h"
#include "shell/shortcut.h"
#include "support/gui_fixture.h"

using furlox::guitest::MainWindow;
using furlox::guitest::MessageRecorder;

namespace {

// Drives a real main window with simulated keys and mouse clicks, then compares geometry,
// palettes, rendered pixels, display lines and files on disk with fixed expectations. One profile
// is made before the first test and shared by most tests; the tests that need a window build their
// own on top of it. Whatever lies at the history path is deleted before a test starts, so a test
// about the recent list must put its file, or a folder in its place, there itself. After a test,
// modal windows left open count as a failure.
const QColor kMoneyGreen(192, 220, 192);

// Reads the palette, not what is painted. A widget that does not fill its background would still
// report this colour, which is why labelsAsDesigned also checks autoFillBackground.
QColor Background(const QWidget& w) {
    return w.palette().color(QPalette::Window);
}

// A control whose mouse handler fails.
class FailingWidget : public QWidget {
  public:
    // Counted before the throw, so it shows that a press arrived even though the handler never
    // finishes.
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        throw std::runtime_error("cannot read record 7 of CHART.IDX: the file ends at record 5");
    }
};

}  // namespace

// Qt Test calls the private slots by name: initTestCase once, init and cleanup around the tests,
// and a slot ending in _data to supply the rows for the slot of the same name without the ending.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { profile_ = std::make_unique<furlox::guitest::TestProfile>(); }
    void init() {
        // The path may be a folder left by a test that blocked the list, or a plain file. The
        // first call clears a folder and the second a file; a call that finds nothing to delete
        // does no harm.
        QDir(profile_->HistoryPath()).removeRecursively();
        QFile::remove(profile_->HistoryPath());
    }
    void cleanup() {
        // A non-zero count here fails the test that has just run, even when its own checks passed.
        QCOMPARE(furlox::guitest::SweepModalWindows(), 0);
        QCOMPARE(furlox::guitest::UnansweredModalWindows(), 0);
    }

    // The Furlox icon is drawn from the compiled-in drawing (so the svg image plugin is
    // there) and the windows carry it.
    void theWindowsCarryTheIcon() {
        // If the drawing could not be rendered, the pixmap would be null and its image 0 x 0, so
        // the size check stops the test before a pixel is read.
        const QImage icon = QApplication::windowIcon().pixmap(48, 48).toImage();
        QCOMPARE(icon.size(), QSize(48, 48));
        // The black ground and the pale green horse, not a blank.
        QCOMPARE(QColor(icon.pixel(9, 9)), QColor(0, 0, 0));
        // In decimal this is 192, 220, 192, the same green as kMoneyGreen.
        QCOMPARE(QColor(icon.pixel(34, 34)), QColor(0xc0, 0xdc, 0xc0));
        MainWindow w(profile_->Path());
        QVERIFY(!w.Form().windowIcon().pixmap(48, 48).isNull());
    }

    // The values of a row must be streamed in the order of these columns, and labelsAsDesigned
    // fetches them by the same names and types.
    void labelsAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("green");
        // The only row with green false, so the background of this label is not compared. It
        // begins at x 444, where the name box ends: 4 + 440.
        QTest::newRow("ORIENT") << "ORIENT"
                                << "[orient]" << QRect(444, 4, 180, 45) << 24 << false << false;
        QTest::newRow("AlternateView") << "AlternateView"
                                       << "0" << QRect(630, 10, 30, 30) << 16 << true << true;
        QTest::newRow("HardCopyLabel") << "HardCopyLabel"
                                       << "PRINT" << QRect(675, 10, 90, 30) << 24 << false << true;
        // The four command labels are 180 wide and start 240 apart, at 35, 275, 515 and 755, which
        // leaves gaps of 60.
        QTest::newRow("WebLinkLabel")
            << "WebLinkLabel"
            << "Web Links" << QRect(35, 477, 180, 60) << 19 << true << true;
        QTest::newRow("ChartLabel")
            << "ChartLabel"
            << "PDF Resources" << QRect(275, 477, 180, 60) << 19 << true << true;
        QTest::newRow("TrainerLabel")
            << "TrainerLabel"
            << "TRAINER" << QRect(515, 477, 180, 60) << 21 << true << true;
        QTest::newRow("JockeyLabel") << "JockeyLabel"
                                     << "JOCKEY" << QRect(755, 477, 180, 60) << 21 << true << true;
        // A key label shares the left edge of its command label and lies inside its lower part:
        // 477 + 45 = 522, and 522 + 15 = 537 is also the bottom of the command, 477 + 60. The
        // trailing space in the caption is compared too.
        QTest::newRow("f9label") << "f9label"
                                 << "F9 " << QRect(35, 522, 30, 15) << 13 << false << true;
        QTest::newRow("f10label") << "f10label"
                                  << "F10" << QRect(275, 522, 30, 15) << 13 << false << true;
        QTest::newRow("f11label") << "f11label"
                                  << "F11" << QRect(515, 522, 30, 12) << 13 << false << true;
        QTest::newRow("f12label") << "f12label"
                                  << "F12" << QRect(755, 522, 30, 15) << 13 << false << true;
    }
    void labelsAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, place);
        QFETCH(int, pixels);
        QFETCH(bool, bold);
        QFETCH(bool, green);
        MainWindow w(profile_->Path(), false);
        // The lookup goes by object name, so renaming a label in the form makes this null. The
        // check on the next line returns before the pointer is used.
        auto* label = w.Form().findChild<QLabel*>(name);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->geometry(), place);
        QCOMPARE(label->font().pixelSize(), pixels);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        // Both checks are needed: the palette may hold the green while the label, without
        // auto-fill, lets the form show through.
        if (green) {
            QVERIFY(label->autoFillBackground());
            QCOMPARE(Background(*label), kMoneyGreen);
        }
    }

    void windowEntryAndDisplayAsDesigned() {
        MainWindow w(profile_->Path());
        TMainForm& form = w.Form();
        QCOMPARE(form.windowTitle(), QStringLiteral("/opt/vellacor/Furlox/Exec/Furlox32"));
        QCOMPARE(form.size(), QSize(970, 557));
        // Equal limits mean the window cannot be resized by dragging, which fits the missing
        // maximise button.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(Background(form), QColor(255, 253, 248));

        QLineEdit& edit = w.NameEdit();
        QCOMPARE(edit.geometry(), QRect(4, 4, 440, 43));
        QCOMPARE(edit.maxLength(), 24);
        QVERIFY(!edit.hasFrame());
        QCOMPARE(edit.font().pixelSize(), 32);
        QCOMPARE(edit.palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(edit.palette().color(QPalette::Text), QColor(0, 255, 255));
        QCOMPARE(edit.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(edit.hasFocus());
        // The whole of a 24-character name stands in the box.
        QVERIFY(edit.fontMetrics().horizontalAdvance(QString(24, QLatin1Char('W'))) <= 440 - 10);

        TGlass& glass = w.Glass();
        QCOMPARE(glass.objectName(), QStringLiteral("GLASS"));
        // Two pixels wider than the 970 of the form, so the right edge is cut off. It ends at 51 +
        // 411 = 462, 15 above the command labels.
        QCOMPARE(glass.geometry(), QRect(0, 51, 972, 411));
        QVERIFY(glass.isReadOnly());
        // Only the Tab bit is ruled out; a policy that takes focus on a click would still pass.
        QVERIFY(!(glass.focusPolicy() & Qt::TabFocus));
        QCOMPARE(glass.viewport()->cursor().shape(), Qt::ForbiddenCursor);
        QVERIFY(glass.font().fixedPitch());

        for (const char* name : {"ChartButton", "TrainerButton", "JockeyButton"}) {
            auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY(button != nullptr);
            // A child of a hidden window is never visible, so this means something only because
            // the focus check above has shown that the window is up.
            QVERIFY(!button->isVisible());
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
    }

    // The caret is a solid block 6 x 42 in the text colour, after the characters typed; the
    // display has no frame: its outer rows and columns are its background.
    void caretAndDisplayEdges() {
        MainWindow w(profile_->Path());
        QLineEdit& edit = w.NameEdit();
        // Activation comes through the window system and may lag behind the constructor. Without
        // focus the box would draw no caret to measure.
        QTRY_VERIFY(edit.hasFocus());
        const QColor aqua(0, 255, 255);
        // Returns the smallest rectangle around the pixels of exactly the text colour, from column
        // fromX rightwards. Letters and caret share that colour, so the caller uses fromX to leave
        // the letters out; blended edge pixels do not count.
        auto aquaBounds = [&](int fromX) {
            const QImage image = edit.grab().toImage();
            QRect bounds;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = fromX; x < image.width(); ++x) {
                    if (image.pixelColor(x, y) == aqua) bounds |= QRect(x, y, 1, 1);
                }
            }
            return bounds;
        };
        // With no text in the box, the caret is all there is in this colour, so the bounds are the
        // caret itself.
        const QRect empty = aquaBounds(0);
        QCOMPARE(empty.size(), QSize(6, 42));
        QVERIFY(empty.left() < 10);

        QTest::keyClicks(&edit, QStringLiteral("SEA LARK"));
        // The caret should move right by the advance of the text. Scanning from there skips the
        // letters and leaves the caret alone.
        const int textRight = empty.left() + edit.fontMetrics().horizontalAdvance("SEA LARK");
        const QRect typed = aquaBounds(textRight);
        QCOMPARE(typed, QRect(textRight, empty.top(), 6, 42));

        const QImage display = w.Glass().grab().toImage();
        // One pixel from the middle of the bottom row serves as the reference, and is itself
        // checked to be black before the four edges are compared with it.
        const QColor background = display.pixelColor(display.width() / 2, display.height() - 1);
        QCOMPARE(background, QColor(Qt::black));
        for (int x = 0; x < display.width(); ++x) {
            QCOMPARE(display.pixelColor(x, 0), background);
            QCOMPARE(display.pixelColor(x, display.height() - 1), background);
        }
        for (int y = 0; y < display.height(); ++y) {
            QCOMPARE(display.pixelColor(0, y), background);
            QCOMPARE(display.pixelColor(display.width() - 1, y), background);
        }
    }

    void bannerShowsTheNewestChartDay() {
        MainWindow w(profile_->Path(), false);
        const std::vector<std::string> lines = w.Lines();
        QCOMPARE(lines.size(), 24u);
        // The padding belongs to the line: the 25 trailing spaces are compared as well.
        const std::string updated =
            "                    updated through :  Mon 01-Jan-2018" + std::string(25, ' ');
        QCOMPARE(lines[22], updated);
        QCOMPARE(lines[2].substr(0, 9), std::string(8, ' ') + '\xC9');
        // The page holds the banner's lines 2 to 24 as rows 1 to 23; row 24 is empty.
        for (int row = 1; row <= 23; ++row) {
            // Lines count from 0 and rows from 1, so equal numbers meet: row 1 is lines[1], the
            // second line, and lines[0] is off the page.
            QCOMPARE(w.Session().Page.RowText(row), lines[static_cast<std::size_t>(row)]);
        }
        QCOMPARE(w.Session().Page.RowLength(24), 0);
        QVERIFY(w.Glass().Background() == furlox::kBlack);
        QVERIFY(w.Glass().TextColour() == furlox::kAqua);
        QVERIFY(w.Session().ShowingHorse);
    }

    // Goes from the wide layout to the tall one and back, with a report on display, to show that a
    // switch changes places and fonts but loses neither the report nor the recent horses.
    void orientSwitchesTheLayouts() {
        MainWindow w(profile_->Path());
        TMainForm& form = w.Form();
        auto* orient = form.findChild<QLabel*>(QStringLiteral("ORIENT"));
        const char* commands[] = {"WebLinkLabel", "ChartLabel", "TrainerLabel", "JockeyLabel"};
        const char* keys[] = {"f9label", "f10label", "f11label", "f12label"};
        // A failed comparison in here returns from the lambda only, so the test is marked as
        // failed but goes on with the next step.
        auto check = [&](QSize client, QSize glass, int height, int top, std::array<int, 4> lefts) {
            QCOMPARE(form.size(), client);
            QCOMPARE(form.minimumSize(), form.maximumSize());
            QCOMPARE(w.Glass().geometry(), QRect(QPoint(0, 51), glass));
            QCOMPARE(w.Glass().CharacterHeight(), height);
            const QFontMetricsF metrics(w.Glass().font());
            const int pitch = static_cast<int>(std::ceil(metrics.lineSpacing()));
            QVERIFY(pitch <= height);
            // In the tall layout this is stricter than the line above: 24 rows of 19 need 456, but
            // only 454 are there, so the real pitch may be 18 at most. In the wide layout the
            // limit of 16 decides, as 24 x 16 = 384 fits in 409.
            QVERIFY(pitch * 24 <= glass.height() - 2);
            // Taking off 2 gives the width of the form, 970 or 804, so 80 columns fit in the part
            // that can be seen: about 12 or 10 pixels a character.
            QVERIFY(metrics.horizontalAdvance(QString(80, QLatin1Char('M'))) <= glass.width() - 2);
            for (int i = 0; i < 4; ++i) {
                auto* c = form.findChild<QLabel*>(QString::fromLatin1(commands[i]));
                auto* k = form.findChild<QLabel*>(QString::fromLatin1(keys[i]));
                QCOMPARE(c->pos(), QPoint(lefts[static_cast<std::size_t>(i)], top));
                QCOMPARE(k->pos(), QPoint(lefts[static_cast<std::size_t>(i)], top + 45));
            }
            QCOMPARE(w.NameEdit().geometry(), QRect(4, 4, 440, 43));
            QCOMPARE(orient->geometry(), QRect(444, 4, 180, 45));
        };
        const QRect screen = form.screen()->geometry();
        auto centredTop = [&] {
            // The whole screen is measured, not the part free of panels. A frame larger than the
            // screen gives 0 instead of a negative place.
            return std::max(0, (screen.height() - form.frameGeometry().height()) / 2);
        };
        auto centredLeft = [&] {
            return std::max(0, (screen.width() - form.frameGeometry().width()) / 2);
        };

        check({970, 557}, {972, 411}, 16, 477, {35, 275, 515, 755});
        QCOMPARE(form.frameGeometry().topLeft(),
                 screen.topLeft() + QPoint(centredLeft(), centredTop()));

        QTest::keyClicks(&w.NameEdit(), QStringLiteral("SEA LARK"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        QTest::mouseClick(orient, Qt::LeftButton);
        QVERIFY(!form.WideLayout());
        check({804, 602}, {806, 456}, 19, 525, {12, 212, 412, 612});
        // The tall layout goes to the top edge but stays centred across. The comparison is retried
        // because the window system may report the move late.
        QTRY_COMPARE(form.frameGeometry().topLeft(), screen.topLeft() + QPoint(centredLeft(), 0));
        // The horses looked up since start-up stay in the list.
        QCOMPARE(w.Session().Recent.Lines[0], std::string("SEA LARK"));
        // The report stays in view in the new font.
        QTRY_VERIFY(w.LineInView(24) && w.LineInView(47));

        QTest::mouseClick(orient, Qt::LeftButton);
        QVERIFY(form.WideLayout());
        check({970, 557}, {972, 411}, 16, 477, {35, 275, 515, 755});
        // Coming back does not restore the starting place: the top is half the centred one. On a
        // screen 1080 high with a frame of 580, the window starts at 250, goes to 0 and returns to
        // 125.
        QTRY_COMPARE(form.frameGeometry().topLeft(),
                     screen.topLeft() + QPoint(centredLeft(), centredTop() / 2));
        QTRY_VERIFY(w.LineInView(24) && w.LineInView(47));
        QVERIFY(QDir(form.ResourcesFolder()).exists());
    }

    void helpWindowStandsWhileAButtonIsHeld() {
        MainWindow w(profile_->Path());
        QTest::keyClicks(&w.NameEdit(), QStringLiteral("SEA LARK"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        // The 24 banner lines and a 24-line report. The copy is compared at the end to show that
        // the presses added nothing.
        const std::vector<std::string> report = w.Lines();
        QCOMPARE(report.size(), 48u);
        THelpForm* help = w.Form().windows().HelpForm;
        QVERIFY(help != nullptr);
        QCOMPARE(help->size(), QSize(384, 262));
        QCOMPARE(help->TestLabel()->objectName(), QStringLiteral("TESTLABEL"));
        QCOMPARE(help->TestLabel()->geometry(), QRect(80, 80, 232, 96));
        QCOMPARE(help->TestLabel()->text(), QStringLiteral("HELP"));
        QCOMPARE(help->TestLabel()->palette().color(QPalette::WindowText), QColor(128, 0, 0));
        QVERIFY(!(help->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!help->isVisible());

        QWidget* display = w.Glass().viewport();
        // Both places are worked out before the loop moves the window. The second, 7 left and 13
        // down, shows that the help window is placed afresh at a press and not just once.
        for (const QPoint mainAt : {w.Form().pos(), w.Form().pos() + QPoint(-7, 13)}) {
            w.Form().move(mainAt);
            QTest::mousePress(display, Qt::LeftButton, {}, QPoint(100, 100));
            QVERIFY(help->isVisible());
            QCOMPARE(help->windowTitle(), QStringLiteral("HELP"));
            const QPoint offset =
                help->frameGeometry().center() - w.Form().frameGeometry().center();
            // Centres are whole pixels, so halving the two sizes can round differently; up to 2
            // pixels in total are allowed.
            QVERIFY2(offset.manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1,%2 main %3,%4 help %5,%6")
                                    .arg(offset.x())
                                    .arg(offset.y())
                                    .arg(w.Form().frameGeometry().x())
                                    .arg(w.Form().frameGeometry().y())
                                    .arg(help->frameGeometry().x())
                                    .arg(help->frameGeometry().y())));
            QTest::qWait(20);
            QVERIFY(help->isVisible());  // held
            QTest::mouseRelease(display, Qt::LeftButton, {}, QPoint(100, 100));
            QVERIFY(!help->isVisible());
            QCOMPARE(help->windowTitle(), QStringLiteral("OKAY"));
            // The next press, and the focus check after the loop, rely on the main window being
            // active again.
            QTRY_VERIFY(w.Form().isActiveWindow());
        }
        // Each press took the focus from the empty name box: the report stays in view, and
        // the focus is back in the box.
        QTRY_VERIFY(w.NameEdit().hasFocus());
        // Gives anything queued by the loss of focus time to run; comparing at once could miss a
        // lookup still waiting.
        QTest::qWait(20);
        QVERIFY(w.Lines() == report);
        QVERIFY(w.LineInView(24) && w.LineInView(47));
    }

    void recentHorsesComeFromTheirFile() {
        QDir().mkpath(QFileInfo(profile_->HistoryPath()).path());
        {
            // Binary mode keeps the CR LF endings as written. The inner block closes the stream,
            // so the text is on disk before the window reads it.
            std::ofstream out(profile_->HistoryPath().toStdString(), std::ios::binary);
            out << "SEA LARK\r\nAFTERGLOW\r\n";
        }
        MainWindow w(profile_->Path());
        QCOMPARE(w.Session().Recent.Lines[0], std::string("SEA LARK"));
        QCOMPARE(w.Session().Recent.Lines[1], std::string("AFTERGLOW"));
        QVERIFY(furlox::RecentHorses::IsVacant(w.Session().Recent.Lines[2]));
    }

    void aProfilePathBeyondAsciiKeepsTheRecentHorses() {
        furlox::test::TempDir home;
        // The literal is split because f is a hex digit: joined up, \xb8 would take it in as part
        // of the escape.
        const std::string profile = home.Path() +
                                    "/Pr\xc3\xb8"
                                    "file";  // UTF-8 bytes of "ø"
        std::filesystem::create_directories(furlox::Database::DataFolderFor(profile));
        // The database and the list below must be in place before the window is built on this
        // profile.
        furlox::WriteDatabase(furlox::guitest::SmallRacing(),
                              furlox::Database::DataFolderFor(profile));
        const std::string resources = profile + "/Vellacor/Furlox/Resources";
        std::filesystem::create_directories(resources);
        std::ofstream(resources + "/History.Lst", std::ios::binary) << "SEA LARK\r\n";
        {
            // Made before the window so that a message raised during opening is caught too.
            MessageRecorder recorder;
            MainWindow w(profile);
            QCOMPARE(w.Form().HistoryPath(), QString::fromUtf8(resources + "/History.Lst"));
            QCOMPARE(w.Session().Recent.Lines[0], std::string("SEA LARK"));
            QTest::keyClicks(&w.NameEdit(), QStringLiteral("AFTERGLOW"));
            QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
            // Escape closes the window. The list is read back after this block, when the window is
            // gone.
            QTest::keyClick(&w.NameEdit(), Qt::Key_Escape);
            QVERIFY(!w.Form().isVisible());
            QCOMPARE(recorder.Texts(), QStringList());
        }
        std::ifstream in(resources + "/History.Lst", std::ios::binary);
        std::string first;
        std::string second;
        std::getline(in, first);
        std::getline(in, second);
        // getline removes only the LF, so the CR left at the end proves that the list is written
        // with CR LF. The horse just looked up comes first and the earlier one moves down.
        QCOMPARE(first, std::string("AFTERGLOW\r"));
        QCOMPARE(second, std::string("SEA LARK\r"));
    }

    void anUnreadableRecentListIsShownAndTheWindowOpens() {
        MessageRecorder recorder;
        QVERIFY(QDir().mkpath(profile_->HistoryPath()));  // a folder cannot be read as a list
        MainWindow w(profile_->Path());
        QVERIFY(w.Form().isVisible());
        // Retried because the message may come after the constructor has returned. The window must
        // open all the same, with a vacant list.
        QTRY_COMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QVERIFY(recorder.messages[0].text.contains(QStringLiteral("History.Lst")));
        QVERIFY(furlox::RecentHorses::IsVacant(w.Session().Recent.Lines[0]));
    }

    void anUnwritableRecentListIsShownAndTheProgramStillEnds() {
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        // Put there after the window has opened, so only the save on closing can fail. The inner
        // folder keeps it from being empty, so it cannot simply be removed or replaced by a file.
        QVERIFY(QDir().mkpath(profile_->HistoryPath() + QStringLiteral("/keep")));
        w.Form().close();
        QVERIFY(!w.Form().isVisible());
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        // The failed save must not cut the closing short: the tables are closed as well.
        QVERIFY(!w.db.Horses.IsOpen());
        QVERIFY(QDir(profile_->HistoryPath() + QStringLiteral("/keep")).exists());
    }

    void desktopShortcuts_data() {
        QTest::addColumn<bool>("is64Bit");
        QTest::newRow("32-bit system keeps the launcher's shortcut") << false;
        QTest::newRow("64-bit system removes it") << true;
    }
    void desktopShortcuts() {
        QFETCH(bool, is64Bit);
        furlox::test::TempDir home;
        const std::string desktop = home.Path() + "/Desktop";
        QVERIFY(QDir().mkpath(QString::fromStdString(desktop)));
        const std::string launcher = furlox::LauncherShortcutPath(home.Path());
        std::ofstream(launcher) << "[Desktop Entry]\n";
        MainWindow w(profile_->Path(), false);
        // Building the form is enough to set up the shortcuts; nothing else is called on it. The
        // window above only lends its session, and the temporary home keeps the user's real
        // desktop out of it.
        TMainForm form(w.Session(),
                       MainFormSettings{"/opt/Furlox32", home.Path(), desktop, is64Bit});
        QVERIFY(QFile::exists(QString::fromStdString(desktop + "/Vellacor FURLOX-32.desktop")));
        // With is64Bit false the launcher must still exist, with true it must be gone. The desktop
        // shortcut is expected in both cases.
        QCOMPARE(QFile::exists(QString::fromStdString(launcher)), !is64Bit);
    }

    void anExceptionLeavingAHandlerIsShownAndTheProgramGoesOn() {
        MessageRecorder recorder;
        FailingWidget widget;
        widget.resize(50, 50);
        widget.show();
        QTest::mouseClick(&widget, Qt::LeftButton);
        // The second click shows that events still reach the widget after the first failure. Had
        // the exception passed through mouseClick, this line would not be reached.
        QTest::mouseClick(&widget, Qt::LeftButton);
        QCOMPARE(widget.presses, 2);
        QCOMPARE(recorder.messages.size(), 2u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QCOMPARE(recorder.messages[0].text,
                 QStringLiteral("cannot read record 7 of CHART.IDX: the file ends at record 5"));
    }

  private:
    // Empty until initTestCase has run; init and the tests use it without a check.
    std::unique_ptr<furlox::guitest::TestProfile> profile_;
};

// The class has Q_OBJECT but lives in a .cpp, so its generated .moc has to be included after the
// class for the test to link.
FURLOX_GUI_TEST_MAIN(MainWindowTest)
#include "mainform_window.moc"
