// Velmora's dialog: the item numbers of its nib, the control bound to each
// setting, and the randomizer behind the dice button.
#pragma once

#include <cstdint>

#include "Filter/records.h"

namespace velmora {

enum : int16_t {
    kItemAbout = 8,
    kItemColourPalette = 6,
    kItemSave = 9,
    kItemLoad = 15,
    kItemEdgeWidth = 17,
    kItemEdgeStrength = 19,
    kItemShapeLabel = 22,
    kItemRandomize = 24,
    kItemUndo = 25,
    kItemPresetName = 26,
    kItemStrengthBox = 27,
    kItemWidthBox = 28,
    kItemOrientationAngle = 29,
    kItemSmoothOrientation = 31,
    kItemGlueLabel = 32,
    kItemStyle = 33,
    kItemGradientAxes = 34,
    kItemSourceChannel = 35,
    kItemOrientationShape = 36,
    kItemGlueMode = 37,
    kItemAngleLabel = 38,
    kItemInvertValues = 41,
    kItemNextGlueMode = 42,
    kItemFactory = 115,
};

// A setting's control: its item (a slider pair's slider) and, for a pair,
// its number box. In the order the stash hands them over.
struct Binding {
    int16_t item;
    int16_t box;  // -1 but for a slider pair
    int32_t word;
};

inline constexpr const char* kFactoryPresetName = "plain settings.m6k";
inline constexpr const char* kRandomPresetName = "random settings.m6k";

// Glue modes 1 .. 62; the step button wraps from the last to the first.
constexpr int32_t kGlueModes = 62;

}  // namespace velmora

// Draws every setting (not the preset name's text in the dialog).
void RandomizeSettings(Globals* g, WindowRef window);
// The preset name of random settings.
void GetRandomName(Globals* g);
