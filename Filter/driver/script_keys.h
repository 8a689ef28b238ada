// A product's scripting keys declared once, as data: the word each key
// sets, its type, the range of the control that edits it and its factory
// value. The reader, the writer and the README's tables all read the table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Filter/driver/scripting_enums.h"
#include "Filter/records.h"

enum class ScriptKeyKind : uint8_t {
    kInteger,     // the word unchanged, within min … max
    kBoolean,     // the word's low byte; read back as 1 or 0
    kEnumerated,  // one of the enumeration's codes; the word holds its number
};

struct ScriptKey {
    OSType key;
    ScriptKeyKind kind;
    int32_t word;
    int32_t min, max;  // the control's range; min > max: no control bounds the word
    int32_t factory;
    int16_t item;  // the dialog item that sets the word, or -1
    int16_t box;   // a slider's number box, or -1
    const char* name;
    const ScriptEnumeration* enumeration = nullptr;  // of an enumerated key
};

constexpr ScriptKey ScriptInteger(const char (&key)[5], int32_t word, const char* name, int32_t min, int32_t max,
                                  int32_t factory, int16_t item = -1, int16_t box = -1) {
    return {FourCC(key), ScriptKeyKind::kInteger, word, min, max, factory, item, box, name, nullptr};
}
constexpr ScriptKey ScriptBoolean(const char (&key)[5], int32_t word, const char* name, int32_t factory,
                                  int16_t item = -1) {
    return {FourCC(key), ScriptKeyKind::kBoolean, word, 0, 1, factory, item, -1, name, nullptr};
}
constexpr ScriptKey ScriptEnumerated(const char (&key)[5], int32_t word, const char* name,
                                     const ScriptEnumeration& e, int32_t factory, int16_t item = -1) {
    return {FourCC(key), ScriptKeyKind::kEnumerated, word, 1, e.count, factory, item, -1, name, &e};
}

// The product's keys in the order they are recorded (each product defines it).
std::span<const ScriptKey> ProductScriptKeys();

// The frame of ReadScriptParamsWith over a key table: every delivered key of
// the table is read into its word. A value outside its control's range, a
// code its enumeration lacks, or a value of another type than the key's
// (an enumeration of another type too) is refused: an alert names the key,
// the value or its type and what the key takes, result is 1 and no dialog
// is shown; nothing is filtered. Keys outside the table are passed over.
Boolean ReadScriptParamsFrom(Globals* g, const OSType* keyList, std::span<const ScriptKey> keys);

// Puts every key of the table, from its word (ParametersOut mode 0).
void WriteScriptKeys(Globals* g, PIWriteDescriptor writer, std::span<const ScriptKey> keys);

// The type a key's value is delivered with: 'long', 'bool', or its
// enumeration's type ('GLty'). A host that names only the kind of an
// enumerated value ('enum') leaves its enumeration unchecked.
constexpr DescType kScriptTypeLong = FourCC("long");
constexpr DescType kScriptTypeBool = FourCC("bool");
constexpr DescType kScriptTypeEnumerated = FourCC("enum");
DescType ScriptKeyType(const ScriptKey& k);

// "0 … 100", "'QD01' … 'QD13'", "on or off", "any".
std::string ScriptKeyRange(const ScriptKey& k);
// A four-character code as text: QD01.
std::string FourCCText(OSType code);
