// Dapplix's settings in both encodings: the scripting parameters read at
// Start and recorded at Finish (ParametersOut mode 0), and the settings file
// (ParametersOut mode 1, ReadSettingsFileSwitchably). The keys, their words
// and the enumerations are in dapplix_words and dapplix_scripting.
//
// Settings file, version 190, big-endian words: the version; words 95 … 124,
// 127 and 50; the empty legacy preview block; a reserved 0; words 128, 129,
// 130 and 48; the JPEG preview block (88 × 88, quality 60). Word 48 came with
// version 26, the JPEG block with version 190.
#include "Filter/filecore.h"
#include "Filter/host_callbacks.h"
#include "Filter/settings_files.h"
#include "effects/dapplix/dapplix_words.h"
#include "effects/dapplix/guts_DapplixFilter.h"
#include "platform/files/forks.h"

using namespace dapplix;

namespace {

constexpr int32_t kSettingsVersion = 190;
constexpr int32_t kFirstVersionWithAntialias = 26;
constexpr int32_t kFirstVersionWithJPEG = 190;
constexpr int32_t kWordAntialias = 48;
// Before the legacy block: words 95 … 124, then 127 and the glue mode.
constexpr int32_t kFirstWords[] = {95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105,
                                   106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116,
                                   117, 118, 119, 120, 121, 122, 123, 124, 127, kWordGlueMode};
constexpr int32_t kLaterWords[] = {128, 129, 130};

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
    if (mode == 1) {
        Word(g, kWordSettingsVersionScratch) = kSettingsVersion;
        wrSInt32(Word(g, kWordSettingsVersionScratch), fork);
        Word(g, kWordSettingsVersionScratch) = 0;
        for (int32_t w : kFirstWords) wrSInt32(Word(g, w), fork);
        Write_an_uncompressed_preview(g, fork);
        wrSInt32(0, fork);  // reserved
        for (int32_t w : kLaterWords) wrSInt32(Word(g, w), fork);
        wrSInt32(Word(g, kWordAntialias), fork);
        return Write_a_JPEG_preview(g, fork, 1, kPresetPreviewSide, kPresetPreviewSide, kSettingsPreviewQuality,
                                    nullptr, nullptr);
    }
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
    int16_t fork = 0;
    if (OSErr e = OpenSettingsFileForReading(file, &fork); e != noErr) return e;
    int32_t version = 0;
    NewRdSInt32(&version, fork);
    for (int32_t w : kFirstWords) ReadSettingsWord(g, fork, readType, w);
    OSErr damage = Read_an_uncompressed_preview(g, fork, found, readType);
    int32_t reserved = 0;
    NewRdSInt32(&reserved, fork);
    for (int32_t w : kLaterWords) ReadSettingsWord(g, fork, readType, w);
    if (version >= kFirstVersionWithAntialias) ReadSettingsWord(g, fork, readType, kWordAntialias);
    if (version >= kFirstVersionWithJPEG && damage != kSettingsFileDamaged)
        damage = Read_a_JPEG_preview(g, fork, found, readType);
    const OSErr closed = VekCloseFile(fork);
    return damage == kSettingsFileDamaged ? damage : closed;
}
