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
// The row form: pixels first … first + count - 1 of row y, colours as four
// unit floats per pixel (scaled in place), each pixel exactly as
// Output_a_Pixel gives it. The depth class, invocation and glue modes are
// read once for the row.
void Output_a_Row(int32_t first, int32_t count, int32_t y, float* colours, Globals* g);

// The integer entry, for effects that address a whole output rectangle:
// pixel (x, y) of it (row y at y · outRowBytes of the host's buffer, or of
// the export target). c and a on the document's integer scale (255 for
// 8-bit documents, 32768 for 16-bit and floating-point ones), s the source
// under the pixel on that scale. Grey documents fold c into one channel, the
// glue mode blends it with s, and it is written by invocation mode as by
// Output_a_Pixel; floating-point documents receive c / 32768, unblended.
void Output_an_Integer_Pixel(int32_t x, int32_t y, int32_t c[3], int32_t a, const int32_t s[3], Globals* g);
