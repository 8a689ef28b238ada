// The quit-signal wake-up. Only signals the program handles are hooked: one
// left to its default ends the process, windows and all.
//
// A program and each plug-in it loads carry their own copy of the toolkit,
// and a plug-in's copy goes when the plug-in is unloaded. So only the main
// program's copy ever installs a handler: it exports GimbaluxQuitSignalWakers
// (every executable linked with the toolkit does), each copy finds it there
// and hands it its wake pipe, and its handler writes to every pipe handed
// to it before it chains to the program's own. Nothing installed in the
// process then points into a plug-in, in whatever order windows open and
// close and plug-ins go. In a program that does not export it (another
// host), no copy hooks anything: its windows end through their person or
// the display, as before a signal.
#include "platform/ui/x11_quit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

// The owner's entry, called by every copy: add (1) or remove (0) a wake
// pipe's write end. 0 when done; -1 for a copy of another make (version) or
// when the list is full.
extern "C" __attribute__((visibility("default"))) int GimbaluxQuitSignalWakers(int version, int fd, int add);

namespace {

// What the copies agree on; another value is a copy they cannot share with.
constexpr int kWakersVersion = 1;

// ---------------------------------------------------------------------------
// The owner: used only in the main program's copy.

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxWakers = 32;
std::atomic<int> gWakers[kMaxWakers];  // a pipe's write end + 1; 0 for a free place
std::atomic<int> gInHandler{0};        // handlers running now, on any thread
std::mutex gOwnerLock;
struct sigaction gFound[3];  // what was installed before ours
std::atomic<bool> gHooked[3];

void OnQuitSignal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    gInHandler.fetch_add(1);
    for (std::atomic<int>& w : gWakers) {
        const int fd = w.load() - 1;
        const char b = 1;
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = write(fd, &b, 1);
        }
    }
    gInHandler.fetch_sub(1);
    errno = saved;
    for (int i = 0; i < 3; ++i) {
        if (kQuitSignals[i] != sig || !gHooked[i].load()) continue;
        const struct sigaction& prev = gFound[i];
        if (prev.sa_flags & SA_SIGINFO)
            prev.sa_sigaction(sig, info, context);
        else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN)
            prev.sa_handler(sig);
    }
}

bool HandledByProgram(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction != nullptr : a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

bool Ours(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == OnQuitSignal; }

void Hook() {
    for (int i = 0; i < 3; ++i) {
        if (gHooked[i].load()) continue;
        // What is in place is kept before ours replaces it, so a signal in
        // between finds it.
        if (sigaction(kQuitSignals[i], nullptr, &gFound[i]) != 0 || !HandledByProgram(gFound[i]) || Ours(gFound[i]))
            continue;
        gHooked[i].store(true);
        struct sigaction sa {};
        sa.sa_sigaction = OnQuitSignal;
        sa.sa_mask = gFound[i].sa_mask;
        sa.sa_flags = SA_SIGINFO | (gFound[i].sa_flags & SA_RESTART);
        if (sigaction(kQuitSignals[i], &sa, nullptr) != 0) gHooked[i].store(false);
    }
}

// Gives the program its handlers back. One installed over ours since keeps
// ours in its chain: ours stays hooked (and chaining) then, which is safe,
// as this code never goes.
void Unhook() {
    for (int i = 0; i < 3; ++i) {
        struct sigaction now {};
        if (!gHooked[i].load() || sigaction(kQuitSignals[i], nullptr, &now) != 0 || !Ours(now)) continue;
        if (sigaction(kQuitSignals[i], &gFound[i], nullptr) == 0) gHooked[i].store(false);
    }
}

}  // namespace

extern "C" int GimbaluxQuitSignalWakers(int version, int fd, int add) {
    if (version != kWakersVersion || fd < 0) return -1;
    std::lock_guard<std::mutex> lock(gOwnerLock);
    if (add) {
        for (std::atomic<int>& w : gWakers) {
            if (w.load() != 0) continue;
            w.store(fd + 1);
            Hook();
            return 0;
        }
        return -1;
    }
    bool any = false;
    for (std::atomic<int>& w : gWakers) {
        if (w.load() == fd + 1) w.store(0);
        any = any || w.load() != 0;
    }
    // A handler that read the pipe's number before it left the list may
    // still write to it: the pipe is closed only once none runs.
    while (gInHandler.load() > 0) sched_yield();
    if (!any) Unhook();
    return 0;
}

namespace {

// ---------------------------------------------------------------------------
// This copy's side.

using Owner = int (*)(int, int, int);

std::mutex gCopyLock;
int gWatchers = 0;
Owner gOwner = nullptr;
int gPipe[2] = {-1, -1};
std::atomic<bool> gSignalled{false};

void Release() {
    if (gOwner) gOwner(kWakersVersion, gPipe[1], 0);
    gOwner = nullptr;
    for (int& fd : gPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// A plug-in's library may go while one of its front ends still holds the
// wake-up: its pipe leaves the owner's list before its code goes.
struct ReleasedAtUnload {
    ~ReleasedAtUnload() {
        std::lock_guard<std::mutex> lock(gCopyLock);
        gWatchers = 0;
        Release();
    }
} gReleasedAtUnload;

}  // namespace

namespace x11_detail {

void WatchQuitSignals() {
    std::lock_guard<std::mutex> lock(gCopyLock);
    if (gWatchers++ > 0) return;
    // The main program's entry (the same as ours when this copy is its),
    // looked up there: a plug-in linked -Bsymbolic would find its own first.
    void* program = dlopen(nullptr, RTLD_LAZY);
    const auto owner = program ? reinterpret_cast<Owner>(dlsym(program, "GimbaluxQuitSignalWakers")) : nullptr;
    if (program) dlclose(program);
    if (!owner || pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    if (owner(kWakersVersion, gPipe[1], 1) == 0)
        gOwner = owner;
    else
        Release();
}

void UnwatchQuitSignals() {
    std::lock_guard<std::mutex> lock(gCopyLock);
    if (gWatchers == 0 || --gWatchers > 0) return;
    Release();
}

int QuitSignalFd() { return gPipe[0]; }

bool QuitSignalled() {
    const int fd = gPipe[0];
    char drained[16];
    if (fd >= 0)
        while (read(fd, drained, sizeof drained) > 0) gSignalled.store(true);
    return gSignalled.load();
}

}  // namespace x11_detail
