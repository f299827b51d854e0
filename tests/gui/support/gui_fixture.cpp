/*
 * Builds what the window tests run on: a small racing database on disk, a main window opened over
 * it, and a recorder that takes the place of message boxes. The file also keeps a watch on modal
 * windows. A repeating timer runs Poll, which gives each new modal window to the next action
 * queued by WhenModal, or closes it after about three seconds if none is queued. The queue and the
 * unanswered count are shared by the whole process. StartModalWatch must have run before a queued
 * action can be reached.
 */
#include "support/gui_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>

#include "database/day_numbers.h"
#include "datafiles/writer.h"
#include "gui/appwindows.h"
#include "gui/glass.h"

namespace furlox::guitest {

DayNumber LatestDay() {
    return DayNumberOf(2018, 1, 1);
}
DayNumber EarlierDay() {
    return static_cast<DayNumber>(LatestDay() - 10);
}
QDate Today() {
    return QDate(2018, 2, 1);
}

DatabaseModel SmallRacing() {
    using namespace furlox::test;
    DatabaseModel m;
    AddTrainer(m, 1, "JOSLIN BEN A");
    AddTrainer(m, 2, "SMALLBONE TOM");
    AddJockey(m, 1, "ARDLEY EDDIE");
    AddJockey(m, 2, "SHELDRAKE BILL");
    AddHorse(m, 1, "SEA LARK");
    AddHorse(m, 2, "AFTERGLOW");
    AddHorse(m, 3, "ALMERIN");
    AddHorse(m, 4, "SEATON GREY");
    AddHorse(m, 5, "SECOND TIDE");
    AddHorse(m, 6, "ZEPHYRINE");
    {
        // AddStarter takes the horse, then the trainer, then the jockey. The block ends the
        // reference to this race before the next one is added.
        RaceModel& r = AddRace(m, EarlierDay(), kTrack, 3);
        AddStarter(r, 1, 1, 1);
        AddStarter(r, 3, 2, 2);
    }
    {
        RaceModel& r = AddRace(m, LatestDay(), kTrack, 4);
        AddStarter(r, 3, 2, 2);
        AddStarter(r, 4, 1, 1);
    }
    {
        RaceModel& r = AddRace(m, LatestDay(), kTrack, 5);
        AddStarter(r, 1, 1, 2);
        AddStarter(r, 2, 2, 1);
    }
    {
        RaceModel& r = AddRace(m, LatestDay(), kTrack, 6);
        AddStarter(r, 5, 2, 1);
    }
    return m;
}

TestProfile::TestProfile() {
    // The folder has to exist before the database is written into it.
    std::filesystem::create_directories(DataFolder());
    WriteDatabase(SmallRacing(), DataFolder());
    ::setenv("USERPROFILE", Path().c_str(), 1);
}

std::string TestProfile::DataFolder() const {
    return Database::DataFolderFor(Path());
}

QString TestProfile::HistoryPath() const {
    return QString::fromStdString(Path() + "/Vellacor/Furlox/Resources/History.Lst");
}

MessageRecorder::MessageRecorder() {
    // The hook holds this object's address, so the recorder must stay where it is until its
    // destructor puts the previous hook back.
    previous_ = furlox::gui::SetMessageHook(
        [this](QWidget*, furlox::gui::MessageKind kind, const QString& text) {
            messages.push_back({kind, text});
        });
}

MessageRecorder::~MessageRecorder() {
    furlox::gui::SetMessageHook(std::move(previous_));
}

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const Message& m : messages) texts << m.text;
    return texts;
}

Furlox32Environment ProgramEnvironment(const std::string& profile, const std::string& lockPath,
                                       QDate today) {
    Furlox32Environment env;
    env.profileFolder = profile;
    env.ownPath = "/opt/vellacor/Furlox/Exec/Furlox32";
    env.desktopFolder = profile + "/Desktop";
    env.is64Bit = false;
    // The date is captured by value because the function outlives this call.
    env.today = [today] { return today; };
    env.instanceLockPath = lockPath;
    return env;
}

MainWindow::MainWindow(const std::string& profile, bool show, QDate today) {
    // The session refers to the database and the form to the session, so they are made in this
    // order.
    db.OpenDatabase(Database::DataFolderFor(profile),
                    DayNumberOf(today.year(), today.month(), today.day()));
    session_ = std::make_unique<furlox::Session>(db);
    form_ = std::make_unique<TMainForm>(
        *session_, MainFormSettings{"/opt/vellacor/Furlox/Exec/Furlox32", profile,
                                    profile + "/Desktop", false});
    CreateWindows(form_->windows(), *form_);
    if (show) {
        form_->show();
        form_->activateWindow();
        if (!QTest::qWaitForWindowActive(form_.get())) qWarning("the main window is not active");
    }
}

MainWindow::~MainWindow() {
    // Modal windows are closed while the main window still exists.
    SweepModalWindows();
    form_.reset();
}

TGlass& MainWindow::Glass() {
    return *form_->glass();
}
QLineEdit& MainWindow::NameEdit() {
    return *form_->nameEdit();
}

std::vector<std::string> MainWindow::Lines() {
    return Glass().DisplayLines(1 << 30);
}

bool MainWindow::LineInView(int n) {
    QTextBlock block = Glass().document()->findBlockByNumber(n);
    if (!block.isValid()) return false;
    // The rectangle is in viewport coordinates and its bottom is inclusive. In a viewport 300
    // high, a line of 20 at top 280 ends at 299 and counts; at 281 it does not.
    const QRect r = Glass().cursorRect(QTextCursor(block));
    return r.top() >= 0 && r.bottom() < Glass().viewport()->height();
}

namespace {

struct ModalWatch {
    std::deque<std::function<void(QWidget&)>> actions;
    // A QPointer turns null when its window is destroyed, so a later window at the same address is
    // not taken for the old one.
    QPointer<QWidget> handled;
    QPointer<QWidget> seen;
    QElapsedTimer seenFor;
    int unanswered = 0;
};

ModalWatch& Watch() {
    static ModalWatch watch;
    return watch;
}

void CloseModal(QWidget& w) {
    if (auto* dialog = qobject_cast<QDialog*>(&w)) {
        dialog->reject();
    } else {
        w.close();
    }
}

void Poll() {
    ModalWatch& watch = Watch();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        watch.handled = nullptr;
        watch.seen = nullptr;
        return;
    }
    if (modal == watch.handled) return;
    if (!watch.actions.empty()) {
        // The action may run an event loop that calls Poll again, so it leaves the queue and the
        // window is marked handled before it runs.
        auto action = std::move(watch.actions.front());
        watch.actions.pop_front();
        watch.handled = modal;
        action(*modal);
        return;
    }
    if (modal != watch.seen) {
        watch.seen = modal;
        watch.seenFor.start();
    } else if (watch.seenFor.elapsed() > 3000) {
        qWarning("closing the modal window %s that nobody answered",
                 qPrintable(modal->objectName()));
        ++watch.unanswered;
        watch.seen = nullptr;
        CloseModal(*modal);
    }
}

}  // namespace

void StartModalWatch() {
    // The timer belongs to the application object, which must exist by now. It also fires inside
    // the event loop of a modal window.
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, &Poll);
    timer->start();
}

void WhenModal(std::function<void(QWidget&)> action) {
    Watch().actions.push_back(std::move(action));
}

int UnansweredModalWindows() {
    return Watch().unanswered;
}

int SweepModalWindows() {
    // With the queue empty, the event processing below cannot start a leftover action.
    Watch().actions.clear();
    int count = 0;
    // The limit ends the loop even if a window refuses to close.
    for (int i = 0; i < 20; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) break;
        ++count;
        CloseModal(*modal);
        QCoreApplication::processEvents();
    }
    return count;
}

}  // namespace furlox::guitest
