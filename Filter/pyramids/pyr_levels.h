// Building the smaller levels of a pyramid from level 0.
#pragma once

#include <cstdint>

#include "Filter/pyramids/pyramids.h"

// Computes the pixels of level L + 1 inside r (clamped to that level, in the
// caller's record) from level L. Reads only level L and writes only inside r,
// so disjoint rectangles of one level may be built at the same time.
void UpdateNextSmallerLevel_core(PyramidDescriptor* pyr, int32_t level, Rect* r);
// Rebuilds what a change of rectangle r of level `from` affects in levels
// from + 1 … to. The caller's rectangle is not changed.
void update_mipmap_of_pyramid(PyramidDescriptor* pyr, const Rect* r, int32_t from, int32_t to);
// The rectangle of level L + 1 that a change of r at level L reaches.
void ShrinkRectFromLevel_i_to_i_plus_1(const PyramidDescriptor* pyr, int32_t level, Rect* r);
// Rebuilds every level from 1 to the last and marks the levels painted. A
// product may replace it (default in Filter/defaults/).
void paint_mipmap_of_pyramid(PyramidDescriptor* pyr);

// Copies `count` pixels of row y of a level, starting at column x0, into dst;
// positions outside the level read the nearest border pixel.
void GatherLevelRow(const PyramidDescriptor* pyr, int32_t level, int32_t y, int32_t x0, int32_t count, uint8_t* dst);
