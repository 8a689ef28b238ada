// Rolvane refuses a host without the advance-state callback at Start: the
// "bad api" alert, then "no multichannel" when that applies too, result 1,
// no pixel written and all work memory given back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "rolvane_support.h"

using namespace rolvane;

namespace {

// Each case loads a fresh plugin and runs it once in a host built from the case's options. Every
// `alert "` marker in the captured stderr adds its quoted text plus ";" to one string, so a single
// comparison checks both which alerts appeared and their order.
TEST(HostRefusal, AlertsComeInOrderAndNothingIsWritten) {
    struct Case {
        const char* name;
        bool advanceState;
        int16_t imageMode;
        const char* alerts;  // in the order shown
    };
    const Case cases[] = {
        {"no advance-state", false, -1, "bad api;"},
        {"no advance-state, multichannel", false, plugInModeMultichannel, "bad api;no multichannel;"},
        {"multichannel only", true, plugInModeMultichannel, "no multichannel;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = LoadRolvane();
        fh::HostOptions opt;
        opt.advanceState = c.advanceState;
        opt.imageModeOverride = c.imageMode;
        fh::FilterHost host(opt);
        const fh::Image src = SweepImage(16, 8, 3, 8, 4);
        fh::Image out;
        ::testing::internal::CaptureStderr();
        const fh::RunResult rr = host.Run(*plugin, src, nullptr, out);
        const std::string said = ::testing::internal::GetCapturedStderr();
        std::string alerts;
        // The text starts 7 characters after the marker, which is the marker's length, and runs to
        // the next quote: `alert "bad api"` adds "bad api;".
        for (size_t at = said.find("alert \""); at != std::string::npos; at = said.find("alert \"", at + 1)) {
            const size_t from = at + 7;
            alerts += said.substr(from, said.find('"', from) - from) + ";";
        }
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_FALSE(rr.ok);
        EXPECT_EQ(rr.result, 1);
        // Zero continue calls means no filtering pass ran. The output is still equal to the
        // source, so no pixel changed.
        EXPECT_EQ(rr.continueCalls, 0);
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_EQ(rr.liveHandles, 0);
        EXPECT_TRUE(out.data == src.data);
    }
}

// Runs the command-line host with --no-advance-state and stderr sent to a log. It expects a
// nonzero exit, no output file, and the "bad api" alert in the log.
TEST(HostRefusal, CommandLineWritesNoFile) {
    const std::string out = std::string(TEST_SCRATCH_DIR) + "/rolvane-refused.png";
    // Removing any earlier output first means the failing stat can only be explained by this run
    // writing nothing.
    std::remove(out.c_str());
    const std::string log = std::string(TEST_SCRATCH_DIR) + "/rolvane-refused.log";
    const std::string cmd = std::string(FILTERHOST_EXE) + " --plugin " + Rolvane_PLUGIN + " --no-advance-state " +
                            GIMBALUX_SOURCE_DIR + "/samples/astronaut.png " + out + " 2>" + log;
    EXPECT_NE(std::system(cmd.c_str()), 0);
    struct stat st {};
    EXPECT_NE(stat(out.c_str(), &st), 0);
    std::FILE* f = std::fopen(log.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // At most 4095 bytes are read, so the last zero stays and the text ends there; a longer log is
    // cut off.
    char text[4096] = {};
    std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const std::string said = text;
    const size_t at = said.find("alert \"bad api\"");
    ASSERT_NE(at, std::string::npos) << said;
    // It asks for tiles on request alone: Rolvane needs no preview from the host.
    const std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(line.find("tiles on request"), std::string::npos) << line;
    EXPECT_EQ(line.find("preview"), std::string::npos) << line;
}

}  // namespace
