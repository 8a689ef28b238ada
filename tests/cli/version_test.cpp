// One version, set once in the build: filterhost's --version and every
// product's About window give it.
#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"

namespace {

TEST(Version, HostAndAboutWindowsGiveTheBuildsVersion) {
    const testsupport::CapturedCommand host = testsupport::RunCaptured(std::string(FILTERHOST_EXE) + " --version");
    EXPECT_EQ(host.exitCode, 0);
    EXPECT_EQ(host.output, std::string("filterhost ") + GIMBALUX_VERSION + "\n");
    for (const char* product : {"Dapplix", "Rolvane", "Kestrune", "Velmora"}) {
        SCOPED_TRACE(product);
        const testsupport::CapturedCommand about = testsupport::RunCaptured(
            std::string(FILTERHOST_EXE) + " --headless --about --plugin " + product);
        EXPECT_EQ(about.exitCode, 0) << about.output;
        // The headless About prints its texts, the title first, a sentence
        // of its own.
        const std::string title =
            std::string(product) + ": alert \"about\": " + product + " " + GIMBALUX_VERSION + ". ";
        EXPECT_EQ(about.output.substr(0, title.size()), title) << about.output;
    }
}

}  // namespace
