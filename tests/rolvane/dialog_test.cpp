// Rolvane's dialog through the host: moving an offset or the master slider
// synchronises the channels through the controls, the preview re-renders as
// the item hooks say, and the screenshots show the effect before and after.
#include <sys/stat.h>

#include "rolvane_support.h"
#include "support/dialog_run.h"

using namespace rolvane;
using namespace dialogtest;

namespace {

fh::Image Photo() {
    fh::Image img;
    EXPECT_TRUE(fh::ReadImage(GIMBALUX_SOURCE_DIR "/samples/camera.png", img).ok);
    return img;
}

TEST(RolvaneDialog, ChannelsSynchroniseThroughTheControls) {
    auto plugin = LoadRolvane();
    const fh::Image photo = SweepImage(96, 64, 3, 8, 7);
    struct Case {
        const char* name;
        const char* script;
        int32_t renders;
        std::vector<std::pair<const char*, int32_t>> words;  // scripting key, value
        bool synchronised = true;
    };
    const Case cases[] = {
        // The red offset at 60 leaves room for an amplitude of 40.
        {"red offset", "drag-slider 16 60\nclick 1\n", 2, {{"0002", 60}, {"0003", 40}}},
        {"red offset down", "drag-slider 16 -70\nclick 1\n", 2, {{"0002", -70}, {"0003", 30}}},
        // The green amplitude at 90 pushes an offset of 30 back to 10.
        {"green amplitude", "drag-slider 28 30\ndrag-slider 34 90\nclick 1\n", 3, {{"0006", 10}, {"0007", 90}}},
        // The master frequency moves all three.
        {"master", "drag-slider 25 7\nclick 1\n", 2, {{"0000", 7}, {"0004", 7}, {"0008", 7}, {"0012", 7}}},
        // A box refreshes once, a second after the last key; only sliders
        // synchronise, so the amplitude stays as it was.
        {"offset box", "drag-slider 22 100\ntype 18 50\nwait 0.5\nclick 1\n", 2, {{"0002", 50}, {"0003", 100}}, false},
        {"offset box, timer", "drag-slider 22 100\ntype 18 50\nwait 1\nclick 1\n", 3, {{"0002", 50}}, false},
        {"zero phases", "click 48\nclick 1\n", 2, {{"0001", 0}, {"0005", 0}, {"0009", 0}}},
        {"next glue mode", "click 70\nclick 1\n", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRun r = RunDialog(*plugin, photo, "rolvane-dialog.txt", c.script);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(r.result.liveBuffers, 0);
        EXPECT_EQ(r.result.liveHandles, 0);
        EXPECT_EQ(ProxyAdvances(*r.host), 1 + c.renders);
        for (const auto& [key, value] : c.words) {
            const OSType k = (OSType(uint8_t(key[0])) << 24) | (OSType(uint8_t(key[1])) << 16) |
                             (OSType(uint8_t(key[2])) << 8) | OSType(uint8_t(key[3]));
            EXPECT_EQ(RecordedLong(*r.host, k), value) << key;
        }
        // Every channel's map stays within range.
        for (int32_t ch = 0; ch < 3 && c.synchronised; ++ch)
            EXPECT_LE(std::abs(PluginWord(*plugin, 81 + 4 * ch)) + PluginWord(*plugin, 82 + 4 * ch), 100);
    }
}

TEST(RolvaneDialog, CancelRestoresTheSettingsAndWritesNothing) {
    auto plugin = LoadRolvane();
    const fh::Image photo = SweepImage(64, 48, 3, 8, 3);
    ASSERT_TRUE(RunDialog(*plugin, photo, "rolvane-ok.txt", "click 1\n").result.ok);
    const std::vector<int32_t> before(&PluginWord(*plugin, 79), &PluginWord(*plugin, 101));
    DialogRun r = RunDialog(*plugin, photo, "rolvane-cancel.txt", "drag-slider 16 60\ndrag-slider 25 9\nclick 2\n");
    EXPECT_EQ(r.result.result, -128);
    EXPECT_FALSE(r.result.ok);
    EXPECT_EQ(r.result.liveBuffers, 0);
    EXPECT_EQ(r.result.liveHandles, 0);
    // The words Cancel restores; the shadows are the dialog's working state.
    for (int32_t w = 79; w <= 91; ++w) EXPECT_EQ(PluginWord(*plugin, w), before[size_t(w - 79)]) << "word " << w;
}

TEST(RolvaneDialog, ScreenshotsBeforeAndAfterAChange) {
    auto plugin = LoadRolvane();
    const std::string shots = TEST_ARTIFACTS_DIR;
    DialogRun r = RunDialog(*plugin, Photo(), "rolvane-shots.txt",
                            "click 115\n"
                            "shot rolvane-dialog-factory\n"
                            "drag-slider 25 6\n"
                            "drag-slider 29 40\n"
                            "shot rolvane-dialog-changed\n"
                            "click 10\n"
                            "pan 5 -40 -40\n"
                            "shot rolvane-dialog-zoomed-panned\n"
                            "click 1\n",
                            shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    fh::Image factory, changed;
    ASSERT_TRUE(fh::ReadImage(shots + "/rolvane-dialog-factory.png", factory).ok);
    ASSERT_TRUE(fh::ReadImage(shots + "/rolvane-dialog-changed.png", changed).ok);
    EXPECT_FALSE(factory.data == changed.data);
    // Frequency 6 everywhere after the master moved, green phase 40.
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0000")), 6);
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0008")), 6);
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0005")), 40);
}

}  // namespace
