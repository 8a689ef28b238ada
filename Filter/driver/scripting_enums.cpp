/*
 * Converts between an enumeration's numbers 1 … count and the four-character codes built from its
 * prefix, in both directions.
 */
#include "Filter/driver/scripting_enums.h"

#include <cstdio>

// The prefix is followed by "r" and the number, or by the number in two digits, and the first four
// characters are packed high byte first. For example, "GL" and 7 give 'GL07'.
OSType ScriptEnumCode(const ScriptEnumeration& e, int32_t n) {
    char code[24];
    if (e.digitsAsR) {
        std::snprintf(code, sizeof code, "%sr%d", e.prefix, int(n));
    } else {
        std::snprintf(code, sizeof code, "%s%02d", e.prefix, int(n));
    }
    return (OSType(uint8_t(code[0])) << 24) | (OSType(uint8_t(code[1])) << 16) | (OSType(uint8_t(code[2])) << 8) |
           OSType(uint8_t(code[3]));
}

Boolean ScriptEnumToNumber(const ScriptEnumeration* table, size_t count, OSType type, OSType value,
                           int32_t* number) {
    if (number) *number = 0;
    for (size_t i = 0; i < count; ++i) {
        const ScriptEnumeration& e = table[i];
        if (e.type != type) continue;
        // Every number is tried in turn, and the first entry of the right type whose code matches
        // wins.
        for (int32_t n = 1; n <= e.count; ++n) {
            if (ScriptEnumCode(e, n) == value) {
                if (number) *number = n;
                return 1;
            }
        }
    }
    return 0;
}

void ScriptNumberToEnum(const ScriptEnumeration* table, size_t count, int32_t number, OSType type, OSType* value) {
    if (!value) return;
    *value = FourCC("<NO>");
    for (size_t i = 0; i < count; ++i) {
        const ScriptEnumeration& e = table[i];
        // A later entry that matches overrides an earlier one.
        if (e.type == type && number >= 1 && number <= e.count) *value = ScriptEnumCode(e, number);
    }
}
