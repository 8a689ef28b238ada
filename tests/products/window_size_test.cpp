// Every product's dialog as the user resizes it: the zoom buttons are
// enabled exactly when they would change the zoom, + zooms in after the
// window grew, a burst of resize steps renders the preview once when the
// size settles, and no window size, however small or large, changes what
// OK writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/dialog_run.h"
#include "support/effect_runs.h"

using namespace effecttest;
using namespace dialogtest;

namespace {

struct Product {
    const char* name;
    const char* plugin;
    int zoomIn, zoomOut, actualSize;
    int nibWidth;  // every dialog's nib is 648 high
};

const Product kProducts[] = {
    {"Dapplix", Dapplix_PLUGIN, 10, 11, 12, 1004},
    {"Rolvane", Rolvane_PLUGIN, 10, 11, 12, 1004},
    {"Kestrune", Kestrune_PLUGIN, 12, 13, 14, 1004},
    {"Velmora", Velmora_PLUGIN, 12, 13, 14, 800},
};

// A line of PIL's output over a screenshot (im, its pixels px).
std::string Probe(const std::string& png, const std::string& code) {
    std::string out;
    testsupport::RunCommand("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + png +
                                "').convert('RGB'); px = im.load(); " + code + "\"",
                            &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Whether each zoom button (−, +, 100 %) looks enabled in a screenshot of a
// window h points high: its title is drawn dark when it is, pale grey when
// not. The three sit under the preview, which follows the bottom edge.
std::string ZoomButtonsShown(const std::string& png, int h) {
    const int top = 460 + h - 648;
    return Probe(png, "print(''.join('E' if min(sum(px[x, y]) // 3 for x in range(l + 3, r - 3) for y in range(" +
                          std::to_string(top + 3) + ", " + std::to_string(top + 19) +
                          ")) < 90 else 'd' for l, r in ((12, 40), (44, 72), (76, 128))))");
}

// The width of the image drawn across the middle row of the preview, which
// grew with the window by dw × dh: from the first to the last pixel that is
// not the well's (as its top-left corner shows it).
int DrawnWidth(const std::string& png, int dw, int dh) {
    const int right = 12 + 440 + dw, y = 12 + (440 + dh) / 2;
    const std::string got = Probe(png, "well = px[20, 20]; xs = [x for x in range(16, " + std::to_string(right - 4) +
                                           ") if px[x, " + std::to_string(y) +
                                           "] != well]; print(xs[-1] - xs[0] + 1 if xs else 0)");
    return std::atoi(got.c_str());
}

std::string ShotsFolder(const std::string& name) {
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Opened at its nib's size the 512-point image is shown at 50 % (it fits
// no larger): − cannot go further, + can. Grown to 1400 × 900 the image
// fits at 100 % while it is still shown at 50 %: − stays off, + zooms in,
// after which no zoom button has anything left to do.
TEST(WindowSize, AfterAGrowPlusZoomsInAndEachZoomButtonIsEnabledExactlyWhenItWouldChangeTheZoom) {
    const fh::Image photo = SampleImage();
    for (const Product& p : kProducts) {
        SCOPED_TRACE(p.name);
        auto plugin = LoadPlugin(p.plugin);
        ASSERT_TRUE(plugin);
        const std::string shots = ShotsFolder(std::string("zoom-") + p.name);
        const int grownWidth = 1400, grownHeight = 900;
        const std::string script = "shot opened\nresize " + std::to_string(grownWidth) + " " +
                                   std::to_string(grownHeight) + "\nwait 1\nshot grown\nclick " +
                                   std::to_string(p.zoomIn) + "\nwait 1\nshot zoomed\nclick " +
                                   std::to_string(p.zoomIn) + "\nclick " + std::to_string(p.zoomOut) +
                                   "\nwait 1\nshot unchanged\nclick 1\n";
        const DialogRun r = RunDialog(*plugin, photo, std::string("zoom-") + p.name + ".txt", script, shots);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        const int dw = grownWidth - p.nibWidth, dh = grownHeight - 648;
        EXPECT_EQ(ZoomButtonsShown(shots + "/opened.png", 648), "dEE");
        EXPECT_EQ(ZoomButtonsShown(shots + "/grown.png", grownHeight), "dEE");
        EXPECT_EQ(ZoomButtonsShown(shots + "/zoomed.png", grownHeight), "ddd");
        EXPECT_EQ(DrawnWidth(shots + "/opened.png", 0, 0), 256);
        EXPECT_EQ(DrawnWidth(shots + "/grown.png", dw, dh), 256);
        EXPECT_EQ(DrawnWidth(shots + "/zoomed.png", dw, dh), 512);
        // The disabled buttons, clicked, change nothing.
        EXPECT_EQ(DrawnWidth(shots + "/unchanged.png", dw, dh), 512);
    }
}

// A corner drag's burst of steps renders the preview once, when its size
// settles. Every step refits the proxy (one host advance) and a render
// takes the product's own number of advances: a burst of six adds five
// advances to a single step's run, while six steps that each settle add
// five refits and five renders.
TEST(WindowSize, ABurstOfResizeStepsRendersThePreviewOnceWhenItsSizeSettles) {
    const fh::Image photo = Crop(SampleImage(), 0, 0, 200, 160);
    for (const Product& p : kProducts) {
        SCOPED_TRACE(p.name);
        auto plugin = LoadPlugin(p.plugin);
        ASSERT_TRUE(plugin);
        std::string burst, apart;
        for (int i = 1; i <= 6; ++i) {
            const std::string step =
                "resize " + std::to_string(p.nibWidth + 20 * i) + " " + std::to_string(648 + 10 * i) + "\n";
            burst += step;
            apart += step + "wait 1\n";
        }
        const std::string last = "resize " + std::to_string(p.nibWidth + 120) + " 708\n";
        const DialogRun none = RunDialog(*plugin, photo, std::string("none-") + p.name + ".txt", "wait 1\nclick 1\n");
        const DialogRun one =
            RunDialog(*plugin, photo, std::string("one-") + p.name + ".txt", last + "wait 1\nclick 1\n");
        const DialogRun six =
            RunDialog(*plugin, photo, std::string("six-") + p.name + ".txt", burst + "wait 1\nclick 1\n");
        const DialogRun settled =
            RunDialog(*plugin, photo, std::string("settled-") + p.name + ".txt", apart + "click 1\n");
        for (const DialogRun* r : {&none, &one, &six, &settled}) ASSERT_TRUE(r->result.ok) << r->result.message;
        // One step: its refit and one render.
        const int32_t render = ProxyAdvances(*one.host) - ProxyAdvances(*none.host) - 1;
        EXPECT_GE(render, 1);
        EXPECT_EQ(ProxyAdvances(*six.host), ProxyAdvances(*one.host) + 5);
        EXPECT_EQ(ProxyAdvances(*settled.host), ProxyAdvances(*one.host) + 5 * (1 + render));
        EXPECT_TRUE(six.out.data == none.out.data);
    }
}

// Sizes far outside the window's limits are kept to them (the nib's size,
// the screen's: 1440 × 900 without a display), and whatever size the
// window had, OK writes what a plain OK writes.
TEST(WindowSize, NoWindowSizeChangesWhatOKWrites) {
    const fh::Image photo = SampleImage();
    struct Sweep {
        const char* name;
        const char* lines;
        int shotWidth, shotHeight;  // 0: the nib's width
    };
    const Sweep sweeps[] = {
        {"narrow", "resize 500 648\n", 0, 648},
        {"low", "resize 800 200\n", 0, 648},
        {"tiny-then-full", "resize 1 1\nwait 1\nresize 800 648\nwait 1\n", 0, 648},
        {"huge", "resize 32767 32767\nwait 1\n", 1440, 900},
        {"huge-then-tiny", "resize 32767 32767\nresize 300 200\nwait 1\n", 0, 648},
    };
    for (const Product& p : kProducts) {
        SCOPED_TRACE(p.name);
        auto plugin = LoadPlugin(p.plugin);
        ASSERT_TRUE(plugin);
        const DialogRun plain = RunDialog(*plugin, photo, std::string("plain-") + p.name + ".txt", "click 1\n");
        ASSERT_TRUE(plain.result.ok) << plain.result.message;
        for (const Sweep& s : sweeps) {
            SCOPED_TRACE(s.name);
            const std::string shots = ShotsFolder(std::string("sizes-") + p.name + "-" + s.name);
            const DialogRun r = RunDialog(*plugin, photo, std::string("sizes-") + p.name + "-" + s.name + ".txt",
                                          std::string(s.lines) + "shot sized\nclick 1\n", shots);
            ASSERT_TRUE(r.result.ok) << r.result.message;
            EXPECT_TRUE(r.out.data == plain.out.data);
            const int width = s.shotWidth ? s.shotWidth : p.nibWidth;
            EXPECT_EQ(Probe(shots + "/sized.png", "print(im.size[0], im.size[1])"),
                      std::to_string(width) + " " + std::to_string(s.shotHeight));
        }
    }
}

}  // namespace
