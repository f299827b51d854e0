/*
 * Builds freedesktop launcher files and puts them on a desktop folder or removes them from it. The
 * text is assembled in memory with its variable values escaped, written to a temporary file beside
 * the goal and renamed over it, so a reader finds the old shortcut or the new one, not half of
 * one. Creating answers false on failure, while deleting throws for a file it cannot remove.
 */
#include "shell/shortcut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace furlox {

namespace {

// Escapes of every string value of a desktop entry.
std::string EscapeStringValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            // Blanks after the = of an entry are ignored when it is read, so a leading space needs
            // \s; later ones stand as they are.
            case ' ':
                out += (i == 0) ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string FolderPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// A reader undoes the string escapes first and the quoting second, so they are applied here in the
// opposite order: /opt/a$b is quoted as "/opt/a\$b" and then written as "/opt/a\\$b". A % is
// doubled because a single one starts a field code.
std::string QuoteExecArgument(const std::string& target) {
    std::string quoted = "\"";
    for (const char c : target) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EscapeStringValue(quoted);
}

std::string DesktopEntryText(const std::string& target, const std::string& name) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + EscapeStringValue(name) + "\n";
    text += std::string("Comment=") + kFurloxComment + "\n";
    text += std::string("Icon=") + kFurloxIconName + "\n";
    text += "Exec=" + QuoteExecArgument(target) + "\n";
    const std::string folder = FolderPart(target);
    if (!folder.empty()) text += "Path=" + EscapeStringValue(folder) + "\n";
    return text;
}

std::string DesktopShortcutPath(const std::string& desktopFolder, const std::string& name) {
    return desktopFolder + "/" + name + ".desktop";
}

bool CreateDesktopShortcut(const std::string& target, const std::string& name,
                           const std::string& desktopFolder) {
    // No desktop folder known: leave no shortcut rather than write into the file system root.
    if (desktopFolder.empty() || name.empty() || name.find('/') != std::string::npos) {
        return false;
    }
    const std::string path = DesktopShortcutPath(desktopFolder, name);
    // In the same folder as the goal, since rename cannot move a file across file systems.
    // mkostemp fills in the XXXXXX in place, hence the writable, null-ended copy.
    std::string temp = desktopFolder + "/." + name + ".desktop-XXXXXX";
    std::vector<char> tempName(temp.begin(), temp.end());
    tempName.push_back('\0');
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) return false;
    temp.assign(tempName.data());
    // mkostemp creates the file for its owner alone and not executable, so the mode is set before
    // the file gets its final name.
    bool ok = WriteAll(fd, DesktopEntryText(target, name)) && ::fchmod(fd, 0755) == 0;
    // close stands first in the expression so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

std::string LauncherShortcutPath(const std::string& profile) {
    return DesktopShortcutPath(profile + "/Desktop", kLauncherShortcutName);
}

bool DeleteLauncherShortcut(const std::string& profile, const std::string& desktopFolder) {
    std::vector<std::string> paths{LauncherShortcutPath(profile)};
    if (!desktopFolder.empty()) {
        const std::string onDesktop = DesktopShortcutPath(desktopFolder, kLauncherShortcutName);
        if (onDesktop != paths[0]) paths.push_back(onDesktop);
    }
    bool removed = false;
    for (const std::string& path : paths) {
        // A file or folder that is not there counts as nothing to remove. Another failure throws
        // at once, and a path after it is not tried.
        if (::unlink(path.c_str()) == 0) {
            removed = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            throw std::system_error(errno, std::generic_category(), "cannot delete " + path);
        }
    }
    return removed;
}

}  // namespace furlox
