// Redrawing a whole pyramid into a rectangle of a packed RGBA8 pyramid.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// Draws the whole source (format 3, 4 or 9) into targetRect of level 0 of a
// format-3 target at blur level log2approximation(source width / target
// width) − bias, alpha 255, then rebuilds the target's smaller levels. Only
// the source rectangle's width is read. A product may replace it (default in
// Filter/defaults/).
void ScalePyrNicely_TargetAlways4(PyramidDescriptor* source, PyramidDescriptor* target, const Rect* sourceRect,
                                  const Rect* targetRect, float bias, Globals* g);

// The drawing itself, at a given fractional blur level: below 0 (or NaN) is
// level 0, above the source's last level is that level.
void ScalePyrNicely_core(const PyramidDescriptor* source, PyramidDescriptor* target, const Rect* targetRect,
                         float level, const Globals* g);
