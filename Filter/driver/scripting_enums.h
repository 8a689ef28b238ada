// Enumerated scripting values: a four-character type whose values are a
// two-letter prefix and a number ('GL01' … 'GL62'), or prefix, 'r' and one
// digit ('IQr1'). Each product lists the enumerations it uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mac/mac_types.h"

struct ScriptEnumeration {
    OSType type;
    const char* prefix;  // two characters
    int32_t count;       // values 1 … count
    bool digitsAsR;      // 'IQr1' rather than 'IQ01'
};

// The glue mode's enumeration, the same in every product.
constexpr ScriptEnumeration kGlueEnumeration = {FourCC("GLty"), "GL", 62, false};

OSType ScriptEnumCode(const ScriptEnumeration& e, int32_t n);
// The number of value in the table's enumeration of type, 0 (and false) when
// neither is listed.
Boolean ScriptEnumToNumber(const ScriptEnumeration* table, size_t count, OSType type, OSType value,
                           int32_t* number);
// The value of number, '<NO>' when the type is not listed or number is out of range.
void ScriptNumberToEnum(const ScriptEnumeration* table, size_t count, int32_t number, OSType type, OSType* value);
