// The words of Kestrune's parameter block that the render reads or derives,
// with their factory values.
#pragma once

#include <cstdint>

#include "Filter/records.h"

namespace kestrune {

enum : int32_t {
    kWordReserved114 = 114,
    kWordLightElevation = 115,  // 0..100
    kWordReliefDepth = 116,     // 0..100
    kWordFold = 117,            // 0..100
    kWordHeightSource = 118,    // 1 luminance, 2 red, 3 green, 4 blue, 5 colour, 6 centred product
    kWordAntialias = 119,
    kWordReserved120 = 120,
    kWordReserved121 = 121,
    kWordLightAngle = 122,  // degrees
    kWordSmoothingRadius = 123,
    kWordReserved124 = 124,
    // Derived from the words above whenever the relief is painted.
    kWordHeightSourceCopy = 96,
    kWordLightAzimuth = 99,
    kWordElevationDegrees = 125,
    kWordDepthFactor = 126,
};

// Byte 376 (the low byte of word 94): the work pyramids hold this
// invocation's image.
constexpr int32_t kBytePyramidsFilled = 376;

enum : int32_t {
    kSourceLuminance = 1,
    kSourceRed = 2,
    kSourceGreen = 3,
    kSourceBlue = 4,
    kSourceColour = 5,
    kSourceCentredProduct = 6,
};

struct FactoryWord {
    int32_t word;
    int32_t value;
};

inline constexpr FactoryWord kFactoryWords[] = {
    {kWordLightElevation, 33}, {kWordReliefDepth, 25},   {kWordFold, 50},          {kWordHeightSource, 1},
    {kWordAntialias, 0},       {kWordLightAngle, 45},    {kWordSmoothingRadius, 0}, {kWordGlueMode, 12},
    {kWordReserved114, 3},     {kWordReserved120, 4},    {kWordReserved121, 1},    {kWordReserved124, 1},
    {kWordHeightSourceCopy, 1}, {kWordLightAzimuth, 45}, {kWordElevationDegrees, 45}, {kWordDepthFactor, 10},
};

inline constexpr const char* kFreshPresetName = "Kestrune settings.m8k";

}  // namespace kestrune

// Scripting enumerations: 'GLty' GL01 … GL62, 'JCty' JC01 … JC06 (the
// height sources), 'IQty' IQr1 … IQr3.
Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number);
void vek_ValueToEnum(int32_t number, OSType type, OSType* value);
