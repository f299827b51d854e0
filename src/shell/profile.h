// The user's profile folder and the installation folders that hang on it.
#pragma once

#include <string>

namespace furlox {

// USERPROFILE when it is set, otherwise HOME, as the process found it at its first call.
// An empty variable counts as unset; no value is cut and no trailing slash is added.
const std::string& ProfileFolder();
// The same rule over explicit values; either may be null (unset).
std::string ProfileFolderFrom(const char* userprofile, const char* home);

// profile + "/Vellacor/Furlox", and its four subfolders (no trailing slash).
std::string FurloxFolder(const std::string& profile);
std::string FurloxDataFolder(const std::string& profile);
std::string FurloxResourcesFolder(const std::string& profile);
std::string FurloxExecFolder(const std::string& profile);
std::string FurloxCodeFolder(const std::string& profile);

// Makes folder the current folder; a failure raises std::system_error naming the folder.
void ChangeCurrentFolder(const std::string& folder);

}  // namespace furlox
