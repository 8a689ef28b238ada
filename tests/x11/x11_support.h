// A private X server (Xvfb, 24-bit screen) for each test, the tools that
// drive and read it (xdotool, xwd read back by netpbm's xwdtopnm), and
// child processes with their output.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_client.h"

extern char** environ;

namespace x11_test {

inline bool Installed(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command; answers its standard output.
inline std::string Output(const std::string& cmd, int* status = nullptr) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    if (status) *status = st;
    return out;
}

inline std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// An RGB picture read from a binary PPM.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
    }
};

// Where two pictures of one size differ: the count and the bounding box,
// for a failure message.
inline std::string DescribeDifference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    int n = 0, left = a.width, top = a.height, right = -1, bottom = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                ++n;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (!n) return "no difference";
    return std::to_string(n) + " pixels differ within x " + std::to_string(left) + ".." + std::to_string(right) +
           ", y " + std::to_string(top) + ".." + std::to_string(bottom);
}

inline Picture ReadPPM(const std::string& bytes) {
    Picture p;
    size_t at = 0;
    auto token = [&]() {
        while (at < bytes.size() && (isspace(uint8_t(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        std::string t;
        while (at < bytes.size() && !isspace(uint8_t(bytes[at]))) t.push_back(bytes[at++]);
        return t;
    };
    if (token() != "P6") return p;
    const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str()), max = std::atoi(token().c_str());
    ++at;
    if (max != 255 || w <= 0 || h <= 0 || bytes.size() < at + size_t(w) * size_t(h) * 3) return p;
    p.width = w;
    p.height = h;
    p.rgb.assign(bytes.begin() + long(at), bytes.begin() + long(at + size_t(w) * size_t(h) * 3));
    return p;
}

// A child process with DISPLAY and its output files.
struct Child {
    pid_t pid = -1;
    // Its exit status; a child still running after 2 minutes (a sanitizer
    // build on a loaded machine is slow) is killed (-1).
    int Wait() {
        if (pid <= 0) return -1;
        int st = 0;
        for (int i = 0; i < 1200; ++i) {
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        pid = -1;
        return -1;
    }
};

inline Child Spawn(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

inline std::string ReadFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Each test has its own X server, started on a free display number and
// stopped at the end. Without Xvfb installed the tests are skipped.
class XvfbTest : public ::testing::Test {
protected:
    // Drawing text makes fontconfig keep its configuration for the life of
    // the process: a sanitizer build of filterhost must not call it a leak.
    void SuppressFontconfigLeaks() {
        const std::string suppressions = scratch + "/lsan.supp";
        std::ofstream(suppressions) << "leak:libfontconfig.so\n";
        const char* old = std::getenv("LSAN_OPTIONS");
        setenv("LSAN_OPTIONS", ((old && *old ? std::string(old) + ":" : "") + "suppressions=" + suppressions).c_str(),
               1);
    }
    void SetUp() override {
        if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        for (const char* tool : {"xdotool", "xwd", "xwdtopnm"}) ASSERT_TRUE(Installed(tool)) << tool;
        scratch = std::string(TEST_SCRATCH_DIR) + "/x11-" + std::to_string(getpid());
        std::system(("mkdir -p " + scratch).c_str());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Xvfb writes the display number it found free to fd 3.
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 2, (scratch + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // -noreset: the server would reset itself whenever its last client
        // leaves, refusing connections meanwhile.
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        ASSERT_EQ(posix_spawnp(&server, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        char ch = 0;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << ReadFile(scratch + "/xvfb.log");
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        // The server writes its number once it listens; a connection of our
        // own shows that it accepts them, and watches for windows.
        for (int i = 0; i < 600 && !watcher; ++i) {
            watcher = OpenWatcher(display);
            if (!watcher) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(watcher, nullptr) << "the X server on " << display << " accepts no connection\n"
                                    << ReadFile(scratch + "/xvfb.log");
    }
    void TearDown() override {
        StopServer();
        unsetenv("DISPLAY");
    }
    // Our own connection goes first: Xlib ends a process whose server is gone.
    void StopServer() {
        CloseWatcher(watcher);
        watcher = nullptr;
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            server = -1;
        }
    }
    // The pixels of an X window as the server has them.
    Picture Capture(unsigned long xid) {
        return ReadPPM(Output("xwd -silent -id " + std::to_string(xid) + " | xwdtopnm 2>/dev/null"));
    }
    // xdotool with these arguments; true when it succeeded.
    bool Xdotool(const std::string& args) {
        int st = 0;
        Output("xdotool " + args + " 2>&1", &st);
        return st == 0;
    }
    // The first viewable window with this title, found as the server
    // announces windows (x11_client.h). 0 when it has not come after a long
    // while (a program that never shows it), so the test fails, not hangs.
    unsigned long WaitForWindow(const std::string& title) { return WaitForViewableWindow(watcher, title, 120); }

    // A person looks at a window before using the keyboard on it: keys sent
    // before its program gave it the focus go to whichever window had it.
    // Waits until `xid` has the keyboard; fails naming the window after
    // `seconds`.
    ::testing::AssertionResult WaitForKeyboard(unsigned long xid, const std::string& title, int seconds = 120) {
        Watcher* own = OpenWatcher(display);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool focused = false;
        while (own && !(focused = KeyboardWindow(own) == xid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CloseWatcher(own);
        if (focused) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window \"" << title << "\" never had the keyboard in " << seconds
                                             << " s";
    }

    // A person answering a window (xdotool's words, or several runs of it:
    // keys, or a click on one of its buttons): acts once the window is up
    // and has the keyboard, and again, less and less often, while it stays
    // up with the keyboard (a program busy elsewhere may have taken the act
    // for nothing). Answered once the window is gone or another window has
    // taken the keyboard (an alert over it); after `seconds` a failure
    // naming the window.
    ::testing::AssertionResult Answer(unsigned long xid, const std::string& title, const std::string& act,
                                      int seconds = 120) {
        return Answer(xid, title, std::vector<std::string>{act}, seconds);
    }
    ::testing::AssertionResult Answer(unsigned long xid, const std::string& title, const std::vector<std::string>& act,
                                      int seconds = 120) {
        // A connection of its own: a person may act on a thread of its own.
        Watcher* own = OpenWatcher(display);
        if (!own)
            return ::testing::AssertionFailure() << "no connection to " << display << " to answer \"" << title << "\"";
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(seconds);
        if (!xid) xid = WaitForViewableWindow(own, title, seconds);
        std::string problem;
        if (!xid) problem = "the window \"" + title + "\" never came";
        int acts = 0;
        auto next = start;
        // Long enough for a starved program to have taken the act: one taken
        // twice lands on what the first opened (an alert's default button).
        auto wait = std::chrono::seconds(30);
        while (problem.empty()) {
            const auto now = std::chrono::steady_clock::now();
            const unsigned long keyboard = KeyboardWindow(own);
            if (!WindowViewable(own, xid) || (acts > 0 && keyboard != xid)) break;
            if (now >= deadline) {
                problem = acts ? "the window \"" + title + "\" was still up, answered " + std::to_string(acts) +
                                     " times (xdotool " + act.back() + ")"
                               : "the window \"" + title + "\" never had the keyboard";
                break;
            }
            if (keyboard == xid && now >= next) {
                for (const std::string& words : act)
                    if (problem.empty() && !Xdotool(words))
                        problem = "xdotool " + words + " failed on the window \"" + title + "\"";
                if (!problem.empty()) break;
                ++acts;
                next = now + wait;
                wait *= 2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        CloseWatcher(own);
        if (problem.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << problem << " after " << seconds << " s";
    }

    // The person of a test whose own thread waits in a modal loop: answers
    // on a thread of its own (join it before the test ends). When it gives
    // up it says so and takes the display away, which cancels the window:
    // the loop ends and the test fails, rather than waits forever.
    std::thread AnswerOnAThread(unsigned long xid, const std::string& title, const std::string& act,
                                int seconds = 120) {
        return std::thread([this, xid, title, act, seconds] {
            const ::testing::AssertionResult answered = Answer(xid, title, act, seconds);
            if (answered) return;
            ADD_FAILURE() << answered.message();
            kill(server, SIGTERM);
        });
    }
    pid_t server = -1;
    Watcher* watcher = nullptr;
    std::string display, scratch;
};

}  // namespace x11_test
