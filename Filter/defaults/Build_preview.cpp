/*
 * Builds the preset preview from level 0 of the centred output square's pyramid.
 */
#include "Filter/files/preset_previews.h"
#include "Filter/pyramids/pyramids.h"

void Build_preview(Globals* g) {
    PyramidDescriptor pyr;
    // No pyramid, no preview: the old one stays.
    if (!PyramidOfCentredOutputSquare(g, &pyr)) return;
    Rect level0;
    GetBoundingRectOfPyrLevel(&pyr, 0, &level0);
    ShrinkPyrIntoPreview(g, 0, &level0, &pyr);
    DisposePyramidData(&pyr);
}
