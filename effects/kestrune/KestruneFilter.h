// Kestrune's relief shader: heights folded by a triangle wave and shaded as
// a matte surface under one directional light, one output row at a time,
// its columns painted on the worker pool.
#pragma once

#include <cstdint>

#include "Filter/records.h"
#include "effects/kestrune/kestrune_state.h"

// Derives words 96, 99, 125 and 126 from the user's words (bounded, so any
// stored value is safe) and the shading constants of the run.
void DeriveShadeSetup(Globals* g, kestrune::ShadeSetup* setup);
// Paints the row being rendered through the pool.
void DoKestruneFilterRect(Globals* g);
void paint_kestrune_segment(PerTaskStuffType* task, vort* argument, Globals* g);
float slow_way(int32_t x, int32_t y, int32_t channel, const PyramidDescriptor* medians, int32_t level, float fold,
               float gradientScale, float lightX, float lightY, float flatShade, float lightZ, float depth2);
void get_halfway_pixel(int32_t x, int32_t y, const PyramidDescriptor* medians, int32_t level, float* values,
                       int32_t channel);
float InvSqrtQuakey(float x);
// The triangle wave of period 512 applied to fold × clamp(v, 0, 255).
float FoldHeight(float v, float fold);
