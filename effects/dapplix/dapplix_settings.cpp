// Dapplix's settings in both encodings: the scripting parameters read at
// Start and recorded at Finish (ParametersOut mode 0), and the settings file
// (ParametersOut mode 1, ReadSettingsFileSwitchably). The keys, their words
// and the enumerations are in dapplix_words and dapplix_scripting.
//
// Settings file, version 190, big-endian words: the version; words 95 … 124,
// 127 and 50; the empty legacy preview block; a reserved 0; words 128, 129,
// 130 and 48; the JPEG preview block (88 × 88, quality 60). Word 48 came with
// version 26, the JPEG block with version 190.
#include "Filter/files/filecore.h"
#include "Filter/driver/host_callbacks.h"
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

OSType EnumTypeOf(KeyType t) { return t == KeyType::kEnumGlue ? FourCC("GLty") : FourCC("SYty"); }

// A read into the word, or into a dropped value for a picture-only read.

}  // namespace

namespace {

// A value of another type than the key's is left out: the word keeps its factory value.
void ReadDapplixKey(Globals* g, PIReadDescriptor reader, DescriptorKeyID key) {
    const WordSpec* entry = nullptr;
    for (const WordSpec& w : DapplixWords())
        if (w.key == key) entry = &w;
    if (!entry) return;  // not one of ours
    switch (entry->keyType) {
        case KeyType::kInteger:
            HostGetInt(g, reader, &Word(g, entry->word));
            break;
        case KeyType::kBoolean: {
            Boolean b = 0;
            if (HostGetBool(g, reader, &b) == noErr) Word(g, entry->word) = b ? 1 : 0;
            break;
        }
        case KeyType::kEnumGlue:
        case KeyType::kEnumSymmetry: {
            OSType v = 0;
            if (HostGetEnum(g, reader, &v) == noErr) vek_EnumToValue(EnumTypeOf(entry->keyType), v, &Word(g, entry->word));
            break;
        }
    }
}

}  // namespace

Boolean ReadScriptParams(Globals* g) {
    Word(g, kWordSpare78) = -1;
    return ReadScriptParamsWith(g, array, &ReadDapplixKey);
}

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) return WriteSettingsFileInParametersOut(g, fork, kSettingsLayout);
    if (mode != 0 || !writer) return noErr;
    for (const WordSpec& w : DapplixWords()) {
        const int32_t v = Word(g, w.word);
        switch (w.keyType) {
            case KeyType::kInteger:
                HostPutInt(g, writer, w.key, v);
                break;
            case KeyType::kBoolean:
                HostPutBool(g, writer, w.key, Boolean(v & 0xFF));
                break;
            case KeyType::kEnumGlue:
            case KeyType::kEnumSymmetry: {
                OSType e = 0;
                vek_ValueToEnum(v, EnumTypeOf(w.keyType), &e);
                HostPutEnum(g, writer, w.key, EnumTypeOf(w.keyType), e);
                break;
            }
        }
    }
    return noErr;
}

OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char, int32_t readType, unsigned char* found) {
    return ReadSettingsFileWith(g, file, readType, found, kSettingsLayout);
}
