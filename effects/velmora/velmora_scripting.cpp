// Velmora's settings in both encodings: the scripting keys, read at Start
// (a key a script leaves out takes its factory value) and written at Finish;
// and the settings file.
//
// Settings file, version 190, big-endian words: the version; slots 3 .. 12
// (words 114 .. 123); the empty legacy preview block; a reserved 0; the glue
// mode; slot 13 (word 124); the JPEG preview block (88 x 88, quality 60),
// which came with version 190. Files of version 188 and older stored the
// edge gain where the strength now stands; it is turned back into the
// strength that gives that gain.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/script_keys.h"
#include "Filter/driver/scripting_enums.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/settings_layout.h"
#include "effects/velmora/velmora_dialog.h"
#include "effects/velmora/velmora_words.h"

const OSType array[] = {
    FourCC("QDky"), FourCC("0002"), FourCC("0003"), FourCC("QEky"), FourCC("Qsky"), FourCC("0006"),
    FourCC("QCky"), FourCC("0008"), FourCC("0009"), FourCC("GLUE"), FourCC("0011"), 0,
};

namespace {

using namespace velmora;

constexpr ScriptEnumeration kStyles = {FourCC("QDty"), "QD", 13, false};
constexpr ScriptEnumeration kAxes = {FourCC("QEty"), "QE", 3, false};
constexpr ScriptEnumeration kChannels = {FourCC("Qsty"), "Qs", 4, false};
constexpr ScriptEnumeration kShapes = {FourCC("QCty"), "QC", 6, false};

constexpr ScriptEnumeration kEnums[] = {
    kStyles, kAxes, kChannels, kShapes, kGlueEnumeration, {FourCC("IQty"), "IQ", 3, true},
};

constexpr const Setting& SettingOf(int32_t word) {
    for (const Setting& s : kSettings)
        if (s.word == word) return s;
    throw "not a setting";  // a compile-time error in kKeys
}

constexpr ScriptKey Integer(const char (&key)[5], int32_t word, const char* name, int16_t item, int16_t box = -1) {
    return ScriptInteger(key, word, name, SettingOf(word).minimum, SettingOf(word).maximum, SettingOf(word).factory,
                         item, box);
}
constexpr ScriptKey OnOff(const char (&key)[5], int32_t word, const char* name, int16_t item) {
    return ScriptBoolean(key, word, name, SettingOf(word).factory, item);
}
constexpr ScriptKey Enumerated(const char (&key)[5], int32_t word, const char* name, const ScriptEnumeration& e,
                               int16_t item) {
    return ScriptEnumerated(key, word, name, e, SettingOf(word).factory, item);
}

// In the order of the key list; ranges and factory values from kSettings.
constexpr ScriptKey kKeys[] = {
    Enumerated("QDky", kWordStyleChoice, "style", kStyles, kItemStyle),
    Integer("0002", kWordEdgeWidth, "edge width", kItemEdgeWidth, kItemWidthBox),
    Integer("0003", kWordEdgeStrength, "edge strength", kItemEdgeStrength, kItemStrengthBox),
    Enumerated("QEky", kWordGradientAxes, "gradient axes", kAxes, kItemGradientAxes),
    Enumerated("Qsky", kWordSourceChannel, "source channel", kChannels, kItemSourceChannel),
    OnOff("0006", kWordColourPalette, "palette (on: background to foreground, off: grey ramp)", kItemColourPalette),
    Enumerated("QCky", kWordOrientationShape, "orientation shape", kShapes, kItemOrientationShape),
    Integer("0008", kWordOrientationAngle, "orientation angle (degrees)", kItemOrientationAngle),
    OnOff("0009", kWordSmoothOrientation, "smooth orientation", kItemSmoothOrientation),
    ScriptEnumerated("GLUE", kWordGlueMode, "glue mode", kGlueEnumeration, 1, kItemGlueMode),
    OnOff("0011", kWordInvertValues, "invert values", kItemInvertValues),
};
static_assert(std::size(kKeys) + 1 == std::size(array));

constexpr int32_t kSettingsVersion = 190;
constexpr int32_t kLastVersionWithGain = 188;
constexpr int32_t kFirstVersionWithJPEG = 190;
constexpr SettingsItem kSettingsItems[] = {
    SettingsWords(kWordStyleChoice, kWordSmoothOrientation),
    kSettingsLegacyBlock,
    kSettingsReserved,
    SettingsWord(kWordGlueMode),
    SettingsWord(kWordInvertValues),
    SettingsJPEGBlock(kFirstVersionWithJPEG),
};
constexpr SettingsFileLayout kSettingsLayout{kSettingsVersion, kSettingsItems};

// The strength whose gain 100 (x + x^2), x = strength / 100, is the stored
// gain, in the old files' own single-precision steps. Gains below -25 have
// no such strength: they take -50, the strength of the lowest gain.
int32_t StrengthOfGain(int32_t gain) {
    const float x = float(double(gain) * 0.01);
    const float t = std::max(x + 0.25f, 0.0f);
    const float root = float(std::sqrt(double(t)) - 0.5);
    return int32_t(100.0 * double(root));
}

}  // namespace

Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number) {
    return ScriptEnumToNumber(kEnums, std::size(kEnums), type, value, number);
}

void vek_ValueToEnum(int32_t number, OSType type, OSType* value) {
    ScriptNumberToEnum(kEnums, std::size(kEnums), number, type, value);
}

std::span<const ScriptKey> ProductScriptKeys() { return kKeys; }

Boolean ReadScriptParams(Globals* g) {
    Word(g, kWordSpare78) = -1;
    return ReadScriptParamsFrom(g, array, kKeys);
}

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) {
        // Word 31 holds the version while the file is written.
        Word(g, kWordSettingsVersionScratch) = kSettingsVersion;
        const OSErr e = WriteSettingsFileWith(g, fork, kSettingsLayout);
        Word(g, kWordSettingsVersionScratch) = 0;
        return e;
    }
    if (mode != 0 || !writer) return noErr;
    WriteScriptKeys(g, writer, kKeys);
    return noErr;
}

OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char, int32_t readType, unsigned char* found) {
    int32_t version = 0;
    const OSErr e = ReadSettingsFileWith(g, file, readType, found, kSettingsLayout, &version);
    // A file that reads holds every word of its version, the gain among them.
    if (e == noErr && readType == kReadSettingsAndPicture && version <= kLastVersionWithGain)
        Word(g, kWordEdgeStrength) = StrengthOfGain(Word(g, kWordEdgeStrength));
    return e;
}
