// Dapplix's parameters in-process: the parameter block, factory values, control table,
// stash (into its dialog window from the nib), ferret, factory button, zoom
// hooks and enable flags; and the scripting keys.
#include <cstring>

#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/preview.h"
#include "dapplix_support.h"
#include "Filter/dialog/zudaz.h"
#include "effects/dapplix/guts_DapplixFilter.h"

using namespace dapplixtest;

namespace {

// Reads the preset name as a C string stored in the parameter block at byte 560, the same offset
// the ferret test writes to directly.
const char* PresetNameOf(const Globals* g) { return reinterpret_cast<const char*>(Params(g)) + 560; }

// A fresh 1688-byte parameter block carries a 16-bit head value of 1 at byte 6 and a pointer back
// to the globals at byte 8, then the framework's words and Dapplix's factory words.
TEST(DapplixParameters, FreshBlock) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    ASSERT_TRUE(run.fr.parameters);
    EXPECT_EQ(GetHandleSize(run.fr.parameters), 1688);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(*run.fr.parameters);
    int16_t head = 0;
    // Copying through memcpy reads the 16-bit value without assuming byte 6 is aligned for
    // int16_t.
    std::memcpy(&head, b + 6, 2);
    EXPECT_EQ(head, 1);
    EXPECT_EQ(b[78], 1);
    EXPECT_EQ(b[79], 1);
    EXPECT_EQ(b[81] | b[82] | b[83], 0);
    Globals* stored = nullptr;
    // The block stores the address of the globals that created it, so the pointer's bytes are
    // copied out and compared with the run's own globals.
    std::memcpy(&stored, b + 8, sizeof stored);
    EXPECT_EQ(stored, &run.g);
    EXPECT_EQ(run.W(71), 1);
    EXPECT_EQ(run.W(72), 0);
    EXPECT_EQ(run.W(73), 1);
    EXPECT_EQ(run.W(76), -1);
    EXPECT_EQ(run.W(77), -1);
    EXPECT_EQ(run.W(50), 1);
    EXPECT_EQ(run.W(400), 0);
    EXPECT_STREQ(PresetNameOf(&run.g), "Dapplix settings.m9w");
    // Only the first byte at each of these offsets is checked, and a fresh block has zero there.
    for (int32_t off : {820, 1080, 1340}) EXPECT_EQ(b[off], 0);
    // The framework's remaining words at 89-93 for fresh parameters.
    EXPECT_EQ(run.W(89), 0);
    EXPECT_EQ(run.W(91), 1);
    EXPECT_EQ(run.W(92), 100);
    EXPECT_EQ(run.W(93), 100);

    // The factory settings.
    const std::pair<int32_t, int32_t> factory[] = {
        {95, 33},   {96, 71},   {97, 97},   {98, 83},   {99, 6},  {100, 46}, {101, 192}, {102, 90},  {103, 120},
        {104, 146}, {105, 109}, {106, 25},  {107, 1},   {108, 0}, {109, 1},  {110, 0},   {111, 0},   {112, 0},
        {113, 1},   {114, -58}, {115, 0},   {116, 100}, {117, 1}, {118, -7}, {119, 0},   {120, 100}, {121, 1},
        {122, -90}, {123, 0},   {124, 100}, {127, 1},   {50, 1},  {128, 55}, {129, 1},   {130, 2},   {48, 1}};
    // Each pair is a word index and its factory value; streaming the index names the word that
    // failed.
    for (auto [w, v] : factory) EXPECT_EQ(run.W(w), v) << "word " << w;

    // A block present is left alone; words from outside are not clamped.
    run.W(95) = 12345;
    // ValidateParameters leaves an existing block as it is, so the out-of-range 12345 survives;
    // only GrabDefaultSettings restores the factory 33.
    ValidateParameters(&run.g);
    EXPECT_EQ(run.W(95), 12345);
    GrabDefaultSettings(&run.g);
    EXPECT_EQ(run.W(95), 33);
}

// Holds the outputs of GetAssociations that these tests compare; the remaining outputs are checked
// inside Lookup.
struct Assoc {
    int16_t partner, main;
    int32_t kind, min, max;
};

Assoc Lookup(int16_t item) {
    Assoc a{};
    int32_t s1, s2, s3, s4, extra;
    GetAssociations(item, &a.partner, &a.main, &a.kind, &s1, &s2, &s3, &s4, &extra, &a.min, &a.max);
    // The AND of the four outputs is -1 only when every bit is set in all four, so each must be
    // -1.
    EXPECT_EQ(s1 & s2 & s3 & s4, -1);
    EXPECT_EQ(extra, 0);
    return a;
}

// Each slider and text-box pair reports kind 0 and the same main and partner from either item; the
// main can be the higher item, as with {21, 22} where 22 is the main.
TEST(DapplixParameters, ControlTable) {
    struct Pair {
        int16_t a, b, main, partner;
        int32_t min, max;
    };
    const Pair pairs[] = {{15, 20, 15, 20, 0, 100}, {17, 19, 17, 19, 0, 100}, {16, 18, 16, 18, 1, 200},
                          {21, 22, 22, 21, 1, 200}, {27, 32, 27, 32, 0, 100}, {29, 31, 29, 31, 0, 100},
                          {28, 30, 28, 30, 1, 200}, {33, 34, 34, 33, 1, 200}, {37, 42, 37, 42, 0, 100},
                          {39, 41, 39, 41, 0, 100}, {38, 40, 38, 40, 1, 200}, {43, 44, 44, 43, 1, 200},
                          {24, 25, 25, 24, 0, 100}, {62, 63, 63, 62, 0, 100}, {72, 73, 72, 73, 0, 100}};
    for (const Pair& p : pairs) {
        for (int16_t item : {p.a, p.b}) {
            const Assoc a = Lookup(item);
            EXPECT_EQ(a.kind, 0) << item;
            EXPECT_EQ(a.main, p.main) << item;
            EXPECT_EQ(a.partner, p.partner) << item;
            EXPECT_EQ(a.min, p.min) << item;
            EXPECT_EQ(a.max, p.max) << item;
        }
    }
    // Checks items that have no partner: partner -1, range 0..100, and a main that is either the
    // item itself or -1.
    auto expectKind = [](std::initializer_list<int16_t> items, int32_t kind, bool mainIsItem) {
        for (int16_t item : items) {
            const Assoc a = Lookup(item);
            EXPECT_EQ(a.kind, kind) << item;
            EXPECT_EQ(a.main, mainIsItem ? item : -1) << item;
            EXPECT_EQ(a.partner, -1) << item;
            EXPECT_EQ(a.min, 0) << item;
            EXPECT_EQ(a.max, 100) << item;
        }
    };
    expectKind({56, 58, 60, 65, 67, 74, 79}, 3, true);
    expectKind({9, 77}, 13, true);
    expectKind({6, 8, 10, 11, 55, 69, 70, 80, 115, 117, 150, 7, 47, 48, 49, 50}, 7, true);
    expectKind({54}, 18, true);
    expectKind({121, 133, 145}, 25, true);
    expectKind({119}, 26, true);
    expectKind({13, 14, 23, 26, 35, 36, 45, 46, 51, 52, 53, 57, 59, 61, 64, 66, 68, 71, 75, 76, 78}, 1, false);
    // Items the table does not know, including the extremes -1 and -32768, report kind -1.
    expectKind({1, 2, 5, 12, 118, 120, 146, 160, 199, 777, -1, -32768}, -1, false);
}

// DoTheStash with a last argument of 0 pushes words into the dialog, and with 1 reads the dialog
// back into the words.
TEST(DapplixParameters, StashRoundTripThroughTheSeams) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    DialogWindow dialog;
    WindowRef window = dialog.window;
    run.W(95) = 250;  // outside 0..100: stored as it came
    run.W(104) = 0;   // below 1..200
    run.W(107) = 1;
    run.W(50) = 12;
    run.W(130) = 3;
    run.W(114) = 999;  // no control
    // Pushing out: slider 15 stops at its maximum of 100 while its box 20 shows the raw 250, and
    // box 21 shows word 104's 0 unclamped.
    DoTheStash(window, &run.g, 0, 0);
    EXPECT_EQ(dialog.Value(15), 100);  // the slider ends at its maximum
    EXPECT_EQ(dialog.Text(20), "250");
    EXPECT_EQ(dialog.Text(21), "0");  // 104's box is item 21
    EXPECT_EQ(dialog.Value(56), 1);
    EXPECT_EQ(dialog.Value(9), 12);
    EXPECT_EQ(dialog.Value(77), 3);
    // Typing into a box: the value read back is clamped to the pair's range.
    dialog.Type(73, "42.9");
    // Reading back clamps word 95 from 250 to 100 and rewrites box 20 to match, raises word 104
    // from 0 to the pair's minimum of 1, and leaves word 114, which has no control, at 999.
    DoTheStash(window, &run.g, 0, 1);
    EXPECT_EQ(run.W(95), 100);
    EXPECT_EQ(dialog.Text(20), "100");
    EXPECT_EQ(run.W(104), 1);
    EXPECT_EQ(run.W(128), 42);
    EXPECT_EQ(run.W(107), 1);
    EXPECT_EQ(run.W(50), 12);
    EXPECT_EQ(run.W(130), 3);
    EXPECT_EQ(run.W(114), 999);
    // After the read-back a box shows the number it stands for, written
    // plainly: what was not part of the number goes, an empty box shows its
    // value, leading zeros, a plus sign, an exponent and trailing zeros go;
    // a value beyond the range shows the range's end.
    struct Shown {
        const char* typed;
        const char* shown;
    };
    // Worked cases: "1,5" drops the comma and shows 15, "0x10" keeps only its digits and shows 10,
    // "-3" is clamped up to 0, and "0250" is 250 clamped down to 100.
    for (const Shown& k : {Shown{"12abc", "12"}, Shown{"", "0"}, Shown{" 7", "7"}, Shown{"1,5", "15"},
                           Shown{"42.9", "42.9"}, Shown{"1e1", "10"}, Shown{"0x10", "10"}, Shown{"0x1", "1"},
                           Shown{"042", "42"}, Shown{"+8", "8"}, Shown{"42.90", "42.9"}, Shown{"-0", "0"},
                           Shown{"00", "0"}, Shown{"007.50", "7.5"}, Shown{"0250", "100"}, Shown{"-3", "0"},
                           Shown{"42", "42"}, Shown{"12.7", "12.7"}}) {
        // Tags each failure with the text that was typed.
        SCOPED_TRACE(k.typed);
        dialog.Type(20, k.typed);
        DoTheStash(window, &run.g, 0, 1);
        EXPECT_EQ(dialog.Text(20), k.shown);
    }
}

// DoTheFerret with 0 copies words and the preset name into a snapshot and with 1 copies them back;
// Factory acts only on item 115.
TEST(DapplixParameters, FactoryAndFerret) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    DialogWindow dialog;
    WindowRef window = dialog.window;
    // calloc zero-fills the snapshot, so any word the ferret does not copy reads as 0.
    TParameters* snapshot = static_cast<TParameters*>(std::calloc(1, sizeof(TParameters)));
    run.W(96) = 5;
    run.W(125) = 77;
    run.W(71) = 3;
    std::strcpy(reinterpret_cast<char*>(Params(&run.g)) + 560, "mine.m9w");
    DoTheFerret(snapshot, &run.g, 0);
    EXPECT_EQ(snapshot->w[96], 5);
    EXPECT_EQ(snapshot->w[125], 0);  // not copied
    EXPECT_EQ(snapshot->w[71], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(snapshot) + 560, "mine.m9w");

    unsigned char refresh = 0;
    // Factory ignores any item other than 115, so the refresh flag and the words stay as they
    // were.
    Factory(&run.g, window, 114, &refresh);  // not its item
    EXPECT_EQ(refresh, 0);
    EXPECT_EQ(run.W(96), 5);
    // Item 115 resets word 96 to 71, leaves word 125 at 77, renames the preset, sets word 96's
    // slider 27 to 71 and asks for a refresh.
    Factory(&run.g, window, 115, &refresh);
    EXPECT_EQ(refresh, 1);
    EXPECT_EQ(run.W(96), 71);
    EXPECT_EQ(run.W(125), 77);
    EXPECT_STREQ(PresetNameOf(&run.g), "plain settings.m9w");
    EXPECT_EQ(dialog.Value(27), 71);

    // Restoring brings back word 96 and the preset name; word 71 still reads 3 because Factory did
    // not change it and the snapshot's 0 there is not written back.
    DoTheFerret(snapshot, &run.g, 1);
    EXPECT_EQ(run.W(96), 5);
    EXPECT_EQ(run.W(71), 3);
    EXPECT_STREQ(PresetNameOf(&run.g), "mine.m9w");
    std::free(snapshot);
}

// Stub host callbacks that report no abort and success, so preview setup can run in-process.
Boolean NoAbort() { return false; }
int16_t AdvanceOK() { return 0; }
int16_t DisplayOK(const PSPixelMap*, const VRect*, int32_t, int32_t, void*) { return 0; }

// Word 71 is the proxy scale: item 10 zooms in by lowering it, item 11 zooms out by raising it,
// and item 12 sets actual size, which is 1.
TEST(DapplixParameters, ZoomHooks) {
    InProcess run(1000, 800, plugInModeRGBColor, 8, 3);
    DialogWindow dialog;
    WindowRef window = dialog.window;
    run.fr.advanceState = AdvanceOK;
    run.fr.displayPixels = DisplayOK;
    run.fr.abortProc = NoAbort;
    run.fr.samplingSupport = 1;
    SetUpProxyForPreviewItem(&run.g, Rect{10, 20, 318, 428});
    ASSERT_EQ(run.g.fitProxyScale, 3);  // 1000 × 800 into 400 × 300
    // Setting up the proxy also sets word 71 to the fit scale.
    EXPECT_EQ(run.W(71), 3);
    unsigned char refresh = 0;

    // Zooming out when already at the fit scale changes nothing and asks for no refresh.
    Handle3Zoomers(&run.g, window, 11, &refresh);  // zoom out at the fit scale
    EXPECT_EQ(run.W(71), 3);
    EXPECT_EQ(refresh, 0);
    // Zooming in steps the scale from 3 to 2, asks for a refresh and marks the zoom items as
    // needing a fix.
    Handle3Zoomers(&run.g, window, 10, &refresh);  // zoom in
    EXPECT_EQ(run.W(71), 2);
    EXPECT_EQ(refresh, 1);
    EXPECT_EQ(ParamByte(&run.g, kByteZoomNeedsFix), 1);
    // FixZoomers titles item 12 with the scale as a percentage (scale 2 gives 50%) and clears the
    // needs-fix byte.
    FixZoomers(window, &run.g);
    EXPECT_EQ(dialog.Title(12), "50%");
    EXPECT_EQ(ParamByte(&run.g, kByteZoomNeedsFix), 0);
    EXPECT_TRUE(dialog.Active(10));
    EXPECT_TRUE(dialog.Active(11));
    EXPECT_TRUE(dialog.Active(12));

    refresh = 0;
    Handle3Zoomers(&run.g, window, 10, &refresh);
    EXPECT_EQ(run.W(71), 1);
    refresh = 0;
    // At scale 1, zoom in is a no-op, and FixZoomers then turns item 10 off at 100%.
    Handle3Zoomers(&run.g, window, 10, &refresh);  // zoom in at 1
    EXPECT_EQ(run.W(71), 1);
    EXPECT_EQ(refresh, 0);
    FixZoomers(window, &run.g);
    EXPECT_EQ(dialog.Title(12), "100%");
    EXPECT_FALSE(dialog.Active(10));

    // Words 74 and 75 hold a pan; two zoom-outs from 1 reach the fit scale of 3, which clears it,
    // and 100 / 3 is titled 33%.
    run.W(74) = 500;
    run.W(75) = 300;
    Handle3Zoomers(&run.g, window, 11, &refresh);
    Handle3Zoomers(&run.g, window, 11, &refresh);  // onto the fit scale: the pan is cleared
    EXPECT_EQ(run.W(71), 3);
    EXPECT_EQ(run.W(74), 0);
    EXPECT_EQ(run.W(75), 0);
    FixZoomers(window, &run.g);
    EXPECT_EQ(dialog.Title(12), "33%");
    EXPECT_FALSE(dialog.Active(11));

    Handle3Zoomers(&run.g, window, 12, &refresh);  // actual size
    EXPECT_EQ(run.W(71), 1);

    // A proxy scale word below 1 from outside is no divisor of 0.
    run.W(71) = 0;
    FixZoomers(window, &run.g);
    EXPECT_EQ(dialog.Title(12), "100%");
    run.W(71) = INT32_MIN;
    FixZoomers(window, &run.g);

    // Scale words outside 1 … fit overflow nothing.
    for (int32_t z : {INT32_MAX, INT32_MIN}) {
        for (int16_t item : {10, 11, 12}) {
            run.W(71) = z;
            Handle3Zoomers(&run.g, window, item, &refresh);
            if (item == 12) {
                EXPECT_EQ(run.W(71), 1);
            }
        }
    }

    // A host that cannot zoom: the hooks do nothing and the items are off.
    run.fr.samplingSupport = 0;
    run.W(71) = 2;
    refresh = 0;
    Handle3Zoomers(&run.g, window, 10, &refresh);
    EXPECT_EQ(run.W(71), 2);
    EXPECT_EQ(refresh, 0);
    FixZoomers(window, &run.g);
    for (int16_t item : {10, 11, 12}) EXPECT_FALSE(dialog.Active(item));
}

// MakeEverythingUsable marks the first 160 items usable; in the 32-bit RGB96 mode SetGlueHilite
// then turns items 9, 53 and 80 off and deactivates them, while 8-bit RGB keeps them, and word 50
// stays 1 either way.
TEST(DapplixParameters, EnableFlags) {
    for (int16_t mode : {plugInModeRGBColor, plugInModeRGB96}) {
        InProcess run(4, 4, mode, mode == plugInModeRGB96 ? 32 : 8, 3);
        DialogWindow dialog;
        WindowRef window = dialog.window;
        MakeEverythingUsable(&run.g);
        for (int32_t i = 0; i < 160; ++i) EXPECT_EQ(run.storage->itemUsable[i], 1);
        SetGlueHilite(window, &run.g);
        const bool deep = mode == plugInModeRGB96;
        for (int16_t item : {9, 53, 80}) {
            EXPECT_EQ(run.storage->itemUsable[item], deep ? 0 : 1);
            if (deep) {
                EXPECT_FALSE(dialog.Active(item));
            }
        }
        EXPECT_EQ(run.W(50), 1);
        }
}

// For the GLty type, GLnn maps to nn; an unknown code returns false and sets n to 0, while value 0
// or an unknown type maps to <NO>.
TEST(DapplixScripting, EnumerationsAndKeys) {
    int32_t n = -5;
    EXPECT_TRUE(vek_EnumToValue(FourCC("GLty"), FourCC("GL01"), &n));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(vek_EnumToValue(FourCC("GLty"), FourCC("GL62"), &n));
    EXPECT_EQ(n, 62);
    EXPECT_FALSE(vek_EnumToValue(FourCC("GLty"), FourCC("GL99"), &n));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(vek_EnumToValue(FourCC("SYty"), FourCC("SY04"), &n));
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(vek_EnumToValue(FourCC("IQty"), FourCC("IQr3"), &n));
    EXPECT_EQ(n, 3);
    OSType v = 0;
    vek_ValueToEnum(12, FourCC("GLty"), &v);
    EXPECT_EQ(v, FourCC("GL12"));
    vek_ValueToEnum(0, FourCC("GLty"), &v);
    EXPECT_EQ(v, FourCC("<NO>"));
    vek_ValueToEnum(2, FourCC("SYty"), &v);
    EXPECT_EQ(v, FourCC("SY02"));
    vek_ValueToEnum(2, FourCC("XXty"), &v);
    EXPECT_EQ(v, FourCC("<NO>"));

    // 36 keys in their fixed order, ended by 0.
    int32_t count = 0;
    while (array[count]) ++count;
    // The key array holds 36 nonzero keys before its 0 terminator.
    EXPECT_EQ(count, 36);
    EXPECT_EQ(array[30], FourCC("0031"));
    EXPECT_EQ(array[31], FourCC("GLUE"));
    EXPECT_EQ(array[34], FourCC("SYky"));
    EXPECT_EQ(array[35], FourCC("0036"));
}

TEST(DapplixScripting, ReaderReturnsAtOnceWithoutDescriptors) {
    InProcess run(4, 4, plugInModeRGBColor, 8, 3);
    run.W(0) = 7;
    run.W(95) = 1234;
    run.fr.hostSig = FourCC("PSP9");
    // When the host signature is not 8BIM, the reader returns 0 and sets word 78 to -1, leaving
    // word 0 as it was.
    EXPECT_EQ(ReadScriptParams(&run.g), 0);
    EXPECT_EQ(run.W(78), -1);
    EXPECT_EQ(run.W(0), 7);
    run.fr.hostSig = FourCC("8BIM");
    // When the host signature is 8BIM but there is no descriptor suite, the reader returns 1 and
    // leaves the words unchanged.
    EXPECT_EQ(ReadScriptParams(&run.g), 1);  // no descriptor suite
    EXPECT_EQ(run.W(0), 7);
    EXPECT_EQ(run.W(95), 1234);
    // Mode 0 without a writer writes nothing (mode 1: settings_test.cpp).
    EXPECT_EQ(ParametersOut(&run.g, -1, 0, nullptr), noErr);
}

}  // namespace
