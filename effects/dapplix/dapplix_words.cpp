/*
 * Holds Dapplix's single table of settings words and serves it as a span, along with a linear
 * lookup by word number. Three small constexpr builders fill in the control kind, item, box, range
 * and key type that each kind of word always has, so that only the two popups are written out in
 * full. The table is built at compile time and lives for the whole run.
 */
#include "effects/dapplix/dapplix_words.h"

#include <iterator>

namespace dapplix {

namespace {

// A slider with its number box. The range min..max feeds the control table's slider and also
// bounds the integer scripting key.
constexpr WordSpec Pair(int32_t word, const char* name, int32_t factory, int16_t slider, int16_t box, int32_t min,
                        int32_t max, const char (&key)[5]) {
    return {word, name, factory, Control::kSliderPair, slider, box, min, max, FourCC(key), KeyType::kInteger};
}
// A checkbox has no box (-1) and the range 0..1, and its scripting key is Boolean.
constexpr WordSpec Check(int32_t word, const char* name, int32_t factory, int16_t item, const char (&key)[5]) {
    return {word, name, factory, Control::kCheckbox, item, -1, 0, 1, FourCC(key), KeyType::kBoolean};
}
// A word that no dialog item edits: item and box are -1 and the range is 0..0. MakeScriptKeys
// turns such a word into a key of min 1 and max 0, which takes any value.
constexpr WordSpec Plain(int32_t word, const char* name, int32_t factory, const char (&key)[5]) {
    return {word, name, factory, Control::kNone, -1, -1, 0, 0, FourCC(key), KeyType::kInteger};
}

// The entry order is the order of the scripting keys, and it matches the key codes in
// dapplix_scripting.cpp. Slot 32 is 'GLUE' and slot 35 is 'SYky'. Word numbers must stay unique,
// because FindWord returns the first match.
constexpr WordSpec kWords[] = {
    Pair(95, "SineLayer 1 weight", 33, 15, 20, 0, 100, "0001"),
    Pair(96, "SineLayer 2 weight", 71, 27, 32, 0, 100, "0002"),
    Pair(97, "SineLayer 3 weight", 97, 37, 42, 0, 100, "0003"),
    Pair(98, "SineLayer 1 hardness", 83, 17, 19, 0, 100, "0004"),
    Pair(99, "SineLayer 2 hardness", 6, 29, 31, 0, 100, "0005"),
    Pair(100, "SineLayer 3 hardness", 46, 39, 41, 0, 100, "0006"),
    Pair(101, "SineLayer 1 frequencyX", 192, 16, 18, 1, 200, "0007"),
    Pair(102, "SineLayer 2 frequencyX", 90, 28, 30, 1, 200, "0008"),
    Pair(103, "SineLayer 3 frequencyX", 120, 38, 40, 1, 200, "0009"),
    // For these pairs the box has the lower item number.
    Pair(104, "SineLayer 1 frequencyY", 146, 22, 21, 1, 200, "0010"),
    Pair(105, "SineLayer 2 frequencyY", 109, 34, 33, 1, 200, "0011"),
    Pair(106, "SineLayer 3 frequencyY", 25, 44, 43, 1, 200, "0012"),
    Check(107, "SineLayer 1 invert", 1, 56, "0013"),
    Check(108, "SineLayer 2 invert", 0, 65, "0014"),
    Check(109, "SineLayer 3 invert", 1, 67, "0015"),
    Check(110, "mirrorQuadrants", 0, 58, "0016"),
    Pair(111, "overallHardness", 0, 25, 24, 0, 100, "0017"),
    Check(112, "additiveMode", 0, 60, "0018"),
    Plain(113, "red frequency", 1, "0019"),
    Plain(114, "red phase", -58, "0020"),
    Plain(115, "red offset", 0, "0021"),
    Plain(116, "red amplitude", 100, "0022"),
    Plain(117, "green frequency", 1, "0023"),
    Plain(118, "green phase", -7, "0024"),
    Plain(119, "green offset", 0, "0025"),
    Plain(120, "green amplitude", 100, "0026"),
    Plain(121, "blue frequency", 1, "0027"),
    Plain(122, "blue phase", -90, "0028"),
    Plain(123, "blue offset", 0, "0029"),
    Plain(124, "blue amplitude", 100, "0030"),
    Pair(127, "mapFrequency", 1, 63, 62, 0, 100, "0031"),
    {50, "glue mode", 1, Control::kPopup, 9, -1, 1, 62, FourCC("GLUE"), KeyType::kEnumGlue},
    Pair(128, "patternScale", 55, 72, 73, 0, 100, "0033"),
    Check(129, "squareCells", 1, 74, "0034"),
    {130, "symmetry", 2, Control::kPopup, 77, -1, 1, 4, FourCC("SYky"), KeyType::kEnumSymmetry},
    Check(48, "antialias", 1, 79, "0036"),
};

}  // namespace

// A span over the static array, valid for as long as the program runs.
std::span<const WordSpec> DapplixWords() { return kWords; }

// A linear scan of the 36 entries. Words the table lacks, such as 125 and 126, give null.
const WordSpec* FindWord(int32_t word) {
    for (const WordSpec& w : kWords)
        if (w.word == word) return &w;
    return nullptr;
}

}  // namespace dapplix
