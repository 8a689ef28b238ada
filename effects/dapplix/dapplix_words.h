// Dapplix's settings declared once, as data: the factory values, the stash, the ferret, the
// control table's slider ranges and the scripting keys all read this table.
#pragma once

#include <cstdint>
#include <span>

#include "Filter/driver/scripting_enums.h"
#include "platform/mac/mac_types.h"

namespace dapplix {

enum class Control : uint8_t {
    kNone,        // no dialog item edits the word
    kSliderPair,  // slider `item` (the main item) with number box `box`
    kCheckbox,
    kPopup,
};

enum class KeyType : uint8_t {
    kInteger,       // the word unchanged
    kBoolean,       // the word's low byte; read back as 1 or 0
    kEnumGlue,      // 'GLty' GL01 … GL62
    kEnumSymmetry,  // 'SYty' SY01 … SY04
};

struct WordSpec {
    int32_t word;
    const char* name;
    int32_t factory;
    Control control;
    int16_t item;      // the control, or -1
    int16_t box;       // a slider pair's number box, or -1
    int32_t min, max;  // a slider pair's range
    OSType key;
    KeyType keyType;
};

// Every word the product owns or keeps (95 … 124, 127, 50, 128, 129, 130,
// 48), in the order of the scripting keys.
std::span<const WordSpec> DapplixWords();

// The entry of a word, or null.
const WordSpec* FindWord(int32_t word);

// Words 125 and 126 are not used; words 113, 117 and 121 follow word 127 at
// every run.
constexpr int32_t kFirstLayerWord = 95;
constexpr int32_t kLastWaveWord = 124;

// The symmetry's scripting enumeration: 'SY01' … 'SY04'.
inline constexpr ScriptEnumeration kSymmetryEnumeration = {FourCC("SYty"), "SY", 4, false};

// The preset name of fresh parameters and of the factory settings.
inline constexpr const char* kFreshPresetName = "Dapplix settings.m9w";
inline constexpr const char* kFactoryPresetName = "plain settings.m9w";

}  // namespace dapplix
