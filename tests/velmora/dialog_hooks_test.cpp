// Velmora's dialog hooks in-process, over its window from its nib: the
// nib against the control table, the table itself, which items re-render
// and take undo steps, the enable states by style and depth, the stash,
// the factory and glue-step buttons, and the export keywords.
#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Filter/export/iptc.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"
#include "Filter/dialog/memory_dots.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/driver/services.h"
#include "Filter/dialog/zudaz.h"
#include "HIFramework/anglecontrol.h"
#include "effects/velmora/velmora_dialog.h"
#include "platform/ui/toolkit.h"
#include "tests/ui/nib_check.h"
#include "velmora_rig.h"

namespace {

using namespace velmora;
using velmoratest::Rig;

constexpr const char* kNib = GIMBALUX_SOURCE_DIR "/plugins/Velmora/Resources/velmora.nib";

// The dialog's window; the angle control's class is registered first, as
// the dialog does before it loads the window.
WindowRef LoadDialog() {
    HIObjectClassRef angleClass = nullptr;
    HIAngleControlRegisterType(&angleClass);
    return nib_check::WindowFromNibFile(kNib, "xparams");
}

struct DialogWindow {
    DialogWindow() : window(LoadDialog()) {}
    ~DialogWindow() { DisposeWindow(window); }
    ControlRef Item(int16_t item) const { return GetZudazItem(window, item); }
    bool Active(int16_t item) const { return IsControlActive(Item(item)); }
    WindowRef window;
};

TEST(VelmoraNib, TheDialogMatchesTheControlTable) {
    DialogWindow d;
    ASSERT_TRUE(d.window);
    for (const std::string& p : nib_check::CheckWindowAgainstTable(d.window, GetAssociations)) ADD_FAILURE() << p;
    // The framework's own items, numbered by the product's constant record.
    for (int16_t item : {kProduct.itemUndo, kProduct.itemSave, kProduct.itemLoad, kProduct.itemAbout,
                         kProduct.itemInfo, kProduct.itemZoomIn, kProduct.itemZoomOut, kProduct.itemActualSize,
                         kProduct.itemPresetName, kProduct.itemGlueStep})
        EXPECT_TRUE(d.Item(item)) << item;
    WindowRef info = nib_check::WindowFromNibFile(kNib, "quickinfo");
    EXPECT_TRUE(info);
    if (info) DisposeWindow(info);
}

TEST(VelmoraControlTable, EveryItemItsKindPairAndExtra) {
    struct Case {
        int16_t item;
        int32_t kind;
        int16_t main, partner;
        int32_t extra;
    };
    const Case cases[] = {
        {17, 0, 17, 28, -1}, {28, 0, 17, 28, -1}, {19, 0, 19, 27, -1}, {27, 0, 19, 27, -1},
        {6, 3, 6, -1, 0},    {31, 3, 31, -1, 0},  {41, 3, 41, -1, 0},  {33, 13, 33, -1, 0},
        {37, 13, 37, -1, 0}, {29, 17, 29, -1, 0}, {9, 7, 9, -1, 0},    {24, 7, 24, -1, 0},
        {117, 7, 117, -1, 0}, {150, 7, 150, -1, 0}, {8, 18, 8, -1, 0},  {121, 25, 121, -1, 0},
        {145, 25, 145, -1, 0}, {119, 26, 119, -1, 0}, {7, 1, -1, -1, 8},  {26, 1, -1, -1, -1},
        {40, 1, -1, -1, 13}, {32, 1, -1, -1, 9},  {1, -1, -1, -1, 0},  {5, -1, -1, -1, 0},
        {14, -1, -1, -1, 0}, {118, -1, -1, -1, 0}, {146, -1, -1, -1, 0}, {-4, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const nib_check::Entry e = nib_check::Lookup(GetAssociations, c.item);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.main, c.main);
        EXPECT_EQ(e.partner, c.partner);
        EXPECT_EQ(e.extra, c.extra);
        EXPECT_EQ(e.min, 0);
        EXPECT_EQ(e.max, 100);
    }
}

// One table: whether a hit re-renders, and which undo step it takes.
TEST(VelmoraItems, RefreshAndUndoByItem) {
    Rig r(velmoratest::Picture(8, 8, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    struct Case {
        int16_t item;
        bool refresh;
        int32_t undo;
    };
    const Case cases[] = {
        {1, false, 0},   {2, false, 0},   {5, true, 1},    {9, false, 0},   {15, false, 2},  {12, true, 0},
        {13, true, 0},   {14, false, 0},  {17, true, 1},   {28, false, 0},  {19, true, 1},   {27, false, 0},
        {6, true, 1},    {31, true, 1},   {41, true, 1},   {33, true, 1},   {37, true, 1},   {29, true, 1},
        {24, true, 1},   {25, true, 0},   {39, true, 1},   {42, true, 1},   {115, true, 1},  {117, true, 1},
        {150, true, 0},  {8, false, 0},   {26, false, 0},  {121, false, 0}, {119, false, 0}, {118, false, 0},
        {777, false, 1},
    };
    g->storage->hoveredDot = -1;  // as the dialog opens
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(ProvokesRefresh(c.item, 0, g), c.refresh);
        EXPECT_EQ(MagicProvocation(c.item, g), c.refresh);
        EXPECT_EQ(UndoWorthy(c.item, g), c.undo);
    }
    // A dot that holds settings is worth a step on file, unless control-clicked.
    g->storage->hoveredDot = 2;
    EXPECT_EQ(UndoWorthy(119, g), 2);
    g->storage->dotState[3] = 1;
    EXPECT_EQ(UndoWorthy(124, g), 2);
    g->controlKeyAtCommand = 1;
    EXPECT_EQ(UndoWorthy(124, g), 0);
    EXPECT_FALSE(MagicProvocation(INT_MAX, g));
}

TEST(VelmoraItems, TheStyleEnablesTheAngleAndShapeControls) {
    Rig r(velmoratest::Picture(8, 8, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    DialogWindow d;
    ASSERT_TRUE(d.window);
    for (int32_t style = 1; style <= 13; ++style) {
        SCOPED_TRACE(style);
        Word(g, kWordStyleChoice) = style;
        DoTheStash(d.window, g, 0, 0);
        const bool chromeOrScribble = style == 4 || style == 5;
        EXPECT_EQ(g->storage->itemUsable[kItemAngleLabel], chromeOrScribble);
        EXPECT_EQ(g->storage->itemUsable[kItemOrientationAngle], chromeOrScribble);
        EXPECT_EQ(g->storage->itemUsable[kItemShapeLabel], style == 4);
        EXPECT_EQ(g->storage->itemUsable[kItemOrientationShape], style == 4);
        EXPECT_EQ(d.Active(kItemAngleLabel), chromeOrScribble);
        EXPECT_EQ(d.Active(kItemOrientationAngle), chromeOrScribble);
        EXPECT_EQ(d.Active(kItemShapeLabel), style == 4);
        EXPECT_EQ(d.Active(kItemOrientationShape), style == 4);
    }
    // The style the popup shows is the style the enable states follow.
    SetControl32BitValue(d.Item(kItemStyle), 5);
    SetHilites(0, d.window, g);
    EXPECT_EQ(Word(g, kWordStyleChoice), 5);
    EXPECT_TRUE(d.Active(kItemAngleLabel));
    EXPECT_FALSE(d.Active(kItemOrientationShape));
}

TEST(VelmoraItems, GlueControlsAreOffInThirtyTwoBitDocumentsOnly) {
    for (int32_t depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        Rig r(velmoratest::Picture(8, 8, 3, depth), nullptr);
        ASSERT_TRUE(r.Open());
        Globals* g = &r.rig.g;
        DialogWindow d;
        MakeEverythingUsable(g);
        Word(g, kWordGlueMode) = 23;
        DoTheStash(d.window, g, 0, 0);
        SetGlueHilite(d.window, g);
        for (int16_t item : {kItemGlueMode, kItemGlueLabel, kItemNextGlueMode}) {
            EXPECT_EQ(g->storage->itemUsable[item] == 1, depth != 32) << item;
            EXPECT_EQ(d.Active(item), depth != 32) << item;
        }
        EXPECT_EQ(Word(g, kWordGlueMode), 23);
    }
}

// Every setting goes to its control and back unchanged (the angle 300 the
// control answers as -60); a slider pair's value comes back from its box
// within 0 .. 100; spareChoice has no control.
TEST(VelmoraItems, StashCarriesEverySettingBothWays) {
    Rig r(velmoratest::Picture(8, 8, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    DialogWindow d;
    const std::pair<int32_t, int32_t> set[] = {
        {kWordStyleChoice, 4},  {kWordEdgeWidth, 37},        {kWordEdgeStrength, 250}, {kWordGradientAxes, 2},
        {kWordSourceChannel, 3}, {kWordColourPalette, 1},     {kWordSpareChoice, 6},    {kWordOrientationShape, 5},
        {kWordOrientationAngle, 300}, {kWordSmoothOrientation, 0}, {kWordInvertValues, 1}, {kWordGlueMode, 62},
    };
    for (auto [w, v] : set) Word(g, w) = v;
    DoTheStash(d.window, g, 0, 0);
    EXPECT_EQ(GetControl32BitValue(d.Item(kItemStyle)), 4);
    EXPECT_EQ(GetControl32BitValue(d.Item(kItemEdgeWidth)), 37);
    EXPECT_EQ(GetControl32BitValue(d.Item(kItemGlueMode)), 62);
    for (auto [w, v] : set) Word(g, w) = -7;
    Word(g, kWordSpareChoice) = 6;
    DoTheStash(d.window, g, 0, 1);
    for (auto [w, v] : set) EXPECT_EQ(Word(g, w), w == kWordEdgeStrength ? 100 : v) << w;
}

TEST(VelmoraItems, FactoryAndGlueStepButtons) {
    Rig r(velmoratest::Picture(8, 8, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    DialogWindow d;
    TParameters snapshot{};
    Ferreting(&snapshot, g);
    EXPECT_STREQ(PresetName(g), "Velmora settings.m6k");
    Word(g, kWordEdgeWidth) = 77;
    Word(g, kWordGlueMode) = 62;
    unsigned char refresh = 0;
    Factory(g, d.window, 114, &refresh);  // not its item
    EXPECT_EQ(refresh, 0);
    RandomizeIt(g, d.window, kItemNextGlueMode, &refresh);
    EXPECT_EQ(refresh, 1);
    EXPECT_EQ(Word(g, kWordGlueMode), 1);  // 62 wraps to 1
    EXPECT_EQ(GetControl32BitValue(d.Item(kItemGlueMode)), 1);
    RandomizeIt(g, d.window, kItemNextGlueMode, &refresh);
    EXPECT_EQ(Word(g, kWordGlueMode), 2);
    EXPECT_STREQ(PresetName(g), "Velmora settings.m6k");  // the step keeps the name
    refresh = 0;
    Factory(g, d.window, kItemFactory, &refresh);
    EXPECT_EQ(refresh, 1);
    EXPECT_STREQ(PresetName(g), "plain settings.m6k");
    for (const Setting& s : kSettings) EXPECT_EQ(Word(g, s.word), s.factory) << s.word;
    EXPECT_EQ(Word(g, kWordGlueMode), 1);
    EXPECT_EQ(GetControl32BitValue(d.Item(kItemEdgeWidth)), 20);
    // Cancel's snapshot brings back the name with the settings.
    UnFerreting(&snapshot, g);
    EXPECT_STREQ(PresetName(g), "Velmora settings.m6k");
}

// The label under the preview shows the preset name after each of these,
// whatever it showed before: Factory (which names the settings), a memory
// dot brought back (its file holds no name: the settings go by the dot's
// file name; a dot without a file changes nothing), and a save, which keeps
// the name when it is cancelled or fails.
TEST(VelmoraItems, ThePresetNameLabelFollowsTheName) {
    Rig r(velmoratest::Picture(8, 8, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    g->navServicesAvailable = 1;
    DialogWindow d;
    auto label = [&d] {
        char text[256] = {};
        int32_t n = 0;
        GetControlData(d.Item(kItemPresetName), 0, kControlStaticTextTextTag, 255, text, &n);
        return std::string(text, size_t(std::clamp(n, int32_t(0), int32_t(255))));
    };
    const std::string tmp = getenv("TMPDIR");
    const std::string notAFolder = tmp + "/label-plain-file";
    std::FILE* f = std::fopen(notAFolder.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    // Dot 3 keeps an edge width of 33.
    Word(g, kWordEdgeWidth) = 33;
    DoTotalMemoryDotSave(g, d.window, 3);

    struct Case {
        const char* what;
        int16_t item;          // the button pressed
        const char* answer;    // the save dialog's answer; null cancels
        const char* expected;  // the name, and the label, afterwards
    };
    const Case cases[] = {
        {"factory", kItemFactory, nullptr, "plain settings.m6k"},
        // A recalled dot brings its words back and leaves the name alone.
        {"memory dot", 0, nullptr, "my look.txt"},
        {"memory dot without a file", -1, nullptr, "my look.txt"},
        {"cancelled save", kProduct.itemSave, nullptr, "my look.txt"},
        {"failed save", kProduct.itemSave, "label-plain-file/my look.m6k", "my look.txt"},
        {"save", kProduct.itemSave, "saved look.m6k", "saved look.m6k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPresetName(g, "my look.txt");
        set_statictext_zudaz(d.window, kItemPresetName, "what it showed before");
        Word(g, kWordEdgeWidth) = 77;
        unsigned char refresh = 0;
        UIClearAnswers();
        testing::internal::CaptureStderr();
        if (c.item == kItemFactory) {
            Factory(g, d.window, kItemFactory, &refresh);
        } else if (c.item <= 0) {
            DoTotalMemoryDotLoad(g, d.window, c.item == 0 ? 3 : 7, &refresh);
        } else {
            UIPushFileChooserAnswer(c.answer ? (tmp + "/" + c.answer).c_str() : nullptr);
            SaveAndLoad_core(g, d.window, c.item, &refresh);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(PresetName(g), c.expected);
        EXPECT_EQ(label(), c.expected);
        if (c.item <= 0) {
            EXPECT_EQ(Word(g, kWordEdgeWidth), c.item == 0 ? 33 : 77);
        }
    }
    // A preset loaded is named after its file, in Mac OS Roman ('?' for what
    // it cannot say); the label shows the file's name as the file dialogs
    // do: a byte outside UTF-8 as its Latin-1 letter, an emoji as itself.
    struct Loaded {
        const char* file;
        const char* name;
        const char* label;
    };
    const Loaded loaded[] = {
        {"caf\xC3\xA9.m6k", "caf\x8E.m6k", "caf\xC3\xA9.m6k"},
        {"caf\xE9.m6k", "caf\x8E.m6k", "caf\xC3\xA9.m6k"},
        {"\xFF\xFE.m6k", "\xD8?.m6k", "\xC3\xBF\xC3\xBE.m6k"},
        {"smile \xF0\x9F\x98\x80.m6k", "smile ?.m6k", "smile \xF0\x9F\x98\x80.m6k"},
    };
    const std::string saved = tmp + "/saved look.m6k";
    for (const Loaded& k : loaded) {
        SCOPED_TRACE(k.label);
        const std::string path = tmp + "/" + k.file;
        std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
        unsigned char refresh = 0;
        UIClearAnswers();
        UIPushFileChooserAnswer(path.c_str());
        SaveAndLoad_core(g, d.window, kProduct.itemLoad, &refresh);
        EXPECT_STREQ(PresetName(g), k.name);
        EXPECT_EQ(label(), k.label);
        // Dot 3's words come back under the loaded file's name and label.
        DoTotalMemoryDotLoad(g, d.window, 3, &refresh);
        EXPECT_EQ(Word(g, kWordEdgeWidth), 33);
        EXPECT_STREQ(PresetName(g), k.name);
        EXPECT_EQ(label(), k.label);
        std::filesystem::remove(path);
    }
    // The dialog's tear-down gives back the hovered dot's thumbnail.
    DetachAndDumpPICT_Memdot_Thumbnail(d.window, g);
}

// The framework's zoom buttons under Velmora's numbers: 13 out, 12 in, 14
// actual size, whose title shows the scale.
TEST(VelmoraItems, ZoomButtonsByTheProductsNumbers) {
    Rig r(velmoratest::Picture(1000, 800, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    DialogWindow d;
    auto title = [&](int16_t item) {
        char text[64] = {};
        GetControlTitleAsCString(d.Item(item), text, sizeof text);
        return std::string(text);
    };
    SetUpProxyForPreviewItem(g, Rect{10, 20, 318, 428});
    ASSERT_EQ(g->fitProxyScale, 3);
    unsigned char refresh = 0;
    Handle3Zoomers(g, d.window, 13, &refresh);  // out, at the fit scale
    Handle3Zoomers(g, d.window, 10, &refresh);  // not a zoom button here
    EXPECT_EQ(Word(g, kWordProxyScale), 3);
    EXPECT_EQ(refresh, 0);
    FixZoomers(d.window, g);
    EXPECT_EQ(title(14), "33%");
    EXPECT_FALSE(d.Active(13));
    Handle3Zoomers(g, d.window, 12, &refresh);  // in
    EXPECT_EQ(Word(g, kWordProxyScale), 2);
    EXPECT_EQ(refresh, 1);
    FixZoomers(d.window, g);
    EXPECT_EQ(title(14), "50%");
    EXPECT_TRUE(d.Active(12) && d.Active(13) && d.Active(14));
    Handle3Zoomers(g, d.window, 14, &refresh);  // actual size
    EXPECT_EQ(Word(g, kWordProxyScale), 1);
    FixZoomers(d.window, g);
    EXPECT_EQ(title(14), "100%");
    EXPECT_FALSE(d.Active(12));
}

TEST(VelmoraKeywords, StyleAndGlueModeNames) {
    Rig r(velmoratest::Picture(8, 8, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    struct Case {
        int32_t style, glue;
        std::vector<std::string> keywords;
    };
    const Case cases[] = {
        {1, 1, {"blurry"}},       {2, 9, {"thin/hard", "multiply"}},
        {13, 62, {"thorny", "screendim"}}, {11, 2, {"antitangled", "procedural +"}},
        {0, 7, {"add"}},          {14, 0, {}},
        {-1, 63, {}},             {INT_MIN, INT_MAX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.glue);
        Word(g, kWordStyleChoice) = c.style;
        Word(g, kWordGlueMode) = c.glue;
        TIPTCThing record;
        InitIPTC(&record);
        AddSettingsSpecificKeywords(&record, g);
        std::vector<std::string> got;
        for (int32_t i = 0; i < record.keywordCount; ++i) got.push_back(record.keywords[i]);
        EXPECT_EQ(got, c.keywords);
    }
}

}  // namespace
