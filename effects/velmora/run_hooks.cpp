// The framework's run hooks as Velmora needs them: there is no row loop and
// no work pyramid. The final run renders the whole result inside Start,
// tile by tile, and ends with empty rectangles, so the host calls no
// Continue; the dialog preview and the export render one tile.
#include <algorithm>
#include <cstdlib>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/export/rendercore.h"
#include "Filter/driver/services.h"
#include "effects/velmora/tiling_driver.h"
#include "effects/velmora/velmora_state.h"

using namespace velmora;

namespace {

// The export render of one layer, through the single-tile driver. The
// target first receives the source: a render that writes nothing (a style
// outside the built ones) leaves the picture as it was, never stale memory.
void RenderExportLayer(Globals* g, PyramidDescriptor* target) {
    if (!target) return;
    FilterRecord* fr = g->filterRecord;
    // The render asks the host for its tile: without advance-state and
    // display-pixels nothing can be rendered, and nothing is written.
    if (!uses_previews(g)) {
        g->result = kExportNothingWritten;
        return;
    }
    Fill_a_Pyramid(target, g);
    if (g->result != noErr) return;

    StateStructure state;
    PushRectAndPreviewState(&state, g);
    const Rect hostFilterRect = fr->filterRect;
    Word(g, kWordProxyScale) = 1;
    fr->filterRect = g->savedFilterRect;
    SetFullsizeRects(g);
    CalcTemporaryDimensions(g, &fr->filterRect, 1);
    AssignTokenMaskRect(&fr->maskRect, g);
    PrerollManipulation(g);
    if (g->result == noErr) {
        Word(g, kWordInvocationMode) = kModeExportRendering;
        MakeTriangleWave(g);
        PrerollManipulation(g);
        DriveVelmoraTilingForPreview(g);
    }
    fr->filterRect = hostFilterRect;
    PopRectAndPreviewState(&state, g);
}

}  // namespace

void CommenceLineByLine(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    Word(g, kWordPanX) = 0;
    Word(g, kWordPanY) = 0;
    MakeTriangleWave(g);
    CalcTemporaryDimensions(g, &fr->filterRect, 1);
    SetFullsizeRects(g);
    CommenceMonolithic(g);
    // The whole result is written: the work memory goes now, and empty
    // rectangles tell the host there is nothing to continue. A failed run
    // is ended by Start.
    if (g->result == noErr && uses_previews(g)) {
        DoShutDown(g);
        KillRects(g);
    }
}

void CommenceMonolithic(Globals* g) {
    MaybeAllocatePyramids(g);
    if (g->result != noErr) return;
    g->maskFirstRow = g->inputFirstRow = g->firstRow;
    g->maskLastRow = g->inputLastRow = g->lastRow;
    MakeTriangleWave(g);
    PrerollManipulation(g);
    if (g->result != noErr) return;
    if (uses_previews(g)) DriveVelmoraTilingMaybe(g);
}

void MaybeAllocatePyramids(Globals* g) {
    const Rect& f = g->savedFilterRect;
    if (!AllocateColorPyramids(int32_t(f.right) - f.left, int32_t(f.bottom) - f.top, g)) g->result = 999;
}

void MakeBufferRequest(Globals* g) {
    g->rowBufferBytes = 4 * g->rowBufferLength;
    g->filterRecord->bufferSpace = std::max(4 * g->rowBufferLength + 1112, int32_t(200000));
    if (VelmoraState* s = ExistingState(g)) {
        // Host buffers of an earlier run are the host's to have freed; plain
        // memory is ours.
        for (TBuffers* b : {&s->strips, &s->derivatives}) {
            std::free(b->plainFirst);
            std::free(b->plainSecond);
            *b = TBuffers{};
        }
    }
}

// There is no work pyramid to give back.
void Postroll(Globals*) {}

void dump_Storage(Globals* g) {
    BufferProcs* procs = g->filterRecord->bufferProcs;
    ReleaseState(g);
    if (g->storage) DisposePyramidData(&g->storage->previewCanvas);
    RobustDisposePtr(reinterpret_cast<void**>(&g->rowBuffer), &g->rowBufferHostId, procs);
    RobustDisposePtr(reinterpret_cast<void**>(&g->presetPreview), &g->presetPreviewHostId, procs);
    RobustDisposePtr(reinterpret_cast<void**>(&g->storage), &g->storageHostId, procs);
}

// No row is rendered on its own; should a host call Continue anyway, the
// row loop ends at once instead of waiting for a row that never comes.
void Manipulate1Line(Globals* g) { g->moreRows = 0; }

void GenerateOneLayerOfBasicResult(Globals* g, PyramidDescriptor* target, int32_t, unsigned char*, PSDdoc*) {
    RenderExportLayer(g, target);
}

void GenerateOneLayer(Globals* g, PyramidDescriptor* target, int32_t, unsigned char*, PSDdoc*) {
    RenderExportLayer(g, target);
}
