// Opening files and web addresses through the desktop's opener.
//
// xdg-open is started with execve and the target as its one argument: no
// shell sees the name. It usually hands the target to a running program and
// ends at once; where it runs the browser itself it may not end until the
// browser does. So it runs as the child of a short-lived middle process,
// which waits a few seconds for its answer and then leaves it behind: the
// host reaps only the middle process, and whoever adopts the opener reaps
// it, so it never stays a zombie of the host.
#include "Filter/export/launching.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Filter/export/iptc.h"
#include "Filter/driver/services.h"

extern char** environ;

namespace {

constexpr const char kOpener[] = "xdg-open";
constexpr int32_t kOpenerWaitMilliseconds = 3000;
// The middle process's answer when the opener could not be started.
constexpr int kNotStarted = 127;

// The opener's path as a PATH search finds it, looked up before forking:
// the forked processes only make system calls.
std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        const std::string dir = to > from ? dirs.substr(from, to - from) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return "";
}

// Runs in the forked middle process: async-signal-safe calls only.
[[noreturn]] void RunOpener(const char* opener, char* const argv[]) {
    const pid_t pid = fork();
    if (pid < 0) _exit(kNotStarted);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, 0) < 0) _exit(kNotStarted);
        // The host's other descriptors stay the host's: a browser started
        // from here must not hold its files or pipes open.
        close_range(3, ~0U, 0);
        execve(opener, argv, environ);
        _exit(kNotStarted);
    }
    const timespec step{0, 10 * 1000 * 1000};
    for (int32_t waited = 0; waited < kOpenerWaitMilliseconds; waited += 10) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : kNotStarted);
        if (done < 0 && errno != EINTR) _exit(0);
        nanosleep(&step, nullptr);
    }
    // Still running, most likely as the browser: it has taken the target.
    _exit(0);
}

int32_t OpenWithDefaultApplication(const char* target) {
    // An argument that starts with '-' would be taken as an option.
    if (!target || !*target || *target == '-') return kFileParamErr;
    const std::string opener = FindOnPath(kOpener);
    if (opener.empty()) return kOpenerFailed;
    char* const argv[] = {const_cast<char*>(kOpener), const_cast<char*>(target), nullptr};
    const pid_t middle = fork();
    if (middle < 0) return kOpenerFailed;
    if (middle == 0) RunOpener(opener.c_str(), argv);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0) {
        // Reaped elsewhere (SIGCHLD ignored): nothing says it failed.
        if (errno != EINTR) return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kOpenerFailed;
}

}  // namespace

int32_t LaunchFileInBrowser(FSRef* file) { return file ? OpenWithDefaultApplication(file->path) : kFileParamErr; }

int32_t LaunchURLCString(const char* url) { return OpenWithDefaultApplication(url); }

void SendUserToTWHomePage() {
    if (LaunchURLCString(kMakerWebAddress) == 0) return;
    VekZReply reply{};
    ShowZudazAlertoid("no browser", &reply);
}
