// Files dropped on a running dialog from another program, through the XDND
// protocol on a private X server: a small independent source (python3-xlib)
// plays the file manager. A preset loads; a text file is refused.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "Filter/hooks.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"
#include "platform/mac/memory.h"
#include "tests/support/test_preset.h"
#include "tests/ui/ui_support.h"
#include "tests/x11/x11_support.h"

namespace {

// Fixture that starts the private X server and then suppresses fontconfig leak reports, stopping
// first if the base setup skipped or failed.
class DropOnDisplayTest : public x11_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SuppressFontconfigLeaks();
    }
};

TEST_F(DropOnDisplayTest, APresetDroppedFromAnotherProgramLoadsIntoTheRunningDialog) {
    // Output is empty only when the Xlib import succeeds silently; any error text printed by
    // python3 makes the test skip.
    if (!x11_test::Installed("xdotool") || x11_test::Output("/usr/bin/python3 -c 'import Xlib' 2>&1") != "")
        GTEST_SKIP() << "xdotool or python3-xlib is not installed";
    const std::string preset = scratch + "/dropped.tst", text = scratch + "/notes.txt";
    testsupport::WriteTestProductPreset(preset);
    std::ofstream(text) << "not a preset";
    const std::string record = scratch + "/record.json", out = scratch + "/out.png";
    // The host runs the test plugin's dialog on the display and writes its final parameters to the
    // record file once the dialog closes.
    x11_test::Child child = x11_test::Spawn({FILTERHOST_EXE, "--plugin", TEST_COPY_PLUGIN, "--dialog", "--display",
                                             "--record", record, std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png",
                                             out},
                                            scratch + "/host.out", scratch + "/host.err");
    ASSERT_GT(child.pid, 0);
    const unsigned long xid = WaitForWindow("Test product");
    ASSERT_NE(xid, 0u) << x11_test::ReadFile(scratch + "/host.err");
    // Each drop aims at point 232,232 of the dialog window, on the preview; the file path is
    // appended per call.
    const std::string drop = "/usr/bin/python3 " + ui_test::SourcePath("tests/tools/xdnd_drop.py") + " " +
                             std::to_string(xid) + " 232 232 ";
    // On the preview: the text file is refused, the preset taken.
    EXPECT_EQ(x11_test::Trimmed(x11_test::Output(drop + text + " 2>&1")), "finished refused");
    EXPECT_EQ(x11_test::Trimmed(x11_test::Output(drop + preset + " 2>&1")), "finished accepted");
    // OK (frame 532,480,92,24).
    ASSERT_TRUE(Answer(xid, "Test product", "mousemove --window " + std::to_string(xid) + " 578 492 click 1"));
    EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(scratch + "/host.err");
    const std::string recorded = x11_test::ReadFile(record);
    // A plain text search: the first "value" after the "0001" key is taken as that parameter's
    // value, and the integer after its colon is read.
    const size_t key = recorded.find("\"0001\"");
    ASSERT_NE(key, std::string::npos) << recorded;
    const size_t value = recorded.find("\"value\"", key);
    ASSERT_NE(value, std::string::npos) << recorded;
    EXPECT_EQ(std::atoi(recorded.c_str() + recorded.find(':', value) + 1), 77) << recorded;
}

}  // namespace
