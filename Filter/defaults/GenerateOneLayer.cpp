// The full-size export render of one layer with the product's row hooks
// (invocation mode 2). The source is loaded into the target first: it is
// the blend source of every pixel, and rows left unrendered still show it.
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/export/rendercore.h"

void GenerateOneLayer(Globals* g, PyramidDescriptor* target, int32_t, unsigned char* cancelled, PSDdoc*) {
    if (!target) return;
    Fill_a_Pyramid(target, g);
    // A host that cannot deliver the source leaves nothing worth rendering.
    if (g->result != noErr) return;
    RenderLayerOverItsSource(g, target, cancelled);
}
