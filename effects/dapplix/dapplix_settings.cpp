// Dapplix's settings in both encodings: the scripting parameters read at
// Start and recorded at Finish (ParametersOut mode 0), and the settings file
// (ParametersOut mode 1, ReadSettingsFileSwitchably). The keys, their words
// and the enumerations are in dapplix_words and dapplix_scripting.
//
// Settings file, version 190, big-endian words: the version; words 95 … 124,
// 127 and 50; the empty legacy preview block; a reserved 0; words 128, 129,
// 130 and 48; the JPEG preview block (88 × 88, quality 60). Word 48 came with
// version 26, the JPEG block with version 190.
#include <vector>

#include "Filter/files/filecore.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/script_keys.h"
#include "Filter/files/settings_layout.h"
#include "effects/dapplix/dapplix_words.h"
#include "effects/dapplix/guts_DapplixFilter.h"
#include "platform/files/forks.h"

using namespace dapplix;

namespace {

constexpr int32_t kSettingsVersion = 190;
constexpr int32_t kFirstVersionWithAntialias = 26;
constexpr int32_t kFirstVersionWithJPEG = 190;
constexpr int32_t kWordAntialias = 48;
constexpr SettingsItem kSettingsItems[] = {
    SettingsWords(95, 124),
    SettingsWord(127),
    SettingsWord(kWordGlueMode),
    kSettingsLegacyBlock,
    kSettingsReserved,
    SettingsWords(128, 130),
    SettingsWord(kWordAntialias, kFirstVersionWithAntialias),
    SettingsJPEGBlock(kFirstVersionWithJPEG),
};
constexpr SettingsFileLayout kSettingsLayout{kSettingsVersion, kSettingsItems};

// The scripting keys, from the word table: a word without a control takes
// any value.
std::vector<ScriptKey> MakeScriptKeys() {
    std::vector<ScriptKey> keys;
    for (const WordSpec& w : DapplixWords()) {
        const int16_t item = w.control == Control::kNone ? int16_t(-1) : w.item;
        ScriptKey k{w.key, ScriptKeyKind::kInteger, w.word, w.min, w.max, w.factory, item, w.box, w.name, nullptr};
        switch (w.keyType) {
            case KeyType::kInteger:
                if (w.control == Control::kNone) k.min = 1, k.max = 0;
                break;
            case KeyType::kBoolean: k.kind = ScriptKeyKind::kBoolean; break;
            case KeyType::kEnumGlue:
            case KeyType::kEnumSymmetry:
                k.kind = ScriptKeyKind::kEnumerated;
                k.enumeration = w.keyType == KeyType::kEnumGlue ? &kGlueEnumeration : &kSymmetryEnumeration;
                k.min = 1;
                k.max = k.enumeration->count;
                break;
        }
        keys.push_back(k);
    }
    return keys;
}

}  // namespace

std::span<const ScriptKey> ProductScriptKeys() {
    static const std::vector<ScriptKey> keys = MakeScriptKeys();
    return keys;
}

Boolean ReadScriptParams(Globals* g) {
    Word(g, kWordSpare78) = -1;
    return ReadScriptParamsFrom(g, array, ProductScriptKeys());
}

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) return WriteSettingsFileInParametersOut(g, fork, kSettingsLayout);
    if (mode != 0 || !writer) return noErr;
    WriteScriptKeys(g, writer, ProductScriptKeys());
    return noErr;
}

OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char, int32_t readType, unsigned char* found) {
    return ReadSettingsFileWith(g, file, readType, found, kSettingsLayout);
}
