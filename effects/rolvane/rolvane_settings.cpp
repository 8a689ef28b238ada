// Rolvane's settings in both encodings: the scripting parameters read at
// Start and recorded at Finish (ParametersOut mode 0), and the settings file
// (ParametersOut mode 1, ReadSettingsFileSwitchably).
//
// Settings file, version 200, big-endian words: the version; words 79 … 90
// (red, green, blue: frequency, phase, offset, amplitude); word 91, the
// master frequency; word 50, the glue mode; the empty legacy preview block;
// the JPEG preview block (88 × 88, quality 60), which came with version 200.
// The shadows are working state of the dialog and are not stored.
#include <cstdio>
#include <iterator>
#include <vector>

#include "Filter/files/filecore.h"
#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/script_keys.h"
#include "Filter/driver/scripting_enums.h"
#include "Filter/files/settings_layout.h"
#include "effects/rolvane/guts_RolvaneFilter.h"
#include "platform/files/forks.h"

const OSType array[] = {
    FourCC("0000"), FourCC("0001"), FourCC("0002"), FourCC("0003"), FourCC("0004"),
    FourCC("0005"), FourCC("0006"), FourCC("0007"), FourCC("0008"), FourCC("0009"),
    FourCC("0010"), FourCC("0011"), FourCC("0012"), FourCC("GLUE"), 0,
};

namespace {

constexpr int32_t kSettingsVersion = 200;
constexpr int32_t kFirstVersionWithJPEG = 200;
// The tone words are 79 … 91 in the order of kToneSettings.
constexpr bool ToneWordsAreOneRun() {
    for (size_t i = 0; i < std::size(kToneSettings); ++i)
        if (kToneSettings[i].word != kWordWave + int32_t(i)) return false;
    return true;
}
static_assert(ToneWordsAreOneRun() && std::size(kToneSettings) == 13);
constexpr SettingsItem kSettingsItems[] = {
    SettingsWords(kWordWave, kWordWave + 12),
    SettingsWord(kWordGlueMode),
    kSettingsLegacyBlock,
    SettingsJPEGBlock(kFirstVersionWithJPEG),
};
constexpr SettingsFileLayout kSettingsLayout{kSettingsVersion, kSettingsItems};
constexpr OSType kGlueKey = FourCC("GLUE");

// A read into the word, or into a dropped value for a picture-only read.

constexpr ScriptEnumeration kEnums[] = {
    kGlueEnumeration,
    {FourCC("IQty"), "IQ", 3, true},
};

}  // namespace

Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number) {
    return ScriptEnumToNumber(kEnums, std::size(kEnums), type, value, number);
}

void vek_ValueToEnum(int32_t number, OSType type, OSType* value) {
    ScriptNumberToEnum(kEnums, std::size(kEnums), number, type, value);
}

namespace {

// The tone words' meanings, in the order of kToneSettings.
constexpr const char* kToneNames[] = {
    "red frequency",   "red phase",   "red offset",   "red amplitude",   "green frequency",
    "green phase",     "green offset", "green amplitude", "blue frequency", "blue phase",
    "blue offset",     "blue amplitude", "master frequency",
};
static_assert(std::size(kToneNames) == std::size(kToneSettings));

std::vector<ScriptKey> MakeScriptKeys() {
    std::vector<ScriptKey> keys;
    for (size_t i = 0; i < std::size(kToneSettings); ++i) {
        const ToneSetting& s = kToneSettings[i];
        keys.push_back({s.key, ScriptKeyKind::kInteger, s.word, s.minimum, s.maximum, s.factory, s.slider, s.box,
                        kToneNames[i], nullptr});
    }
    keys.push_back({kGlueKey, ScriptKeyKind::kEnumerated, kWordGlueMode, 1, kGlueEnumeration.count, 1,
                    kItemGluePopup, -1, "glue mode", &kGlueEnumeration});
    return keys;
}

}  // namespace

std::span<const ScriptKey> ProductScriptKeys() {
    static const std::vector<ScriptKey> keys = MakeScriptKeys();
    return keys;
}

Boolean ReadScriptParams(Globals* g) { return ReadScriptParamsFrom(g, array, ProductScriptKeys()); }

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) return WriteSettingsFileWith(g, fork, kSettingsLayout);
    if (mode != 0 || !writer) return noErr;
    WriteScriptKeys(g, writer, ProductScriptKeys());
    return noErr;
}

// No version is converted and nothing is clamped: an older file lacks only
// the JPEG block, and a newer or foreign one is read by this layout.
OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char, int32_t readType, unsigned char* found) {
    return ReadSettingsFileWith(g, file, readType, found, kSettingsLayout);
}
