// The run's work-memory pointers start empty; a product with more buffers replaces this.
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"

void Nullify_buffers(Globals* g) {
    g->rowBuffer = nullptr;
    g->rowBufferHostId = nullptr;
    g->presetPreview = nullptr;
    g->presetPreviewHostId = nullptr;
    g->storage = nullptr;
    g->storageHostId = nullptr;
}
