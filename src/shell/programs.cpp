#include "shell/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace furlox {

namespace {

std::string AbsolutePath(const std::string& file) {
    if (file.empty() || file[0] == '/') return file;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return file;
    return std::string(cwd) + "/" + file;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void ReportAndExit(int pipeFd, int err) {
    [[maybe_unused]] const ssize_t n = ::write(pipeFd, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

bool StartProgram(const std::string& file, const std::vector<std::string>& args,
                  const std::string& folder) {
    if (file.empty()) return false;
    // The folder change happens in the child, so a relative file is fixed against ours first.
    const std::string path = folder.empty() ? file : AbsolutePath(file);
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The pipe closes on exec; an errno arriving through it means the start failed.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child leaves at once, so the program is adopted by init and
        // never lingers as our zombie; its own session keeps it clear of our terminal.
        ::close(status[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) ReportAndExit(status[1], errno);
        if (grandchild > 0) ::_exit(0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ReportAndExit(status[1], errno);
        ::execv(path.c_str(), argv.data());
        ReportAndExit(status[1], errno);
    }

    ::close(status[1]);
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
        n = ::read(status[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    const bool intermediateOk = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
    return intermediateOk && n == 0;
}

std::optional<std::string> DeriveFurlox32Path(const std::string& ownPath) {
    const auto slash = ownPath.rfind('/');
    const std::size_t nameStart = (slash == std::string::npos) ? 0 : slash + 1;
    const auto at = ownPath.find("Furlox16", nameStart);
    if (at == std::string::npos) return std::nullopt;
    std::string path = ownPath;
    path.replace(at + 6, 2, "32");
    return path;
}

}  // namespace furlox
