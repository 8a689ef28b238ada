// The dialog's file dialogs, alerts and resizing on an X display, driven by
// a person's pointer and keys (xdotool): a refused name's alert is on the
// screen over the save dialog, which leaves only after it; a save over an
// existing file asks, and Cancel keeps the old file byte for byte; the
// window made larger grows the preview, which refits its scale. The same
// actions scripted headless write the same words, image and alert.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/image.h"
#include "platform/ui/x11.h"
#include "tests/ui/ui_support.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/dapplix_run.h"
#include "tests/x11/x11_support.h"

namespace {

using x11_test::Picture;

using x11_test::kDapplixOK;
using x11_test::kDapplixSave;

// Where the Dapplix dialog's OK is (its nib: x, y, width, height).

class FileDialogOnDisplayTest : public x11_test::DapplixRunTest {
protected:
    // The window's top left and size on the screen.
    std::vector<int> Geometry(unsigned long xid) {
        const std::string g = x11_test::Output("xdotool getwindowgeometry --shell " + std::to_string(xid));
        std::vector<int> v;
        for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
            const size_t at = g.find(key);
            v.push_back(at == std::string::npos ? -1 : std::atoi(g.c_str() + at + std::strlen(key)));
        }
        return v;
    }
    // An alert over the save dialog: transient for it, a dialog to the
    // window manager, centred over it.
    void ExpectOwnedBy(unsigned long alert, unsigned long owner) {
        const std::string props =
            x11_test::Output("xprop -id " + std::to_string(alert) + " WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE");
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", owner);
        EXPECT_NE(props.find(std::string("window id # ") + hex), std::string::npos) << props;
        EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << props;
        const std::vector<int> a = Geometry(alert), o = Geometry(owner);
        EXPECT_LE(std::abs((a[0] + a[2] / 2) - (o[0] + o[2] / 2)), 1);
        EXPECT_LE(std::abs((a[1] + a[3] / 2) - (o[1] + o[3] / 2)), 1);
    }
    // A name typed into the save dialog's field, whatever it held, and Return.
    static std::vector<std::string> TypedName(const std::string& name) {
        std::string keys = "key";
        for (int i = 0; i < 40; ++i) keys += " BackSpace";
        return {keys, "type '" + name + "'", "key Return"};
    }
    // The same actions scripted headless write the same words and image,
    // and show the same alert.
    void ExpectScriptedRunDoesTheSame(const RunFiles& screen, const std::string& name, const std::string& script,
                                      const Picture& alert, int status) {
        const RunFiles r = NewRun(name);
        if (Exists(screen.home + "/look.m9w"))
            std::system(("cp '" + screen.home + "/look.m9w' '" + r.home + "/look.m9w'").c_str());
        std::string said;
        ASSERT_EQ(Scripted(r, script, &said), status) << said;
        EXPECT_EQ(x11_test::ReadFile(r.words), x11_test::ReadFile(screen.words));
        EXPECT_EQ(x11_test::ReadFile(r.out), x11_test::ReadFile(screen.out));
        const Picture shot = x11_test::ReadScreenshot(r.shots + "/alert.png");
        EXPECT_TRUE(shot.rgb == alert.rgb) << x11_test::DescribeDifference(shot, alert);
        EXPECT_EQ(x11_test::ReadFile(r.home + "/look.m9w"), x11_test::ReadFile(screen.home + "/look.m9w"));
    }
};

// The save dialog stays after the alert, for another name.
TEST_F(FileDialogOnDisplayTest, ARefusedNameIsToldOnTheScreenOverTheSaveDialogWhichStaysForAnotherName) {
    const RunFiles screen = NewRun("refused");
    x11_test::Child child = Start(screen, {});
    const unsigned long dialog = SettledDialog(screen);
    ASSERT_NE(dialog, 0u);
    const unsigned long save = OpenSaveDialog(dialog);
    ASSERT_NE(save, 0u);
    Settled(save);
    ExpectOwnedBy(save, dialog);
    ASSERT_TRUE(Answer(save, "Dapplix: Save", TypedName("bad/name")));
    const unsigned long alert = WaitForWindow("Dapplix alert");
    ASSERT_NE(alert, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
    const Picture shown = Settled(alert);
    // The save dialog is still up under it.
    EXPECT_TRUE(x11_test::XWindowExists(display, save));
    ExpectOwnedBy(alert, save);
    ASSERT_TRUE(Answer(alert, "Dapplix alert", "key Return"));
    EXPECT_TRUE(Gone(alert));
    EXPECT_TRUE(x11_test::XWindowExists(display, save));
    // The keys go back to the save dialog, wherever the pointer rests.
    ASSERT_TRUE(Xdotool("mousemove 0 0"));
    ASSERT_TRUE(Answer(save, "Dapplix: Save", TypedName("good")));
    EXPECT_TRUE(Gone(save));
    EXPECT_TRUE(Exists(screen.home + "/good.m9w"));
    ASSERT_TRUE(Answer(dialog, "Dapplix", At(dialog, kDapplixOK[0], kDapplixOK[1]) + " click 1"));
    EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
    // The X server showed what the toolkit drew, and it says why.
    const Picture own = x11_test::ReadScreenshot(screen.shots + "/closed-01-alert.png");
    EXPECT_GT(own.width, 0);
    EXPECT_TRUE(own.rgb == shown.rgb) << x11_test::DescribeDifference(own, shown);
    const std::string said = x11_test::ReadFile(screen.dir + "/host.err");
    EXPECT_EQ(said.find("could not be written"), std::string::npos) << "answered on stderr: " << said;
    EXPECT_FALSE(Exists(screen.home + "/bad"));
    ExpectScriptedRunDoesTheSame(screen, "refused-scripted",
                                 "click 6\ntype 1030 bad/name\nkey return\nshot alert\nalert default\n"
                                 "answer-save good\nclick 1\n",
                                 shown, 0);
}

// Cancel is the default button of the alert that asks: Return keeps the file.
TEST_F(FileDialogOnDisplayTest, SavingOverAFileAsksAndReturnKeepsTheOldFile) {
    const RunFiles screen = NewRun("replace");
    const std::string old = "not a preset, and it must stay so\n";
    ui_test::WriteFile(screen.home + "/look.m9w", old);
    x11_test::Child child = Start(screen, {});
    const unsigned long dialog = SettledDialog(screen);
    ASSERT_NE(dialog, 0u);
    const unsigned long save = OpenSaveDialog(dialog);
    ASSERT_NE(save, 0u);
    Settled(save);
    // "look" is given the extension, and so names the file there.
    ASSERT_TRUE(Answer(save, "Dapplix: Save", TypedName("look")));
    const unsigned long alert = WaitForWindow("Dapplix alert");
    ASSERT_NE(alert, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
    const Picture shown = Settled(alert);
    ExpectOwnedBy(alert, save);
    ASSERT_TRUE(Answer(alert, "Dapplix alert", "key Return"));
    EXPECT_TRUE(Gone(alert));
    // Back in the save dialog, which Escape cancels.
    EXPECT_TRUE(x11_test::XWindowExists(display, save));
    ASSERT_TRUE(Answer(save, "Dapplix: Save", "key Escape"));
    EXPECT_TRUE(Gone(save));
    ASSERT_TRUE(Answer(dialog, "Dapplix", At(dialog, kDapplixOK[0], kDapplixOK[1]) + " click 1"));
    EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
    EXPECT_EQ(x11_test::ReadFile(screen.home + "/look.m9w"), old);
    const Picture own = x11_test::ReadScreenshot(screen.shots + "/closed-01-alert.png");
    EXPECT_TRUE(own.rgb == shown.rgb) << x11_test::DescribeDifference(own, shown);
    ExpectScriptedRunDoesTheSame(screen, "replace-scripted",
                                 "click 6\nanswer-save look\nshot alert\nalert default\nanswer-cancel\nclick 1\n",
                                 shown, 0);
}

// The information and About windows belong to the dialog, and Escape
// closes them as their close box would.
TEST_F(FileDialogOnDisplayTest, InformationAndAboutAreTheDialogsAndEscapeClosesThem) {
    const RunFiles screen = NewRun("info-about");
    x11_test::Child child = Start(screen, {});
    const unsigned long dialog = SettledDialog(screen);
    ASSERT_NE(dialog, 0u);
    struct Case {
        int x, y;  // the button: item 55 at 558,610,80,24, item 54 at 470,610,80,24
        const char* title;
    };
    for (const Case& k : {Case{598, 622, "Dapplix quick information"}, Case{510, 622, "About Dapplix"}}) {
        SCOPED_TRACE(k.title);
        ASSERT_TRUE(Answer(dialog, "Dapplix", At(dialog, k.x, k.y) + " click 1"));
        const unsigned long w = WaitForWindow(k.title);
        ASSERT_NE(w, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
        ExpectOwnedBy(w, dialog);
        ASSERT_TRUE(Answer(w, k.title, "key Escape"));
        EXPECT_TRUE(Gone(w));
        EXPECT_TRUE(x11_test::XWindowExists(display, dialog));
    }
    ASSERT_TRUE(Answer(dialog, "Dapplix", At(dialog, kDapplixOK[0], kDapplixOK[1]) + " click 1"));
    EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
}

// The preview's pixels in a picture of the dialog (item 5 at 12,12,440,440).
std::vector<uint32_t> PreviewPixels(const Picture& p) {
    std::vector<uint32_t> v;
    for (int y = 12; y < 452 && y < p.height; ++y)
        for (int x = 12; x < 452 && x < p.width; ++x) v.push_back(p.At(x, y));
    return v;
}

// The photo-library export renders the whole image row by row while the
// dialog is up; the preview keeps showing the dialog's rendering, during
// the export and after its alert, never the export's rows.
TEST_F(FileDialogOnDisplayTest, ThePhotoLibraryExportLeavesThePreviewAsItWas) {
    const RunFiles screen = NewRun("photo-library");
    x11_test::Child child = Start(screen, {});
    const unsigned long dialog = SettledDialog(screen);
    ASSERT_NE(dialog, 0u);
    const Picture before = Settled(dialog);
    ASSERT_TRUE(Answer(dialog, "Dapplix", At(dialog, 321, 608) + " click 1"));  // item 118 at 279,596,84,24
    const unsigned long alert = WaitForWindow("Dapplix alert");
    ASSERT_NE(alert, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
    Settled(alert);
    ASSERT_TRUE(Answer(alert, "Dapplix alert", "key Return"));
    EXPECT_TRUE(Gone(alert));
    const Picture after = Settled(dialog);
    EXPECT_TRUE(PreviewPixels(after) == PreviewPixels(before)) << x11_test::DescribeDifference(after, before);
    ASSERT_TRUE(Answer(dialog, "Dapplix", At(dialog, kDapplixOK[0], kDapplixOK[1]) + " click 1"));
    EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
}

// The width of the picture drawn across a row of the preview: from the
// first to the last pixel unlike the well's own colour, inside its frame.
int DrawnWidth(const Picture& p, uint32_t well, int wellLeft, int wellRight, int row) {
    int first = -1, last = -1;
    for (int x = wellLeft + 4; x < wellRight - 4; ++x)
        if (p.At(x, row) != well) {
            if (first < 0) first = x;
            last = x;
        }
    return first < 0 ? 0 : last - first + 1;
}

// At 100 % the 512-point image is cropped to the 440-point preview; made
// larger, the window grows the preview, whose refit shows the whole image
// (its proxy area now the image's), and the buttons at the edges move.
TEST_F(FileDialogOnDisplayTest, MadeLargerTheDialogGrowsItsPreviewWhichRefitsItsArea) {
    const RunFiles screen = NewRun("resize");
    x11_test::Child child = Start(screen, {});
    const unsigned long dialog = SettledDialog(screen);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(Xdotool(At(dialog, 102, 471) + " click 1"));  // "100%", item 12 at 76,460,52,22
    const Picture actual = Settled(dialog);
    ASSERT_TRUE(Xdotool("windowsize --sync " + std::to_string(dialog) + " 1300 900"));
    const Picture larger = Settled(dialog);
    ASSERT_EQ(larger.width, 1300);
    // The preview grew by as much as the window, to 736 × 692.
    const uint32_t well = larger.At(20, 20);
    EXPECT_EQ(DrawnWidth(actual, well, 12, 452, 232), 440 - 8);
    EXPECT_EQ(DrawnWidth(larger, well, 12, 748, 12 + 692 / 2), 512);
    ASSERT_TRUE(Answer(dialog, "Dapplix", At(dialog, kDapplixOK[0] + 296, kDapplixOK[1] + 252) + " click 1"));
    EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
    const Picture closed = x11_test::ReadScreenshot(screen.shots + "/closed-01-xparams.png");
    EXPECT_TRUE(closed.rgb == larger.rgb) << x11_test::DescribeDifference(closed, larger);
    // Scripted, the same actions show the same window and write the same.
    const RunFiles r = NewRun("resize-scripted");
    std::string said;
    ASSERT_EQ(Scripted(r, "click 12\nresize 1300 900\nclick 1\n", &said), 0) << said;
    EXPECT_EQ(x11_test::ReadFile(r.words), x11_test::ReadFile(screen.words));
    EXPECT_EQ(x11_test::ReadFile(r.out), x11_test::ReadFile(screen.out));
    const Picture scripted = x11_test::ReadScreenshot(r.shots + "/closed-01-xparams.png");
    EXPECT_TRUE(scripted.rgb == larger.rgb) << x11_test::DescribeDifference(scripted, larger);
}

TEST_F(FileDialogOnDisplayTest, ADisplayLostWithTheSaveDialogOrItsAlertUpCancelsAndWritesNothing) {
    struct Case {
        const char* name;
        bool withAlert;
        const char* cancelled;  // the window the loss cancelled first
    };
    const Case cases[] = {{"lost-in-save", false, "\"chooser\" cancelled"},
                          {"lost-in-alert", true, "\"alert\" cancelled"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (server <= 0) XvfbTest::SetUp();
        const RunFiles screen = NewRun(k.name);
        x11_test::Child child = Start(screen, {});
        const unsigned long dialog = SettledDialog(screen);
        ASSERT_NE(dialog, 0u);
        const unsigned long save = OpenSaveDialog(dialog);
        ASSERT_NE(save, 0u);
        if (k.withAlert) {
            ASSERT_TRUE(Answer(save, "Dapplix: Save", TypedName("bad/name")));
            ASSERT_NE(WaitForWindow("Dapplix alert"), 0u);
        }
        StopServer();
        const int status = child.Wait();
        const std::string said = x11_test::ReadFile(screen.dir + "/host.err");
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find(k.cancelled), std::string::npos) << said;
        EXPECT_NE(said.find("cancelled; nothing written"), std::string::npos) << said;
        EXPECT_EQ(said.find("buffers"), std::string::npos) << said;
        EXPECT_FALSE(Exists(screen.out));
        EXPECT_FALSE(Exists(screen.words));
        EXPECT_FALSE(Exists(screen.home + "/Dapplix settings.m9w"));
    }
}

// In-process: a file dialog over a window, answered by a person's Escape.
// Once the chooser returns, before any loop runs again (as when an export
// starts), the window shows everything the dialog covered.
class RepaintOnDisplayTest : public x11_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        UIUseVirtualClock(false);
        UIClearAnswers();
        frontEnd = std::make_unique<UIX11FrontEnd>(display.c_str());
        ASSERT_TRUE(frontEnd->Connected()) << frontEnd->Problem();
        UISetInputSource(frontEnd.get());
        UISetPresenter(frontEnd.get());
    }
    void TearDown() override {
        UISetInputSource(nullptr);
        UISetPresenter(nullptr);
        frontEnd.reset();
        XvfbTest::TearDown();
    }
    std::unique_ptr<UIX11FrontEnd> frontEnd;
};

TEST_F(RepaintOnDisplayTest, WhatAClosedFileDialogCoveredIsShownBeforeTheWorkItLeadsTo) {
    const Rect bounds{50, 50, 650, 850};
    WindowRef w = UICreateWindow("under", "Under", &bounds, kDocumentWindowKind, 0);
    for (int16_t row = 0; row < 12; ++row) {
        const Rect frame{int16_t(20 + 48 * row), 20, int16_t(60 + 48 * row), 780};
        ControlRef c = UICreateControl(HIViewGetRoot(w), kPushButtonControl, &frame, ControlID{FourCC("TWPP"), row + 1},
                                       0);
        SetControlTitleWithCString(c, ("row " + std::to_string(row)).c_str());
    }
    ShowWindow(w);
    SelectWindow(w);
    frontEnd->Pump();
    const unsigned long xid = frontEnd->XWindowOf(w);
    ASSERT_NE(xid, 0u);
    std::thread person = AnswerOnAThread(0, "Save", "key Escape");
    UIFileRequest r;
    r.kind = kChooseFileToSave;
    r.defaultName = "x.m9w";
    r.folder = scratch.c_str();
    r.parent = w;
    std::string out;
    const bool chosen = UIRunFileChooser(r, &out);
    const Picture shown = Capture(xid);
    person.join();
    EXPECT_FALSE(chosen);
    UIRenderWindow(w);
    const GrafPort* port = GetWindowPort(w);
    Picture own;
    own.width = port->width;
    own.height = port->height;
    for (int y = 0; y < own.height; ++y)
        for (int x = 0; x < own.width; ++x) {
            const uint32_t px = port->pixels[size_t(y) * size_t(port->rowPixels) + size_t(x)];
            own.rgb.insert(own.rgb.end(), {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px)});
        }
    EXPECT_TRUE(shown.rgb == own.rgb) << x11_test::DescribeDifference(shown, own);
    DisposeWindow(w);
}

}  // namespace
