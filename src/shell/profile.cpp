/*
 * Picks the user's profile folder from the environment and builds the installation paths under it
 * by plain string joining; nothing here checks that a folder exists. The path functions take the
 * profile as an argument, so they work for any root, while ProfileFolder supplies the one of this
 * process.
 */
#include "shell/profile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace furlox {

std::string ProfileFolderFrom(const char* userprofile, const char* home) {
    if (userprofile != nullptr && *userprofile != '\0') return userprofile;
    if (home != nullptr) return home;
    return {};
}

const std::string& ProfileFolder() {
    // Both variables are read once, when the static is initialised; changing them afterwards does
    // not move the folder.
    static const std::string folder =
        ProfileFolderFrom(std::getenv("USERPROFILE"), std::getenv("HOME"));
    return folder;
}

std::string FurloxFolder(const std::string& profile) {
    return profile + "/Vellacor/Furlox";
}
std::string FurloxDataFolder(const std::string& profile) {
    return FurloxFolder(profile) + "/Data";
}
std::string FurloxResourcesFolder(const std::string& profile) {
    return FurloxFolder(profile) + "/Resources";
}
std::string FurloxExecFolder(const std::string& profile) {
    return FurloxFolder(profile) + "/Exec";
}
std::string FurloxCodeFolder(const std::string& profile) {
    return FurloxFolder(profile) + "/Code";
}

void ChangeCurrentFolder(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make " + folder + " the current folder");
    }
}

}  // namespace furlox
