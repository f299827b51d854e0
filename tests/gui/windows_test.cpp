// The pickers and lists, each driven through its real keys from the main window.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/text.h"
#include "datafiles/model.h"
#include "gui/application.h"
#include "gui/appwindows.h"
#include "gui/chartbrowser.h"
#include "gui/commands.h"
#include "gui/glass.h"
#include "gui/horsehistoryform.h"
#include "gui/listbox.h"
#include "gui/mainform.h"
#include "gui/nosuchcombo.h"
#include "gui/nosuchpicker.h"
#include "gui/pdfbooks.h"
#include "gui/weblinkform.h"
#include "reports/neighbourhood.h"
#include "reports/session.h"
#include "support/fixture.h"
#include "support/gui_fixture.h"

using furlox::DatabaseModel;
using furlox::DayNumberOf;

namespace {

// Both days lie before 20 December 2026, the date Program opens the database with.
const furlox::DayNumber kFirstDay = DayNumberOf(2026, 11, 6);
const furlox::DayNumber kSecondDay = DayNumberOf(2026, 11, 7);

// Trainer and jockey numbers.
constexpr std::uint16_t kAdams = 1, kBaker = 2, kSmith = 3, kTurner = 4;
// Trainer and jockey numbers overlap: kSmith and kSmall are both 3. Swapping the last two
// arguments of AddStarter therefore still compiles but describes another starter.
constexpr std::uint16_t kCruz = 1, kDiaz = 2, kSmall = 3, kVega = 4;

// Trainer SMITH JOHN has ALPHA, DELTA and BRAVO (ridden by VEGA, CRUZ, DIAZ); jockey SMALL SAM
// rides ECHO (for ADAMS) and FOXTROT (for TURNER). The first day raced at tracks 2, 5 and 38,
// the second at 39.
DatabaseModel SmallDatabase() {
    using namespace furlox::test;
    DatabaseModel m;
    AddTrainer(m, kAdams, "ADAMS ALAN");
    AddTrainer(m, kBaker, "BAKER BOB");
    // Typing SM finds this trainer, and among the jockeys SMALL SAM, so the person tests can use
    // the same keys for both commands.
    AddTrainer(m, kSmith, "SMITH JOHN");
    AddTrainer(m, kTurner, "TURNER TOM");
    AddJockey(m, kCruz, "CRUZ CARLOS");
    AddJockey(m, kDiaz, "DIAZ DAVID");
    AddJockey(m, kSmall, "SMALL SAM");
    AddJockey(m, kVega, "VEGA VICTOR");
    AddHorse(m, 1, "ALPHA");
    AddHorse(m, 2, "DELTA");
    AddHorse(m, 3, "BRAVO");
    AddHorse(m, 4, "ECHO");
    AddHorse(m, 5, "FOXTROT");
    AddHorse(m, 6, "GOLF");
    // AddStarter takes horse, trainer and jockey in that order. Each race's starters are added
    // before the next AddRace call, so no reference to an earlier race is used after a later one
    // exists.
    auto& aqueduct = AddRace(m, kFirstDay, 2, 1);
    AddStarter(aqueduct, 1, kSmith, kVega);
    AddStarter(aqueduct, 2, kSmith, kCruz);
    AddStarter(aqueduct, 3, kSmith, kDiaz);
    auto& belmont = AddRace(m, kFirstDay, 5, 1);
    AddStarter(belmont, 4, kAdams, kSmall);
    AddStarter(belmont, 5, kTurner, kSmall);
    auto& santaAnita = AddRace(m, kFirstDay, 38, 1);
    AddStarter(santaAnita, 6, kBaker, kCruz);
    auto& saratoga = AddRace(m, kSecondDay, 39, 1);
    AddStarter(saratoga, 6, kBaker, kCruz);
    return m;
}

// One main window over its own database and profile folder, with the opener recorded.
struct Program {
    explicit Program(const DatabaseModel& model = SmallDatabase())
        : data(furlox::test::WriteFixture(model)) {
        // The order matters: the session is built on the open database, the form on the session,
        // and the other windows on the form.
        db.OpenDatabase(data.Path(), DayNumberOf(2026, 12, 20));
        session = std::make_unique<furlox::Session>(db);
        main = std::make_unique<TMainForm>(
            *session, MainFormSettings{profile.File("Furlox32"), profile.Path(),
                                       profile.File("Desktop"), false});
        CreateWindows(main->windows(), *main);
        // The hook records the address instead of opening anything. It reads openerWorks at each
        // call, so a test may change the flag after construction. It also holds this object's
        // address, so a Program has to stay in place.
        main->SetOpenUrlHook([this](const QUrl& url) {
            opened.push_back(url);
            return openerWorks;
        });
        main->show();
        // A window that does not become active gives a warning here, not a failure; the test goes
        // on.
        if (!QTest::qWaitForWindowActive(main.get())) qWarning("the main window is not active");
        main->nameEdit()->setFocus();
        QCoreApplication::processEvents();
    }
    ~Program() {
        // The window goes before the session it refers to. Both are gone before the members are
        // destroyed, among them opened and openerWorks, which the window's hook uses.
        main.reset();
        session.reset();
    }

    QLineEdit& NameEdit() const { return *main->nameEdit(); }
    // Types a command key into the name box; modal windows are handled by the steps queued
    // with OnModal before.
    void Key(Qt::Key key) const { QTest::keyClick(main->nameEdit(), key); }
    QString ResourcesFolder() const { return main->ResourcesFolder(); }
    // The display's text from its first line on.
    QString Display() const {
        // Each line is turned from code page 437 into Unicode and ends in a newline, so splitting
        // the result at newlines gives one empty piece after the last line.
        QString text;
        for (const std::string& line : main->glass()->DisplayLines(100000)) {
            text += Cp437Text(line) + '\n';
        }
        return text;
    }
    std::string RecentTop() const { return session->Recent.Lines[0]; }

    furlox::test::TempDir data;
    furlox::test::TempDir profile;
    furlox::Database db;
    std::unique_ptr<furlox::Session> session;
    std::unique_ptr<TMainForm> main;
    std::vector<QUrl> opened;
    // Whether the desktop has a viewer and a browser.
    bool openerWorks = true;
};

// Runs step on the next modal window of class W once it is up. A window that does not come
// up within five seconds fails the test.
template <class W>
void OnModal(std::function<void(W&)> step) {
    // OnModal returns at once, so it has to be called before the key that opens the window: that
    // key press does not return while the window runs its own event loop, and the timer fires
    // inside that loop. The timer has no parent and deletes itself on both ways out.
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    // The five seconds count from this call, not from the key press. A step registered inside
    // another step gets its own five seconds.
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, step] {
        // The cast gives null when no modal window is up or when it is of another class. A step
        // for the combination list can therefore be registered while the picker is still in front,
        // and it waits.
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (window && window->isVisible()) {
            // The timer stops before the step runs, because the step may open another modal window
            // whose event loop would otherwise fire it again. It is deleted later since it is
            // still emitting its signal.
            timer->stop();
            timer->deleteLater();
            step(*window);
        } else if (clock->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            // This records the failure but does not leave the test function, which carries on with
            // its own checks.
            QTest::qFail("the expected window did not open", __FILE__, __LINE__);
        }
    });
    timer->start(5);
}

// Closes whatever modal window is left open when a test ends early.
struct ModalSweeper {
    // Each test declares its sweeper after its Program, so the sweeper is destroyed first and
    // closes the windows while the main window still exists.
    ~ModalSweeper() { furlox::guitest::SweepModalWindows(); }
};

QStringList Lines(const QListWidget& list) {
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
    return lines;
}

// The horse names of combination lines (columns 5 to 24).
QStringList HorseColumn(const QListWidget& list) {
    // Positions count from 0, so mid(4, 20) takes characters 4 to 23. A longer name comes back
    // cut: PAITONBRAIS BAILUBLAI has 21 characters and loses its last I.
    QStringList names;
    for (const QString& line : Lines(list)) names << line.mid(4, 20).trimmed();
    return names;
}

// The other person's name takes 16 characters from position 26, two after the end of the horse's
// name. Longer names are cut here as well.
QStringList OtherPersonColumn(const QListWidget& list) {
    QStringList names;
    for (const QString& line : Lines(list)) names << line.mid(26, 16).trimmed();
    return names;
}

// Both rectangles are in viewport coordinates. A line that is partly scrolled out makes the result
// false, as does one that is wholly outside.
bool FullyVisible(const QListWidget& list, int row) {
    return list.viewport()->rect().contains(list.visualItemRect(list.item(row)));
}

// The click goes to the viewport, at the middle of the line as it is scrolled now, so the line has
// to be in view.
void PressOnLine(QListWidget& list, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(list.viewport(), button, {}, list.visualItemRect(list.item(row)).center());
}

void SetRecent(furlox::Session& session, const std::vector<std::string>& names) {
    for (int i = 0; i < furlox::RecentHorses::kLines; ++i) {
        session.Recent.Lines[i] = i < static_cast<int>(names.size())
                                      ? names[static_cast<std::size_t>(i)]
                                      : furlox::RecentHorses::kVacant;
    }
}

// Writes just a PDF header, which is enough for tests whose hook records the address instead of
// showing the file. A failed QVERIFY here leaves this helper but not the calling test, which goes
// on with the failure recorded.
void WriteFile(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
}

}  // namespace

// Qt Test finds the private slots through the meta-object. It runs initTestCase first, and runs a
// slot that has a matching _data slot once for each row. Every test builds its own Program, so the
// tests share no database, profile or window; what they do share is the message recorder.
class WindowsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void personCommand_data();
    void personCommand();
    void personCommandCancelled_data();
    void personCommandCancelled();
    void pickerMousePress();
    void comboListInViewAfterSorts();
    void horsePicker_data();
    void horsePicker();
    void horsePickerOpensTheHorseOfItsLine();
    void handOffOfANameLongerThanItsColumns();
    void recentList_data();
    void recentList();
    void recentListSaveButton();
    void chartBrowser();
    void conditionBooks_data();
    void conditionBooks();
    void webLinks_data();
    void webLinks();
    void webLinkSelectionKept();
    void openingFails_data();
    void openingFails();
    void longNamesStandWhole();

  private:
    // Lives as long as the test object, so its list grows over the tests. A test that counts
    // messages has to compare with the number it found at its start.
    std::unique_ptr<furlox::guitest::MessageRecorder> messages_;
};

void WindowsTest::initTestCase() {
    // No message box may wait for an answer.
    messages_ = std::make_unique<furlox::guitest::MessageRecorder>();
}

// ---- Trainer and jockey commands ----

void WindowsTest::personCommand_data() {
    // QFETCH looks a column up by name and type, which is why the key codes are stored as plain
    // int. The values of each row must follow the order of these columns.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pickerName");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("humanLabel");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QStringList>("horsesByName");
    QTest::addColumn<QStringList>("horsesByOther");
    QTest::addColumn<QString>("picked");

    // The jockey command differs from the trainer command only in these points.
    QTest::newRow("trainer") << int(Qt::Key_F11) << "NoSuchTRAINER"
                             << "TrainerList"
                             << "SMITH JOHN"
                             << "Trainer =  SMITH JOHN"
                             << "Trainer Combos"
                             << "Jockey" << QStringList{"ALPHA", "BRAVO", "DELTA"}
                             << QStringList{"DELTA", "BRAVO", "ALPHA"} << "BRAVO";
    // The trainer row has two different orders: by jockey, CRUZ rides DELTA, DIAZ rides BRAVO and
    // VEGA rides ALPHA. Here both orders are the same, ECHO for ADAMS and FOXTROT for TURNER, so
    // it takes the trainer row to show that Backspace changes the order.
    QTest::newRow("jockey") << int(Qt::Key_F12) << "NoSuchJockey"
                            << "JockeyList"
                            << "SMALL SAM"
                            << "Jockey =  SMALL SAM"
                            << "Jockey Combos"
                            << "Trainer" << QStringList{"ECHO", "FOXTROT"}
                            << QStringList{"ECHO", "FOXTROT"} << "FOXTROT";
}

void WindowsTest::personCommand() {
    QFETCH(int, key);
    QFETCH(QString, pickerName);
    QFETCH(QString, listName);
    QFETCH(QString, person);
    QFETCH(QString, caption);
    QFETCH(QString, humanLabel);
    QFETCH(QString, other);
    QFETCH(QStringList, horsesByName);
    QFETCH(QStringList, horsesByOther);
    QFETCH(QString, picked);
    Program program;
    ModalSweeper sweeper;
    // Taken before the command, so that the growth of the display can be measured afterwards.
    const int displayLines = program.main->glass()->LineCount();

    bool pickerSeen = false;
    bool comboSeen = false;
    // The step runs inside the key press further down. A failed QCOMPARE in it returns from the
    // step and not from the test, and leaves the window open; the modal watch then closes it after
    // about three seconds, so the key press can return.
    OnModal<TNoSuchPicker>([&](TNoSuchPicker& picker) {
        pickerSeen = true;
        QCOMPARE(picker.objectName(), pickerName);
        QCOMPARE(picker.windowTitle(), pickerName);
        QCOMPARE(picker.List()->objectName(), listName);
        QCOMPARE(picker.List()->count(), 15);
        // Row 7 is the middle of the 15 lines, with seven above it and seven below.
        QCOMPARE(picker.List()->currentRow(), 7);
        QCOMPARE(picker.y(), program.main->frameGeometry().top() + 24);

        // Typing the start of a name centres the list on it.
        QTest::keyClicks(picker.List(), "SM");
        // The selection stays on the middle row; it is the lines that change around it.
        QCOMPARE(picker.List()->currentRow(), 7);
        QCOMPARE(picker.List()->item(7)->text().trimmed(), person);
        // A letter that no name continues with is dropped again.
        QTest::keyClick(picker.List(), Qt::Key_Q);
        QCOMPARE(picker.List()->item(7)->text().trimmed(), person);

        // Registered before Return is pressed, because that key press does not come back until the
        // combination list has been dealt with.
        OnModal<TNoSuchCOMBO>([&](TNoSuchCOMBO& combo) {
            comboSeen = true;
            QCOMPARE(combo.windowTitle().trimmed(), caption);
            QCOMPARE(combo.findChild<QLabel*>("HumanLabel")->text(), humanLabel);
            QCOMPARE(combo.findChild<QLabel*>("HumanName")->text().trimmed(), person);
            QCOMPARE(combo.findChild<QCheckBox*>("HumanCheckBox")->text(), other);
            QCOMPARE(combo.findChild<QRadioButton*>("RadioSortItem1")->text(), other);
            QCOMPARE(combo.findChild<QCheckBox*>("WIN0filter")->text(), QString("Maiiden"));
            QCOMPARE(combo.List()->objectName(), QString("ComboList"));
            // The list takes the focus once the window is active, which a busy machine delays.
            QTRY_VERIFY(combo.List()->hasFocus());

            QTest::mouseClick(combo.findChild<QRadioButton*>("RadioSortItem0"), Qt::LeftButton);
            QCOMPARE(HorseColumn(*combo.List()), horsesByName);
            // The focus needs a check of its own: QTest sends a key straight to the widget it is
            // given, so the keys below would arrive even if the radio button had kept the focus.
            QVERIFY(combo.List()->hasFocus());
            // Backspace alternates with the order of the other person.
            QTest::keyClick(combo.List(), Qt::Key_Backspace);
            QCOMPARE(HorseColumn(*combo.List()), horsesByOther);
            // Comparing the column with a sorted copy of itself checks the order without naming
            // the people. For the trainer row it reads CRUZ CARLOS, DIAZ DAVID, VEGA VICTOR.
            QStringList others = OtherPersonColumn(*combo.List());
            QStringList sorted = others;
            sorted.sort();
            QCOMPARE(others, sorted);
            QTest::keyClick(combo.List(), Qt::Key_Backspace);
            QCOMPARE(HorseColumn(*combo.List()), horsesByName);

            // The list's own keys move the selection; Enter accepts.
            QTest::keyClick(combo.List(), Qt::Key_Home);
            // The number of Down presses is the name's place in the list. BRAVO is at index 1 of
            // ALPHA, BRAVO, DELTA, so one press from the first line reaches it.
            for (int i = 0; i < horsesByName.indexOf(picked); ++i) {
                QTest::keyClick(combo.List(), Qt::Key_Down);
            }
            QTest::keyClick(combo.List(), Qt::Key_Return);
        });
        QTest::keyClick(picker.List(), Qt::Key_Return);
    });
    // This call returns after both windows have closed, so the two flags can be checked directly
    // below.
    program.Key(static_cast<Qt::Key>(key));

    QVERIFY(pickerSeen);
    QVERIFY(comboSeen);
    // The lookup runs after the list has closed, once.
    QTRY_COMPARE(QString::fromStdString(program.RecentTop()).trimmed(), picked);
    // One lookup adds 24 lines to the display; a second one would make the difference 48.
    QCOMPARE(program.main->glass()->LineCount(), displayLines + 24);
    QVERIFY(program.Display().contains(picked));
    QVERIFY(!program.session->UsePendingName);
}

void WindowsTest::personCommandCancelled_data() {
    // The last column tells when the choice takes effect. Leaving the picker keeps the current
    // person, while leaving the combination list comes after the picker was accepted, so the new
    // person stays current.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inPicker");
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("personReplaced");

    QTest::newRow("picker escape") << int(Qt::Key_F11) << true << false << false;
    QTest::newRow("picker close box") << int(Qt::Key_F12) << true << true << false;
    QTest::newRow("combination list escape") << int(Qt::Key_F11) << false << false << true;
    QTest::newRow("combination list close box") << int(Qt::Key_F12) << false << true << true;
}

void WindowsTest::personCommandCancelled() {
    QFETCH(int, key);
    QFETCH(bool, inPicker);
    QFETCH(bool, closeBox);
    QFETCH(bool, personReplaced);
    Program program;
    ModalSweeper sweeper;
    const bool trainer = key == Qt::Key_F11;
    // Reads the database at every call, so the same expression gives the person before the command
    // and after it.
    auto current = [&] { return trainer ? program.db.CurrentTrainer : program.db.CurrentJockey; };
    const std::uint16_t before = current();
    const std::uint16_t typed = trainer ? kSmith : kSmall;
    const int displayLines = program.main->glass()->LineCount();
    const std::string recent = program.RecentTop();

    // Closing the window stands for its close box; the other way sends Escape to the list.
    auto cancel = [closeBox](QDialog& window, QListWidget& list) {
        if (closeBox) {
            window.close();
        } else {
            QTest::keyClick(&list, Qt::Key_Escape);
        }
    };
    bool comboSeen = false;
    OnModal<TNoSuchPicker>([&](TNoSuchPicker& picker) {
        QTest::keyClicks(picker.List(), "SM");
        // The early return also keeps the combination list's step from being registered. That step
        // would find no window and fail the test after five seconds.
        if (inPicker) {
            cancel(picker, *picker.List());
            return;
        }
        OnModal<TNoSuchCOMBO>([&](TNoSuchCOMBO& combo) {
            comboSeen = true;
            cancel(combo, *combo.List());
        });
        QTest::keyClick(picker.List(), Qt::Key_Return);
    });
    program.Key(static_cast<Qt::Key>(key));
    QCOMPARE(comboSeen, !inPicker);
    // A lookup may come after the windows have closed. Waiting gives an unwanted one time to run,
    // so the unchanged counts below mean something.
    QTest::qWait(50);

    QCOMPARE(program.main->glass()->LineCount(), displayLines);
    QCOMPARE(program.RecentTop(), recent);
    QVERIFY(!program.session->UsePendingName);
    QCOMPARE(current(), personReplaced ? typed : before);
    QVERIFY(!QApplication::activeModalWidget());

    // The next command opens its picker on the person that is current now.
    QString centre;
    // Opens the picker a second time to see where it starts. Escape closes it again without
    // choosing anybody.
    OnModal<TNoSuchPicker>([&](TNoSuchPicker& picker) {
        centre = picker.List()->item(7)->text().trimmed();
        QTest::keyClick(picker.List(), Qt::Key_Escape);
    });
    program.Key(static_cast<Qt::Key>(key));
    // The picker's line is compared with the first 16 characters of the name, both without
    // surrounding blanks.
    const std::string name = (trainer ? program.db.TrainerNameByNumber(current())
                                      : program.db.JockeyNameByNumber(current()))
                                 .substr(0, 16);
    QCOMPARE(centre, QString::fromLatin1(name.c_str()).trimmed());
}

void WindowsTest::pickerMousePress() {
    Program program;
    ModalSweeper sweeper;
    // The trainers stand at index positions 1 to 4; the picker opens on the middle one.
    QString pressed;
    QString caption;
    // The steps store what they see, and the test compares it after the key press has returned,
    // where a failed check ends the test itself.
    OnModal<TNoSuchPicker>([&](TNoSuchPicker& picker) {
        // The line is found by its text, so the test does not depend on the row where TURNER TOM
        // happens to stand. The value -1 means it was not listed.
        int row = -1;
        for (int i = 0; i < 15; ++i) {
            if (picker.List()->item(i)->text().trimmed() == "TURNER TOM") row = i;
        }
        QVERIFY(row >= 0);
        pressed = picker.List()->item(row)->text().trimmed();
        OnModal<TNoSuchCOMBO>([&](TNoSuchCOMBO& combo) {
            caption = combo.windowTitle();
            QTest::keyClick(combo.List(), Qt::Key_Escape);
        });
        // A single click accepts the line; no Return follows it.
        PressOnLine(*picker.List(), row);
    });
    program.Key(Qt::Key_F11);
    QCOMPARE(pressed, QString("TURNER TOM"));
    QCOMPARE(caption.trimmed(), QString("Trainer =  TURNER TOM"));
    // Escape in the combination list does not undo the choice made in the picker.
    QCOMPARE(program.db.CurrentTrainer, std::uint16_t(kTurner));
}

void WindowsTest::comboListInViewAfterSorts() {
    // BAKER BOB has a hundred horses, HORSE AA to HORSE DV; the current horse HORSE BT is on
    // line 45, and on line 54 once the order is reversed.
    DatabaseModel model = SmallDatabase();
    std::vector<std::int32_t> stable;
    for (int i = 0; i < 100; ++i) {
        const std::string name = std::string("HORSE ") + char('A' + i / 26) + char('A' + i % 26);
        furlox::test::AddHorse(model, 100 + i, name).trainer = kBaker;
        stable.push_back(100 + i);
    }
    // Index 1 is BAKER BOB, the second trainer added. The new horses have no starts, so his list
    // is given by hand and deriveHorses is turned off.
    model.trainers[1].horses = stable;
    model.trainers[1].deriveHorses = false;
    Program program(model);
    ModalSweeper sweeper;
    // Horse numbers start at 100, so 145 is i = 45, HORSE BT. It is set before the command because
    // the list is expected to open on the current horse.
    program.db.CurrentHorse = 145;

    int selectedOnOpening = -1;
    bool inView = false;
    QString selectedAfterSort;
    bool inViewAfterSort = false;
    OnModal<TNoSuchPicker>([&](TNoSuchPicker& picker) {
        QTest::keyClicks(picker.List(), "BA");
        OnModal<TNoSuchCOMBO>([&](TNoSuchCOMBO& combo) {
            QListWidget& list = *combo.List();
            QCOMPARE(list.count(), 100);
            selectedOnOpening = list.currentRow();
            // Checks the horse's own line and the one 15 below it, so it is not enough for the
            // selected line to stand at the very bottom edge.
            inView = FullyVisible(list, 45) && FullyVisible(list, 60);
            // Scrolled away, the sort brings the horse's line back into view.
            list.scrollToTop();
            QTest::mouseClick(combo.findChild<QRadioButton*>("RadioSortItem3"), Qt::LeftButton);
            const int sel = list.currentRow();
            // With no current row the index is -1 and there is no item to read, so the text stays
            // empty and the comparison below fails cleanly.
            selectedAfterSort = sel >= 0 ? list.item(sel)->text().mid(4, 20).trimmed() : QString();
            inViewAfterSort = sel == 54 && FullyVisible(list, 54) && FullyVisible(list, 69);
            QTest::keyClick(&list, Qt::Key_Escape);
        });
        QTest::keyClick(picker.List(), Qt::Key_Return);
    });
    program.Key(Qt::Key_F11);
    QCOMPARE(selectedOnOpening, 45);
    QVERIFY(inView);
    QCOMPARE(selectedAfterSort, QString("HORSE BT"));
    QVERIFY(inViewAfterSort);
}

// ---- Horse picker ----

void WindowsTest::horsePicker_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accept") << true;
    QTest::newRow("cancel") << false;
}

void WindowsTest::horsePicker() {
    QFETCH(bool, accept);
    Program program;
    ModalSweeper sweeper;
    const std::string recent = program.RecentTop();

    QString offered;
    OnModal<TNoSuchHORSE>([&](TNoSuchHORSE& picker) {
        QCOMPARE(picker.windowTitle(), QString("NoSuchHORSE"));
        QCOMPARE(picker.List()->objectName(), QString("HorseList"));
        QCOMPARE(picker.List()->count(), 15);
        const QRect mainFrame = program.main->frameGeometry();
        // The picker stands 4 pixels right of the main window's frame and 24 below its top.
        QCOMPARE(picker.pos(), QPoint(mainFrame.left() + 4, mainFrame.top() + 24));
        // Letters and Backspace do nothing here.
        QTest::keyClicks(picker.List(), "ZZ");
        QTest::keyClick(picker.List(), Qt::Key_Backspace);
        QCOMPARE(picker.List()->currentRow(), 7);
        // The name is read from the middle line and not written into the test; the checks below
        // use whatever was offered.
        offered = picker.List()->item(7)->text().trimmed();
        QTest::keyClick(picker.List(), accept ? Qt::Key_Return : Qt::Key_Escape);
    });
    // No horse is called BRAVA, so Return opens the picker instead of a horse.
    QTest::keyClicks(&program.NameEdit(), "BRAVA");
    QTest::keyClick(&program.NameEdit(), Qt::Key_Return);
    QTest::qWait(20);

    // Needed for the accept case, where contains() would be true for an empty name.
    QVERIFY(!offered.isEmpty());
    if (accept) {
        QCOMPARE(QString::fromStdString(program.RecentTop()).trimmed(), offered);
        QVERIFY(program.Display().contains(offered));
    } else {
        QCOMPARE(program.RecentTop(), recent);
        const QStringList page =
            program.Display().split('\n').mid(program.main->glass()->LineCount() - 24, 24);
        for (const QString& line : page) QVERIFY(line.trimmed().isEmpty());
    }
}

// Two horses share a name: accepting the line of the one a typed lookup does not find opens
// that one.
void WindowsTest::horsePickerOpensTheHorseOfItsLine() {
    DatabaseModel model = SmallDatabase();
    furlox::test::AddHorse(model, 7, "TWIN NAME");
    furlox::test::AddHorse(model, 8, "TWIN NAME");
    // Each twin runs once, for a different trainer, so the trainer's name in the display shows
    // which of the two was opened.
    furlox::test::AddStarter(furlox::test::AddRace(model, kSecondDay, 2, 1), 7, kAdams, kCruz);
    furlox::test::AddStarter(furlox::test::AddRace(model, kSecondDay, 2, 2), 8, kTurner, kVega);
    Program program(model);
    ModalSweeper sweeper;
    // The picker lists the two in index order.
    const std::vector<std::int32_t> twins = furlox::HorsesNamed(program.db, "TWIN NAME");
    QCOMPARE(twins.size(), std::size_t{2});
    furlox::HorseRecord typed;
    // Finds the record that a typed name leads to. The name is padded to 24 characters for the
    // search, and typed receives the horse found.
    const std::int32_t typedRecord =
        program.db.Horses.FindHorse(furlox::PadToWidth(24, "TWIN NAME"), typed);
    // Picks the twin that typing does not reach. If the typed lookup finds twins[0], pick is 1,
    // otherwise 0.
    const int pick = twins[0] == typedRecord ? 1 : 0;
    const std::int32_t wanted = program.db.Horses.ReadHorseRecord(twins[pick]).HorseNumber();
    // If both had the same number, the test could not tell the picked horse from the typed one.
    QVERIFY(wanted != typed.HorseNumber());

    bool pickerSeen = false;
    OnModal<TNoSuchHORSE>([&](TNoSuchHORSE& picker) {
        pickerSeen = true;
        const QStringList lines = Lines(*picker.List());
        const QRegularExpression twin("^TWIN NAME *$");
        // The lines keep their padding, so the pattern allows trailing blanks. The twins must be
        // neighbours, which makes first + pick the line of the wanted one.
        const int first = lines.indexOf(twin);
        QCOMPARE(lines.lastIndexOf(twin), first + 1);
        const int target = first + pick;
        const int row = picker.List()->currentRow();
        // At most one of the two loops does anything, depending on whether the wanted line is
        // below or above the selected one.
        for (int i = row; i < target; ++i) QTest::keyClick(picker.List(), Qt::Key_Down);
        for (int i = row; i > target; --i) QTest::keyClick(picker.List(), Qt::Key_Up);
        QCOMPARE(picker.List()->currentRow(), target);
        QTest::keyClick(picker.List(), Qt::Key_Return);
    });
    // The last letter differs from the twins' name, so no horse matches and the picker opens.
    QTest::keyClicks(&program.NameEdit(), "TWIN NAMA");
    QTest::keyClick(&program.NameEdit(), Qt::Key_Return);
    QTRY_VERIFY(pickerSeen);
    QTRY_COMPARE(program.db.CurrentHorse, wanted);
    // The number decides which trainer to expect: horse 7 ran for ADAMS ALAN, horse 8 for TURNER
    // TOM. The display shows the names in small letters.
    QVERIFY(program.Display().contains(wanted == 7 ? "adams alan" : "turner tom"));
    QCOMPARE(QString::fromStdString(program.RecentTop()), QString("TWIN NAME"));
}

// The combination line holds 20 columns of a name; the hand-off opens the horse of the line
// with its whole name, and no picker.
void WindowsTest::handOffOfANameLongerThanItsColumns() {
    DatabaseModel model = SmallDatabase();
    // The name has 21 characters, one more than the list shows.
    furlox::test::AddHorse(model, 9, "PAITONBRAIS BAILUBLAI");
    furlox::test::AddStarter(furlox::test::AddRace(model, kSecondDay, 2, 1), 9, kSmith, kVega);
    Program program(model);
    ModalSweeper sweeper;
    // Taken before the command, since the count runs on through the whole test program.
    const int unanswered = furlox::guitest::UnansweredModalWindows();

    bool comboSeen = false;
    OnModal<TNoSuchPicker>([&](TNoSuchPicker& picker) {
        QTest::keyClicks(picker.List(), "SM");
        OnModal<TNoSuchCOMBO>([&](TNoSuchCOMBO& combo) {
            comboSeen = true;
            const QStringList names = HorseColumn(*combo.List());
            // The line shows the name without its last letter, so the search uses the cut form.
            const int target = names.indexOf("PAITONBRAIS BAILUBLA");
            QVERIFY(target >= 0);
            QTest::keyClick(combo.List(), Qt::Key_Home);
            for (int i = 0; i < target; ++i) QTest::keyClick(combo.List(), Qt::Key_Down);
            QTest::keyClick(combo.List(), Qt::Key_Return);
        });
        QTest::keyClick(picker.List(), Qt::Key_Return);
    });
    program.Key(Qt::Key_F11);
    QVERIFY(comboSeen);
    // The recent list must hold all 21 characters. A hand-off that used the text of the line would
    // leave the cut name here.
    QTRY_COMPARE(QString::fromStdString(program.RecentTop()), QString("PAITONBRAIS BAILUBLAI"));
    QCOMPARE(program.db.CurrentHorse, 9);
    QVERIFY(program.Display().contains("PAITONBRAIS BAILUBLA"));
    QVERIFY(!program.session->UsePendingName);
    // A picker opened by mistake would show in one of two ways: already closed by the modal watch,
    // which raises the count, or still open, which the next check finds.
    QCOMPARE(furlox::guitest::UnansweredModalWindows(), unanswered);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// ---- Recent horse list ----

void WindowsTest::recentList_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("pressOnLine");  // -1: none
    QTest::addColumn<bool>("openAfterKeys");
    QTest::addColumn<QString>("lookedUp");
    QTest::addColumn<QString>("secondLine");

    const QStringList three{"ALPHA", "BRAVO", "DELTA"};
    QTest::newRow("enter on the first line")
        << three << QStringList{"Return"} << -1 << false << "ALPHA"
        << "BRAVO";
    QTest::newRow("enter moves the line to the top")
        << three << QStringList{"Down", "Return"} << -1 << false << "BRAVO"
        << "ALPHA";
    // The selection has moved to BRAVO, but Escape still looks up ALPHA on the first line.
    QTest::newRow("escape looks the first line up")
        << three << QStringList{"Down", "Escape"} << -1 << false << "ALPHA"
        << "BRAVO";
    QTest::newRow("down stops above the vacant lines")
        << three << QStringList{"Down", "Down", "Down", "Down", "Return"} << -1 << false << "DELTA"
        << "ALPHA";
    QTest::newRow("mouse press picks the line") << three << QStringList{} << 2 << false << "DELTA"
                                                << "ALPHA";
    // Return leaves the window open, and the Escape that the test then sends looks up ALPHA.
    QTest::newRow("a vacant line keeps the window open")
        << QStringList{"ALPHA"} << QStringList{"Down", "Return"} << -1 << true << "ALPHA"
        << QString::fromStdString(furlox::RecentHorses::kVacant);
}

void WindowsTest::recentList() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, keys);
    QFETCH(int, pressOnLine);
    QFETCH(bool, openAfterKeys);
    QFETCH(QString, lookedUp);
    QFETCH(QString, secondLine);
    Program program;
    ModalSweeper sweeper;
    std::vector<std::string> recent;
    for (const QString& name : names) recent.push_back(name.toStdString());
    SetRecent(*program.session, recent);

    bool seen = false;
    bool openAfter = false;
    OnModal<THorseHistoryForm>([&](THorseHistoryForm& form) {
        seen = true;
        QCOMPARE(form.windowTitle(), QString("Horse History"));
        QCOMPARE(form.List()->objectName(), QString("HorseHistoryMenu"));
        QCOMPARE(form.List()->count(), 30);
        QCOMPARE(form.List()->currentRow(), 0);
        QCOMPARE(form.x(), program.main->frameGeometry().left() + 4);
        for (const QString& key : keys) {
            // Any word other than Down and Return counts as Escape, so a misspelt key in a row
            // would not be noticed here.
            const Qt::Key k = key == "Down"     ? Qt::Key_Down
                              : key == "Return" ? Qt::Key_Return
                                                : Qt::Key_Escape;
            QTest::keyClick(form.List(), k);
        }
        if (pressOnLine >= 0) PressOnLine(*form.List(), pressOnLine);
        // Read before the extra Escape below. If the window is still open, that Escape is needed
        // to end its event loop and let the key press in the name box return.
        openAfter = form.isVisible();
        if (openAfter) QTest::keyClick(form.List(), Qt::Key_Escape);
    });
    // With the name box empty, Return opens the recent list instead of looking a name up.
    QTest::keyClick(&program.NameEdit(), Qt::Key_Return);

    QVERIFY(seen);
    QCOMPARE(openAfter, openAfterKeys);
    QTRY_COMPARE(QString::fromStdString(program.RecentTop()), lookedUp);
    QTRY_VERIFY(program.Display().contains(lookedUp));
    QCOMPARE(QString::fromStdString(program.session->Recent.Lines[1]), secondLine);
}

void WindowsTest::recentListSaveButton() {
    Program program;
    ModalSweeper sweeper;
    SetRecent(*program.session, {"BRAVO", "ALPHA"});
    // The window belongs to the main form and exists beyond its modal run, so its visibility and
    // result can be read after it has closed.
    THorseHistoryForm& history = *program.main->windows().HorseHistoryForm;

    QString boxTitle;
    QString boxLabel;
    bool openWithBox = false;
    OnModal<THorseHistoryForm>([&](THorseHistoryForm& form) {
        // The box opens on top of the list window, so its step is registered before the button is
        // clicked; the click returns when the box has been answered.
        OnModal<QInputDialog>([&](QInputDialog& box) {
            boxTitle = box.windowTitle();
            boxLabel = box.labelText();
            openWithBox = form.isVisible();
            box.setTextValue("MINE");
            box.accept();
        });
        QTest::keyClick(form.List(), Qt::Key_Down);
        QTest::mouseClick(form.findChild<QPushButton*>("SaveButton"), Qt::LeftButton);
    });
    QTest::keyClick(&program.NameEdit(), Qt::Key_Return);

    QCOMPARE(boxTitle, QString("SAVE name: "));
    QCOMPARE(boxLabel, QString("list name: "));
    // The button took the focus from the list: the window closed once the box was answered.
    QVERIFY(openWithBox);
    QVERIFY(!history.isVisible());
    // The window ends with a result of its own for lost focus, which tells this way out from the
    // others.
    QCOMPARE(history.result(), THorseHistoryForm::kFocusLost);
    // Nothing is stored, and the horse of the first line is looked up.
    QTRY_VERIFY(program.Display().contains("BRAVO"));
    QCOMPARE(program.RecentTop(), std::string("BRAVO"));
    QCOMPARE(program.session->Recent.Lines[1], std::string("ALPHA"));
}

// ---- Chart browser ----

void WindowsTest::chartBrowser() {
    Program program;
    ModalSweeper sweeper;
    const QString hyphens(16, '-');

    QStringList initial;
    QStringList dates;
    QStringList first;
    QStringList second;
    // Works on a copy, so the lines that are passed in keep their blanks.
    auto trimmed = [](QStringList lines) {
        for (QString& line : lines) line = line.trimmed();
        return lines;
    };
    OnModal<TChartBrowser>([&](TChartBrowser& browser) {
        QCOMPARE(browser.windowTitle(), QString("ChartBrowser"));
        initial = Lines(*browser.TrackListBox());
        dates = Lines(*browser.DateListBox());
        // The row is -1 when the day is not listed. The check below then leaves the step before a
        // line that does not exist is pressed.
        const int firstRow = dates.indexOf(QString::fromStdString(furlox::DayText(kFirstDay)));
        const int secondRow = dates.indexOf(QString::fromStdString(furlox::DayText(kSecondDay)));
        QVERIFY(firstRow >= 0 && secondRow >= 0);
        PressOnLine(*browser.DateListBox(), firstRow);
        first = trimmed(Lines(*browser.TrackListBox()));
        PressOnLine(*browser.DateListBox(), secondRow);
        second = trimmed(Lines(*browser.TrackListBox()));
        // Days have been pressed but no track, so there are no races to list yet.
        QCOMPARE(browser.RaceListBox()->count(), 0);
        QTest::keyClick(browser.DateListBox(), Qt::Key_Escape);
    });
    program.Key(Qt::Key_F5);

    // Before a day is chosen, the track list holds the numbers 1 to 30.
    QCOMPARE(initial.size(), 30);
    QCOMPARE(initial.first(), QString("1"));
    QCOMPARE(initial.last(), QString("30"));
    QCOMPARE(dates.size(), 2);
    QCOMPARE(first.size(), 30);
    // The tracks come in the order of their numbers 2, 5 and 38. They fill three of the 30 lines,
    // and the other 27 hold 16 hyphens each.
    QCOMPARE(first.mid(0, 3), (QStringList{"Aqueduct", "Belmont Park", "Santa Anita"}));
    QCOMPARE(first.mid(3), QStringList(27, hyphens));
    // The second day leaves nothing of the first behind.
    QCOMPARE(second.size(), 30);
    QCOMPARE(second.first(), QString("Saratoga"));
    // With one track, 29 lines of hyphens follow. Belmont Park and Santa Anita from the first day
    // must have been overwritten.
    QCOMPARE(second.mid(1), QStringList(29, hyphens));
}

// ---- Condition books ----

void WindowsTest::conditionBooks_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("pressOnLine");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("opened");

    // The files are created out of order and in mixed case. The expected list ignores case both in
    // sorting and in the ending, so b.pdf stands between A.pdf and C.PDF, and notes.txt is left
    // out.
    const QStringList files{"b.pdf", "A.pdf", "notes.txt", "C.PDF"};
    const QStringList listed{"A.pdf", "b.pdf", "C.PDF"};
    QTest::newRow("enter opens the first")
        << files << QStringList{"Return"} << -1 << listed << "A.pdf";
    // The keys after Escape still work: Down moves to the second line and Return opens b.pdf, so
    // Escape has not closed the window.
    QTest::newRow("escape does nothing")
        << files << QStringList{"Escape", "Down", "Return"} << -1 << listed << "b.pdf";
    QTest::newRow("mouse press opens its line") << files << QStringList{} << 2 << listed << "C.PDF";
    QTest::newRow("no books, nothing opened")
        << QStringList{"notes.txt"} << QStringList{"Return"} << -1 << QStringList{} << "";
}

void WindowsTest::conditionBooks() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, keys);
    QFETCH(int, pressOnLine);
    QFETCH(QStringList, listed);
    QFETCH(QString, opened);
    Program program;
    ModalSweeper sweeper;
    // The folder is made again when it has gone.
    QDir(program.ResourcesFolder()).removeRecursively();
    // Makes sure the folder is really gone, so that finding it later shows that opening the window
    // made it.
    QVERIFY(!QDir(program.ResourcesFolder()).exists());

    QStringList shown;
    // An empty list gives -1, so the start value -2 shows when the second step never ran.
    int selected = -2;
    OnModal<TPDFbooks>([&](TPDFbooks& books) {
        QCOMPARE(books.windowTitle(), QString("Condition Book Resource Files"));
        QCOMPARE(books.y(), program.main->frameGeometry().top() + 24);
        QVERIFY(QDir(program.ResourcesFolder()).exists());
        // Files added while the program runs are listed at the next opening.
        for (const QString& file : files) WriteFile(QDir(program.ResourcesFolder()).filePath(file));
        // The first window is closed before the second step is registered. That step then waits
        // for the window opened by the second F10 and cannot pick up the first one.
        books.close();
        OnModal<TPDFbooks>([&](TPDFbooks& again) {
            shown = Lines(*again.List());
            selected = again.List()->currentRow();
            for (const QString& key : keys) {
                QTest::keyClick(again.List(), key == "Return" ? Qt::Key_Return
                                              : key == "Down" ? Qt::Key_Down
                                                              : Qt::Key_Escape);
            }
            if (pressOnLine >= 0) PressOnLine(*again.List(), pressOnLine);
        });
    });
    program.Key(Qt::Key_F10);
    // The first opening was closed without a choice, so no file may have been opened.
    QVERIFY(program.opened.empty());
    program.Key(Qt::Key_F10);

    QCOMPARE(shown, listed);
    QCOMPARE(selected, listed.isEmpty() ? -1 : 0);
    if (opened.isEmpty()) {
        QVERIFY(program.opened.empty());
    } else {
        QCOMPARE(program.opened.size(), std::size_t(1));
        QCOMPARE(program.opened[0],
                 QUrl::fromLocalFile(QDir(program.ResourcesFolder()).filePath(opened)));
    }
}

// ---- Web links ----

void WindowsTest::webLinks_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("pressOnLine");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("programCloses");

    // Nothing is selected when the window first opens, so Return opens no page.
    QTest::newRow("enter at the first opening") << QStringList{"Return"} << -1 << "" << false;
    QTest::newRow("daily racing form")
        << QStringList{"Down", "Down", "Down", "Return"} << -1 << "https://www.drf.com/" << false;
    QTest::newRow("equibase by mouse")
        << QStringList{} << 1 << "https://www.equibase.com/static/horsemen/horsemenarea.html"
        << false;
    QTest::newRow("maker's update page")
        << QStringList{"Down", "Return"} << -1 << "https://www.vellacor.example/index.htm" << true;
    QTest::newRow("escape") << QStringList{"Down", "Escape"} << -1 << "" << false;
}

void WindowsTest::webLinks() {
    QFETCH(QStringList, keys);
    QFETCH(int, pressOnLine);
    QFETCH(QString, opened);
    QFETCH(bool, programCloses);
    Program program;
    ModalSweeper sweeper;
    // A shortened delay lets the wait of 300 ms further down cover the closing of the program with
    // time to spare.
    program.main->windows().WebLinkForm->CloseDelayMs = 100;

    OnModal<TWebLinkForm>([&](TWebLinkForm& form) {
        QCOMPARE(form.windowTitle(), QString("WebLinkForm"));
        QCOMPARE(form.findChild<QLabel*>("WebMenu")->text(), QString("Select Website"));
        QCOMPARE(Lines(*form.List()),
                 (QStringList{"Vellacor updates", "Equibase Horsemen", "Daily Racing Form"}));
        for (const QString& key : keys) {
            QTest::keyClick(form.List(), key == "Return" ? Qt::Key_Return
                                         : key == "Down" ? Qt::Key_Down
                                                         : Qt::Key_Escape);
        }
        if (pressOnLine >= 0) PressOnLine(*form.List(), pressOnLine);
    });
    program.Key(Qt::Key_F9);

    if (opened.isEmpty()) {
        QVERIFY(program.opened.empty());
    } else {
        QCOMPARE(program.opened.size(), std::size_t(1));
        QCOMPARE(program.opened[0], QUrl(opened));
    }
    // The program must still be there right after the page was opened; it closes when the delay
    // has passed.
    QVERIFY(program.main->isVisible());
    QTest::qWait(300);
    // For the other rows this same wait shows that the program stays open.
    QCOMPARE(!program.main->isVisible(), programCloses);
    if (programCloses) {
        // The program ended in the ordinary way: the recent list was written.
        QVERIFY(QFile::exists(program.main->HistoryPath()));
    }
}

void WindowsTest::webLinkSelectionKept() {
    Program program;
    ModalSweeper sweeper;
    int reopenedOn = -1;
    OnModal<TWebLinkForm>([&](TWebLinkForm& form) {
        QTest::keyClick(form.List(), Qt::Key_Down);
        QTest::keyClick(form.List(), Qt::Key_Down);
        QTest::keyClick(form.List(), Qt::Key_Escape);
    });
    program.Key(Qt::Key_F9);
    OnModal<TWebLinkForm>([&](TWebLinkForm& form) {
        reopenedOn = form.SelectedLine();
        QTest::keyClick(form.List(), Qt::Key_Escape);
    });
    program.Key(Qt::Key_F9);
    // The second opening starts on the line where the first was left, although that line was never
    // accepted.
    QCOMPARE(reopenedOn, 1);
    QVERIFY(program.opened.empty());
}

// ---- No viewer, no browser ----

void WindowsTest::openingFails_data() {
    // webLine is the row to select in the web window. The condition book row does not use it and
    // holds -1.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("webLine");
    QTest::addColumn<QString>("named");
    QTest::newRow("condition book") << int(Qt::Key_F10) << -1 << "Keeneland Spring 2027.pdf";
    QTest::newRow("web page") << int(Qt::Key_F9) << 2 << "https://www.drf.com/";
    // The update page that did not open has updated nothing: the program stays.
    QTest::newRow("update page") << int(Qt::Key_F9) << 0
                                 << "https://www.vellacor.example/index.htm";
}

void WindowsTest::openingFails() {
    QFETCH(int, key);
    QFETCH(int, webLine);
    QFETCH(QString, named);
    Program program;
    ModalSweeper sweeper;
    // The hook still records each address but now reports that it could not be opened.
    program.openerWorks = false;
    program.main->windows().WebLinkForm->CloseDelayMs = 100;
    QDir().mkpath(program.ResourcesFolder());
    WriteFile(QDir(program.ResourcesFolder()).filePath("Keeneland Spring 2027.pdf"));
    const std::size_t before = messages_->messages.size();

    if (key == Qt::Key_F10) {
        OnModal<TPDFbooks>([](TPDFbooks& books) { QTest::keyClick(books.List(), Qt::Key_Return); });
    } else {
        OnModal<TWebLinkForm>([webLine](TWebLinkForm& form) {
            // The row is set directly, so the test does not depend on where the selection starts.
            form.List()->setCurrentRow(webLine);
            QTest::keyClick(form.List(), Qt::Key_Return);
        });
    }
    program.Key(static_cast<Qt::Key>(key));

    // Shows that the attempt reached the opener once, so the message below is about that attempt
    // and not about a page that was never tried.
    QCOMPARE(program.opened.size(), std::size_t(1));
    QCOMPARE(messages_->messages.size(), before + 1);
    const auto& message = messages_->messages.back();
    QVERIFY(message.kind == furlox::gui::MessageKind::Critical);
    QVERIFY2(message.text.contains(named), qPrintable(message.text));
    // It says what to do.
    QVERIFY2(message.text.contains(QStringLiteral("Install")), qPrintable(message.text));
    // Longer than the closing delay of 100 ms set above, so a program that was going to close
    // would have done so by now.
    QTest::qWait(300);
    QVERIFY(program.main->isVisible());
}

// ---- Long names ----

void WindowsTest::longNamesStandWhole() {
    Program program;
    ModalSweeper sweeper;
    // The person's name of the combination list, on one line of its label.
    const QString person = "MCLAUGHLIN KIARAN P";
    TNoSuchCOMBO& combo = *program.main->windows().NoSuchCOMBO;
    // Fills the window without showing it, so this part needs no step for a modal window.
    combo.Setup(program.session->Combo,
                furlox::ComboCaptions{"Trainer =  " + person.toStdString(), "Trainer Combos",
                                      person.toStdString(), "Jockey"});
    auto* name = combo.findChild<QLabel*>("HumanName");
    QVERIFY(name != nullptr);
    QCOMPARE(name->text(), person);
    QVERIFY(!name->wordWrap());
    // Compares the width of the text in the label's font with the room inside the label. With word
    // wrap off, a wider name would be cut.
    QVERIFY(QFontMetrics(name->font()).horizontalAdvance(person) <= name->contentsRect().width());
    // QFontInfo tells the size of the font really in use, so this also shows that the name fits at
    // full size and not because it was made smaller.
    QCOMPARE(QFontInfo(name->font()).pixelSize(), 24);

    // A long condition book name in the list of books.
    const QString book = "Keeneland Spring 2027 condition book.PDF";
    QDir().mkpath(program.ResourcesFolder());
    WriteFile(QDir(program.ResourcesFolder()).filePath(book));
    WriteFile(QDir(program.ResourcesFolder()).filePath("A.pdf"));
    OnModal<TPDFbooks>([&](TPDFbooks& books) {
        TListBox& list = *books.List();
        QCOMPARE(Lines(list), (QStringList{"A.pdf", book}));
        const QRect line = list.visualItemRect(list.item(1));
        // Measured in the item's own font, which may differ from the list's. The name has to leave
        // 6 pixels of the line free.
        QVERIFY(QFontMetrics(list.item(1)->font()).horizontalAdvance(book) <= line.width() - 6);
        QCOMPARE(line.height(), 37);
        // A short name keeps the list's font.
        QCOMPARE(list.item(0)->font(), list.font());
        // Ends the window's event loop without opening a book, so the F10 key press below can
        // return.
        books.reject();
    });
    program.Key(Qt::Key_F10);
}

// Supplies main, which makes the application object and starts the modal watch before the test
// object. Q_OBJECT is used in this source file, so the generated .moc file has to be included here
// as well.
FURLOX_GUI_TEST_MAIN(WindowsTest)
#include "database/day_numbers.h"
#include "windows_test.moc"
