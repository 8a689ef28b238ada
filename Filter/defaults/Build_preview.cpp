#include <algorithm>

#include "Filter/driver/bdelloid.h"
#include "Filter/driver/driver.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_tables.h"
#include "Filter/files/preset_previews.h"

void Build_preview(Globals* g) {
    if (!g->presetPreview || !Advanceable(g) || !g->storage) return;
    initGaussianPyrTable(g);
    Build_blank_preview(g);
    const Rect& out = g->filterRecord->outRect;
    const Rect whole{0, 0, int16_t(int32_t(out.bottom) - out.top), int16_t(int32_t(out.right) - out.left)};
    const int32_t side = std::min(int32_t(whole.right), int32_t(whole.bottom));
    if (side <= 0) return;
    Rect square{0, 0, int16_t(side), int16_t(side)};
    CenterAonB(&square, &whole);
    PyramidDescriptor pyr;
    InitPyramidProcs(&pyr, g);
    if (!TryToAllocatePyramid_new(&pyr, side, side, kPyrRGBA8Packed, 0)) return;
    CopyPartOfOutrectIntoPyr(g, &square, &pyr);
    paint_mipmap_of_pyramid(&pyr);
    Rect level0;
    GetBoundingRectOfPyrLevel(&pyr, 0, &level0);
    ShrinkPyrIntoPreview(g, 0, &level0, &pyr);
    DisposePyramidData(&pyr);
}
