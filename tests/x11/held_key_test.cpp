// A key held down on an X display: its repeats act on the window it went
// down in and on no other. Return held over the save or the open dialog
// saves or loads once; the dialog under it stays until a new press.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/x11/dapplix_run.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/x11_support.h"

namespace {

class HeldKeyTest : public x11_test::DapplixRunTest {
protected:
    // Return held for well over the server's repeat delay (660 ms), so it
    // repeats many times before its release.
    void HoldReturn(unsigned long xid, const std::string& title) {
        ASSERT_TRUE(WaitForKeyboard(xid, title));
        ASSERT_TRUE(Xdotool("keydown Return"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(Xdotool("keyup Return"));
    }
};

TEST_F(HeldKeyTest, ReturnHeldOverTheSaveOrOpenDialogActsThereOnlyAndTheDialogStaysForANewPress) {
    // The repeats are really sent: held in the dialog itself, Return
    // presses OK (its default button) and ends the run.
    {
        const RunFiles r = NewRun("held-in-dialog");
        x11_test::Child child = Start(r, {});
        const unsigned long dialog = WaitForWindow("Dapplix");
        ASSERT_NE(dialog, 0u) << x11_test::ReadFile(r.dir + "/host.err");
        Settled(dialog);
        HoldReturn(dialog, "Dapplix");
        EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(r.dir + "/host.err");
    }
    enum Through { kSaveDialog, kOpenDialog };
    for (Through through : {kSaveDialog, kOpenDialog}) {
        SCOPED_TRACE(through == kSaveDialog ? "save" : "open");
        const RunFiles r = NewRun(through == kSaveDialog ? "held-save" : "held-open");
        // A preset for the open dialog to find.
        if (through == kOpenDialog) {
            std::string said;
            const RunFiles maker = NewRun("held-open-maker");
            ASSERT_EQ(Scripted(maker, "click 6\nanswer-save held\nclick 1\n", &said), 0)
                << said;
            ASSERT_TRUE(Exists(maker.home + "/held.m9w")) << said;
            std::system(("cp '" + maker.home + "/held.m9w' '" + r.home + "/held.m9w'").c_str());
        }
        x11_test::Child child = Start(r, {});
        const unsigned long dialog = WaitForWindow("Dapplix");
        ASSERT_NE(dialog, 0u) << x11_test::ReadFile(r.dir + "/host.err");
        Settled(dialog);
        const int* button = through == kSaveDialog ? x11_test::kDapplixSave : x11_test::kDapplixLoad;
        ASSERT_TRUE(Xdotool(At(dialog, button[0], button[1]) + " click 1"));
        const unsigned long chooser = WaitForWindow(through == kSaveDialog ? "Dapplix: Save" : "Dapplix: Open");
        ASSERT_NE(chooser, 0u);
        Settled(chooser);
        const std::string chooserTitle = through == kSaveDialog ? "Dapplix: Save" : "Dapplix: Open";
        ASSERT_TRUE(WaitForKeyboard(chooser, chooserTitle));
        // The name to save as; in the open dialog, the preset's, typed to
        // select it.
        ASSERT_TRUE(Xdotool(through == kSaveDialog ? "type 'kept'" : "type 'held'"));
        HoldReturn(chooser, chooserTitle);
        EXPECT_TRUE(Gone(chooser));
        // The repeats that followed did not press OK: the run goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(x11_test::XWindowExists(display, dialog));
        EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "the held key ended the run";
        if (through == kSaveDialog) {
            EXPECT_TRUE(Exists(r.home + "/kept.m9w"));
        }
        // A new press does.
        ASSERT_TRUE(Answer(dialog, "Dapplix", "key Return"));
        EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(r.dir + "/host.err");
    }
}

}  // namespace
