// Pixel output of every effect.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// No defined content; reserved by the interface.
struct PixelOutputExtras;

// colour: red, green, blue, alpha as unit floats; scaled in place by the
// document's maximum. x is clamped into the output row.
void Output_a_Pixel(int32_t x, int32_t y, float* colour, Globals* g);
void Output_a_Pixel_core(int32_t x, int32_t y, float* colour, Globals* g, PixelOutputExtras* extras);
