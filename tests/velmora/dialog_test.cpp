// Velmora's dialog driven through the host by scripts of user actions:
// changed style, width and angle give the image of a descriptor run with
// the same words; the preview after a change equals a fresh dialog's; the
// settings OK leaves behind load back equal; the dice under a fixed seed;
// screenshots for the README.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Filter/files/settings_files.h"
#include "effects/velmora/velmora_dialog.h"
#include "host/core/descriptors.h"
#include "settings/settings_support.h"
#include "support/descriptor_items.h"
#include "support/dialog_files.h"
#include "support/dialog_run.h"
#include "velmora_rig.h"

namespace {

using namespace velmora;
using namespace dialogtest;
using velmoratest::Rig;

// The keys in record order with the words they carry.
const std::pair<const char*, int32_t> kKeys[] = {
    {"QDky", kWordStyleChoice},   {"0002", kWordEdgeWidth},        {"0003", kWordEdgeStrength},
    {"QEky", kWordGradientAxes},  {"Qsky", kWordSourceChannel},    {"0006", kWordColourPalette},
    {"QCky", kWordOrientationShape}, {"0008", kWordOrientationAngle}, {"0009", kWordSmoothOrientation},
    {"GLUE", kWordGlueMode},      {"0011", kWordInvertValues},
};

// A recorded value as its slot holds it: enumerations by their two digits.
int32_t SlotOf(const fh::DescriptorItem& item) {
    if (item.type != fh::kDescTypeEnum) return item.value;
    const uint32_t v = uint32_t(item.value);
    return int32_t(((v >> 8) & 0xFF) - '0') * 10 + int32_t((v & 0xFF) - '0');
}

std::map<int32_t, int32_t> RecordedSlots(const fh::FilterHost& host) {
    std::map<int32_t, int32_t> m;
    if (!host.recorded()) return m;
    for (const fh::DescriptorItem& item : *host.recorded())
        for (auto [k, w] : kKeys)
            if (item.key == testsupport::CodeOf(k)) m[w] = SlotOf(item);
    return m;
}

// The factory settings with changes.
std::map<int32_t, int32_t> Settings(const std::map<int32_t, int32_t>& changes) {
    std::map<int32_t, int32_t> m;
    for (const Setting& s : kSettings)
        if (s.word != kWordSpareChoice) m[s.word] = s.factory;
    m[kWordGlueMode] = 1;
    for (auto [w, v] : changes) m[w] = v;
    return m;
}

// A descriptor that carries the settings.
fh::Descriptor DescriptorOf(const std::map<int32_t, int32_t>& slots) {
    const std::map<int32_t, const char*> types = {{kWordStyleChoice, "QDty"}, {kWordGradientAxes, "QEty"},
                                                  {kWordSourceChannel, "Qsty"}, {kWordOrientationShape, "QCty"},
                                                  {kWordGlueMode, "GLty"}};
    const std::set<int32_t> booleans = {kWordColourPalette, kWordSmoothOrientation, kWordInvertValues};
    fh::Descriptor d;
    for (auto [k, w] : kKeys) {
        const int32_t v = slots.at(w);
        if (types.count(w)) {
            char code[8];
            std::snprintf(code, sizeof code, "%.2s%02d", types.at(w), int(v));
            d.push_back({testsupport::CodeOf(k), fh::kDescTypeEnum, int32_t(testsupport::CodeOf(code)), testsupport::CodeOf(types.at(w))});
        } else {
            d.push_back({testsupport::CodeOf(k), booleans.count(w) ? fh::kDescTypeBool : fh::kDescTypeLong, v, 0});
        }
    }
    return d;
}

fh::Image DescriptorRun(fh::Plugin& plugin, const fh::Image& src, const std::map<int32_t, int32_t>& slots) {
    fh::HostOptions o;
    o.descriptor = DescriptorOf(slots);
    fh::FilterHost host(o);
    fh::Image out;
    const fh::RunResult rr = host.Run(plugin, src, nullptr, out);
    EXPECT_TRUE(rr.ok) << rr.message;
    return out;
}

std::string CacheFile() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux/Velmora cached settings C"; }

TEST(VelmoraDialog, ChangedStyleWidthAndAngleEqualADescriptorRun) {
    const fh::Image photo = velmoratest::Picture(320, 240, 3, 8, 11);
    const std::string shots = std::string(TEST_ARTIFACTS_DIR);
    struct Case {
        const char* name;
        int32_t style;
        bool turns;  // whether the angle control is on for the style
    };
    // Chrome turns its map by the angle: the dial (80 points) tracks from
    // (39.38, 37.81) of its view, so a click 30 left of the item's middle
    // and 2 up lands (-29.38, 0.19) from there: -89.6 degrees, kept as 271.
    // Halo has no angle: its control is off and the click changes nothing
    // (halo is drawn already).
    for (const Case c : {Case{"chrome", 4, true}, Case{"halo", 6, false}}) {
        SCOPED_TRACE(c.name);
        // Each from the factory settings: no cached ones, a fresh parameter block.
        std::remove(CacheFile().c_str());
        auto plugin = velmoratest::LoadVelmora();
        const std::string prefix = std::string("velmora-dialog-") + c.name;
        const std::string script = "shot " + prefix + "-open\n" + "choose 33 " + std::to_string(c.style) +
                                   "\ndrag-slider 17 35\nclick 29 -30 -2\nshot " + prefix + "-changed\nclick 1\n";
        DialogRun r = RunDialog(*plugin, photo, prefix + ".txt", script, shots);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(r.result.liveBuffers, 0);
        const int32_t angle = RecordedSlots(*r.host)[kWordOrientationAngle];
        if (c.turns) {
            EXPECT_EQ(angle, 271);
        } else {
            EXPECT_EQ(angle, 45);
        }
        const std::map<int32_t, int32_t> expected = {
            {kWordStyleChoice, c.style}, {kWordEdgeWidth, 35}, {kWordOrientationAngle, angle}};
        EXPECT_EQ(RecordedSlots(*r.host), Settings(expected));
        const fh::Image byDescriptor = DescriptorRun(*plugin, photo, Settings(expected));
        EXPECT_TRUE(byDescriptor.data == r.out.data);
        EXPECT_FALSE(r.out.data == photo.data);
        fh::Image open, changed;
        ASSERT_TRUE(fh::ReadImage(shots + "/" + prefix + "-open.png", open).ok);
        ASSERT_TRUE(fh::ReadImage(shots + "/" + prefix + "-changed.png", changed).ok);
        EXPECT_FALSE(open.data == changed.data) << "the preview follows the settings";
    }
}

// The last style, "thorny", is reached through the style pop-up's menu by
// typing its start, as a choice in the script reaches it.
// With chrome chosen the angle dial is the tenth control Tab visits (the
// column above it first); the keys turn it and OK keeps the angle, 0 … 359.
// With halo the dial is off: Tab passes it and the keys turn nothing.
TEST(VelmoraDialog, TheKeysTurnTheFocusedAngleDial) {
    const fh::Image photo = velmoratest::Picture(96, 80, 3, 8, 11);
    struct Case {
        int32_t style;
        const char* keys;
        int32_t angle;
    };
    const Case cases[] = {
        {4, "key right\n", 46},
        {4, "key down\nkey down\n", 43},
        {4, "key page-up\nkey up\n", 61},
        {4, "key page-down\nkey page-down\nkey page-down\nkey left\n", 359},
        {6, "key right\nkey page-up\n", 45},
    };
    std::string tabs;
    for (int i = 0; i < 10; ++i) tabs += "key tab\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + ": " + c.keys);
        std::remove(CacheFile().c_str());
        auto plugin = velmoratest::LoadVelmora();
        DialogRun r = RunDialog(*plugin, photo, "velmora-dial-keys.txt",
                                "choose 33 " + std::to_string(c.style) + "\n" + tabs + c.keys + "click 1\n");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(RecordedSlots(*r.host)[kWordOrientationAngle], c.angle);
        EXPECT_TRUE(DescriptorRun(*plugin, photo, RecordedSlots(*r.host)).data == r.out.data);
    }
}

TEST(VelmoraDialog, TheLastStyleIsReachedThroughItsMenuAsAScriptedChoiceReachesIt) {
    const fh::Image photo = velmoratest::Picture(120, 90, 3, 8, 5);
    auto plugin = velmoratest::LoadVelmora();
    std::remove(CacheFile().c_str());
    DialogRun menu = RunDialog(*plugin, photo, "velmora-thorny-menu.txt", "click 33\nkeys tho\nkey return\nclick 1\n");
    ASSERT_TRUE(menu.result.ok) << menu.result.message;
    std::remove(CacheFile().c_str());
    DialogRun chosen = RunDialog(*plugin, photo, "velmora-thorny-choose.txt", "choose 33 13\nclick 1\n");
    ASSERT_TRUE(chosen.result.ok) << chosen.result.message;
    EXPECT_EQ(RecordedSlots(*menu.host)[kWordStyleChoice], 13);
    EXPECT_EQ(RecordedSlots(*menu.host), RecordedSlots(*chosen.host));
    EXPECT_TRUE(menu.out.data == chosen.out.data);
}

// OK keeps the settings in the cached settings file: read back it holds
// the dialog's words, and the next dialog opens on them. A preset written
// by the product's writer opens the same way.
TEST(VelmoraDialog, SettingsKeptAtOKLoadBackEqual) {
    auto plugin = velmoratest::LoadVelmora();
    const fh::Image photo = velmoratest::Picture(120, 90, 3, 8, 5);
    std::remove(CacheFile().c_str());
    DialogRun first = RunDialog(*plugin, photo, "velmora-keep.txt",
                                "choose 33 9\ndrag-slider 19 44\nchoose 34 2\nchoose 35 3\nclick 6\nclick 41\n"
                                "choose 37 12\nclick 1\n");
    ASSERT_TRUE(first.result.ok) << first.result.message;
    const std::map<int32_t, int32_t> chosen =
        Settings({{kWordStyleChoice, 9}, {kWordEdgeStrength, 44}, {kWordGradientAxes, 2}, {kWordSourceChannel, 3},
                  {kWordColourPalette, 1}, {kWordInvertValues, 1}, {kWordGlueMode, 12}});
    EXPECT_EQ(RecordedSlots(*first.host), chosen);

    // The cached file read back in-process.
    {
        Rig r(velmoratest::Picture(4, 4, 3, 8), nullptr);
        ASSERT_TRUE(r.Open());
        FSRef ref{};
        std::snprintf(ref.path, sizeof ref.path, "%s", CacheFile().c_str());
        ASSERT_EQ(ReadSettingsFileSwitchably_ref(&r.rig.g, &ref, 0, kReadSettingsAndPicture, nullptr), noErr);
        for (auto [w, v] : chosen) EXPECT_EQ(Word(&r.rig.g, w), v) << w;
    }
    // The next dialog opens on them: OK at once records them again.
    DialogRun again = RunDialog(*plugin, photo, "velmora-keep-again.txt", "click 1\n");
    ASSERT_TRUE(again.result.ok);
    EXPECT_EQ(RecordedSlots(*again.host), chosen);
    EXPECT_TRUE(again.out.data == first.out.data);

    // A preset of other settings, written by the product, opens the same way.
    const std::map<int32_t, int32_t> preset =
        Settings({{kWordStyleChoice, 7}, {kWordEdgeWidth, 9}, {kWordOrientationShape, 3}, {kWordGlueMode, 2}});
    {
        Rig r(velmoratest::Picture(4, 4, 3, 8), nullptr);
        ASSERT_TRUE(r.Open());
        for (auto [w, v] : preset) Word(&r.rig.g, w) = v;
        FSRef ref{};
        std::snprintf(ref.path, sizeof ref.path, "%s", CacheFile().c_str());
        ASSERT_EQ(WriteSettingsFile_ref(&r.rig.g, &ref), noErr);
    }
    DialogRun loaded = RunDialog(*plugin, photo, "velmora-keep-preset.txt", "click 1\n");
    ASSERT_TRUE(loaded.result.ok);
    EXPECT_EQ(RecordedSlots(*loaded.host), preset);
    EXPECT_TRUE(loaded.out.data == DescriptorRun(*plugin, photo, preset).data);
}

// The preview a refresh shows after a change in the open dialog equals the
// preview of a dialog opened afresh on the settings the change left: the
// tile input and derivatives kept between refreshes follow every setting
// that feeds them (width and channel) and serve renderer settings as they are.
// Shots go to the test's own temporary folder.
std::string ShotFolder() { return std::getenv("TMPDIR"); }

// The preview item's pixels (its frame in the nib: 12, 12, 440 x 440) in a shot of the dialog.
std::vector<uint8_t> PreviewInShot(const std::string& name) {
    fh::Image shot;
    EXPECT_TRUE(fh::ReadImage(ShotFolder() + "/" + name + ".png", shot).ok);
    std::vector<uint8_t> px;
    if (shot.width < 452 || shot.height < 452) return px;
    const size_t row = size_t(shot.channels) * 440;
    for (int32_t y = 12; y < 452; ++y) {
        const uint8_t* left = shot.row(y) + 12 * shot.channels;
        px.insert(px.end(), left, left + row);
    }
    return px;
}

TEST(VelmoraDialog, PreviewAfterAChangeEqualsAFreshDialogOnTheNewSettings) {
    const fh::Image photo = velmoratest::Picture(360, 250, 3, 8, 21);
    struct Case {
        const char* name;
        int32_t style;
        const char* change;  // script lines
        std::map<int32_t, int32_t> settings;  // what the change leaves
        const char* view = "";  // lines that give the fresh dialog the same view (zoom)
    };
    const Case cases[] = {
        {"thin-soft-strength", 3, "drag-slider 19 30\n", {{kWordEdgeStrength, 30}}},
        {"thin-soft-width", 3, "drag-slider 17 41\n", {{kWordEdgeWidth, 41}}},
        {"chrome-channel", 4, "choose 35 3\n", {{kWordSourceChannel, 3}}},
        {"chrome-width-then-strength", 4, "drag-slider 17 9\ndrag-slider 19 55\n",
         {{kWordEdgeWidth, 9}, {kWordEdgeStrength, 55}}},
        {"scribble-channel-then-back", 5, "choose 35 2\nchoose 35 1\n", {}},
        {"blurry-axes", 1, "choose 34 1\n", {{kWordGradientAxes, 1}}},
        // The zoom hands in another input: the kept one serves no more.
        {"thin-soft-strength-then-zoom", 3, "drag-slider 19 30\nclick 12\n", {{kWordEdgeStrength, 30}}, "click 12\n"},
        {"chrome-zoom-then-strength", 4, "click 12\ndrag-slider 19 30\n", {{kWordEdgeStrength, 30}}, "click 12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each dialog from a fresh parameter block: a plug-in keeps its block between runs.
        auto plugin = velmoratest::LoadVelmora();
        std::map<int32_t, int32_t> settings = c.settings;
        settings[kWordStyleChoice] = c.style;
        std::remove(CacheFile().c_str());
        const std::string name = c.name;
        const std::string script = "choose 33 " + std::to_string(c.style) + "\nshot velmora-refresh-before-" + name +
                                   "\n" + c.change + "shot velmora-refresh-after-" + name + "\nclick 2\n";
        DialogRun changed =
            RunDialog(*plugin, photo, "velmora-refresh-changed.txt", script, ShotFolder());
        EXPECT_FALSE(changed.result.ok) << "cancelled";

        // A fresh dialog opens on the settings kept in the cached settings
        // file (a file reference names a file that is there).
        std::filesystem::create_directories(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux");
        std::ofstream(CacheFile()).flush();
        {
            Rig r(velmoratest::Picture(4, 4, 3, 8), nullptr);
            ASSERT_TRUE(r.Open());
            for (auto [w, v] : Settings(settings)) Word(&r.rig.g, w) = v;
            FSRef ref{};
            std::snprintf(ref.path, sizeof ref.path, "%s", CacheFile().c_str());
            ASSERT_EQ(WriteSettingsFile_ref(&r.rig.g, &ref), noErr);
        }
        plugin = velmoratest::LoadVelmora();
        DialogRun fresh = RunDialog(*plugin, photo, "velmora-refresh-fresh.txt",
                                    c.view + ("shot velmora-refresh-fresh-" + name + "\nclick 2\n"), ShotFolder());
        EXPECT_FALSE(fresh.result.ok) << "cancelled";
        std::remove(CacheFile().c_str());
        const std::vector<uint8_t> before = PreviewInShot("velmora-refresh-before-" + name),
                                   after = PreviewInShot("velmora-refresh-after-" + name),
                                   opened = PreviewInShot("velmora-refresh-fresh-" + name);
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(after == opened);
        EXPECT_EQ(before == after, c.settings.empty()) << "the change shows";
    }
}

// GIMBALUX_RANDOM_SEED fixes QuickDraw's seed at Prepare: the dice then
// draw the settings of that seed's row in the randomizer's table.
TEST(VelmoraDialog, DiceUnderAFixedSeed) {
    auto plugin = velmoratest::LoadVelmora();
    const fh::Image photo = velmoratest::Picture(100, 80, 3, 8, 3);
    setenv("GIMBALUX_RANDOM_SEED", "42", 1);
    DialogRun r = RunDialog(*plugin, photo, "velmora-dice.txt", "click 24\nshot velmora-dialog-dice\nclick 1\n",
                            std::string(TEST_ARTIFACTS_DIR));
    unsetenv("GIMBALUX_RANDOM_SEED");
    ASSERT_TRUE(r.result.ok) << r.result.message;
    // Seed 42: 7 54 74 3 2 0 2 4 204 0 0 18 (spareChoice has no key).
    EXPECT_EQ(RecordedSlots(*r.host),
              Settings({{kWordStyleChoice, 7}, {kWordEdgeWidth, 54}, {kWordEdgeStrength, 74},
                        {kWordGradientAxes, 3}, {kWordSourceChannel, 2}, {kWordColourPalette, 0},
                        {kWordOrientationShape, 4}, {kWordOrientationAngle, 204}, {kWordSmoothOrientation, 0},
                        {kWordInvertValues, 0}, {kWordGlueMode, 18}}));
}

}  // namespace

namespace {

// The information button opens Velmora's quick-information window; its OK
// closes it, the dialog's OK then ends the dialog.
TEST(VelmoraDialog, InformationWindow) {
    auto plugin = velmoratest::LoadVelmora();
    const std::string shots = std::string(TEST_ARTIFACTS_DIR);
    const std::string shot = shots + "/velmora-quickinfo.png";
    std::remove(shot.c_str());
    DialogRun r = RunDialog(*plugin, velmoratest::Picture(60, 40, 3, 8), "velmora-info.txt",
                            "click 39\nshot velmora-quickinfo\nclick 1\nclick 1\n", shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    fh::Image info;
    ASSERT_TRUE(fh::ReadImage(shot, info).ok);
    EXPECT_EQ(info.width, 460);
    EXPECT_EQ(info.height, 210);
}

// Save and load through the file dialogs, a layered PSD from the drag
// button: the preset carries its picture and its icon.
TEST(VelmoraDialog, PresetSavedAndLoadedBackThroughTheFileDialogsAndALayeredExport) {
    auto plugin = velmoratest::LoadVelmora();
    testsupport::ExpectSaveLoadAndLayeredExport(*plugin, velmoratest::Picture(200, 150, 3, 8),
                                                velmoratest::Scratch("velmora-file-commands"),
                                                {9, 15, 25, 17, 6, FourCC("0002"), "m6k", 88});
}

}  // namespace
