// The dialog's item values and dispatch in-process, over Dapplix's window
// from its nib: number box text both ways, values no box can show as typed,
// the spot a click on the preview sets, and the command handler by mode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/preview.h"
#include "Filter/files/settings_files.h"
#include "dapplix_support.h"
#include "effects/dapplix/guts_DapplixFilter.h"
#include "platform/ui/input.h"

using namespace dapplixtest;

namespace {

TEST(DialogItems, BoxTextReadsAsTheNumberItShows) {
    DialogWindow dialog;
    constexpr int16_t kBox = 20;
    struct Case {
        const char* text;
        double fraction;  // read as a float box
        int32_t integer;  // read as an integer box
    };
    const Case cases[] = {
        {"42", 42, 42},       {"12.9", 12.9, 129},   {"1 2", 12, 12},         {"3,5", 35, 35},
        {"", 0, 0},           {"abc", 0, 0},         {"-7", -7, -7},          {"+8", 8, 8},
        {"1e+06", 1e6, 1},    {"2.5E-3", 0.0025, 25}, {"1e", 1, 1},          {"be 5", 5, 5},
        {"50 %", 50, 50},     {"-2.5e-07", -2.5e-7, -25}, {"1e5e3", 1e53, 153}, {"1 e5", 15, 15},
        {"99999999999999999999", 1e20, 2147483647}, {"-99999999999", -99999999999.0, INT32_MIN},
        {"--5", 0, 0},        {"1e999", 0, 1999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialog.Type(kBox, c.text);
        EXPECT_DOUBLE_EQ(get_floatbox_zudaz(dialog.window, kBox), c.fraction);
        EXPECT_EQ(get_intbox_zudaz(dialog.window, kBox), c.integer);
    }
    // What a box shows reads back as the same float, exponents included.
    for (float v : {0.0f, 1.0f, -3.0f, 37.0f, 0.1f, 1e6f, 123456789.0f, -2.5e-7f, 3.4e38f, 16777217.0f, 1e-30f}) {
        set_floatbox_zudaz(dialog.window, kBox, v);
        EXPECT_EQ(float(get_floatbox_zudaz(dialog.window, kBox)), v) << dialog.Text(kBox);
    }
    char text[64];
    FormatBoxNumber(250.0f, text, sizeof text);
    EXPECT_STREQ(text, "250");
}

TEST(DialogItems, AWordOfAMillionReadsBackAsThePairsMaximum) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    DialogWindow dialog;
    // Words from files and scripts are not clamped; the dialog clamps them
    // when it reads its controls back.
    run.W(95) = 1000000;
    run.W(101) = -1000000;
    DoTheStash(dialog.window, &run.g, 0, 0);
    EXPECT_EQ(dialog.Text(20), "1000000");
    DoTheStash(dialog.window, &run.g, 0, 1);
    EXPECT_EQ(run.W(95), 100);
    EXPECT_EQ(dialog.Text(20), "100");
    EXPECT_EQ(run.W(101), 1);  // 1 … 200
    EXPECT_EQ(dialog.Text(18), "1");
}

TEST(DialogItems, TypingMovesTheSliderAtOnceAndArmsTheTimerOnce) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    DialogWindow dialog;
    UIUseVirtualClock(true);
    int fired = 0;
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(
        GetMainEventLoop(), kEventDurationForever, kEventDurationForever,
        [](EventLoopTimerRef, void* count) { ++*static_cast<int*>(count); }, &fired, &timer);
    VekZReply reply{};
    reply.window = dialog.window;
    reply.typingTimer = timer;
    dialog.Type(18, "250");  // frequency X of layer 1: 1 … 200
    MaybeCopeWithSlidersEditField(&reply, FourCC("  18"));
    EXPECT_EQ(dialog.Value(16), 200);
    EXPECT_EQ(dialog.Text(18), "250");  // left as typed until the read-back
    UIScript script;
    script.Wait(0.99);
    script.Call([&] {
        EXPECT_EQ(fired, 0);
        dialog.Type(18, "5");
        MaybeCopeWithSlidersEditField(&reply, FourCC("  18"));  // moves the firing time
    });
    script.Wait(0.99).Call([&] { EXPECT_EQ(fired, 0); }).Wait(0.02).Call([&] { EXPECT_EQ(fired, 1); });
    // A slider, a static text and a command of another form arm nothing.
    script.Call([&] {
        MaybeCopeWithSlidersEditField(&reply, FourCC("  16"));
        MaybeCopeWithSlidersEditField(&reply, FourCC("  14"));
        MaybeCopeWithSlidersEditField(&reply, FourCC("ok  "));
    });
    script.Wait(5).Call([&] { EXPECT_EQ(fired, 1); });
    // The script runs inside a modal loop, where the clock moves.
    const Rect bounds{0, 0, 10, 10};
    WindowRef clock = UICreateWindow("clock", "", &bounds, kDocumentWindowKind, 0);
    UISetInputSource(&script);
    EXPECT_EQ(RunAppModalLoopForWindow(clock), errInputRanOut);
    DisposeWindow(clock);
    UISetInputSource(nullptr);
    UITakeInputRanOut();
    RemoveEventLoopTimer(timer);
    UIUseVirtualClock(false);
}

TEST(DialogItems, AClickOnThePreviewSetsTheSpot) {
    InProcess run(400, 320, plugInModeRGBColor, 8, 3);
    run.g.savedFilterRect = Rect{0, 0, 320, 400};
    run.W(71) = 4;
    run.W(74) = run.W(75) = 0;
    // A view 200 × 150 showing the whole image at scale 4 (100 × 80): the
    // image's corner is at (50, 35), and (70, 45) is 20 and 10 points in.
    NoReallyHandleProxyClick(50, 35, CGPoint{70, 45}, false, &run.g);
    EXPECT_EQ(run.W(81), 80);
    EXPECT_EQ(run.W(82), 40);
    EXPECT_FLOAT_EQ(WordAsFloat(&run.g, 83), 0.2f);
    EXPECT_FLOAT_EQ(WordAsFloat(&run.g, 84), 0.125f);
    // With a pan, and into the second spot.
    run.W(74) = 12;
    run.W(75) = 8;
    NoReallyHandleProxyClick(50, 35, CGPoint{51.5f, 36}, true, &run.g);
    EXPECT_EQ(run.W(85), 18);  // (1.5 × 4) + 12
    EXPECT_EQ(run.W(86), 12);
    EXPECT_EQ(run.W(81), 80);  // the first spot stays

    // The corner through the window: item 5 is 440 points square.
    DialogWindow dialog;
    Globals* g = &run.g;
    SetControlProperty(GetZudazItem(dialog.window, 5), kPropertyCreator, kPropertyGlobals, sizeof g, &g);
    run.fr.outRect = Rect{0, 0, 80, 100};
    int32_t h = -1, v = -1;
    FindProxyDisplayCorner(dialog.window, 5, &h, &v);
    EXPECT_EQ(h, 170);
    EXPECT_EQ(v, 180);
    run.fr.outRect = Rect{0, 0, 500, 100};  // taller than the view: not moved down
    FindProxyDisplayCorner(dialog.window, 5, &h, &v);
    EXPECT_EQ(h, 170);
    EXPECT_EQ(v, 0);
}

// Sends a command to the window as a control would.
void Send(WindowRef w, uint32_t command, uint32_t modifiers = 0) {
    EventRef e = nullptr;
    CreateEvent(kEventClassCommand, kEventCommandProcess, 0, &e);
    const HICommandExtended c{kHICommandFromControl, command, nullptr};
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof c, &c);
    SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
    SendEventToEventTarget(e, GetWindowEventTarget(w));
    ReleaseEvent(e);
}

TEST(DialogItems, TheCommandHandlerActsOnItemsOnlyInTheMainDialog) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    for (int32_t mode : {kReplyModeInformation, kReplyModeAlert, kReplyModeProgress, kReplyModeDialog}) {
        SCOPED_TRACE(mode);
        DialogWindow dialog;
        VekZReply reply{};
        reply.globals = &run.g;
        InstallOKCancelWindowEventHandler(dialog.window, &reply, mode);
        run.W(96) = 5;
        std::strcpy(reinterpret_cast<char*>(Params(&run.g)) + 560, "mine.m9w");
        Send(dialog.window, FourCC(" 115"), optionKey);  // the factory settings
        Send(dialog.window, FourCC("FRsh"));
        const bool main = mode == kReplyModeDialog;
        EXPECT_EQ(reply.itemHit, main ? 115 : 0);
        EXPECT_EQ(run.g.optionKeyAtCommand, main ? 1 : 0);
        EXPECT_EQ(run.W(96), main ? 71 : 5);
        // Four blanks name no item: nothing runs, the last item stays.
        Send(dialog.window, FourCC("    "));
        EXPECT_EQ(reply.itemHit, main ? 115 : 0);
        // OK ends any window's loop with outcome 1.
        Send(dialog.window, FourCC("ok  "));
        EXPECT_EQ(reply.itemHit, 1);
        run.g.optionKeyAtCommand = 0;
    }
}

// Two files whose names Mac OS Roman cannot say both become the preset name
// "smile ?.m9w". The label shows each one's own name, also when Undo
// brings the earlier one back, and a name set since shows as itself.
TEST(DialogItems, TheNameLabelShowsTheFileTheNameCameFromThroughUndo) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    run.g.navServicesAvailable = 1;
    DialogWindow dialog;
    VekZReply reply{};
    reply.globals = &run.g;
    reply.window = dialog.window;
    InstallOKCancelWindowEventHandler(dialog.window, &reply, kReplyModeDialog);
    auto label = [&dialog] {
        char text[256] = {};
        int32_t n = 0;
        GetControlData(GetZudazItem(dialog.window, 13), 0, kControlStaticTextTextTag, 255, text, &n);
        return std::string(text, size_t(std::clamp(n, int32_t(0), int32_t(255))));
    };
    const std::string tmp = std::getenv("TMPDIR");
    const std::string grin = "smile \xF0\x9F\x98\x80.m9w", shades = "smile \xF0\x9F\x98\x8E.m9w";
    std::vector<uint8_t> picture(size_t(PresetPreviewBytes()), 128);
    run.g.presetPreview = picture.data();
    for (const auto& [name, amount] : {std::pair{grin, 11}, std::pair{shades, 22}}) {
        run.W(96) = amount;
        FSRef ref{};
        std::snprintf(ref.path, sizeof ref.path, "%s/%s", tmp.c_str(), name.c_str());
        std::ofstream(ref.path).flush();
        ASSERT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr);
    }
    run.g.presetPreview = nullptr;
    const char* presetName = PresetName(&run.g);
    auto load = [&](const std::string& name) {
        UIClearAnswers();
        UIPushFileChooserAnswer((tmp + "/" + name).c_str());
        Send(dialog.window, FourCC("   8"));
    };
    load(grin);
    EXPECT_STREQ(presetName, "smile ?.m9w");
    EXPECT_EQ(label(), grin);
    load(shades);
    EXPECT_STREQ(presetName, "smile ?.m9w");
    EXPECT_EQ(run.W(96), 22);
    EXPECT_EQ(label(), shades);
    Send(dialog.window, FourCC("  70"));  // undo
    EXPECT_EQ(run.W(96), 11);
    EXPECT_EQ(label(), grin);
    Send(dialog.window, FourCC("  70"));  // and redo
    EXPECT_EQ(run.W(96), 22);
    EXPECT_EQ(label(), shades);
    // A name set since is not the file's: the factory's, then random.
    Send(dialog.window, FourCC(" 115"));
    EXPECT_EQ(label(), "plain settings.m9w");
    Send(dialog.window, FourCC("  70"));
    EXPECT_EQ(label(), shades);
    Send(dialog.window, FourCC("  69"));
    EXPECT_EQ(label(), "random settings.m9w");
}

TEST(DialogItems, DecisionHooksFollowTheControlTable) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    struct Case {
        int16_t item;
        bool refresh;
        int32_t undo;
    };
    const Case cases[] = {
        {2, false, 0},  {5, true, 1},   {6, false, 0},  {8, false, 2},   {10, true, 0},  {15, true, 1},
        {20, false, 0}, {21, false, 0}, {22, true, 1},  {56, true, 1},   {9, true, 1},   {13, false, 0},
        {54, false, 0}, {70, true, 0},  {115, true, 1}, {150, true, 0},  {119, false, 0}, {121, false, 0},
        {777, false, 1}, {199, false, 0},
    };
    run.storage->hoveredDot = -1;  // as the dialog opens
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(ProvokesRefresh(c.item, 0, &run.g), c.refresh);
        EXPECT_EQ(MagicProvocation(c.item, &run.g), c.refresh);
        EXPECT_EQ(UndoWorthy(c.item, &run.g), c.undo);
    }
    // A full memory dot is worth a snapshot on file, unless control-clicked.
    run.storage->dotState[0] = 1;
    EXPECT_EQ(UndoWorthy(121, &run.g), 2);
    run.g.controlKeyAtCommand = 1;
    EXPECT_EQ(UndoWorthy(121, &run.g), 0);
    run.storage->hoveredDot = 3;
    EXPECT_EQ(UndoWorthy(119, &run.g), 2);
}

}  // namespace

namespace {

TEST(DialogItems, TheCursorIsAHandOverThePreviewOnly) {
    DialogWindow dialog;
    ShowWindow(dialog.window);
    SelectWindow(dialog.window);
    VekZReply reply{};
    InstallProxyCursorWindowEventHandler(dialog.window, &reply);
    UIScript script;
    script.MoveTo(5).Call([] { EXPECT_EQ(UIGetThemeCursor(), kThemeOpenHandCursor); });
    script.MoveTo(5, 219, 219).Call([] { EXPECT_EQ(UIGetThemeCursor(), kThemeOpenHandCursor); });  // its edge
    script.MoveTo(1).Call([] { EXPECT_EQ(UIGetThemeCursor(), kThemeArrowCursor); });
    script.MoveTo(5, -230, 0).Call([] { EXPECT_EQ(UIGetThemeCursor(), kThemeArrowCursor); });
    UISetInputSource(&script);
    EXPECT_EQ(RunAppModalLoopForWindow(dialog.window), errInputRanOut);
    UISetInputSource(nullptr);
    UITakeInputRanOut();
}

TEST(DialogItems, AResizedPreviewRefitsTheProxy) {
    InProcess run(400, 320, plugInModeRGBColor, 8, 3);
    DialogWindow dialog;
    Globals* g = &run.g;
    ControlRef preview = GetZudazItem(dialog.window, 5);
    SetControlProperty(preview, kPropertyCreator, kPropertyGlobals, sizeof g, &g);
    run.g.savedFilterRect = Rect{0, 0, 320, 400};
    struct Case {
        int16_t width, height;
        int32_t scale, panX;  // before
        int32_t fit, panAfter;
    };
    const Case cases[] = {
        // 192 × 142 inside the frame: ceil(400 / 192) = 3.
        {200, 150, 2, 30, 3, 30},  // still zoomed in: the pan stays
        {200, 150, 3, 30, 3, 0},   // at the fit scale: nothing to pan
        {440, 440, 1, 10, 1, 0},   // the whole image fits at 100 %
    };
    for (const Case& c : cases) {
        const Rect bounds{12, 12, int16_t(12 + c.height), int16_t(12 + c.width)};
        SetControlBounds(preview, &bounds);
        run.W(71) = c.scale;
        run.W(74) = c.panX;
        ParamByte(&run.g, kByteZoomNeedsFix) = 0;
        CopeWithProxiesSizeChange(dialog.window);
        EXPECT_EQ(run.g.fitProxyScale, c.fit);
        EXPECT_EQ(run.g.defaultProxyScale, c.fit);
        EXPECT_EQ(run.W(74), c.panAfter);
        EXPECT_EQ(ParamByte(&run.g, kByteZoomNeedsFix), 1);
    }
}

}  // namespace
