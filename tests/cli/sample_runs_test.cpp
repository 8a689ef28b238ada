// The README's first runs, every product over the bundled photographs:
// they print nothing (the progress bar is drawn only on a terminal), the
// astronaut's widespread sRGB profile, which libpng flags for a wrong
// checksum, among them; that profile reaches the output as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/icc_tool.h"
#include "support/run_command.h"
#include "support/shell.h"

namespace {

TEST(SampleRuns, PrintNothingAndCarryTheAstronautsProfile) {
    const std::string dir = std::getenv("TMPDIR");
    for (const char* product : {"Dapplix", "Rolvane", "Kestrune", "Velmora"})
        for (const char* sample : {"astronaut.png", "camera.png"}) {
            const std::string input = std::string(GIMBALUX_SOURCE_DIR) + "/samples/" + sample;
            const std::string output = dir + "/" + product + "-" + sample;
            SCOPED_TRACE(output);
            const testsupport::CapturedCommand run = testsupport::RunCaptured(
                std::string(FILTERHOST_EXE) + " --plugin " + product + " " + testsupport::Quote(input) + " " +
                testsupport::Quote(output));
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output, "");
            if (std::string(sample) == "astronaut.png" && icctest::Available()) {
                EXPECT_EQ(icctest::Carried(output), icctest::Carried(input));
            }
        }
}

}  // namespace
