// The program entry of Furlox32, with what it takes from the outside world.
#pragma once

#include <QDate>

#include <functional>
#include <string>

class TMainForm;

inline constexpr char kOneInstanceMessage[] = "Whoa!  Only one instance of Furlox32.EXE at a time.";
inline constexpr char kSplashCaption[] = "    initializing...";

struct Furlox32Environment {
    std::string profileFolder;  // ProfileFolder
    std::string ownPath;        // the running program file
    std::string desktopFolder;  // the user's desktop
    bool is64Bit = false;       // Is64BitWindows
    std::function<QDate()> today;
    // The single-instance lock file; empty for the one of the running user.
    std::string instanceLockPath;
    // Started for an import (the menu entry's "Import chart files…"): the dialog of chart
    // files comes up first.
    bool importAtStart = false;
    // Runs the message loop once the main window is up; returns the exit code.
    std::function<int(TMainForm&)> run;
};

// The surroundings of the running program; a QApplication must exist.
Furlox32Environment SystemFurlox32Environment();

// Opens the database, checks for a running copy, shows the splash, creates the windows and
// runs the message loop. A data folder without any data file is a first run: its window
// offers an import first. Returns the exit code: 0 (also when the first run's window is
// left without data), or 1 when the program could not start.
int RunFurlox32(const Furlox32Environment& env);
