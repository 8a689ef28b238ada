// Velmora's words of TParameters: the user's settings (slot k is word
// 111 + k) and the engine words that PrerollManipulation derives from them
// before every render.
#pragma once

#include <cstdint>

#include "Filter/records.h"

namespace velmora {

enum : int32_t {
    kWordStyleChoice = 114,        // 1..13
    kWordEdgeWidth = 115,          // 0..100
    kWordEdgeStrength = 116,       // 0..100
    kWordGradientAxes = 117,       // 1 x, 2 y, 3 both
    kWordSourceChannel = 118,      // 1 luminance, 2..4 a channel
    kWordColourPalette = 119,      // 0 grey ramp, 1 background to foreground
    kWordSpareChoice = 120,        // 1..6, kept but never rendered
    kWordOrientationShape = 121,   // 1..6
    kWordOrientationAngle = 122,   // degrees
    kWordSmoothOrientation = 123,  // 0, 1
    kWordInvertValues = 124,       // 0, 1

    kWordEngineWidth = 95,
    kWordEngineChannel = 96,
    kWordStyleIndex = 97,  // styleChoice - 1; outside 0..12 renders nothing
    kWordEngineShape = 98,
    kWordEngineAngle = 99,
    kWordEngineStrength = 100,
    kWordEngine103 = 103,
};

// The engine's bytes: those of word 101 and the first two of word 102.
enum : int32_t {
    kByteUseHorizontal = 404,
    kByteUseVertical = 405,
    kByteEngineColourPalette = 406,
    kByteEngine407 = 407,
    kByteEngineSmoothOrientation = 408,
    kByteEngine409 = 409,
};

// Styles, as engine style numbers (styleChoice - 1).
enum : int32_t {
    kStyleBlurry = 0,
    kStyleThinHard = 1,
    kStyleThinSoft = 2,
    kStyleChrome = 3,
    kStyleScribble = 4,
    kStyleHalo = 5,
    kStyleFirstHessian = 6,  // tangled .. thorny: 6..12
    kStyleLast = 12,
};

struct Setting {
    int32_t word;
    int32_t minimum, maximum;
    int32_t factory;
};

// The user's settings in slot order, with their control ranges and defaults.
inline constexpr Setting kSettings[] = {
    {kWordStyleChoice, 1, 13, 3},         {kWordEdgeWidth, 0, 100, 20},      {kWordEdgeStrength, 0, 100, 80},
    {kWordGradientAxes, 1, 3, 3},         {kWordSourceChannel, 1, 4, 1},     {kWordColourPalette, 0, 1, 0},
    {kWordSpareChoice, 1, 6, 4},          {kWordOrientationShape, 1, 6, 1},  {kWordOrientationAngle, 0, 359, 45},
    {kWordSmoothOrientation, 0, 1, 1},    {kWordInvertValues, 0, 1, 0},
};

constexpr int32_t kTileSide = 256;
constexpr int32_t kTileMargin = 41;

}  // namespace velmora

// The enumerations of the scripting keys ('QDty' styles, 'QEty' axes,
// 'Qsty' channels, 'QCty' shapes, 'GLty' glue modes, 'IQty'). An unknown
// pair gives 0 and false; an unknown number gives '<NO>'.
Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number);
void vek_ValueToEnum(int32_t number, OSType type, OSType* value);
