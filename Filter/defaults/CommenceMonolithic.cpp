// The dialog preview and export renders: one pass over the whole rectangle.
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/services.h"

void CommenceMonolithic(Globals* g) {
    MaybeAllocatePyramids(g);
    if (g->result != noErr) return;
    g->maskFirstRow = g->firstRow;
    g->maskLastRow = g->lastRow;
    MakeTriangleWave(g);
    PrerollManipulation(g);
    if (g->result == noErr && uses_previews(g) && g->filterRecord->inData) DriveMonolithically(g);
    Postroll(g);
}
