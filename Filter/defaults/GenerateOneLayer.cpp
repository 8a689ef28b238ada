// The full-size export render of one layer with the product's row hooks
// (invocation mode 2). The source is loaded into the target first: it is
// the blend source of every pixel, and rows left unrendered still show it.
#include "Filter/driver.h"
#include "Filter/hooks.h"
#include "Filter/host_callbacks.h"
#include "Filter/pyr_painting.h"
#include "Filter/rendercore.h"

void GenerateOneLayer(Globals* g, PyramidDescriptor* target, int32_t, unsigned char* cancelled, PSDdoc*) {
    if (!target) return;
    FilterRecord* fr = g->filterRecord;
    Storage* s = g->storage;
    const bool advanceable = Advanceable(g);
    Fill_a_Pyramid(target, g);
    // A host that cannot deliver the source leaves nothing worth rendering.
    if (g->result != noErr) return;

    StateStructure state;
    PushRectAndPreviewState(&state, g);
    const Rect hostFilterRect = fr->filterRect;
    fr->filterRect = Rect{0, 0, int16_t(target->levelHeight[0]), int16_t(target->levelWidth[0])};
    UponFinalFiltrationTasks(g);
    SetFullsizeRects(g);
    Word(g, kWordInvocationMode) = kModeExportRendering;
    s->exportTarget = &s->exportPyramid;
    MakeTriangleWave(g);
    MaybeAllocatePyramids(g);
    if (g->result == noErr) PrerollManipulation(g);

    // As in every run, rows go on while there are rows and nothing failed.
    for (int32_t row = 0; g->moreRows && g->result == noErr; ++row) {
        if (advanceable) {
            SetOneRowHighRects(g);
            g->result = HostAdvanceState(g);
            if (g->result != noErr) break;
        }
        if (!*cancelled) {
            Manipulate1Line(g);
            // The row hook's own abort test answered: the user stopped the export.
            if (g->result == userCanceledErr) {
                g->result = noErr;
                *cancelled = 1;
                g->moreRows = 0;
                VerivProgressShowCancelling(g);
            }
        }
        // Seven rows in eight are tested; row 0 is not.
        if (row % 8 != 0 && !*cancelled && CCTestAbort(g)) {
            *cancelled = 1;
            g->moreRows = 0;
            VerivProgressShowCancelling(g);
        }
    }
    Postroll(g);
    fr->filterRect = hostFilterRect;
    PopRectAndPreviewState(&state, g);
}
