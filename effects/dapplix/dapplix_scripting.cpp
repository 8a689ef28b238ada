// Dapplix's scripting hooks: the key list,
// the reader at Start, the writer at Finish (mode 0) and the enumerations.
// The settings-file half (ParametersOut mode 1, ReadSettingsFileSwitchably)
// comes with the settings files.
#include <cstdio>

#include "Filter/host_callbacks.h"
#include "effects/dapplix/dapplix_test_preview.h"
#include "effects/dapplix/dapplix_words.h"
#include "effects/dapplix/guts_DapplixFilter.h"

using namespace dapplix;

// '0001' … '0031', 'GLUE', '0033', '0034', 'SYky', '0036', ended by 0.
const OSType array[] = {FourCC("0001"),
                        FourCC("0002"),
                        FourCC("0003"),
                        FourCC("0004"),
                        FourCC("0005"),
                        FourCC("0006"),
                        FourCC("0007"),
                        FourCC("0008"),
                        FourCC("0009"),
                        FourCC("0010"),
                        FourCC("0011"),
                        FourCC("0012"),
                        FourCC("0013"),
                        FourCC("0014"),
                        FourCC("0015"),
                        FourCC("0016"),
                        FourCC("0017"),
                        FourCC("0018"),
                        FourCC("0019"),
                        FourCC("0020"),
                        FourCC("0021"),
                        FourCC("0022"),
                        FourCC("0023"),
                        FourCC("0024"),
                        FourCC("0025"),
                        FourCC("0026"),
                        FourCC("0027"),
                        FourCC("0028"),
                        FourCC("0029"),
                        FourCC("0030"),
                        FourCC("0031"),
                        FourCC("GLUE"),
                        FourCC("0033"),
                        FourCC("0034"),
                        FourCC("SYky"),
                        FourCC("0036"),
                        0};

namespace {

struct EnumType {
    OSType type;
    const char* prefix;  // two characters, then two decimal digits …
    int32_t count;
    bool digitsAsR;  // … or 'r' and one digit ('IQr1')
};

constexpr EnumType kEnums[] = {
    {FourCC("GLty"), "GL", 62, false},
    {FourCC("SYty"), "SY", 4, false},
    {FourCC("IQty"), "IQ", 3, true},
};

OSType EnumValue(const EnumType& e, int32_t n) {
    char code[24];
    if (e.digitsAsR)
        std::snprintf(code, sizeof code, "%sr%d", e.prefix, int(n));
    else
        std::snprintf(code, sizeof code, "%s%02d", e.prefix, int(n));
    return (OSType(uint8_t(code[0])) << 24) | (OSType(uint8_t(code[1])) << 16) | (OSType(uint8_t(code[2])) << 8) |
           OSType(uint8_t(code[3]));
}

OSType EnumTypeOf(KeyType t) { return t == KeyType::kEnumGlue ? FourCC("GLty") : FourCC("SYty"); }

}  // namespace

Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number) {
    if (number) *number = 0;
    for (const EnumType& e : kEnums) {
        if (e.type != type) continue;
        for (int32_t n = 1; n <= e.count; ++n) {
            if (EnumValue(e, n) == value) {
                if (number) *number = n;
                return 1;
            }
        }
    }
    return 0;
}

void vek_ValueToEnum(int32_t number, OSType type, OSType* value) {
    if (!value) return;
    *value = FourCC("<NO>");
    for (const EnumType& e : kEnums)
        if (e.type == type && number >= 1 && number <= e.count) *value = EnumValue(e, number);
}

Boolean ReadScriptParams(Globals* g) {
    MaybeRenderTestPreview(g);
    FilterRecord* fr = g->filterRecord;
    Word(g, kWordSpare78) = -1;
    if (fr->hostSig == FourCC("PSP8") || fr->hostSig == FourCC("PSP9")) return 0;
    if (!HostDescriptorAvailable(fr->descriptorParameters)) return 1;

    if (PIReadDescriptor reader = ZHostOpenReader(g, array)) {
        // Keys a script leaves out take their factory values.
        GrabDefaultSettings(g);
        DescriptorKeyID key = 0;
        DescType type = 0;
        int32_t flags = 0;
        while (HostGetKey(g, reader, &key, &type, &flags)) {
            for (const WordSpec& w : DapplixWords()) {
                if (w.key != key) continue;
                switch (w.keyType) {
                    case KeyType::kInteger:
                        HostGetInt(g, reader, &Word(g, w.word));
                        break;
                    case KeyType::kBoolean: {
                        Boolean b = 0;
                        HostGetBool(g, reader, &b);
                        Word(g, w.word) = b ? 1 : 0;
                        break;
                    }
                    case KeyType::kEnumGlue:
                    case KeyType::kEnumSymmetry: {
                        OSType v = 0;
                        HostGetEnum(g, reader, &v);
                        vek_EnumToValue(EnumTypeOf(w.keyType), v, &Word(g, w.word));
                        break;
                    }
                }
                break;
            }
        }
        const int16_t err = HostCloseReader(g, &reader);
        if (err != noErr && err != errMissingParameter) g->result = err;
    }
    const Boolean show = HostPlayDialog(g) ? 1 : 0;
    Word(g, kWordShowDialog) = show;
    return show;
}

OSErr ParametersOut(Globals* g, int16_t, int16_t mode, PIOpaqueWriteDescriptor writer) {
    // Mode 1, the settings file, comes with the settings files.
    if (mode != 0) return paramErr;
    if (!writer) return noErr;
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
