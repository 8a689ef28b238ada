// filterhost on an X display: the alerts of a run are real windows showing
// the toolkit's pixels, a person's answer ends the run, and the host makes
// the choice between real and headless once.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/x11_support.h"

namespace {

using x11_test::Picture;

// Keeps everything before the last '/', so "dir/plug/lib.so" gives "dir/plug"; a path with no '/'
// comes back whole.
std::string BundleOf(const std::string& library) { return library.substr(0, library.rfind('/')); }

// Each test starts filterhost as a child process, waits for its windows on the fixture's display,
// and reads the child's exit status and stderr afterwards; out and child are shared by Start,
// Finish and Written.
class HostOnDisplayTest : public x11_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The old output is removed so that Written() reports only what this test's run produced.
        out = scratch + "/out.png";
        std::remove(out.c_str());
        // Drawing text makes fontconfig keep its configuration for the life
        // of the process; a sanitizer build of filterhost must not call
        // that a leak.
        const std::string suppressions = scratch + "/lsan.supp";
        ui_test::WriteFile(suppressions, "leak:libfontconfig.so\n");
        // Appends to any existing LSAN_OPTIONS with ':' rather than replacing it; it is set before
        // any Start so the child runs with it.
        const char* old = std::getenv("LSAN_OPTIONS");
        setenv("LSAN_OPTIONS", ((old && *old ? std::string(old) + ":" : "") + "suppressions=" + suppressions).c_str(),
               1);
    }
    // Starts a run of filterhost over the sample photograph.
    void Start(const std::string& plugin, const std::vector<std::string>& options) {
        // Arguments are ordered as executable, --plugin and its library, the case's options, then
        // input and output.
        std::vector<std::string> args{FILTERHOST_EXE, "--plugin", plugin};
        args.insert(args.end(), options.begin(), options.end());
        // About alone takes no files.
        if (std::find(options.begin(), options.end(), "--about") == options.end()) {
            args.push_back(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png");
            args.push_back(out);
        }
        child = x11_test::Spawn(args, scratch + "/host.out", scratch + "/host.err");
        ASSERT_GT(child.pid, 0);
    }
    // Blocks until the child exits and reads stderr only after that, so the captured text is
    // complete.
    int Finish(std::string* said) {
        const int status = child.Wait();
        *said = x11_test::ReadFile(scratch + "/host.err");
        return status;
    }
    bool Written() {
        // Only existence is checked, not contents.
        struct stat st {};
        return stat(out.c_str(), &st) == 0;
    }
    // The toolkit's own picture of a plug-in's window, from its bundle.
    Picture Rendered(const std::string& library, const char* nibName, const char* window) {
        // On any failure to open the bundle, nib or window, an empty Picture with width 0 comes
        // back, which callers assert against.
        Picture p;
        CFBundleRef bundle = UICreateBundle(BundleOf(library).c_str());
        IBNibRef nib = nullptr;
        WindowRef w = nullptr;
        if (bundle && CreateNibReferenceWithCFBundle(bundle, nibName, &nib) == noErr &&
            CreateWindowFromNib(nib, window, &w) == noErr) {
            UIRenderWindow(w);
            const GrafPort* port = GetWindowPort(w);
            p.width = port->width;
            p.height = port->height;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    // Rows are rowPixels apart, which may exceed width; y=2, x=5 with rowPixels
                    // 1024 reads index 2053. Each pixel's top byte is dropped and the rest is
                    // split into R, G, B.
                    const uint32_t px = port->pixels[size_t(y) * size_t(port->rowPixels) + size_t(x)];
                    p.rgb.insert(p.rgb.end(), {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px)});
                }
            DisposeWindow(w);
        }
        // Released whether or not the window was created, since either step may have failed after
        // the bundle opened.
        if (nib) DisposeNibReference(nib);
        if (bundle) CFRelease(bundle);
        return p;
    }
    std::string out;
    x11_test::Child child;
};

TEST_F(HostOnDisplayTest, AnAlertOfARunIsAWindowOnTheDisplayAndItsAnswerEndsTheRun) {
    enum Action { kKeys, kClickOK, kCloseBox };
    struct Case {
        const char* plugin;
        const char* nib;
        std::vector<std::string> options;
        const char* alert;
        const char* title;
        Action action;
        const char* keys;
    };
    // Each case expects exit status 1 and no output: the person's answer cancels the run in every
    // case.
    const Case cases[] = {
        {Rolvane_PLUGIN, "rolvane", {"--no-advance-state"}, "bad api", "Host not supported", kKeys, "Return"},
        // Escape closes an alert without a Cancel button as its close box
        // would; the Return after it finds no window.
        {Rolvane_PLUGIN, "rolvane", {"--no-advance-state"}, "bad api", "Host not supported", kKeys, "Escape Return"},
        {Rolvane_PLUGIN, "rolvane", {"--no-advance-state"}, "bad api", "Host not supported", kCloseBox, ""},
        {Dapplix_PLUGIN, "dapplix", {"--image-mode", "7"}, "no multichannel", "Multichannel image", kClickOK, ""},
    };
    for (const Case& k : cases) {
        // The action goes in as its number, since the Escape and Return cases share alert and
        // plugin.
        SCOPED_TRACE(std::string(k.alert) + " " + k.keys + " " + std::to_string(int(k.action)));
        Start(k.plugin, k.options);
        const unsigned long xid = WaitForWindow(k.title);
        ASSERT_NE(xid, 0u) << x11_test::ReadFile(scratch + "/host.err");
        // The window may be up a moment before its pixels are.
        const Picture own = Rendered(k.plugin, k.nib, k.alert);
        ASSERT_GT(own.width, 0);
        Picture shown = Capture(xid);
        // Polls for up to 300 × 100 ms, about 30 s, until the captured RGB equals the toolkit's,
        // then checks size and pixels once more.
        for (int i = 0; i < 300 && shown.rgb != own.rgb; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            shown = Capture(xid);
        }
        EXPECT_EQ(shown.width, own.width);
        EXPECT_EQ(shown.height, own.height);
        EXPECT_TRUE(shown.rgb == own.rgb);
        switch (k.action) {
            case kKeys: ASSERT_TRUE(Answer(xid, k.title, std::string("key ") + k.keys)); break;
            case kClickOK: {
                // The OK button of the framework's alerts: frame 326,98,96,26.
                ASSERT_TRUE(Answer(xid, k.title, "mousemove --window " + std::to_string(xid) + " 374 111 click 1"));
                break;
            }
            case kCloseBox: ASSERT_TRUE(x11_test::SendCloseBox(display, xid)); break;
        }
        std::string said;
        EXPECT_EQ(Finish(&said), 1);
        EXPECT_FALSE(Written());
        // On screen, not answered by the headless stand-in.
        EXPECT_EQ(said.find("alert \""), std::string::npos) << said;
        EXPECT_EQ(said.find("buffers"), std::string::npos) << said;
        EXPECT_NE(said.find("nothing written"), std::string::npos) << said;
        EXPECT_FALSE(x11_test::XWindowExists(display, xid));
    }
}

TEST_F(HostOnDisplayTest, AboutIsShownUntilItsOKIsClicked) {
    Start(Dapplix_PLUGIN, {"--about"});
    const unsigned long xid = WaitForWindow("About Dapplix");
    ASSERT_NE(xid, 0u);
    // Still up a little later: nobody answered yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // WNOHANG returns 0 while the child still runs, so the About window has not ended the run
    // without being answered.
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0);
    ASSERT_TRUE(Answer(xid, "About Dapplix", "mousemove --window " + std::to_string(xid) + " 374 121 click 1"));
    std::string said;
    EXPECT_EQ(Finish(&said), 0) << said;
}

TEST_F(HostOnDisplayTest, TheHostChoosesRealWindowsOrHeadlessOnce) {
    struct Case {
        bool displaySet;
        std::vector<std::string> options;
        int status;
        const char* says;  // on stderr
    };
    const Case cases[] = {
        {true, {"--no-advance-state", "--headless"}, 1, "alert \"bad api\""},
        {false, {"--no-advance-state"}, 1, "alert \"bad api\""},
        {false, {"--no-advance-state", "--display"}, 1, "--display needs an X display, and DISPLAY is not set"},
        {true, {"--no-advance-state", "--display", "--headless"}, 2, "--display and --headless contradict"},
    };
    for (const Case& k : cases) {
        // The last option tells the cases apart in the trace.
        SCOPED_TRACE(std::to_string(k.displaySet) + " " + k.options.back());
        // DISPLAY is removed only around Start and set again at once, so the child starts without
        // it and later cases and teardown have it back.
        if (!k.displaySet) unsetenv("DISPLAY");
        Start(Rolvane_PLUGIN, k.options);
        setenv("DISPLAY", display.c_str(), 1);
        std::string said;
        // Contradicting options exit with 2, before any alert; the others exit with 1 after the
        // alert is cancelled or answered headless.
        EXPECT_EQ(Finish(&said), k.status);
        EXPECT_NE(said.find(k.says), std::string::npos) << said;
        EXPECT_FALSE(Written());
    }
}

TEST_F(HostOnDisplayTest, AServerThatGoesAwayMidAlertCancelsWithAMessageAndWritesNothing) {
    Start(Rolvane_PLUGIN, {"--no-advance-state"});
    ASSERT_NE(WaitForWindow("Host not supported"), 0u);
    // The server is stopped while the alert waits for an answer, so the host must notice the lost
    // display by itself.
    StopServer();
    std::string said;
    EXPECT_EQ(Finish(&said), 1);
    // The message names the plug-in, the display and the cancelled alert together.
    EXPECT_NE(said.find("Rolvane: the X display \"" + display + "\" went away; \"bad api\" cancelled"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("buffers"), std::string::npos) << said;
    EXPECT_FALSE(Written());
}

}  // namespace
