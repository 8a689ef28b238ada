// Rolvane's parameter block and dialog hooks over its dialog window: the
// control table, moving words to and from the controls, snapshots, factory
// settings and channel synchronisation.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/zudaz.h"
#include "rolvane_support.h"
#include "support/doubles.h"
#include "tests/ui/nib_check.h"

using namespace rolvane;

namespace {

// Rolvane's dialog window from its nib, and what the hooks set in it: the
// values its bound controls show, and which controls changed their state.
class Controls {
public:
    // Loads the "xparams" window from Rolvane's nib under the source directory. The destructor
    // disposes of it.
    Controls()
        : window(nib_check::WindowFromNibFile(GIMBALUX_SOURCE_DIR "/plugins/Rolvane/Resources/rolvane.nib", "xparams")) {}
    ~Controls() { DisposeWindow(window); }

    // What an item shows: a pair's number box, another control's value.
    double Value(int16_t item) const {
        // A slider and its number box share one value, which is read from the box whichever item
        // is asked for. Other items read the control value, or 0 if the item is absent.
        for (const ToneSetting& t : kToneSettings)
            if (item == t.slider || item == t.box) return get_floatbox_zudaz(window, t.box);
        ControlRef c = GetZudazItem(window, item);
        return c ? GetControlValue(c) : 0;
    }
    // The user leaves a value in an item: a pair's slider and box both show it.
    void Set(int16_t item, double v) {
        for (const ToneSetting& t : kToneSettings) {
            if (item != t.slider && item != t.box) continue;
            char text[32];
            std::snprintf(text, sizeof text, "%g", v);
            SetControlData(GetZudazItem(window, t.box), 0, kControlEditTextTextTag, int32_t(std::strlen(text)), text);
            SetControlValue(GetZudazItem(window, t.slider), int16_t(v));
            return;
        }
        SetControlValue(GetZudazItem(window, item), int16_t(v));
    }
    // Remembers what the bound controls show and which are active.
    void Mark() {
        // Scans items 0–199 and records whether each existing control is active.
        before = Bound();
        for (int16_t i = 0; i < 200; ++i) {
            ControlRef c = GetZudazItem(window, i);
            wasActive[i] = c && IsControlActive(c);
        }
    }
    // The bound controls that show another value since Mark, in stash order.
    std::vector<std::pair<int16_t, double>> Shown() const {
        std::vector<std::pair<int16_t, double>> changed;
        const auto now = Bound();
        for (size_t k = 0; k < now.size(); ++k)
            if (now[k] != before[k]) changed.push_back(now[k]);
        return changed;
    }
    // The controls whose active state changed since Mark.
    std::vector<int16_t> Relit() const {
        std::vector<int16_t> items;
        for (int16_t i = 0; i < 200; ++i) {
            ControlRef c = GetZudazItem(window, i);
            if (c && bool(IsControlActive(c)) != wasActive[i]) items.push_back(i);
        }
        return items;
    }

    WindowRef window;

private:
    std::vector<std::pair<int16_t, double>> Bound() const {
        // Item 9 comes first, then each tone setting's slider; Shown reports changes in this
        // order.
        std::vector<std::pair<int16_t, double>> v{{9, Value(9)}};
        for (const ToneSetting& t : kToneSettings) v.emplace_back(t.slider, Value(t.slider));
        return v;
    }
    std::vector<std::pair<int16_t, double>> before;
    bool wasActive[200] = {};
};

class Dialog : public ::testing::Test {
protected:
    // The hooks under test receive kWindow, so it must point at the loaded dialog window.
    void SetUp() override { kWindow = controls.window; }

    // What the dialog shows once it opens: every word in its control.
    void Open() {
        DoTheStash(kWindow, &ip.g, 0, 0);
        controls.Mark();
    }
    // The user drags a slider; the dialog then synchronises.
    void Move(int16_t slider, double v) {
        controls.Set(slider, v);
        // Marking after the user's own change leaves only what synchronisation sets in Shown.
        // Sliders that do not provoke synchronisation only change the control.
        controls.Mark();
        if (ProvokesSync(slider)) SynchronizeAndClampParms(kWindow, &ip.g, slider);
    }

    InProcess ip;
    Controls controls;
    WindowRef kWindow = nullptr;
};

TEST(ParameterBlock, FreshBlockHoldsRolvanesLayoutAndDefaults) {
    InProcess ip;
    ASSERT_EQ(ip.g.result, noErr);
    // A fresh block is 1632 bytes, with a 16-bit 1 at byte 6.
    EXPECT_EQ(GetHandleSize(ip.fr.parameters), 1632);
    int16_t head = 0;
    std::memcpy(&head, &ParamByte(&ip.g, 6), 2);
    EXPECT_EQ(head, 1);
    const std::pair<int32_t, int32_t> bytes[] = {{78, 1}, {79, 1}, {81, 0}, {82, 0}, {83, 0}, {764, 0}, {1024, 0}, {1284, 0}};
    for (auto [b, v] : bytes) EXPECT_EQ(ParamByte(&ip.g, b), v) << "byte " << b;
    EXPECT_STREQ(ip.PresetName(), "Rolvane settings.m7k");

    std::map<int32_t, int32_t> words = {
        {50, 1}, {71, 1}, {72, 0}, {73, 1}, {76, -1}, {77, -1}, {386, 0},
        // red, green, blue: frequency, phase, offset, amplitude
        {79, 1}, {80, 0}, {81, 0}, {82, 100}, {83, 1}, {84, 0}, {85, 0}, {86, 100},
        {87, 1}, {88, 0}, {89, 0}, {90, 100},
        {91, 1}, {92, 1}, {93, 0}, {94, 0}, {95, 0}, {96, 100}, {97, 100}, {98, 100}, {99, 0}, {100, 0},
        // the framework's words placed above Rolvane's
        {101, 0}, {108, 0}, {109, 0}, {110, 0}, {111, 1}, {112, 100}, {113, 100},
    };
    for (auto [w, v] : words) EXPECT_EQ(ip.W(w), v) << "word " << w;

    // An existing block is left as it is.
    ip.W(90) = 55;
    ValidateParameters(&ip.g);
    EXPECT_EQ(ip.W(90), 55);
}

TEST(ParameterBlock, NoMemoryForTheBlockEndsTheCall) {
    FilterRecord fr{};
    Globals g{};
    g.filterRecord = &fr;
    // Fails the block allocation, then resets the failure setting to 0 so the memory double is
    // back to normal before the assertions.
    MemoryFailAllocationAfter(1);
    ValidateParameters(&g);
    MemoryFailAllocationAfter(0);
    EXPECT_EQ(g.result, memFullErr);
    EXPECT_EQ(fr.parameters, nullptr);
}

// Each slider and its box report the same main item and name each other as partner. Outputs start
// at 99 so that any field left unset shows up. Every item, including those outside the table (kind
// −1), must report extra 0 and all four s values as −1.
TEST(ControlTable, EveryItemHasItsKindPairingAndRange) {
    struct Row {
        int16_t item;
        int32_t kind;
        int16_t main, partner;
        int32_t minimum, maximum;
    };
    std::vector<Row> rows = {
        {15, 0, 15, 20, 0, 25},    {20, 0, 15, 20, 0, 25},    {17, 0, 17, 19, -100, 100}, {19, 0, 17, 19, -100, 100},
        {16, 0, 16, 18, -99, 99},  {18, 0, 16, 18, -99, 99},  {22, 0, 22, 21, 1, 100},    {21, 0, 22, 21, 1, 100},
        {27, 0, 27, 32, 0, 25},    {32, 0, 27, 32, 0, 25},    {29, 0, 29, 31, -100, 100}, {31, 0, 29, 31, -100, 100},
        {28, 0, 28, 30, -99, 99},  {30, 0, 28, 30, -99, 99},  {34, 0, 34, 33, 1, 100},    {33, 0, 34, 33, 1, 100},
        {37, 0, 37, 42, 0, 25},    {42, 0, 37, 42, 0, 25},    {39, 0, 39, 41, -100, 100}, {41, 0, 39, 41, -100, 100},
        {38, 0, 38, 40, -99, 99},  {40, 0, 38, 40, -99, 99},  {44, 0, 44, 43, 1, 100},    {43, 0, 44, 43, 1, 100},
        {25, 0, 25, 24, 0, 25},    {24, 0, 25, 24, 0, 25},    {9, 13, 9, -1, 0, 100},     {54, 18, 54, -1, 0, 100},
        {119, 26, 119, -1, 0, 100}, {23, 1, -1, -1, 1, 100},  {35, 1, -1, -1, 1, 100},    {45, 1, -1, -1, 1, 100},
    };
    for (int16_t b : {4, 6, 7, 8, 10, 11, 12, 47, 48, 49, 50, 55, 57, 70, 115, 117, 150}) rows.push_back({b, 7, b, -1, 0, 100});
    for (int16_t d = 121; d <= 145; ++d) rows.push_back({d, 25, d, -1, 0, 100});
    for (int16_t t : {13, 14, 26, 36, 46, 51, 52, 53}) rows.push_back({t, 1, -1, -1, 0, 100});
    for (int16_t t = 58; t <= 69; ++t) rows.push_back({t, 1, -1, -1, 0, 100});
    // Not in the table, the photo-library button among them.
    for (int16_t u : {-1, 0, 1, 2, 3, 5, 56, 118, 120, 146, 159, 199}) rows.push_back({u, -1, -1, -1, 0, 100});

    for (const Row& r : rows) {
        SCOPED_TRACE("item " + std::to_string(r.item));
        int16_t partner = 99, main = 99;
        int32_t kind = 99, s1 = 0, s2 = 0, s3 = 0, s4 = 0, extra = 99, minimum = 99, maximum = 99;
        GetAssociations(r.item, &partner, &main, &kind, &s1, &s2, &s3, &s4, &extra, &minimum, &maximum);
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(main, r.main);
        EXPECT_EQ(partner, r.partner);
        EXPECT_EQ(minimum, r.minimum);
        EXPECT_EQ(maximum, r.maximum);
        EXPECT_EQ(extra, 0);
        EXPECT_TRUE(s1 == -1 && s2 == -1 && s3 == -1 && s4 == -1);
    }
}

TEST_F(Dialog, StashMovesEachWordToItsControlAndBack) {
    ip.W(50) = 17;
    // Words 79–91 become −21 to −9, so each control's value names its word. Red is 79 → item 15,
    // 80 → 17, 81 → 16 and 82 → 22; word 91 goes to item 25, and word 50 to item 9.
    for (int32_t w = 79; w <= 91; ++w) ip.W(w) = w - 100;
    controls.Mark();
    DoTheStash(kWindow, &ip.g, 0, 0);
    const std::vector<std::pair<int16_t, double>> expected = {
        {9, 17},   {15, -21}, {17, -20}, {16, -19}, {22, -18}, {27, -17}, {29, -16},
        {28, -15}, {34, -14}, {37, -13}, {39, -12}, {38, -11}, {44, -10}, {25, -9}};
    EXPECT_EQ(controls.Shown(), expected);

    // Read back, truncated toward zero; other words stay.
    controls.Set(22, 57.9);
    controls.Set(16, -7.9);
    ip.W(92) = 1234;
    DoTheStash(kWindow, &ip.g, 0, 1);
    EXPECT_EQ(ip.W(82), 57);
    EXPECT_EQ(ip.W(81), -7);
    EXPECT_EQ(ip.W(50), 17);
    EXPECT_EQ(ip.W(92), 1234);
}

TEST_F(Dialog, SynchronisationSpreadsTheMasterAndKeepsEachMapInRange) {
    struct Case {
        const char* name;
        int32_t offset, amplitude;  // of the channel before the move
        int16_t slider;
        double to;
        int32_t wantOffset, wantAmplitude;
        std::vector<std::pair<int16_t, double>> shown;  // controls the synchronisation set
    };
    // Moving the offset caps the amplitude at 100 − |offset|, so offset 60 with amplitude 100
    // gives amplitude 40. Moving the amplitude caps |offset| at 100 − amplitude and keeps its
    // sign: amplitude 90 turns 30 into 10 and −30 into −10.
    const Case cases[] = {
        {"red offset up", 0, 100, 16, 60, 60, 40, {{22, 40}}},
        {"red offset down", 0, 100, 16, -60, -60, 40, {{22, 40}}},
        {"red offset within range", 0, 50, 16, 30, 30, 50, {}},
        {"red amplitude, positive offset", 30, 70, 22, 90, 10, 90, {{16, 10}}},
        {"red amplitude, negative offset", -30, 70, 22, 90, -10, 90, {{16, -10}}},
        {"red amplitude within range", 30, 50, 22, 70, 30, 70, {}},
        {"green offset", 0, 100, 28, 75, 75, 25, {{34, 25}}},
        {"blue amplitude", -50, 50, 44, 80, -20, 80, {{38, -20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrabDefaultSettings(&ip.g);
        // Maps the moved slider to its channel: 16 and 22 are red, 28 and 34 green, the rest blue.
        const int32_t ch = c.slider == 16 || c.slider == 22 ? 0 : c.slider == 28 || c.slider == 34 ? 1 : 2;
        // Word and shadow are set together, so only the moved control differs from its shadow when
        // synchronisation runs.
        ip.W(WaveWord(ch, kWaveOffset)) = ip.W(kWordOffsetShadow + ch) = c.offset;
        ip.W(WaveWord(ch, kWaveAmplitude)) = ip.W(kWordAmplitudeShadow + ch) = c.amplitude;
        Open();
        Move(c.slider, c.to);
        EXPECT_EQ(ip.W(WaveWord(ch, kWaveOffset)), c.wantOffset);
        EXPECT_EQ(ip.W(WaveWord(ch, kWaveAmplitude)), c.wantAmplitude);
        EXPECT_EQ(ip.W(kWordOffsetShadow + ch), c.wantOffset);
        EXPECT_EQ(ip.W(kWordAmplitudeShadow + ch), c.wantAmplitude);
        EXPECT_EQ(controls.Shown(), c.shown);
        // |offset| + amplitude stays within 100 on every channel.
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(ip.W(WaveWord(k, kWaveOffset))) + ip.W(WaveWord(k, kWaveAmplitude)), 100);
    }
}

TEST_F(Dialog, MasterMovesAllFrequenciesAndAChannelMovesAlone) {
    Open();
    // The master slider (25) sets all three frequencies and their sliders 15, 27 and 37.
    Move(25, 7);
    for (int32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(ip.W(WaveWord(ch, kWaveFrequency)), 7);
    EXPECT_EQ(ip.W(kWordMasterFrequencyShadow), 7);
    EXPECT_EQ(controls.Shown(), (std::vector<std::pair<int16_t, double>>{{15, 7}, {27, 7}, {37, 7}}));

    Move(27, 3);  // a frequency slider: no synchronisation of its own
    // The master word still equals its shadow (7), so this synchronisation leaves green's 3 in
    // place.
    Move(22, 90);  // the next synchronisation keeps the green frequency
    EXPECT_EQ(ip.W(WaveWord(0, kWaveFrequency)), 7);
    EXPECT_EQ(ip.W(WaveWord(1, kWaveFrequency)), 3);
    EXPECT_EQ(ip.W(kWordMasterFrequency), 7);

    // Settings loaded with another master: the next synchronisation spreads it.
    ip.W(kWordMasterFrequency) = 12;
    Open();
    Move(16, 0);
    for (int32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(ip.W(WaveWord(ch, kWaveFrequency)), 12);
}

TEST_F(Dialog, OffsetAndAmplitudeMovedTogetherAreClampedOnce) {
    Open();
    // Set without Move leaves the offset at 60 without synchronising. The amplitude move then
    // finds both values new, keeps the offset, and caps the amplitude at 40.
    controls.Set(16, 60);
    Move(22, 90);  // offset 60 and amplitude 90 both new to the shadows
    EXPECT_EQ(ip.W(81), 60);
    EXPECT_EQ(ip.W(82), 40);
    EXPECT_EQ(controls.Shown(), (std::vector<std::pair<int16_t, double>>{{22, 40}}));
}

TEST_F(Dialog, FactorySettingsResetEverythingAndLeaveNothingToSynchronise) {
    ip.W(WaveWord(1, kWavePhase)) = 40;
    ip.W(WaveWord(2, kWaveOffset)) = 30;
    ip.W(kWordOffsetShadow + 2) = 30;
    ip.W(kWordMasterFrequency) = 9;
    ip.W(kWordGlueMode) = 12;
    ip.W(99) = 5;
    uint8_t refresh = 0;
    // Item 116 changes nothing: refresh stays 0 and the glue mode keeps 12.
    Factory(&ip.g, kWindow, 116, &refresh);
    EXPECT_EQ(refresh, 0);
    EXPECT_EQ(ip.W(kWordGlueMode), 12);

    // Item 115 resets words 79–100 to the defaults of a fresh block, sets glue mode 1 and the
    // preset name, updates the controls and requests a refresh.
    Factory(&ip.g, kWindow, 115, &refresh);
    EXPECT_EQ(refresh, 1);
    EXPECT_STREQ(ip.PresetName(), "plain settings.m7k");
    InProcess fresh;
    for (int32_t w = 79; w <= 100; ++w) EXPECT_EQ(ip.W(w), fresh.W(w)) << "word " << w;
    EXPECT_EQ(ip.W(kWordGlueMode), 1);
    EXPECT_EQ(controls.Value(38), 0);  // the controls show the reset words
    EXPECT_EQ(controls.Value(9), 1);

    controls.Mark();
    // After a factory reset, words and shadows agree, so synchronising shows no control changes
    // and alters no word.
    SynchronizeAndClampParms(kWindow, &ip.g, 16);
    EXPECT_TRUE(controls.Shown().empty());
    for (int32_t w = 79; w <= 100; ++w) EXPECT_EQ(ip.W(w), fresh.W(w)) << "word " << w;
}

TEST_F(Dialog, SnapshotsCarryNameWavesMasterAndGlueMode) {
    TParameters snapshot{};
    // Filling the snapshot with −777 exposes every word the copy leaves alone.
    for (int32_t w = 0; w < 408; ++w) snapshot.w[w] = -777;
    for (int32_t w = 79; w <= 91; ++w) ip.W(w) = 3 * w;
    ip.W(kWordGlueMode) = 33;
    ip.W(kWordMasterFrequencyShadow) = 2;
    ip.W(kWordOffsetShadow) = 44;
    SetPresetName(&ip.g, "mine.m7k");

    // Direction 0 copies the block into the snapshot: words 79–91, the glue mode, and the preset
    // name at byte 504. The master shadow is written with the copied master word (word 91, here
    // 273), not with the block's shadow.
    DoTheFerret(&snapshot, &ip.g, 0);
    for (int32_t w = 79; w <= 91; ++w) EXPECT_EQ(snapshot.w[w], 3 * w);
    EXPECT_EQ(snapshot.w[kWordGlueMode], 33);
    EXPECT_EQ(snapshot.w[kWordMasterFrequencyShadow], 3 * 91);  // the copied master counts as spread
    EXPECT_EQ(snapshot.w[kWordOffsetShadow], -777);              // offset shadows are not copied
    EXPECT_EQ(snapshot.w[kWordGlueMode + 1], -777);
    EXPECT_STREQ(reinterpret_cast<const char*>(&snapshot) + 504, "mine.m7k");
    EXPECT_EQ(ip.W(kWordMasterFrequencyShadow), 2);  // the live block is only read

    GrabDefaultSettings(&ip.g);
    SetPresetName(&ip.g, "other.m7k");
    ip.W(kWordOffsetShadow) = 5;
    // Direction 1 copies the snapshot back. The block's offset shadow keeps 5, and the reserved
    // word comes back 0.
    DoTheFerret(&snapshot, &ip.g, 1);
    for (int32_t w = 79; w <= 91; ++w) EXPECT_EQ(ip.W(w), 3 * w);
    EXPECT_EQ(ip.W(kWordGlueMode), 33);
    EXPECT_EQ(ip.W(kWordMasterFrequencyShadow), 3 * 91);
    EXPECT_EQ(ip.W(kWordOffsetShadow), 5);
    EXPECT_EQ(ip.W(kWordReserved), 0);
    EXPECT_STREQ(ip.PresetName(), "mine.m7k");
}

TEST_F(Dialog, OnlyOffsetAmplitudeAndMasterSlidersSynchronise) {
    std::vector<int16_t> items;
    // Scans items −1 to 199. Only each channel's offset and amplitude sliders and the master
    // slider (25) provoke synchronisation.
    for (int16_t i = -1; i < 200; ++i)
        if (ProvokesSync(i)) items.push_back(i);
    EXPECT_EQ(items, (std::vector<int16_t>{16, 22, 25, 28, 34, 38, 44}));
}

TEST_F(Dialog, GlueControlsAreInactiveOnFloatDocumentsOnly) {
    struct Case {
        int16_t mode, depth;
        bool inactive;
    };
    // Items 9 and 70 become inactive whenever depth is 32, whatever the mode; at other depths they
    // stay active.
    const Case cases[] = {{plugInModeRGBColor, 8, false}, {plugInModeGray16, 16, false}, {plugInModeRGB48, 16, false},
                          {plugInModeRGB96, 32, true},    {plugInModeGray32, 32, true},  {plugInModeRGBColor, 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.depth));
        ip.fr.imageMode = c.mode;
        ip.fr.depth = c.depth;
        // Resets usability and activates items 9 and 70 first, so Relit reports only what
        // SetGlueHilite turns off.
        MakeEverythingUsable(&ip.g);
        for (int16_t item : {9, 70}) ActivateControl(GetZudazItem(kWindow, item));
        controls.Mark();
        SetGlueHilite(kWindow, &ip.g);
        EXPECT_EQ(ip.storage->itemUsable[9], c.inactive ? 0 : 1);
        EXPECT_EQ(ip.storage->itemUsable[70], c.inactive ? 0 : 1);
        EXPECT_EQ(ip.storage->itemUsable[80], 1);  // Dapplix's glue step is just a button here
        EXPECT_EQ(controls.Relit(), c.inactive ? (std::vector<int16_t>{9, 70}) : (std::vector<int16_t>{}));
    }
}

}  // namespace
