// The glue step: blends the effect's colour c with the source pixel s under
// it by one of the 62 glue modes, at 8 bits (channels 0..255) or at 16 bits
// (0..32768). c is replaced; s is only read. Modes 0, 1 ("normal"), negative
// numbers and numbers above 62 leave c unchanged.
#pragma once

#include <cstdint>

constexpr int32_t kLastGlueMode = 62;

// triangleWave: the 256-entry weight table of "procedural +" (Storage,
// filled by MakeTriangleWave); only mode 2 reads it.
void GlueCases8(int32_t glueMode, int32_t c[3], const int32_t s[3], const int32_t triangleWave[256]);
void GlueCases16(int32_t glueMode, int32_t c[3], const int32_t s[3]);

// The glue step for a channel maximum of 255 or 32768; any other maximum (the
// float class and depths outside the classes) is never blended.
void Glue_a_Pixel(int32_t glueMode, int32_t channelMax, int32_t c[3], const int32_t s[3],
                  const int32_t triangleWave[256]);

// True when each channel of the result depends on that channel of c and s
// alone, at both scales: false for the colour-space modes and the luma
// comparisons ("bright", "dim"), which read all three channels.
bool GlueIsPerChannel(int32_t glueMode);

// The glue step over n pixels, the mode dispatched once: each pixel exactly
// as Glue_a_Pixel gives it.
void Glue_a_Row(int32_t glueMode, int32_t channelMax, int32_t (*c)[3], const int32_t (*s)[3], int32_t n,
                const int32_t triangleWave[256]);
