/*
 * Grabs and frees the framework's host buffers and resets the state of each run. The grab obtains
 * the row buffer, the preset preview and Storage together. If any of them fails, all three are
 * released and die is called. Release frees the preview canvas's pyramid while Storage still
 * exists. FrameworkOncePerInvocationTasks reads Storage without checking it, so the grab must have
 * succeeded first.
 */
#include "Filter/driver/work_memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"

bool GrabFrameworkWorkMemory(Globals* g) {
    BufferProcs* procs = g->filterRecord->bufferProcs;
    Nullify_buffers(g);
    g->rowBuffer = static_cast<float*>(RobustNewPtr(g->rowBufferBytes, &g->rowBufferHostId, procs));
    g->presetPreview = static_cast<uint8_t*>(RobustNewPtr(PresetPreviewBytes(), &g->presetPreviewHostId, procs));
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

void ReleaseFrameworkWorkMemory(Globals* g) {
    BufferProcs* procs = g->filterRecord->bufferProcs;
    if (g->storage) DisposePyramidData(&g->storage->previewCanvas);
    RobustDisposePtr(reinterpret_cast<void**>(&g->rowBuffer), &g->rowBufferHostId, procs);
    RobustDisposePtr(reinterpret_cast<void**>(&g->presetPreview), &g->presetPreviewHostId, procs);
    RobustDisposePtr(reinterpret_cast<void**>(&g->storage), &g->storageHostId, procs);
}

void FrameworkOncePerInvocationTasks(Globals* g) {
    Storage* s = g->storage;
    InitPyramidProcs(&s->previewCanvas, g);
    g->optionKeyAtCommand = 0;
    g->controlKeyAtCommand = 0;
    // Cached settings are loaded only when no scripting parameters are coming to supply the
    // values.
    if (!ScriptingParamsAreComing(g)) Cache2Settings(g);
    // A fresh block gets the same fresh words and export size of 100 that EnsureParameterBlock
    // sets, and the flag is cleared so this happens once.
    if (g->freshParameters) {
        g->freshParameters = 0;
        Word(g, kProduct.wordFresh) = 0;
        Word(g, kProduct.wordFresh + 1) = 0;
        Word(g, kProduct.wordFresh + 2) = 1;
        Word(g, kProduct.wordExportWidth) = 100;
        Word(g, kProduct.wordExportWidth + 1) = 100;
    }
    g->presetPreviewWidth = 0;
    g->presetPreviewHeight = 0;
    std::fill(std::begin(s->dotPersistent), std::end(s->dotPersistent), 0);
    // Each undo snapshot is marked invalid through its valid byte alone, and its other bytes are
    // kept.
    for (TParameters& snapshot : s->undoSnapshots) {
        reinterpret_cast<uint8_t*>(&snapshot)[kByteSnapshotValid] = 0;
    }
    g->undoSlot = 0;
    g->dialogWindow = nullptr;
    NullifyPICT_Memdot_Thumbnail(g);
    ReadInvocationBracketingSettingsFile(g);
}
