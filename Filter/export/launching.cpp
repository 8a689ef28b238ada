// Opening files and web addresses through the desktop's opener.
//
// xdg-open is started with posix_spawnp and the target as its one argument:
// no shell sees the name. It usually hands the target to a running program
// and ends at once; where it runs the browser itself it may not end until
// the browser does, so it is given a few seconds, after which it counts as
// having taken the target and is reaped later.
#include "Filter/export/launching.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

#include "Filter/export/iptc.h"
#include "Filter/driver/services.h"

extern char** environ;

namespace {

constexpr const char kOpener[] = "xdg-open";
constexpr int32_t kOpenerWaitMilliseconds = 3000;

std::mutex gLock;
std::vector<pid_t> gStillRunning;

void ReapFinished() {
    for (auto it = gStillRunning.begin(); it != gStillRunning.end();) {
        int status = 0;
        const pid_t done = waitpid(*it, &status, WNOHANG);
        it = done == 0 ? it + 1 : gStillRunning.erase(it);
    }
}

int32_t OpenWithDefaultApplication(const char* target) {
    // An argument that starts with '-' would be taken as an option.
    if (!target || !*target || *target == '-') return kFileParamErr;
    std::lock_guard<std::mutex> hold(gLock);
    ReapFinished();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The host's other descriptors stay the host's: a browser started from
    // here must not hold its files or pipes open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* const argv[] = {const_cast<char*>(kOpener), const_cast<char*>(target), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, kOpener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return kOpenerFailed;
    const timespec step{0, 10 * 1000 * 1000};
    for (int32_t waited = 0; waited < kOpenerWaitMilliseconds; waited += 10) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kOpenerFailed;
        // Reaped elsewhere (SIGCHLD ignored): nothing says it failed.
        if (done < 0 && errno != EINTR) return 0;
        nanosleep(&step, nullptr);
    }
    gStillRunning.push_back(pid);
    return 0;
}

}  // namespace

int32_t LaunchFileInBrowser(FSRef* file) { return file ? OpenWithDefaultApplication(file->path) : kFileParamErr; }

int32_t LaunchURLCString(const char* url) { return OpenWithDefaultApplication(url); }

void SendUserToTWHomePage() {
    if (LaunchURLCString(kMakerWebAddress) == 0) return;
    VekZReply reply{};
    ShowZudazAlertoid("no browser", &reply);
}
