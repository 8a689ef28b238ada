// Velmora's dialog hooks: the control table, the stash between settings and
// controls, the factory button, the enable states that follow the style and
// the document's depth, and which items re-render or take an undo step.
#include <algorithm>
#include <iterator>

#include "Filter/dialog/preset_name.h"
#include "Filter/hooks.h"
#include "Filter/driver/numeric.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"
#include "effects/velmora/velmora_dialog.h"
#include "effects/velmora/velmora_words.h"

using namespace velmora;

namespace {

// The stash order: each setting's control.
constexpr Binding kBindings[] = {
    {kItemStyle, -1, kWordStyleChoice},
    {kItemEdgeWidth, kItemWidthBox, kWordEdgeWidth},
    {kItemEdgeStrength, kItemStrengthBox, kWordEdgeStrength},
    {kItemGradientAxes, -1, kWordGradientAxes},
    {kItemSourceChannel, -1, kWordSourceChannel},
    {kItemColourPalette, -1, kWordColourPalette},
    {kItemOrientationShape, -1, kWordOrientationShape},
    {kItemOrientationAngle, -1, kWordOrientationAngle},
    {kItemSmoothOrientation, -1, kWordSmoothOrientation},
    {kItemGlueMode, -1, kWordGlueMode},
    {kItemInvertValues, -1, kWordInvertValues},
};

constexpr int16_t kCheckboxes[] = {kItemColourPalette, kItemSmoothOrientation, kItemInvertValues};
constexpr int16_t kPopups[] = {kItemStyle, kItemGradientAxes, kItemSourceChannel, kItemOrientationShape,
                               kItemGlueMode};
constexpr int16_t kPushButtons[] = {kItemSave, 12, 13, kItemLoad, kItemRandomize, kItemUndo, 39,
                                    kItemNextGlueMode, kItemFactory, 117, 150};
// Static texts with the number each carries (read by nothing).
constexpr struct {
    int16_t item;
    int32_t extra;
} kStaticTexts[] = {{7, 8},   {16, 4},  {18, 5},  {20, 6},  {21, 7},  {22, 10},
                    {23, 12}, {26, -1}, {30, 3},  {32, 9},  {38, 11}, {40, 13}};
constexpr int16_t kFirstMemoryDot = 121, kLastMemoryDot = 145, kMemoryWell = 119;

bool In(const int16_t* first, const int16_t* last, int16_t item) { return std::find(first, last, item) != last; }

void SetUsable(Globals* g, int16_t item, bool usable) {
    if (g && g->storage && item >= 0 && item < kDialogItemCount) g->storage->itemUsable[item] = usable ? 1 : 0;
}

}  // namespace

void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max) {
    *partner = -1;
    *main = -1;
    *kind = -1;
    *spare1 = *spare2 = *spare3 = *spare4 = -1;
    *extra = 0;
    *min = 0;
    *max = 100;
    if (item < 0) return;
    for (const Binding& b : kBindings) {
        if (b.box != -1 && (item == b.item || item == b.box)) {
            *kind = 0;
            *main = b.item;
            *partner = b.box;
            *extra = -1;
            return;
        }
    }
    auto own = [&](int32_t k) {
        *kind = k;
        *main = item;
    };
    if (In(std::begin(kCheckboxes), std::end(kCheckboxes), item)) return own(3);
    if (In(std::begin(kPopups), std::end(kPopups), item)) return own(13);
    if (item == kItemOrientationAngle) return own(17);
    if (In(std::begin(kPushButtons), std::end(kPushButtons), item)) return own(7);
    if (item == kItemAbout) return own(18);
    if (item >= kFirstMemoryDot && item <= kLastMemoryDot) return own(25);
    if (item == kMemoryWell) return own(26);
    for (const auto& t : kStaticTexts) {
        if (t.item == item) {
            *kind = 1;
            *extra = t.extra;
            return;
        }
    }
}

// Towards the controls each value goes as a float, and the enable states
// follow the style. Back from them a setting whose control the window lacks
// keeps its value.
void DoTheStash(WindowRef window, Globals* g, unsigned char, unsigned char fromControls) {
    for (const Binding& b : kBindings) {
        if (fromControls == 0) {
            StashValue_core(window, b.item, float(Word(g, b.word)));
        } else if (window && GetZudazItem(window, b.item)) {
            int32_t v = TruncToInt32(UnStashValue_core(window, b.item));
            // The angle control answers -180 .. 180; the setting counts 0 .. 359.
            if (b.item == kItemOrientationAngle && v < 0) v += 360;
            Word(g, b.word) = v;
        }
    }
    if (fromControls == 0) SetHilites(0, window, g);
}

void Factory(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (item != kItemFactory) return;
    GrabDefaultSettings(g);
    SetPresetName(g, kFactoryPresetName);
    DoTheStash(window, g, 0, 0);
    ShowPresetName(g, window);
    if (refresh) *refresh = 1;
}

// The angle and its label serve chrome and scribble; the shape and its
// label chrome alone.
void SetHilites(int16_t, WindowRef window, Globals* g) {
    if (!g) return;
    if (ControlRef style = window ? GetZudazItem(window, kItemStyle) : nullptr)
        Word(g, kWordStyleChoice) = TruncToInt32(double(GetControl32BitValue(style)));
    const int32_t style = Word(g, kWordStyleChoice);
    const bool chrome = style == kStyleChrome + 1, scribble = style == kStyleScribble + 1;
    SetUsable(g, kItemOrientationAngle, chrome || scribble);
    SetUsable(g, kItemAngleLabel, chrome || scribble);
    SetUsable(g, kItemShapeLabel, chrome);
    SetUsable(g, kItemOrientationShape, chrome);
    for (int16_t item : {kItemOrientationShape, kItemOrientationAngle, kItemShapeLabel, kItemAngleLabel})
        fixlite(item, window, g);
}

// Glue modes do not apply to 32-bit documents: the glue controls are off
// there, and the glue word keeps its value.
void SetGlueHilite(WindowRef window, Globals* g) {
    const FilterRecord* fr = g ? g->filterRecord : nullptr;
    if (!fr) return;
    const bool deep = fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;
    if (!deep) return;
    for (int16_t item : {kItemGlueMode, kItemGlueLabel, kItemNextGlueMode}) {
        SetUsable(g, item, false);
        fixlite(item, window, g);
    }
}

bool ProvokesRefresh(int16_t item, unsigned char, Globals*) {
    switch (item) {
        case 2:
        case 3:
        case 4:
        case kItemSave:
        case kItemLoad: return false;
        default: return ProvokesRefreshByKind(item);
    }
}

int32_t UndoWorthy(int16_t item, Globals* g) {
    switch (item) {
        case 2:
        case 3:
        case 4:
        case kItemSave:
        case 12:
        case 13:
        case 14:
        case kItemUndo:
        case 150: return 0;
        default: return UndoWorthOfItem(item, g);
    }
}
