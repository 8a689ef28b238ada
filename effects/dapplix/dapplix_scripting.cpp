// Dapplix's scripting keys and enumerations. The readers and writers of
// both encodings are in dapplix_settings.cpp.
#include <cstdio>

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
