// Kestrune's settings in both encodings: the scripting keys read at Start
// and recorded at Finish (ParametersOut mode 0), and the settings file
// (ParametersOut mode 1, ReadSettingsFileSwitchably) with its 128 × 128
// JPEG preview.
//
// Settings file, version 190, big-endian words: the version; words 114 …
// 122 and 124; the empty legacy preview block; a reserved 0; words 50 and
// 123; the JPEG preview block. Files of version 189 and older have no JPEG
// block, and up to version 188 the relief depth had the scale of the depth
// factor (x + x²): it is converted when such a file is read.
#include <cmath>
#include <iterator>
#include <vector>

#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/numeric.h"
#include "Filter/driver/script_keys.h"
#include "Filter/driver/scripting_enums.h"
#include "Filter/files/settings_layout.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_words.h"

using namespace kestrune;

// '0000', '0001', '0002', 'JCky', '0004', '0005', 'GLUE', '0006', ended by 0.
const OSType array[] = {kWords[0].key, kWords[1].key, kWords[2].key, kWords[3].key, kWords[4].key,
                        kWords[5].key, kWords[6].key, kWords[7].key, 0};

namespace {

constexpr int32_t kSettingsVersion = 190;
constexpr int32_t kFirstVersionWithJPEG = 190;
constexpr int32_t kLastVersionWithOldDepth = 188;
constexpr int32_t kPreviewQuality = 80;
constexpr SettingsItem kSettingsItems[] = {
    SettingsWords(kWordReserved114, kWordLightAngle),
    SettingsWord(kWordReserved124),
    kSettingsLegacyBlock,
    kSettingsReserved,
    SettingsWord(kWordGlueMode),
    SettingsWord(kWordSmoothingRadius),
    SettingsJPEGBlock(kFirstVersionWithJPEG),
};
constexpr SettingsFileLayout kSettingsLayout{
    kSettingsVersion, kSettingsItems, PreviewBlockSizes{kLegacyPreviewBytes, kKestrunePreviewSide}, kPreviewQuality};

constexpr ScriptEnumeration kEnums[] = {
    kGlueEnumeration,
    kHeightSourceEnumeration,
    {FourCC("IQty"), "IQ", 3, true},
};

std::vector<ScriptKey> MakeScriptKeys() {
    std::vector<ScriptKey> keys;
    for (const WordSpec& w : kWords) {
        if (w.keyType == KeyType::kNone) continue;
        ScriptKey k{w.key, ScriptKeyKind::kInteger, w.word, w.min, w.max, w.factory, w.item, w.box, w.name, nullptr};
        if (w.keyType == KeyType::kBoolean) k.kind = ScriptKeyKind::kBoolean;
        if (w.keyType == KeyType::kEnumGlue || w.keyType == KeyType::kEnumSource) {
            k.kind = ScriptKeyKind::kEnumerated;
            k.enumeration = w.keyType == KeyType::kEnumGlue ? &kGlueEnumeration : &kHeightSourceEnumeration;
        }
        keys.push_back(k);
    }
    return keys;
}

}  // namespace

Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number) {
    return ScriptEnumToNumber(kEnums, std::size(kEnums), type, value, number);
}

void vek_ValueToEnum(int32_t number, OSType type, OSType* value) {
    ScriptNumberToEnum(kEnums, std::size(kEnums), number, type, value);
}

std::span<const ScriptKey> ProductScriptKeys() {
    static const std::vector<ScriptKey> keys = MakeScriptKeys();
    return keys;
}

Boolean ReadScriptParams(Globals* g) { return ReadScriptParamsFrom(g, array, ProductScriptKeys()); }

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) return WriteSettingsFileInParametersOut(g, fork, kSettingsLayout);
    if (mode != 0 || !writer) return noErr;
    WriteScriptKeys(g, writer, ProductScriptKeys());
    return noErr;
}

int32_t ConvertOldReliefDepth(int32_t depth) {
    // The inverse of the depth factor's x + x²; a word below -25 has no
    // root and converts to 0, like any other value without a number.
    // Old files were converted with the difference rounded to single
    // precision, not the root: 39 gives 29 and 56 gives 40.
    const float x = float(double(depth) * 0.01);
    const float difference = float(std::sqrt(double(x) + 0.25) - 0.5);
    return TruncToInt32(double(difference) * 100.0);
}

OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char, int32_t readType, unsigned char* found) {
    int32_t version = 0;
    const OSErr e = ReadSettingsFileWith(g, file, readType, found, kSettingsLayout, &version);
    // A file that reads holds every word of its version, the depth among them.
    if (e == noErr && readType == kReadSettingsAndPicture && version <= kLastVersionWithOldDepth)
        Word(g, kWordReliefDepth) = ConvertOldReliefDepth(Word(g, kWordReliefDepth));
    return e;
}
