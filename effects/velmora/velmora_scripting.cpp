// Velmora's scripting keys: read at Start (a key a script leaves out takes
// its factory value), written at Finish; and the settings file's layout,
// version 190.
#include <iterator>

#include "Filter/filecore.h"
#include "Filter/hooks.h"
#include "Filter/host_callbacks.h"
#include "Filter/scripting_enums.h"
#include "Filter/settings_files.h"
#include "effects/velmora/velmora_words.h"

const OSType array[] = {
    FourCC("QDky"), FourCC("0002"), FourCC("0003"), FourCC("QEky"), FourCC("Qsky"), FourCC("0006"),
    FourCC("QCky"), FourCC("0008"), FourCC("0009"), FourCC("GLUE"), FourCC("0011"), 0,
};

namespace {

using namespace velmora;

enum class KeyKind { kInteger, kBoolean, kEnumerated };

struct ScriptKey {
    OSType key;
    KeyKind kind;
    OSType type;  // of an enumerated key
    int32_t word;
};

constexpr ScriptKey kKeys[] = {
    {FourCC("QDky"), KeyKind::kEnumerated, FourCC("QDty"), kWordStyleChoice},
    {FourCC("0002"), KeyKind::kInteger, 0, kWordEdgeWidth},
    {FourCC("0003"), KeyKind::kInteger, 0, kWordEdgeStrength},
    {FourCC("QEky"), KeyKind::kEnumerated, FourCC("QEty"), kWordGradientAxes},
    {FourCC("Qsky"), KeyKind::kEnumerated, FourCC("Qsty"), kWordSourceChannel},
    {FourCC("0006"), KeyKind::kBoolean, 0, kWordColourPalette},
    {FourCC("QCky"), KeyKind::kEnumerated, FourCC("QCty"), kWordOrientationShape},
    {FourCC("0008"), KeyKind::kInteger, 0, kWordOrientationAngle},
    {FourCC("0009"), KeyKind::kBoolean, 0, kWordSmoothOrientation},
    {FourCC("GLUE"), KeyKind::kEnumerated, FourCC("GLty"), kWordGlueMode},
    {FourCC("0011"), KeyKind::kBoolean, 0, kWordInvertValues},
};

constexpr ScriptEnumeration kEnums[] = {
    {FourCC("QDty"), "QD", 13, false}, {FourCC("QEty"), "QE", 3, false}, {FourCC("Qsty"), "Qs", 4, false},
    {FourCC("QCty"), "QC", 6, false},  kGlueEnumeration,                 {FourCC("IQty"), "IQ", 3, true},
};

constexpr int32_t kSettingsVersion = 190;

void ReadVelmoraKey(Globals* g, PIReadDescriptor reader, DescriptorKeyID key) {
    for (const ScriptKey& k : kKeys) {
        if (k.key != key) continue;
        if (k.kind == KeyKind::kInteger) {
            HostGetInt(g, reader, &Word(g, k.word));
        } else if (k.kind == KeyKind::kBoolean) {
            Boolean b = 0;
            if (HostGetBool(g, reader, &b) == noErr) Word(g, k.word) = b ? 1 : 0;
        } else {
            OSType code = 0;
            if (HostGetEnum(g, reader, &code) == noErr) vek_EnumToValue(k.type, code, &Word(g, k.word));
        }
        return;
    }
}

}  // namespace

Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number) {
    return ScriptEnumToNumber(kEnums, std::size(kEnums), type, value, number);
}

void vek_ValueToEnum(int32_t number, OSType type, OSType* value) {
    ScriptNumberToEnum(kEnums, std::size(kEnums), number, type, value);
}

Boolean ReadScriptParams(Globals* g) { return ReadScriptParamsWith(g, array, &ReadVelmoraKey); }

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) {
        Word(g, kWordSettingsVersionScratch) = kSettingsVersion;
        wrSInt32(kSettingsVersion, fork);
        for (int32_t w = kWordStyleChoice; w <= kWordSmoothOrientation; ++w) wrSInt32(Word(g, w), fork);
        Write_an_uncompressed_preview(g, fork);
        wrSInt32(0, fork);
        wrSInt32(Word(g, kWordGlueMode), fork);
        wrSInt32(Word(g, kWordInvertValues), fork);
        Word(g, kWordSettingsVersionScratch) = 0;
        return Write_a_JPEG_preview(g, fork, 1, kPresetPreviewSide, kPresetPreviewSide, kSettingsPreviewQuality,
                                    nullptr, nullptr);
    }
    if (mode != 0 || !writer) return noErr;
    for (const ScriptKey& k : kKeys) {
        const int32_t v = Word(g, k.word);
        if (k.kind == KeyKind::kInteger) {
            HostPutInt(g, writer, k.key, v);
        } else if (k.kind == KeyKind::kBoolean) {
            HostPutBool(g, writer, k.key, Boolean(v & 0xFF));
        } else {
            OSType code = 0;
            vek_ValueToEnum(v, k.type, &code);
            HostPutEnum(g, writer, k.key, k.type, code);
        }
    }
    return noErr;
}
