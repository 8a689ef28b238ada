// A shell command's exit status, and its output (stdout and stderr).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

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

// An environment prefix for commands that may run a sanitizer build of
// filterhost: drawing text makes fontconfig keep its configuration for the
// life of the process, which is not a leak of ours.
inline std::string FontconfigLeakSuppression() {
    const std::string suppressions = std::string(TEST_SCRATCH_DIR) + "/lsan-fontconfig.supp";
    // Written beside and renamed: parallel tests share the file while their
    // children read it.
    const std::string fresh = suppressions + "." + std::to_string(getpid());
    std::ofstream(fresh) << "leak:libfontconfig.so\n";
    std::rename(fresh.c_str(), suppressions.c_str());
    const char* old = std::getenv("LSAN_OPTIONS");
    return "LSAN_OPTIONS='" + (old && *old ? std::string(old) + ":" : "") + "suppressions=" + suppressions + "' ";
}

inline CapturedCommand RunCaptured(const std::string& command) {
    CapturedCommand c{-1, ""};
    c.exitCode = RunCommand(FontconfigLeakSuppression() + command, &c.output);
    return c;
}

}  // namespace testsupport
