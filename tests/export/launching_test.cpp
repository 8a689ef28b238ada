// Opening a file or a web address: the opener started with the target as
// its one argument and no shell between (a stand-in xdg-open on PATH records
// what it got), and the "no browser" alert for the home page when the
// opener fails, is missing, or never ends (the call still comes back).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Filter/dialog/UIMac2.h"
#include "Filter/export/iptc.h"
#include "Filter/export/launching.h"
#include "export/bundle_around.h"
#include "export/export_rig.h"
#include "support/fake_opener.h"

namespace {

using exporttest::BundleAround;
using exporttest::Folder;
using testsupport::FakeOpener;
using Calls = std::vector<std::vector<std::string>>;

TEST(Launching, TheOpenerGetsTheTargetAsItsOneArgument) {
    Folder scratch("launch");
    FakeOpener opener(scratch.path + "/bin", FakeOpener::kSucceeds);
    // Names a shell would act on: nothing here may run.
    const std::string page = scratch.path + "/a page; $(touch ran) `touch ran` 'quoted' \"double\" & more.html";
    exporttest::WriteAll(page, "x", 1);
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", page.c_str());
    EXPECT_EQ(LaunchFileInBrowser(&ref), 0);
    const std::string url = "https://gimbalux.example/presets?a=1&b=%20two#top";
    EXPECT_EQ(LaunchURLCString(url.c_str()), 0);
    testing::internal::CaptureStderr();
    SendUserToTWHomePage();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("no browser"), std::string::npos);
    EXPECT_EQ(opener.Calls(), (Calls{{page}, {url}, {kMakerWebAddress}}));
    EXPECT_FALSE(exporttest::Exists("ran"));

    // An argument the opener would take for an option, and no target at all,
    // never reach it.
    EXPECT_NE(LaunchURLCString("--version"), 0);
    EXPECT_NE(LaunchURLCString(""), 0);
    EXPECT_NE(LaunchURLCString(nullptr), 0);
    EXPECT_NE(LaunchFileInBrowser(nullptr), 0);
    EXPECT_EQ(opener.Calls().size(), 3u);
}

// The opener failing, missing or hanging: the call comes back while a hung
// opener still runs, and the home page shows "no browser" exactly when it
// failed.
TEST(Launching, AFailingOrMissingOpenerShowsNoBrowser) {
    BundleAround bundle("launch-bundle");
    const struct {
        FakeOpener::Behaviour behaviour;
        bool fails;
        size_t calls;
    } cases[] = {
        {FakeOpener::kFails, true, 2},
        {FakeOpener::kMissing, true, 0},
        {FakeOpener::kHangs, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.behaviour));
        Folder scratch("launch-fail");
        FakeOpener opener(scratch.path + "/bin", c.behaviour);
        EXPECT_EQ(LaunchURLCString("https://gimbalux.example/") != 0, c.fails);
        testing::internal::CaptureStderr();
        SendUserToTWHomePage();
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.behaviour == FakeOpener::kHangs) {
            // Both calls came back without waiting for their opener's end.
            std::ifstream hung(scratch.path + "/bin/hung");
            std::vector<pid_t> pids;
            for (long pid = 0; hung >> pid;) pids.push_back(pid_t(pid));
            ASSERT_EQ(pids.size(), 2u);
            for (pid_t pid : pids) {
                EXPECT_EQ(kill(pid, 0), 0) << pid;
                kill(pid, SIGKILL);
            }
        }
        EXPECT_EQ(said.find("alert \"no browser\"") != std::string::npos, c.fails) << said;
        if (c.fails) {
            EXPECT_NE(said.find("No web browser could be opened."), std::string::npos) << said;
        }
        EXPECT_EQ(opener.Calls().size(), c.calls);
    }
}

// An opener that outlives the wait (it runs the browser itself, say) is
// still reaped when it ends: it never stays a zombie of the host.
TEST(Launching, AnOpenerThatOutlastsTheWaitIsNotLeftAZombie) {
    Folder scratch("launch-outlasts");
    FakeOpener opener(scratch.path + "/bin", FakeOpener::kOutlasts);
    EXPECT_EQ(LaunchURLCString("https://gimbalux.example/"), 0);
    const std::string pidFile = scratch.path + "/bin/pid";
    std::ifstream in(pidFile);
    long pid = 0;
    ASSERT_TRUE(in >> pid) << pidFile;
    // Until it ends (at most 20 s): gone, or a zombie someone else must reap.
    bool ours = false, ended = false;
    for (int tries = 0; tries < 2000 && !ended; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            ended = true;
            break;
        }
        // pid (comm) state ppid …; comm may hold blanks, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (state == 'Z') {
            ended = true;
            ours = ppid == long(getpid());
        }
        usleep(10 * 1000);
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(ours) << "the opener " << pid << " is a zombie of this process";
    EXPECT_EQ(opener.Calls(), (Calls{{"https://gimbalux.example/"}}));
}

}  // namespace
