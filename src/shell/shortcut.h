// Desktop shortcuts: freedesktop launcher files ("name.desktop") on the user's desktop.
#pragma once

#include <string>

namespace furlox {

inline constexpr char kFurlox32ShortcutName[] = "Vellacor FURLOX-32";
inline constexpr char kLauncherShortcutName[] = "Vellacor FURLOX-16";
// The icon's name in the user's icon theme (scripts/install-for-user.sh puts it there) and the
// line a menu or desktop shows beside the name; the menu entry that script writes uses both.
inline constexpr char kFurloxIconName[] = "vellacor-furlox";
inline constexpr char kFurloxComment[] = "Past performances and race charts of thoroughbred horses";

// target as one argument of an Exec line: in double quotes with " ` $ \ escaped, % doubled,
// and then escaped once more as a string value (so a backslash is written as four).
std::string QuoteExecArgument(const std::string& target);

// The contents of the launcher file for the program target shown as name, with the icon and
// comment of Furlox; its working folder is the folder part of target with the trailing slash.
std::string DesktopEntryText(const std::string& target, const std::string& name);

// desktopFolder/name.desktop: where the shortcut named name goes.
std::string DesktopShortcutPath(const std::string& desktopFolder, const std::string& name);

// Writes desktopFolder/name.desktop for target, executable, replacing any earlier file in
// one step. A folder that is missing or cannot be written leaves no shortcut and no error:
// the answer is false.
bool CreateDesktopShortcut(const std::string& target, const std::string& name,
                           const std::string& desktopFolder);

// profile + "/Desktop/Vellacor FURLOX-16.desktop", the launcher's old shortcut.
std::string LauncherShortcutPath(const std::string& profile);
// Removes the launcher's shortcut from the desktop folder, where the launcher writes it, and
// from the profile's own Desktop folder, where it stood before (true when one was removed). A
// file that is there but cannot be removed raises std::system_error naming it.
bool DeleteLauncherShortcut(const std::string& profile, const std::string& desktopFolder);

}  // namespace furlox
