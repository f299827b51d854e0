// What the launcher needs from the outside world, and its program entry.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "shell/programs.h"

class QApplication;
class QWidget;

namespace furlox {

inline constexpr char kLauncherOneInstanceMessage[] =
    "Whoa!  Only one instance of Furlox16.EXE at a time.";
// The one argument of the older program: the data folder's name, a slash and a blank first.
inline constexpr char kTorvaneArgument[] = "Data/ FURLOX16";
inline constexpr char kTorvaneFile[] = "Code/Torvane";
inline constexpr char kFurlox32File[] = "Exec/Furlox32";

enum class MessageKind { Plain, Critical };
// Shows a message and returns once the user has seen it.
using MessageHook = std::function<void(QWidget* parent, MessageKind kind, const QString& text)>;

struct LauncherEnvironment {
    std::string ownPath;        // the launcher's own program file
    std::string profileFolder;  // ProfileFolder
    bool is64Bit = false;       // Is64BitWindows
    std::string desktopFolder;  // where the shortcuts go
    std::shared_ptr<ProgramStarter> starter;
    MessageHook message;
    std::function<void()> quit;  // ends the application
    int tickMs = 1000;           // Timer1's interval
};

// The launcher's text in screen pixels, like its window, whatever the desktop's dots per
// inch: the style's sizes as at 96, and the default font of its message boxes in pixels.
void UseScreenPixelsForText(QApplication& app);

// The message boxes of the running program.
void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text);

// The environment of the running program; a QApplication must exist.
LauncherEnvironment SystemLauncherEnvironment();

// The program entry once the application object exists: the one-instance check, the
// splash, the main window and the message loop. Returns the exit code.
int RunLauncher(const LauncherEnvironment& env);

}  // namespace furlox
