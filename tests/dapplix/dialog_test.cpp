// Dapplix's dialog driven through the host by scripts of user actions: the
// settings OK leaves replay through a recorded descriptor, Cancel leaves
// nothing behind, the preview re-renders when the item hooks say so (on the
// script's virtual clock), the screenshots' preview pixels are the proxy
// render, and bad bundles and scripts write nothing.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dapplix_support.h"
#include "support/dialog_run.h"
#include "support/shell.h"

using namespace dapplixtest;
using namespace dialogtest;

namespace {

// The 512 × 480 photograph: the dialog fits it at scale 2, so there is
// room to zoom in and pan.
fh::Image Photo() { return Crop(SampleImage(), 0, 16, 512, 480); }

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string PreferencesFile(const char* name) {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux/" + name;
}

TEST(DapplixDialog, ScriptedSettingsReplayThroughTheRecordedDescriptor) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Photo();
    DialogRun r = RunDialog(*plugin, photo, "dialog-ok.txt",
                            "drag-slider 15 37\n"
                            "type 18 250\n"
                            "wait 1.0\n"
                            "click 10\n"
                            "pan 5 -30 -20\n"
                            "click 11\n"
                            "click 5 20 10\n"
                            "choose 9 12\n"
                            "click 1\n");
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(r.result.liveBuffers, 0);
    EXPECT_EQ(r.result.liveHandles, 0);
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0001")), 37);   // the dragged weight
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0007")), 200);  // 250 typed into a box of 1 … 200
    ASSERT_TRUE(fh::WriteImage(Artifact("dapplix-dialog-ok.png"), r.out));

    ExpectReplayEqualsAndFactoryDiffers(*plugin, photo, r);
}

TEST(DapplixDialog, CancelWritesNothingAndKeepsTheCachedSettings) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Photo();
    ASSERT_TRUE(RunDialog(*plugin, photo, "dialog-ok-only.txt", "drag-slider 17 12\nclick 1\n").result.ok);
    const std::string cache = Slurp(PreferencesFile("Dapplix cached settings C"));
    ASSERT_FALSE(cache.empty());
    const std::vector<int32_t> before(BlockWords(*plugin) + 95, BlockWords(*plugin) + 131);

    DialogRun r = RunDialog(*plugin, photo, "dialog-cancel.txt", "drag-slider 15 90\ntype 20 5\nwait 2\nclick 2\n");
    EXPECT_FALSE(r.result.ok);
    EXPECT_EQ(r.result.result, -128);
    EXPECT_EQ(r.result.liveBuffers, 0);
    EXPECT_EQ(r.result.liveHandles, 0);
    EXPECT_EQ(Slurp(PreferencesFile("Dapplix cached settings C")), cache);
    EXPECT_EQ(std::vector<int32_t>(BlockWords(*plugin) + 95, BlockWords(*plugin) + 131), before);

    // Through the command line: the cancel status, and no output file.
    const std::string out = Scratch("dialog-cancelled.png");
    std::remove(out.c_str());
    const std::string in = Scratch("dialog-in.png");
    ASSERT_TRUE(fh::WriteImage(in, photo));
    const Command c = RunFilterhost("--plugin " + std::string(Dapplix_PLUGIN) + " --dialog --ui-script " +
                                    ScriptFile("dialog-cancel-cli.txt", "drag-slider 15 90\nclick 2\n") + " " + in +
                                    " " + out);
    EXPECT_EQ(c.exitCode, 1) << c.output;
    EXPECT_NE(c.output.find("cancelled"), std::string::npos) << c.output;
    struct stat st {};
    EXPECT_NE(stat(out.c_str(), &st), 0);
}

TEST(DapplixDialog, PreviewRefreshesOnTheVirtualClock) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Crop(SampleImage(), 0, 0, 120, 90);
    struct Case {
        const char* name;
        const char* script;
        int32_t renders;  // the opening render included
        int32_t weight;   // word 95 as OK leaves it (-1: not checked)
    };
    const Case cases[] = {
        {"open and OK", "click 1\n", 1, -1},
        {"slider drag", "drag-slider 15 37\nclick 1\n", 2, 37},
        {"box, OK before the timer", "type 20 50\nwait 0.9\nclick 1\n", 1, 50},
        {"box, the timer fires at 1.0 s", "type 20 50\nwait 1.0\nclick 1\n", 2, 50},
        {"keys 0.6 s apart: one refresh, 1 s after the last",
         "type 20 5\nwait 0.6\nappend 20 0\nwait 0.6\nclick 1\n", 1, 50},
        {"the same, waited out", "type 20 5\nwait 0.6\nappend 20 0\nwait 1.0\nclick 1\n", 2, 50},
        {"a second timer run after the first", "type 20 5\nwait 1.5\nappend 20 0\nwait 1.0\nclick 1\n", 3, 50},
        {"out of range, clamped at the refresh", "type 20 250\nwait 1\nclick 1\n", 2, 100},
        {"clicking a box alone", "click 20\nclick 1\n", 1, -1},
        {"check box", "click 56\nclick 1\n", 2, -1},
        {"pop-up", "choose 77 3\nclick 1\n", 2, -1},
        {"static text", "click 14\nclick 1\n", 1, -1},
        // The information window runs in its own mode: its OK closes it,
        // the dialog's OK then ends the dialog. Its button is a push button
        // of the table, which re-renders; the about button's kind does not.
        {"information window", "click 55\nclick 1\nclick 1\n", 2, -1},
        {"about alert", "click 54\nclick 1\nclick 1\n", 1, -1},
        // The whole image fits at 100 %: the zoom buttons are off.
        {"zoom buttons at 100 %", "click 10\nclick 11\nclick 1\n", 1, -1},
        {"Cancel", "drag-slider 15 37\nclick 2\n", 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRun r = RunDialog(*plugin, photo, "dialog-refresh.txt", c.script);
        EXPECT_EQ(PreviewRenders(*r.host), c.renders);
        if (c.weight >= 0) {
            ASSERT_TRUE(r.result.ok) << r.result.message;
            EXPECT_EQ(RecordedLong(*r.host, FourCC("0001")), c.weight);
        }
        EXPECT_EQ(r.result.liveBuffers, 0);
    }
}

// The screenshot's preview against the final pass of the same settings,
// point-sampled at the scale and pan the dialog shows.
void ExpectPreviewIs(const std::string& shot, const fh::Image& finalPass, int32_t scale, int32_t panX, int32_t panY) {
    SCOPED_TRACE(shot);
    fh::Image png;
    ASSERT_TRUE(fh::ReadImage(shot, png).ok) << shot;
    ASSERT_EQ(png.depth, 8);
    // Item 5 lies at (12, 12) and is 440 points square; the proxy is at most
    // 432 wide and high, centred in it.
    const int32_t pw = std::min((finalPass.width - panX) / scale, 432);
    const int32_t ph = std::min((finalPass.height - panY) / scale, 432);
    const int32_t left = 12 + (440 - pw) / 2, top = 12 + (440 - ph) / 2;
    size_t bad = 0;
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
            const uint8_t* s = png.row(top + y) + size_t(png.channels) * (left + x);
            const uint8_t* f = finalPass.row(scale * y + panY) + 3 * size_t(scale * x + panX);
            bad += s[0] != f[0] || s[1] != f[1] || s[2] != f[2];
        }
    EXPECT_EQ(bad, 0u);
    // Just outside the proxy the well shows, not the image.
    const uint8_t* outside = png.row(top + ph / 2) + size_t(png.channels) * (left - 2);
    EXPECT_GE(outside[0], 230);
    EXPECT_TRUE(outside[0] == outside[1] && outside[1] == outside[2]);
}

// Tab to the zoom + button (the 46th control Tab visits), Space: the view
// zooms to 100 % and + greys, and the focus passes on to the next control,
// the 100 % button; the next Tab goes on to the one after it (the first
// memory dot), not back to the first control. The rings are read from the
// screenshots: the accent on a button's top edge, and the dot's ring.
TEST(DapplixDialog, AZoomButtonThatGreysPassesTheFocusOn) {
    auto plugin = LoadDapplix();
    const std::string shots = std::string(TEST_ARTIFACTS_DIR) + "/dapplix-zoom-focus";
    std::filesystem::create_directories(shots);
    std::string tabs;
    for (int i = 0; i < 46; ++i) tabs += "key tab\n";
    // 512 × 512 fits the preview at 50 %.
    DialogRun r = RunDialog(*plugin, SampleImage(), "dapplix-zoom-focus.txt",
                            tabs + "shot on-plus\nkey space\nshot greyed\nkey tab\nshot next\nclick 1\n", shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    const std::string seen = testsupport::Shell(
        "cd " + testsupport::Quote(shots) +
        " && /usr/bin/python3 -c \"from PIL import Image; ring = lambda p: p[2] - p[0] > 40; "
        "ims = [Image.open(n + '.png').convert('RGB') for n in ('on-plus', 'greyed', 'next')]; "
        "print(' '.join(('+' if ring(im.getpixel((58, 460))) else '') + ('100' if ring(im.getpixel((102, 460))) "
        "else '') or '-' for im in ims), ims[1].crop((8, 484, 44, 504)) != ims[2].crop((8, 484, 44, 504)))\"");
    EXPECT_EQ(seen.substr(0, 13), "+ 100 - True\n") << seen;
}

// Leaving a number box (Tab, Shift+Tab, a click in another box) reads it
// back at once: the box then looks as it does with the plain number typed
// and left (compared in the screenshots, box by box). The words OK records
// are the plain numbers'.
TEST(DapplixDialog, LeavingANumberBoxShowsThePlainNumber) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Crop(SampleImage(), 0, 0, 96, 80);
    const std::string shots = std::string(TEST_ARTIFACTS_DIR) + "/dapplix-box-readback";
    std::filesystem::create_directories(shots);
    struct Case {
        int16_t box;
        const char* typed;
        const char* plain;
        const char* leave;  // how the focus leaves the box
        OSType key;
        int32_t word;
    };
    // Box 20 is layer 1's weight (0 … 100), 18 its frequency X (1 … 200),
    // 32 layer 2's weight.
    const Case cases[] = {
        {20, "042", "42", "key tab", FourCC("0001"), 42},
        {18, "0250", "200", "key tab", FourCC("0007"), 200},
        {32, "+7", "7", "key shift-tab", FourCC("0002"), 7},
        {20, "4.2e1", "42", "type 32 5", FourCC("0001"), 42},
        {20, "1e1", "10", "key tab", FourCC("0001"), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + ", then " + c.leave);
        const std::string n = std::to_string(c.box);
        DialogRun r = RunDialog(*plugin, photo, "dapplix-box-readback.txt",
                                "type " + n + " " + c.plain + "\n" + c.leave + "\nshot plain\n" + "type " + n + " " +
                                    c.typed + "\nshot typing\n" + c.leave + "\nshot left\nclick 1\n",
                                shots);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(RecordedLong(*r.host, c.key), c.word);
        // The box's frame, from the nib.
        DialogWindow dialog;
        ControlRef box = GetZudazItem(dialog.window, c.box);
        ASSERT_NE(box, nullptr);
        const Rect f = UIControlWindowRect(box);
        const std::string crop =
            std::to_string(f.left) + ", " + std::to_string(f.top) + ", " + std::to_string(f.right) + ", " +
            std::to_string(f.bottom);
        const std::string same = testsupport::Shell(
            "cd " + testsupport::Quote(shots) +
            " && /usr/bin/python3 -c \"from PIL import Image; c = lambda n: Image.open(n + '.png').convert('RGB')."
            "crop((" + crop + ")).tobytes(); print(c('left') == c('plain'))\"");
        EXPECT_EQ(same.substr(0, 4), "True") << same;
    }
}

TEST(DapplixDialog, ScreenshotsShowTheProxyAtItsScaleAndPan) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Photo();
    const std::string shots = std::string(TEST_ARTIFACTS_DIR);
    // Antialias compares a pixel with its proxy neighbours, which are not
    // the final image's neighbours at scale 2: off before comparing.
    DialogRun r = RunDialog(*plugin, photo, "dialog-shots.txt",
                            "shot dapplix-dialog-open\n"
                            "click 79\n"
                            "drag-slider 15 80\n"
                            "choose 9 12\n"
                            "shot dapplix-dialog-changed\n"
                            "click 10\n"
                            "shot dapplix-dialog-zoomed\n"
                            "pan 5 -30 -20\n"
                            "shot dapplix-dialog-panned\n"
                            "click 1\n",
                            shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    const std::string dir = shots + "/";
    // At scale 2 the whole 256 × 240 proxy; zoomed to 100 % the view keeps
    // its centre (256, 240): a 432 × 432 window from (40, 24); the drag of
    // (-30, -20) points moves it by (30, 20) pixels.
    ExpectPreviewIs(dir + "dapplix-dialog-changed.png", r.out, 2, 0, 0);
    ExpectPreviewIs(dir + "dapplix-dialog-zoomed.png", r.out, 1, 40, 24);
    ExpectPreviewIs(dir + "dapplix-dialog-panned.png", r.out, 1, 70, 44);
    // The window's last look as it closed.
    struct stat st {};
    EXPECT_EQ(stat((dir + "closed-01-xparams.png").c_str(), &st), 0);
    // Before the change the preview shows other settings.
    fh::Image open, changed;
    ASSERT_TRUE(fh::ReadImage(dir + "dapplix-dialog-open.png", open).ok);
    ASSERT_TRUE(fh::ReadImage(dir + "dapplix-dialog-changed.png", changed).ok);
    EXPECT_FALSE(open.data == changed.data);
}

TEST(DapplixDialog, MissingBundleWindowAndBadScriptsWriteNothing) {
    namespace fs = std::filesystem;
    const std::string in = Scratch("dialog-bad-in.png");
    ASSERT_TRUE(fh::WriteImage(in, Crop(SampleImage(), 0, 0, 64, 48)));
    const std::string out = Scratch("dialog-bad-out.png");
    const fs::path built = fs::path(Dapplix_PLUGIN).parent_path();

    // A bundle without its nib, and one whose nib lacks the dialog window.
    const fs::path noNib = Scratch("NoNib/Dapplix.plugin"), noWindow = Scratch("NoWindow/Dapplix.plugin");
    for (const fs::path& b : {noNib, noWindow}) {
        fs::remove_all(b);
        fs::create_directories(b / "Resources");
        fs::copy_file(fs::path(Dapplix_PLUGIN), b / "Dapplix.so");
    }
    std::ofstream(noWindow / "Resources" / "dapplix.nib") << "window \"other\" kind=dialog title=\"x\" size=10x10\n";
    const std::string okScript = ScriptFile("dialog-bad-ok.txt", "click 1\n");
    for (const fs::path& b : {noNib, noWindow}) {
        SCOPED_TRACE(b.string());
        std::remove(out.c_str());
        const Command c = RunFilterhost("--plugin " + b.string() + " --dialog --ui-script " + okScript + " " + in + " " + out);
        EXPECT_EQ(c.exitCode, 1);
        EXPECT_NE(c.output.find("dialog could not be opened"), std::string::npos) << c.output;
        struct stat st {};
        EXPECT_NE(stat(out.c_str(), &st), 0);
    }

    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"click 15\nfrobnicate 3\nclick 1\n", ":2: unknown action 'frobnicate'"},
        {"drag-slider 15\nclick 1\n", ":1: 'drag-slider' takes an item and a value"},
        {"wait soon\n", ":1: 'wait' takes seconds"},
        {"shot ../escape\n", ":1: 'shot' takes one name"},
        {"# a comment\n\nclick 999\nclick 1\n", ":3: no item 999 in window \"xparams\""},
        // Lines that address nothing open are errors, never the dialog's
        // own OK or Cancel.
        {"alert default\nclick 1\n", ":1: no alert is open for 'alert default'"},
        {"drag-slider 15 40\nalert cancel\nclick 1\n", ":2: no alert is open for 'alert cancel'"},
        {"click 77\nanswer-open /tmp/a.m9w\nclick 1\n", ":2: a pop-up menu is open, not a file dialog"},
        {"drag-slider 15 40\n", ""},  // runs out: Cancel
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        std::remove(out.c_str());
        const std::string script = ScriptFile("dialog-bad-script.txt", k.script);
        const Command c = RunFilterhost("--plugin " + std::string(Dapplix_PLUGIN) + " --dialog --ui-script " + script +
                                        " " + in + " " + out);
        EXPECT_EQ(c.exitCode, 1) << c.output;
        EXPECT_NE(c.output.find(k.message), std::string::npos) << c.output;
        struct stat st {};
        EXPECT_NE(stat(out.c_str(), &st), 0);
    }
    (void)built;
}

}  // namespace
