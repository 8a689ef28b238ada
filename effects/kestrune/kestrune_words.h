// The words of Kestrune's parameter block that the render reads or derives,
// with their factory values.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

#include "Filter/driver/scripting_enums.h"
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

// The height source's scripting enumeration: 'JC01' … 'JC06'.
inline constexpr ScriptEnumeration kHeightSourceEnumeration = {FourCC("JCty"), "JC", 6, false};

// How a word is edited in the dialog and carried as a scripting key.
enum class Control : uint8_t {
    kNone,        // reserved or derived: no item, no key
    kSliderPair,  // slider `item` with number box `box`
    kCheckbox,
    kPopup,
    kAngle,  // the light-direction control, in degrees
};

enum class KeyType : uint8_t {
    kNone,
    kInteger,
    kBoolean,     // the word's low byte
    kEnumGlue,    // 'GLty' GL01 … GL62
    kEnumSource,  // 'JCty' JC01 … JC06
};

struct WordSpec {
    int32_t word;
    int32_t factory;
    Control control;
    int16_t item;  // the control, or -1
    int16_t box;   // a slider pair's number box, or -1
    int32_t min, max;
    OSType key;
    KeyType keyType;
    const char* name = nullptr;  // what a keyed word sets
};

// Every word the product keeps: first the user's words in the order of the
// scripting keys and of the stash, then the reserved and derived words.
inline constexpr WordSpec kWords[] = {
    {kWordLightElevation, 33, Control::kSliderPair, 17, 28, 0, 100, FourCC("0000"), KeyType::kInteger, "light elevation"},
    {kWordReliefDepth, 25, Control::kSliderPair, 19, 27, 0, 100, FourCC("0001"), KeyType::kInteger, "relief depth"},
    {kWordFold, 50, Control::kSliderPair, 34, 40, 0, 100, FourCC("0002"), KeyType::kInteger, "fold"},
    {kWordHeightSource, 1, Control::kPopup, 35, -1, 1, 6, FourCC("JCky"), KeyType::kEnumSource, "height source"},
    {kWordAntialias, 0, Control::kCheckbox, 6, -1, 0, 1, FourCC("0004"), KeyType::kBoolean, "antialias"},
    {kWordLightAngle, 45, Control::kAngle, 29, -1, 0, 359, FourCC("0005"), KeyType::kInteger, "light angle (degrees)"},
    {kWordGlueMode, 12, Control::kPopup, 37, -1, 1, 62, FourCC("GLUE"), KeyType::kEnumGlue, "glue mode"},
    {kWordSmoothingRadius, 0, Control::kSliderPair, 33, 41, 0, 100, FourCC("0006"), KeyType::kInteger, "smoothing (median radius)"},
    {kWordReserved114, 3, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
    {kWordReserved120, 4, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
    {kWordReserved121, 1, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
    {kWordReserved124, 1, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
    {kWordHeightSourceCopy, 1, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
    {kWordLightAzimuth, 45, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
    {kWordElevationDegrees, 45, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
    {kWordDepthFactor, 10, Control::kNone, -1, -1, 0, 0, 0, KeyType::kNone},
};

inline constexpr const char* kFreshPresetName = "Kestrune settings.m8k";
inline constexpr const char* kFactoryPresetName = "plain settings.m8k";
inline constexpr const char* kRandomPresetName = "random settings.m8k";

}  // namespace kestrune

// Scripting enumerations: 'GLty' GL01 … GL62, 'JCty' JC01 … JC06 (the
// height sources), 'IQty' IQr1 … IQr3.
Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number);
void vek_ValueToEnum(int32_t number, OSType type, OSType* value);
