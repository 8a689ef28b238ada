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
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "support/effect_runs.h"
#include "support/run_command.h"

using namespace effecttest;

namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string screen;  // everything written to the terminal
};

// filterhost with its standard error on a pseudo-terminal (so it draws the
// bar) and its standard output discarded; `preload`, when given, is loaded
// into it first.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& preload = "") {
    TerminalRun run;
    // A dialog draws text: fontconfig's kept configuration is no leak.
    const std::string prefix = testsupport::FontconfigLeakSuppression();
    const std::string lsan = prefix.substr(prefix.find('\'') + 1, prefix.rfind('\'') - prefix.find('\'') - 1);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        if (!preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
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

// A file that takes a while to read and to write shows both on the
// terminal: its reading before a dialog (which waits for the whole image),
// then the filter's bar, then its writing. Noise does not compress, and one
// processor does all the work. Reading shows once the host has waited a
// quarter of a second for rows, and a fast machine decodes these 72 MB in
// less: the file is read as from a disk of 25 MB/s, so the host waits about
// three seconds on any machine.
TEST(TerminalProgress, ALargeFileShowsItsReadingAndItsWriting) {
    const std::string tmp = std::getenv("TMPDIR");
    const std::string in = tmp + "/progress-noise.png", out = tmp + "/progress-noise-out.png";
    fh::Image noise;
    noise.allocate(4000, 3000, 3, 16);
    std::mt19937 random(3);
    for (size_t i = 0; i < noise.data.size(); i += 2) {
        const uint16_t v = uint16_t(random() % 32769);
        std::memcpy(noise.data.data() + i, &v, 2);
    }
    ASSERT_TRUE(fh::WriteImage(in, noise).ok);
    noise = fh::Image{};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime must be the first library loaded.
    const std::string slowReads;
#else
    const std::string slowReads = SLOW_READS;
#endif
    const TerminalRun run = RunOnTerminal(
        {"/usr/bin/taskset", "-c", "0", FILTERHOST_EXE, "--plugin", Rolvane_PLUGIN, "--dialog", "--headless", in, out},
        slowReads);
    ASSERT_EQ(run.exitCode, 0) << run.screen;
    static const std::regex bar(R"((reading |writing |)\[[# ]{40}\] +(\d+)%)");
    std::vector<std::pair<std::string, int>> shown;
    for (auto it = std::sregex_iterator(run.screen.begin(), run.screen.end(), bar); it != std::sregex_iterator(); ++it)
        shown.emplace_back((*it)[1], std::stoi((*it)[2]));
    ASSERT_FALSE(shown.empty()) << run.screen;
    if (!slowReads.empty()) {
        EXPECT_EQ(shown.front().first, "reading ") << run.screen;
    }
    EXPECT_EQ(shown.back(), std::make_pair(std::string("writing "), 100)) << run.screen;
    // Each phase's bar rises, and the phases come in order.
    const std::vector<std::string> order{"reading ", "", "writing "};
    for (size_t i = 1; i < shown.size(); ++i) {
        const auto was = std::find(order.begin(), order.end(), shown[i - 1].first);
        const auto is = std::find(order.begin(), order.end(), shown[i].first);
        EXPECT_LE(was, is) << i;
        if (was == is) {
            EXPECT_LE(shown[i - 1].second, shown[i].second) << i;
        }
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::make_pair(std::string(""), 100)), shown.end());
    fh::Image back;
    ASSERT_TRUE(fh::ReadImage(out, back).ok);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

}  // namespace
