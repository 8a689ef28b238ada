/*
 * Reads and writes a product's scripting keys against their words in the parameter block.
 * ReadScriptParamsFrom hands ReadOneKey and a Reading holding the key table to
 * ReadScriptParamsWith. Each delivered key is matched in the table, checked for type and range,
 * and stored in its word, and only the first refusal's message is kept. If anything was refused,
 * an alert is shown, default settings are taken, the dialog is suppressed and the run stops
 * quietly. WriteScriptKeys goes the other way, and FourCCText, ScriptKeyType and ScriptKeyRange
 * build the texts the messages use.
 */
#include "Filter/driver/script_keys.h"

#include <cstdio>

#include "Filter/driver/host_callbacks.h"
#include "Filter/export/rendercore.h"
#include "Filter/hooks.h"

namespace {

// The first value refused while the keys are read.
struct Reading {
    std::span<const ScriptKey> keys;
    bool refused = false;
    std::string message;
};

std::string ValueText(const ScriptKey& k, int32_t value) {
    if (k.kind == ScriptKeyKind::kEnumerated) return "'" + FourCCText(OSType(value)) + "'";
    return std::to_string(value);
}

// Only the first refusal is kept, and later ones leave its message as it is.
void Refuse(Reading* r, const std::string& message) {
    if (r->refused) return;
    r->refused = true;
    r->message = message;
}

std::string KeyText(const ScriptKey& k) { return "key '" + FourCCText(k.key) + "' (" + k.name + ")"; }

// This yields text such as "The scripted value 150 of key 'ABCD' (Name) is outside its range 0 …
// 100."
void RefuseValue(Reading* r, const ScriptKey& k, int32_t value) {
    const char* outside = k.kind == ScriptKeyKind::kEnumerated ? " is not one of " : " is outside its range ";
    Refuse(r, "The scripted value " + ValueText(k, value) + " of " + KeyText(k) + outside + ScriptKeyRange(k) + ".");
}

// A value of another type than the key takes: read as its own type, it
// would set a word to what no control shows, or be passed over silently.
void RefuseType(Reading* r, const ScriptKey& k, DescType given) {
    // The long and bool types are named in words, and any other type is shown by its code.
    auto typeText = [](DescType t) {
        return t == kScriptTypeLong ? std::string("a long")
               : t == kScriptTypeBool ? std::string("a bool")
                                      : "of type '" + FourCCText(t) + "'";
    };
    const std::string takes = k.kind == ScriptKeyKind::kEnumerated
                                  ? "an enumeration of type '" + FourCCText(ScriptKeyType(k)) + "'"
                                  : typeText(ScriptKeyType(k));
    const std::string range = ScriptKeyRange(k);
    // The range is left out when it reads "any", that is, for an integer key with min greater than
    // max.
    Refuse(r, "The scripted value of " + KeyText(k) + " is " + typeText(given) + "; it takes " + takes +
                  (range == "any" ? "" : ", " + range) + ".");
}

// This is called once for each delivered key. Only the first table entry with that key is used,
// and a key missing from the table falls through the loop and is ignored.
void ReadOneKey(Globals* g, PIReadDescriptor reader, DescriptorKeyID key, DescType type, void* context) {
    Reading* r = static_cast<Reading*>(context);
    for (const ScriptKey& k : r->keys) {
        if (k.key != key) continue;
        // A value typed only as 'enum' is accepted for any enumerated key, and its code is then
        // checked against that key's own enumeration.
        const bool anyEnumeration = k.kind == ScriptKeyKind::kEnumerated && type == kScriptTypeEnumerated;
        if (type != ScriptKeyType(k) && !anyEnumeration) {
            RefuseType(r, k, type);
            return;
        }
        switch (k.kind) {
            case ScriptKeyKind::kInteger: {
                int32_t v = 0;
                // A failed host read leaves the word unchanged and refuses nothing.
                if (HostGetInt(g, reader, &v) != noErr) break;
                // When min is greater than max the key is unbounded, so every value is stored.
                if (k.min <= k.max && (v < k.min || v > k.max)) {
                    RefuseValue(r, k, v);
                } else {
                    Word(g, k.word) = v;
                }
                break;
            }
            case ScriptKeyKind::kBoolean: {
                Boolean b = 0;
                // Any nonzero bool is stored as 1.
                if (HostGetBool(g, reader, &b) == noErr) Word(g, k.word) = b ? 1 : 0;
                break;
            }
            case ScriptKeyKind::kEnumerated: {
                OSType code = 0;
                if (HostGetEnum(g, reader, &code) != noErr) break;
                int32_t n = 0;
                // Only the key's own enumeration is searched. A code it lacks, or a key with no
                // enumeration, is refused, and the code is shown as four characters.
                if (k.enumeration && ScriptEnumToNumber(k.enumeration, 1, k.enumeration->type, code, &n)) {
                    Word(g, k.word) = n;
                } else {
                    RefuseValue(r, k, int32_t(code));
                }
                break;
            }
        }
        return;
    }
}

}  // namespace

// The most significant byte comes first, so 0x51443031 gives "QD01", and any byte outside
// printable ASCII becomes '?'.
std::string FourCCText(OSType code) {
    std::string s;
    for (int32_t shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        // A code read from outside may hold anything: show it printable.
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

DescType ScriptKeyType(const ScriptKey& k) {
    switch (k.kind) {
        case ScriptKeyKind::kInteger: return kScriptTypeLong;
        case ScriptKeyKind::kBoolean: return kScriptTypeBool;
        // An enumerated key with no enumeration has type 0.
        case ScriptKeyKind::kEnumerated: return k.enumeration ? k.enumeration->type : 0;
    }
    return 0;
}

std::string ScriptKeyRange(const ScriptKey& k) {
    switch (k.kind) {
        case ScriptKeyKind::kBoolean: return "on or off";
        case ScriptKeyKind::kEnumerated:
            if (!k.enumeration) return "none";
            // This shows the first and last codes, so prefix "GL" with count 62 gives 'GL01' …
            // 'GL62'.
            return "'" + FourCCText(ScriptEnumCode(*k.enumeration, 1)) + "' \u2026 '" +
                   FourCCText(ScriptEnumCode(*k.enumeration, k.enumeration->count)) + "'";
        case ScriptKeyKind::kInteger:
            if (k.min > k.max) return "any";
            return std::to_string(k.min) + " \u2026 " + std::to_string(k.max);
    }
    return "";
}

Boolean ReadScriptParamsFrom(Globals* g, const OSType* keyList, std::span<const ScriptKey> keys) {
    Reading reading;
    reading.keys = keys;
    const Boolean show = ReadScriptParamsWith(g, keyList, &ReadOneKey, &reading);
    // When nothing was refused, the reader's own answer about showing the dialog is returned.
    if (!reading.refused) return show;
    // A run with a value no control can hold would render something the
    // dialog can never show, and record it: nothing is filtered instead.
    ShowOSAlertoid(reading.message.c_str(), "Nothing was filtered.");
    // Defaults replace whatever was partly read, the show-dialog word is cleared, and the
    // quiet-stop result is set only when no earlier error is pending.
    GrabDefaultSettings(g);
    Word(g, kWordShowDialog) = 0;
    if (g->result == noErr) g->result = kResultStopQuietly;
    return 0;
}

void WriteScriptKeys(Globals* g, PIWriteDescriptor writer, std::span<const ScriptKey> keys) {
    for (const ScriptKey& k : keys) {
        const int32_t v = Word(g, k.word);
        switch (k.kind) {
            case ScriptKeyKind::kInteger: HostPutInt(g, writer, k.key, v); break;
            // Only the word's low byte is written as the bool.
            case ScriptKeyKind::kBoolean: HostPutBool(g, writer, k.key, Boolean(v & 0xFF)); break;
            case ScriptKeyKind::kEnumerated: {
                // '<NO>' is written when the key has no enumeration or its number lies outside 1 …
                // count, and the type is then 0.
                OSType code = FourCC("<NO>");
                if (k.enumeration) ScriptNumberToEnum(k.enumeration, 1, v, k.enumeration->type, &code);
                HostPutEnum(g, writer, k.key, k.enumeration ? k.enumeration->type : 0, code);
                break;
            }
        }
    }
}
