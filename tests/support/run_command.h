// A shell command's exit status, and its output (stdout and stderr).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

inline int RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct CapturedCommand {
    int exitCode;
    std::string output;
};

// The same, for commands that may run a sanitizer build of filterhost: drawing
// text makes fontconfig keep its configuration for the life of the process,
// which is not a leak of ours.
inline CapturedCommand RunCaptured(const std::string& command) {
    const std::string suppressions = std::string(TEST_SCRATCH_DIR) + "/lsan-fontconfig.supp";
    std::ofstream(suppressions) << "leak:libfontconfig.so\n";
    const char* old = std::getenv("LSAN_OPTIONS");
    const std::string lsan = (old && *old ? std::string(old) + ":" : "") + "suppressions=" + suppressions;
    CapturedCommand c{-1, ""};
    c.exitCode = RunCommand("LSAN_OPTIONS='" + lsan + "' " + command, &c.output);
    return c;
}

}  // namespace testsupport
