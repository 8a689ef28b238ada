// Minimal bodies of services that later subsystems own (memory dots, the
// maker's web page).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Filter/product.h"
#include "Filter/driver.h"
#include "Filter/services.h"
#include "platform/mac/quickdraw.h"

// Only the pointer held in storage is dropped; nothing is released here, and without storage the
// call does nothing.
void NullifyPICT_Memdot_Thumbnail(Globals* g) {
    if (g->storage) g->storage->thumbnailPicture = nullptr;
}


void PaintWhiteRect(Rect* r) { PaintRectColour(r, 0xFFFFFFFFu); }

void InitMemoryDots(Globals* g, WindowRef) {
    if (!g->storage) return;
    for (int32_t i = 0; i < kMemoryDotCount; ++i) {
        // Each dot gets id 121 plus its index, so dot 0 is 121 and dot 3 is 124, and every state
        // starts at 0.
        g->storage->dotIds[i] = int16_t(121 + i);
        g->storage->dotState[i] = 0;
    }
    // -1 marks that no dot is shown and none is hovered.
    g->storage->shownDot = g->storage->hoveredDot = -1;
}
// Returns -1 in every case, the same value that marks no dot above.
int32_t GetNonpersistentMemdot(Globals*) { return -1; }
void DoTotalMemoryDotSave(Globals*, WindowRef, int32_t) {}
void ShowThumbnailForMemdot(Globals*, WindowRef, int32_t) {}
