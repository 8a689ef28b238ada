// The final pass, row by row, through the host's advance-state.
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/services.h"

void CommenceLineByLine(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    // The pan is zeroed so the final pass renders unshifted.
    Word(g, kWordPanX) = 0;
    Word(g, kWordPanY) = 0;
    MakeTriangleWave(g);
    MaybeAllocatePyramids(g);
    // Each fallible step reports through g->result; the pass stops at the first error.
    if (g->result != noErr) return;
    // The rectangle is restored from the saved one before the temporary dimensions are computed
    // from it.
    fr->filterRect = g->savedFilterRect;
    CalcTemporaryDimensions(g, &fr->filterRect, 1);
    PrerollManipulation(g);
    if (g->result != noErr) return;
    g->rowsSetUp = 1;
    SetOneRowHighRects(g);
    // The host's advance-state error goes into g->result.
    if (Advanceable(g)) g->result = HostAdvanceState(g);
}
