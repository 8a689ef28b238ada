// filterhost's progress bar on a terminal: every product's run, read from a
// pseudo-terminal as a person sees it, shows percentages that never fall
// and end at 100 %; a run stopped by the user keeps the last one reached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "support/effect_runs.h"

using namespace effecttest;

namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string screen;  // everything written to the terminal
};

// filterhost with its standard error on a pseudo-terminal (so it draws the
// bar) and its standard output discarded.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
    TerminalRun run;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            run.screen.append(buf, size_t(n));
            continue;
        }
        // EIO: the child closed the terminal's last writer.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The percentages the bar showed, in the order drawn.
std::vector<int> Percentages(const std::string& screen) {
    std::vector<int> shown;
    static const std::regex bar(R"(\[[# ]{40}\] +(\d+)%)");
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), bar); it != std::sregex_iterator(); ++it)
        shown.push_back(std::stoi((*it)[1]));
    return shown;
}

TEST(TerminalProgress, EveryProductsBarRisesAndEndsAtOneHundred) {
    const std::string tmp = std::getenv("TMPDIR");
    const std::string in = tmp + "/progress-in.png", out = tmp + "/progress-out.png";
    // Tall enough for the throttled reports (one in 32 rows) to be many.
    ASSERT_TRUE(fh::WriteImage(in, Crop(SampleImage(), 0, 0, 64, 400)).ok);
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {{"Dapplix", Dapplix_PLUGIN},
                          {"Rolvane", Rolvane_PLUGIN},
                          {"Kestrune", Kestrune_PLUGIN},
                          {"Velmora", Velmora_PLUGIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalRun run = RunOnTerminal({FILTERHOST_EXE, "--plugin", c.path, in, out});
        ASSERT_EQ(run.exitCode, 0) << run.screen;
        const std::vector<int> shown = Percentages(run.screen);
        ASSERT_GE(shown.size(), 3u) << run.screen;
        for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1], shown[i]) << "report " << i;
        EXPECT_EQ(shown.back(), 100);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 100), 1);
        EXPECT_LT(shown.front(), 10);
    }
}

TEST(TerminalProgress, AStoppedRunKeepsTheLastPercentageReached) {
    const std::string tmp = std::getenv("TMPDIR");
    const std::string in = tmp + "/progress-stop-in.png", out = tmp + "/progress-stop-out.png";
    ASSERT_TRUE(fh::WriteImage(in, Crop(SampleImage(), 0, 0, 64, 400)).ok);
    const TerminalRun run = RunOnTerminal({FILTERHOST_EXE, "--plugin", Dapplix_PLUGIN, "--abort-at", "200", in, out});
    EXPECT_NE(run.exitCode, 0) << run.screen;
    const std::vector<int> shown = Percentages(run.screen);
    ASSERT_FALSE(shown.empty()) << run.screen;
    EXPECT_LT(shown.back(), 100);
    EXPECT_GE(shown.back(), 40);
}

}  // namespace
