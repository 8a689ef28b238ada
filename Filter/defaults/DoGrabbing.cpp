#include <cstring>

#include "Filter/driver.h"
#include "Filter/hooks.h"

Boolean DoGrabbing(Globals* g) {
    BufferProcs* procs = g->filterRecord->bufferProcs;
    Nullify_buffers(g);
    g->rowBuffer = static_cast<float*>(RobustNewPtr(g->rowBufferBytes, &g->rowBufferHostId, procs));
    g->presetPreview = static_cast<uint8_t*>(RobustNewPtr(kPresetPreviewBytes, &g->presetPreviewHostId, procs));
    g->storage = static_cast<Storage*>(RobustNewPtr(int32_t(sizeof(Storage)), &g->storageHostId, procs));
    if (!g->rowBuffer || !g->presetPreview || !g->storage) {
        RobustDisposePtr(reinterpret_cast<void**>(&g->rowBuffer), &g->rowBufferHostId, procs);
        RobustDisposePtr(reinterpret_cast<void**>(&g->presetPreview), &g->presetPreviewHostId, procs);
        RobustDisposePtr(reinterpret_cast<void**>(&g->storage), &g->storageHostId, procs);
        die(g);
        return false;
    }
    // Host buffers come uninitialised; a run reads the counters before it
    // writes them, so start from zeros.
    std::memset(static_cast<void*>(g->storage), 0, sizeof(Storage));
    return true;
}
