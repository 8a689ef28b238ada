/*
 * Rebuilds each smaller level of a tiled pyramid from the level above it, then marks the levels
 * painted.
 */
#include "Filter/pyramids/pyr_levels.h"

void paint_mipmap_of_pyramid(PyramidDescriptor* pyr) {
    if (!pyr || !pyr->tiles) return;
    for (int32_t L = 0; L < pyr->lastLevel; ++L) {
        Rect r{0, 0, int16_t(pyr->levelHeight[L + 1]), int16_t(pyr->levelWidth[L + 1])};
        UpdateNextSmallerLevel_core(pyr, L, &r);
    }
    pyr->levelState = kPyrLevelsPainted;
}
