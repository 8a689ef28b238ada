#include "Filter/dialog/preset_name.h"

#include <algorithm>
#include <cstring>

#include "Filter/dialog/memory_dots.h"
#include "Filter/files/filestuff.h"
#include "Filter/product.h"
#include "platform/files/macroman.h"

char* PresetName(Globals* g) { return reinterpret_cast<char*>(Params(g)) + kProduct.tailByteOffset; }

const char* PresetName(const Globals* g) {
    return reinterpret_cast<const char*>(Params(g)) + kProduct.tailByteOffset;
}

void SetPresetName(Globals* g, const char* name) {
    char* text = PresetName(g);
    std::memset(text, 0, kTailTextBytes);
    std::strncpy(text, name, kTailTextBytes - 1);
}

void TakeFileNameAsPresetName(Globals* g, const FSRef* file, int32_t capacity) {
    char* name = PresetName(g);
    char* shown = name + kTailShownNameOffset;
    name[0] = 0;
    std::memset(shown, 0, kTailTextBytes);
    if (!file || capacity <= 0) return;
    std::string roman, onScreen;
    FileNameAsPresetName(file, &roman, &onScreen);
    const int32_t room = std::min(capacity, kTailTextBytes);
    if (roman.empty() || int64_t(roman.size()) >= room) return;
    std::memcpy(name, roman.c_str(), roman.size() + 1);
    // A name of bytes that are not UTF-8 can grow too long to keep as shown;
    // the label then shows the preset name itself.
    if (int64_t(onScreen.size()) < kTailTextBytes) std::memcpy(shown, onScreen.c_str(), onScreen.size() + 1);
}

std::string PresetNameShown(const Globals* g) {
    const char* name = PresetName(g);
    const char* shown = name + kTailShownNameOffset;
    const size_t nameLength = strnlen(name, kTailTextBytes);
    const size_t shownLength = strnlen(shown, kTailTextBytes);
    std::string text;
    // A name set since (factory, random, a memory dot) no longer matches
    // the file's name beside it, which then says nothing.
    if (nameLength > 0 && shownLength < size_t(kTailTextBytes)) {
        const std::string file(shown, shownLength);
        std::string roman;
        UTF8ToMacRomanWithStandIns(file.data(), file.size(), &roman);
        if (ValidUTF8(file) == file && roman == std::string(name, nameLength)) return file;
    }
    MacRomanToUTF8(name, nameLength, &text);
    return text;
}

void ShowPresetName(const Globals* g, WindowRef window) {
    if (!g || !window) return;
    RedisplayPresetName(window, kProduct.itemPresetName, PresetNameShown(g).c_str());
}
