// The dialog's file buttons, the memory dots and the memory well.
#include <cstdio>
#include <cstring>
#include <string>

#include "Filter/files/CandPstrings.h"
#include "Filter/dialog/memory_dots.h"
#include "Filter/dialog/navigation.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/export/photo_library.h"
#include "Filter/files/preset_previews.h"
#include "Filter/export/presets_web_page.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"

namespace {

constexpr int16_t kItemLayeredImage = 117, kItemPhotoLibrary = 118, kItemWebPage = 150;

// The preset name with the product's extension in place of its own: "a.b.txt"
// becomes "a.b.m9w", an empty one the product's default.
void GiveNameTheProductsExtension(Globals* g) {
    char* name = PresetName(g);
    if (!name[0]) std::snprintf(name, kTailTextBytes, "%s settings.%s", kProduct.name, kProduct.settingsExtension);
    StripAnyExtender(name);
    const size_t room = 255 - 1 - std::strlen(kProduct.settingsExtension);
    if (std::strlen(name) > room) name[room] = 0;
    std::strcat(name, ".");
    std::strcat(name, kProduct.settingsExtension);
}

}  // namespace

void SaveAndLoad_core(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (!g) return;
    int32_t dot = -1;
    if (item == kProduct.itemSave) {
        Build_preview(g);
        // The name offered ends in the extension; it becomes the preset's
        // name only when a preset was written under it.
        char before[kTailShownNameOffset + kTailTextBytes];
        std::memcpy(before, PresetName(g), sizeof before);
        GiveNameTheProductsExtension(g);
        if (PromptAndSaveSettings(g, window) != noErr) std::memcpy(PresetName(g), before, sizeof before);
        ShowPresetName(g, window);
    } else if (item == kProduct.itemLoad) {
        if (!PromptAndLoadSettings(g, window)) return;
        DoTheStash(window, g, 0, 0);
        if (refresh) *refresh = 1;
        ShowPresetName(g, window);
    } else if (item == kItemLayeredImage) {
        const std::string name = std::string(kProduct.name) + " result.psd";
        PromptAndSavePSDFile(g, name.c_str(), window);
    } else if (item == kItemPhotoLibrary) {
        // The export renders its own copy; the preview stays as it is.
        ExportToiPhoto_with_warning(g);
    } else if (ItemIsAMemoryDot(g, item, nullptr, &dot)) {
        MemoryDotClick(g, window, dot, refresh);
    } else if (item == kMemoryWellItem) {
        if (g->storage && g->storage->hoveredDot != -1) DoTotalMemoryDotLoad(g, window, g->storage->hoveredDot, refresh);
    } else if (item == kItemWebPage) {
        BuildGenericWebPage(g, window, 0);
    }
}
