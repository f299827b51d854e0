// What the window tests share.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/day_numbers.h"
#include "datafiles/model.h"
#include "gui/application.h"
#include "gui/mainform.h"
#include "gui/program.h"
#include "reports/session.h"
#include "shell/screenpixels.h"
#include "support/fixture.h"

class QLineEdit;
class TGlass;

namespace furlox::guitest {

// The small racing database of the window tests. Track 2 (Aqu): on the earlier day race 3;
// on the latest day (Mon 01-Jan-2018) races 4, 5 and 6. SEA LARK ran in race 3 of the earlier
// day and race 5 of the latest; AFTERGLOW and ALMERIN ran too; ZEPHYRINE never started.
inline constexpr int kTrack = 2;
DayNumber LatestDay();
DayNumber EarlierDay();
// The local date the tests run on: a month after the latest races.
QDate Today();
DatabaseModel SmallRacing();

// A profile folder holding the small database, made this process's USERPROFILE. The first
// one must be made before anything asks for ProfileFolder().
class TestProfile {
  public:
    TestProfile();
    const std::string& Path() const { return dir_.Path(); }
    std::string DataFolder() const;
    QString HistoryPath() const;

  private:
    furlox::test::TempDir dir_;
};

// Message boxes become entries of a list.
class MessageRecorder {
  public:
    struct Message {
        furlox::gui::MessageKind kind;
        QString text;
    };
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<Message> messages;
    QStringList Texts() const;

  private:
    furlox::gui::MessageHook previous_;
};

// The main window on the opened database of profile, with the other nine windows.
class MainWindow {
  public:
    explicit MainWindow(const std::string& profile, bool show = true, QDate today = Today());
    ~MainWindow();

    TMainForm& Form() { return *form_; }
    furlox::Session& Session() { return *session_; }
    TGlass& Glass();
    QLineEdit& NameEdit();
    // Every line of the display, as code page 437 bytes.
    std::vector<std::string> Lines();
    // Whether line n of the display stands whole within its visible area.
    bool LineInView(int n);

    furlox::Database db;

  private:
    std::unique_ptr<furlox::Session> session_;
    std::unique_ptr<TMainForm> form_;
};

// The surroundings of RunFurlox32 for a test: the profile folder, a desktop folder in it, the
// single-instance lock at lockPath, a fixed date.
Furlox32Environment ProgramEnvironment(const std::string& profile, const std::string& lockPath,
                                       QDate today = Today());

// Closes the modal windows still open (each counts as a fault of the test that left it).
int SweepModalWindows();
// Calls action with the next modal window once it is up; a modal window nobody answers is
// closed after a few seconds, so that no test waits for ever.
void WhenModal(std::function<void(QWidget&)> action);
// Modal windows that came up with nobody to answer them.
int UnansweredModalWindows();
void StartModalWatch();

}  // namespace furlox::guitest

// The main of a window test program: the program's own application object, made as the
// program makes it.
#define FURLOX_GUI_TEST_MAIN(TestObject)                               \
    int main(int argc, char** argv) {                                  \
        std::optional<furlox::ScreenPixelsOnly> pixels(std::in_place); \
        TFurloxApplication app(argc, argv);                            \
        pixels.reset();                                                \
        furlox::guitest::StartModalWatch();                            \
        TestObject tc;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                     \
        return QTest::qExec(&tc, argc, argv);                          \
    }
