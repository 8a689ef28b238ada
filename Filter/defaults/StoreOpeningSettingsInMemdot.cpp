// The opening settings in the first non-persistent memory dot, when the
// host shows previews. A product may keep them on every host.
#include "Filter/dialog/memory_dots.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/services.h"

void StoreOpeningSettingsInMemdot(Globals* g, WindowRef window) {
    if (!g || !uses_previews(g)) return;
    const int32_t dot = GetNonpersistentMemdot(g);
    if (dot == -1) return;
    DoTotalMemoryDotSave(g, window, dot);
    if (g->storage && g->storage->dotState[dot] == kDotCurrent) ShowThumbnailForMemdot(g, window, dot);
}
