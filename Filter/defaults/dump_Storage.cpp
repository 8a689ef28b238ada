#include "Filter/driver.h"
#include "Filter/hooks.h"

void dump_Storage(Globals* g) {
    BufferProcs* procs = g->filterRecord->bufferProcs;
    if (g->storage) DisposePyramidData(&g->storage->previewCanvas);
    RobustDisposePtr(reinterpret_cast<void**>(&g->rowBuffer), &g->rowBufferHostId, procs);
    RobustDisposePtr(reinterpret_cast<void**>(&g->presetPreview), &g->presetPreviewHostId, procs);
    RobustDisposePtr(reinterpret_cast<void**>(&g->storage), &g->storageHostId, procs);
}
