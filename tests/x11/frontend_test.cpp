// The toolkit's windows on a real X server: what the server shows equals the
// toolkit's own rendering, and the pointer, keys, close box, resizes and
// timers reach the same handlers as a scripted run's inputs.
#include <memory>

#include "Filter/dialog/UIMac2.h"
#include "Filter/driver/driver.h"
#include "Filter/records.h"
#include "platform/ui/x11.h"
#include "support/doubles.h"
#include "tests/ui/ui_support.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/x11_support.h"

namespace {

using ui_test::Item;
using x11_test::Picture;

class FrontEndTest : public x11_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        UIUseVirtualClock(false);
        UIClearAnswers();
        bundle = ui_test::MakeBundle("x11", ui_test::SourcePath("plugins/Dapplix/Resources/dapplix.nib"));
        SetPluginBundleFolderForTesting(bundle.c_str());
        frontEnd = std::make_unique<UIX11FrontEnd>(display.c_str());
        ASSERT_TRUE(frontEnd->Connected()) << frontEnd->Problem();
        UISetInputSource(frontEnd.get());
        UISetPresenter(frontEnd.get());
    }
    void TearDown() override {
        UISetInputSource(nullptr);
        UISetPresenter(nullptr);
        frontEnd.reset();
        SetPluginBundleFolderForTesting(nullptr);
        if (!IsSkipped()) {
            EXPECT_EQ(GetFrontModalWindow(), nullptr);
            EXPECT_EQ(FrontNonFloatingWindow(), nullptr);
        }
        XvfbTest::TearDown();
    }

    // As an alert is opened, with the framework's command handler.
    WindowRef Open(const char* name, VekZReply* reply) {
        WindowRef w = CreateWindowFromProductNib(name);
        EXPECT_NE(w, nullptr) << name;
        if (!w) return nullptr;
        InstallOKCancelWindowEventHandler(w, reply, kReplyModeAlert);
        ShowWindow(w);
        SelectWindow(w);
        frontEnd->Pump();
        return w;
    }
    unsigned long Xid(WindowRef w) { return frontEnd->XWindowOf(w); }

    // The toolkit's own picture of the window, as RGB.
    Picture Rendered(WindowRef w, const std::string& artifact) {
        EXPECT_EQ(UIWriteWindowPNG(w, (std::string(TEST_ARTIFACTS_DIR) + "/" + artifact).c_str()), noErr);
        const GrafPort* port = GetWindowPort(w);
        Picture p;
        p.width = port->width;
        p.height = port->height;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint32_t px = port->pixels[size_t(y) * size_t(port->rowPixels) + size_t(x)];
                p.rgb.push_back(uint8_t(px >> 16));
                p.rgb.push_back(uint8_t(px >> 8));
                p.rgb.push_back(uint8_t(px));
            }
        return p;
    }

    std::string ClickItem(WindowRef w, int32_t item, int dx = 0) {
        const Rect r = UIControlWindowRect(Item(w, item));
        return "mousemove --window " + std::to_string(Xid(w)) + " " + std::to_string((r.left + r.right) / 2 + dx) +
               " " + std::to_string((r.top + r.bottom) / 2) + " click 1";
    }

    std::string bundle;
    std::unique_ptr<UIX11FrontEnd> frontEnd;
};

int32_t CountDifferentPixels(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int32_t n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

TEST_F(FrontEndTest, AnAlertShowsTheToolkitsPixelsAndAnswersWhatThePersonDid) {
    enum Action { kClick, kKeys, kCloseBox };
    struct Case {
        const char* alert;
        const char* title;
        Action action;
        const char* what;  // the item clicked, or the keys pressed
        int32_t answer;
    };
    const Case cases[] = {
        {"about", "About Dapplix", kClick, "1", 1},
        {"about", "About Dapplix", kClick, "6", 6},
        {"about", "About Dapplix", kKeys, "Return", 1},
        // No Cancel button: Escape closes it as its close box would.
        {"about", "About Dapplix", kKeys, "Escape", 2},
        {"iPhoto 32bit", "iPhoto and 32-bit images", kKeys, "Escape", 2},
        {"iPhoto 32bit", "iPhoto and 32-bit images", kClick, "1", 1},
        {"iPhoto 32bit", "iPhoto and 32-bit images", kCloseBox, "", 2},
        {"no multichannel", "Multichannel image", kCloseBox, "", 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.alert) + " " + k.what);
        VekZReply reply{};
        WindowRef w = Open(k.alert, &reply);
        ASSERT_NE(w, nullptr);
        const unsigned long xid = Xid(w);
        ASSERT_NE(xid, 0u);
        EXPECT_EQ(WaitForWindow(k.title), xid);  // mapped, with the nib's title

        const Picture shown = Capture(xid);
        const Picture own = Rendered(w, std::string("x11-alert-") + k.alert + ".png");
        EXPECT_EQ(shown.width, GetWindowPort(w)->width);
        EXPECT_EQ(shown.height, GetWindowPort(w)->height);
        EXPECT_EQ(CountDifferentPixels(shown, own), 0);

        // The person answers while this thread waits in the window's loop.
        std::thread person;
        switch (k.action) {
            case kClick: person = AnswerOnAThread(xid, k.title, ClickItem(w, std::atoi(k.what))); break;
            case kKeys: person = AnswerOnAThread(xid, k.title, std::string("key ") + k.what); break;
            case kCloseBox: ASSERT_TRUE(x11_test::SendCloseBox(display, xid)); break;
        }
        EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
        EXPECT_EQ(reply.itemHit, k.answer);
        DisposeWindow(w);
        // Gone from the screen only now: the person sees it answered.
        if (person.joinable()) person.join();
        EXPECT_FALSE(x11_test::XWindowExists(display, xid));
    }
}

TEST_F(FrontEndTest, PixelsFlushedDuringARenderAreShownWithoutRedrawingTheWindow) {
    VekZReply reply{};
    WindowRef w = Open("xparams", &reply);
    ASSERT_NE(w, nullptr);
    const Rect preview = UIControlWindowRect(Item(w, 5));
    const Rect band{int16_t(preview.top + 40), int16_t(preview.left + 20), int16_t(preview.top + 60),
                    int16_t(preview.right - 20)};
    GrafPtr before = nullptr;
    GetPort(&before);
    SetPort(GetWindowPort(w));
    PaintRectColour(&band, 0xFFCC3300);
    QDFlushPortRect(GetWindowPort(w), &band);
    SetPort(before);
    const Picture shown = Capture(Xid(w));
    ASSERT_EQ(shown.width, 1004);
    EXPECT_EQ(shown.At(band.left, band.top), 0xCC3300u);
    EXPECT_EQ(shown.At(band.right - 1, band.bottom - 1), 0xCC3300u);
    // Just outside the band the window is as it was drawn: the empty well.
    EXPECT_EQ(shown.At(band.left, band.bottom + 2), 0xFFFFFFu);
    // Redrawn by the toolkit, the band is gone again.
    const Picture own = Rendered(w, "x11-dapplix-dialog.png");
    EXPECT_EQ(own.At(band.left, band.top), 0xFFFFFFu);
    DisposeWindow(w);
}

// One person's session on the Dapplix window, on screen and as a script.
struct Session {
    int32_t weight = 0;
    std::string box;
    int32_t focused = 0;
    int32_t answer = 0;
};

Session Outcome(WindowRef w, const VekZReply& reply) {
    Session s;
    s.weight = GetControl32BitValue(Item(w, 37));
    char text[64] = {};
    int32_t n = 0;
    GetControlData(Item(w, 20), 0, kControlEditTextTextTag, sizeof text - 1, text, &n);
    s.box.assign(text, size_t(std::max(n, 0)));
    ControlRef focus = nullptr;
    GetKeyboardFocus(w, &focus);
    ControlID id{};
    if (focus) GetControlID(focus, &id);
    s.focused = id.id;
    s.answer = reply.itemHit;
    return s;
}

TEST_F(FrontEndTest, DragTypeTabAndReturnOnScreenEndAsTheSameScriptDoes) {
    VekZReply reply{};
    WindowRef w = Open("xparams", &reply);
    ASSERT_NE(w, nullptr);
    const std::string win = std::to_string(Xid(w));
    const Rect slider = UIControlWindowRect(Item(w, 37));
    const int cx = (slider.left + slider.right) / 2, cy = (slider.top + slider.bottom) / 2;
    ASSERT_TRUE(Xdotool("mousemove --window " + win + " " + std::to_string(cx) + " " + std::to_string(cy) +
                        " mousedown 1 mousemove --window " + win + " " + std::to_string(cx - 20) + " " +
                        std::to_string(cy) + " mousemove --window " + win + " " + std::to_string(cx - 30) + " " +
                        std::to_string(cy) + " mouseup 1"));
    ASSERT_TRUE(WaitForKeyboard(Xid(w), "Dapplix"));
    ASSERT_TRUE(Xdotool(ClickItem(w, 20)));
    ASSERT_TRUE(Xdotool("type 57"));
    ASSERT_TRUE(Xdotool("key BackSpace Left Tab Return"));
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    const Session onScreen = Outcome(w, reply);
    DisposeWindow(w);

    // The same, scripted and headless.
    UIScript script;
    script.Press(37).DragTo(37, -20).DragTo(37, -30).Release(37, -30).Type(20, "57\b");
    script.Call([] { UIPressKey(kUIKeyLeft, 0); }).Call([] { UIPressKey(kUIKeyTab, 0); });
    script.Call([] { UIPressKey(kUIKeyReturn, 0); });
    UISetInputSource(&script);
    UISetPresenter(nullptr);
    VekZReply scriptedReply{};
    w = CreateWindowFromProductNib("xparams");
    ASSERT_NE(w, nullptr);
    InstallOKCancelWindowEventHandler(w, &scriptedReply, kReplyModeAlert);
    ShowWindow(w);
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    const Session scripted = Outcome(w, scriptedReply);
    DisposeWindow(w);

    EXPECT_EQ(onScreen.weight, scripted.weight);
    EXPECT_EQ(onScreen.box, scripted.box);
    EXPECT_EQ(onScreen.focused, scripted.focused);
    EXPECT_EQ(onScreen.answer, scripted.answer);
    // And what they are: the thumb went 30 points left of the middle, the
    // click selected the box's "33" and "57" replaced it, less its 7 (the
    // arrow typed nothing), Tab moved on, Return is OK.
    EXPECT_EQ(onScreen.weight, 12);
    EXPECT_EQ(onScreen.box, "5");
    EXPECT_NE(onScreen.focused, 20);
    EXPECT_NE(onScreen.focused, 0);
    EXPECT_EQ(onScreen.answer, 1);
}

struct ResizeLog {
    std::vector<uint32_t> kinds;
    WindowRef window = nullptr;
};

OSStatus NoteResize(EventHandlerCallRef, EventRef e, void* data) {
    auto* log = static_cast<ResizeLog*>(data);
    log->kinds.push_back(GetEventKind(e));
    if (GetEventKind(e) == kEventWindowResizeCompleted) QuitAppModalLoopForWindow(log->window);
    return noErr;
}

TEST_F(FrontEndTest, AResizeByTheWindowManagerReachesTheWindowAndIsShownAtTheNewSize) {
    VekZReply reply{};
    WindowRef w = Open("xparams", &reply);
    ASSERT_NE(w, nullptr);
    ResizeLog log;
    log.window = w;
    const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowBoundsChanged},
                                   {kEventClassWindow, kEventWindowResizeCompleted}};
    InstallEventHandler(GetWindowEventTarget(w), NoteResize, 2, kinds, &log, nullptr);
    ASSERT_TRUE(Xdotool("windowsize " + std::to_string(Xid(w)) + " 1100 700"));
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    EXPECT_EQ(log.kinds, (std::vector<uint32_t>{kEventWindowBoundsChanged, kEventWindowResizeCompleted}));
    Rect bounds{};
    GetWindowBounds(w, kWindowContentRgn, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 1100);
    EXPECT_EQ(bounds.bottom - bounds.top, 700);
    frontEnd->Pump();
    const Picture shown = Capture(Xid(w));
    const Picture own = Rendered(w, "x11-dapplix-dialog-resized.png");
    EXPECT_EQ(shown.width, 1100);
    EXPECT_EQ(CountDifferentPixels(shown, own), 0);
    DisposeWindow(w);
}

// The window manager is told the limits of a user's resize (the nib's size
// up to the screen's); a size outside them set without a window manager that
// keeps to them is clamped, and the X window takes the window's size back.
TEST_F(FrontEndTest, AResizeBelowTheNibsSizeIsClampedAndTheHintsSayTheLimits) {
    VekZReply reply{};
    WindowRef w = Open("xparams", &reply);
    ASSERT_NE(w, nullptr);
    const std::string hints = x11_test::Output("xprop -id " + std::to_string(Xid(w)) + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 1004 by 648"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 1600 by 1200"), std::string::npos) << hints;
    ResizeLog log;
    log.window = w;
    const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowBoundsChanged},
                                   {kEventClassWindow, kEventWindowResizeCompleted}};
    InstallEventHandler(GetWindowEventTarget(w), NoteResize, 2, kinds, &log, nullptr);
    struct Case {
        int width, height;
        int gotWidth, gotHeight;
    };
    const Case cases[] = {{1100, 700, 1100, 700}, {300, 200, 1004, 648}, {1300, 100, 1300, 648}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
        log.kinds.clear();
        ASSERT_TRUE(Xdotool("windowsize " + std::to_string(Xid(w)) + " " + std::to_string(k.width) + " " +
                            std::to_string(k.height)));
        EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
        EXPECT_EQ(log.kinds, (std::vector<uint32_t>{kEventWindowBoundsChanged, kEventWindowResizeCompleted}));
        Rect bounds{};
        GetWindowBounds(w, kWindowContentRgn, &bounds);
        EXPECT_EQ(bounds.right - bounds.left, k.gotWidth);
        EXPECT_EQ(bounds.bottom - bounds.top, k.gotHeight);
        frontEnd->Pump();
        const Picture shown = Capture(Xid(w));
        EXPECT_EQ(shown.width, k.gotWidth);
        EXPECT_EQ(shown.height, k.gotHeight);
    }
    DisposeWindow(w);
}

void QuitOnTimer(EventLoopTimerRef, void* window) { QuitAppModalLoopForWindow(static_cast<WindowRef>(window)); }

TEST_F(FrontEndTest, TimersFireOnTheWallClockWhileTheLoopWaitsForTheDisplay) {
    VekZReply reply{};
    WindowRef w = Open("about", &reply);
    ASSERT_NE(w, nullptr);
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.3, 0, QuitOnTimer, w, &timer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, 0.29);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(reply.itemHit, 0);  // nobody answered
    RemoveEventLoopTimer(timer);
    DisposeWindow(w);
}

// An export runs on the loop's thread: no loop turns while it does. The
// progress bar must still move on screen, and a window uncovered meanwhile
// must get its pixels back at the next thing drawn, not when the work ends.
TEST_F(FrontEndTest, TheExportProgressWindowMovesAndRepaintsWhileNoLoopRuns) {
    Globals g{};
    CreateVerivProgressWindow(&g);
    ASSERT_NE(g.progressWindow, nullptr);
    const unsigned long xid = Xid(g.progressWindow);
    EXPECT_EQ(WaitForWindow("Exporting"), xid);
    const ControlRef bar = Item(g.progressWindow, 1);
    const Rect barRect = UIControlWindowRect(bar);
    const int midY = (barRect.top + barRect.bottom) / 2;
    const std::string win = std::to_string(xid);
    struct Step {
        int32_t done;
        bool uncover;  // unmapped and mapped again just before
    };
    const Step steps[] = {{0, false}, {250, false}, {600, true}, {1000, false}};
    std::vector<uint32_t> lastBar;
    for (const Step& k : steps) {
        SCOPED_TRACE(k.done);
        if (k.uncover) {
            ASSERT_TRUE(Xdotool("windowunmap --sync " + win + " windowmap --sync " + win));
        }
        VerivProgressUpdate(&g, k.done, 1000, 1);
        // What the toolkit draws for that value (into the port: nothing
        // of it reaches the server), and what the server shows, which may
        // lag a moment behind this process.
        const Picture own = Rendered(g.progressWindow, "x11-progress-" + std::to_string(k.done) + ".png");
        Picture shown = Capture(xid);
        for (int i = 0; i < 300 && CountDifferentPixels(shown, own) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            shown = Capture(xid);
        }
        EXPECT_EQ(CountDifferentPixels(shown, own), 0);
        std::vector<uint32_t> bar;
        for (int x = barRect.left; x < barRect.right; ++x) bar.push_back(shown.At(x, midY));
        EXPECT_NE(bar, lastBar);
        lastBar = bar;
    }
    DestroyVerivProgress(&g);
    EXPECT_FALSE(x11_test::XWindowExists(display, xid));
}

// While an export runs no loop turns, yet what the person does to a
// progress window with a Cancel button (Kestrune's) reaches it: a click on
// Cancel, Escape, or the close box each stop the export; moving the pointer
// does not.
TEST_F(FrontEndTest, AProgressWindowsCancelIsHeardWhileNoLoopRuns) {
    SetPluginBundleFolderForTesting(
        ui_test::MakeBundle("x11-kestrune", ui_test::SourcePath("plugins/Kestrune/Resources/kestrune.nib")).c_str());
    enum Action { kClick, kEscape, kCloseBox, kMove };
    struct Case {
        const char* name;
        Action action;
        bool stops;
    };
    const Case cases[] = {
        {"click on Cancel", kClick, true},
        {"Escape", kEscape, true},
        {"close box", kCloseBox, true},
        {"pointer moved", kMove, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Globals g{};
        CreateVerivProgressWindow(&g);
        ASSERT_NE(g.progressWindow, nullptr);
        ControlRef cancel = Item(g.progressWindow, 9);
        ASSERT_NE(cancel, nullptr);
        SetWindowCancelButton(g.progressWindow, cancel);  // as Kestrune's window does
        const unsigned long xid = Xid(g.progressWindow);
        EXPECT_EQ(WaitForWindow("Exporting"), xid);
        EXPECT_FALSE(VerivProgressCancelPressed(&g));
        ASSERT_TRUE(WaitForKeyboard(xid, "Exporting"));
        switch (k.action) {
            case kClick: ASSERT_TRUE(Xdotool(ClickItem(g.progressWindow, 9))); break;
            case kEscape: ASSERT_TRUE(Xdotool("key Escape")); break;
            case kCloseBox: ASSERT_TRUE(x11_test::SendCloseBox(display, xid)); break;
            case kMove: ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(xid) + " 30 30")); break;
        }
        // The export asks row after row; the server's events arrive in their
        // own time: a while for a stop, 2 s of rows for no stop.
        bool stopped = false;
        for (int i = 0; i < (k.stops ? 1500 : 50) && !stopped; ++i) {
            stopped = VerivProgressCancelPressed(&g);
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        EXPECT_EQ(stopped, k.stops);
        DestroyVerivProgress(&g);
    }
}

TEST_F(FrontEndTest, ADisplayThatGoesAwayCancelsTheWindowWithAMessage) {
    VekZReply reply{};
    WindowRef w = Open("iPhoto 32bit", &reply);
    ASSERT_NE(w, nullptr);
    StopServer();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.itemHit, 2);
    EXPECT_FALSE(frontEnd->Connected());
    EXPECT_NE(said.find("went away"), std::string::npos) << said;
    EXPECT_NE(said.find("\"iPhoto 32bit\" cancelled"), std::string::npos) << said;
    DisposeWindow(w);
    // Later windows are answered the same way, without the display.
    VekZReply second{};
    testing::internal::CaptureStderr();
    ShowZudazAlertoid("about", &second);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.itemHit, 2);
}

TEST_F(FrontEndTest, WithoutADisplayEveryWindowIsCancelledWithAMessage) {
    UIX11FrontEnd none(":987");
    EXPECT_FALSE(none.Connected());
    EXPECT_NE(none.Problem().find("cannot open the X display \":987\""), std::string::npos) << none.Problem();
    UISetInputSource(&none);
    UISetPresenter(&none);
    VekZReply reply{};
    testing::internal::CaptureStderr();
    ShowZudazAlertoid("no multichannel", &reply);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.itemHit, 2);
    EXPECT_NE(said.find("\"no multichannel\" cancelled"), std::string::npos) << said;
    UISetInputSource(frontEnd.get());
    UISetPresenter(frontEnd.get());
}

}  // namespace
