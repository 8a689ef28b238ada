// Kestrune's presets carry 128-pixel pictures; the memory well shows them
// scaled down to its 88-pixel thumbnail instead of cropping them.
#include "Filter/dialog/memory_dots.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/services.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/pyramids/pyramids.h"
#include "effects/kestrune/kestrune_hooks.h"

PicHandle MemoryWellPictureOfFile(Globals* g, FSRef* file) {
    if (!g || !g->storage || !file) return nullptr;
    PyramidDescriptor* canvas = &g->storage->previewCanvas;
    DisposePyramidData(canvas);
    if (!LoadPresetPreviewIntoPyr(file, canvas, g, kMemoryWellThumbnailSide)) return nullptr;
    return MakePictFromPyr(canvas, 0);
}

void StashFirstMemdot(WindowRef window, Globals* g) {
    if (!g) return;
    const int32_t dot = GetNonpersistentMemdot(g);
    if (dot == -1) return;
    DoTotalMemoryDotSave(g, window, dot);
    if (g->storage && g->storage->dotState[dot] == kDotCurrent) ShowThumbnailForMemdot(g, window, dot);
}

// The way back to the opening settings is kept on every host, also one
// that cannot show previews.
void StoreOpeningSettingsInMemdot(Globals* g, WindowRef window) { StashFirstMemdot(window, g); }
