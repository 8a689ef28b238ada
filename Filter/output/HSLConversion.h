// Colour-space conversions and the glue operations that blend across
// channels: standard and perceptual ("Kyoto") HSL, a bounded ratio, the
// channel-crossed blends and the Lab blends through two 16 × 16 × 16 tables.
//
// Channel values are integers on the document's scale, M = 255 or 32768;
// x is 1/M in single precision. The operations in floating point work on unit
// values (channel × x) in single precision and write back trunc(M × unit).
#pragma once

#include <cstdint>

// Hue, saturation and lightness of a unit colour, each 0..1. Channel ties go
// to red before green before blue, so red (and any red with equal green and
// blue) has hue 1.0.
void RGB_to_HSL(float r, float g, float b, float* H, float* S, float* L);
// The inverse; a hue of 1.0 or more wraps to the red sector.
void HSL_to_RGB(float H, float S, float L, float* r, float* g, float* b);

// HSL whose lightness is corrected by the luma of the hue: lightness ½ maps
// to the luma of the pure colour. The last argument is not read.
void Kyoto_RGB_to_HSL(float r, float g, float b, float* H, float* S, float* L, unsigned char);
void Kyoto_HSL_to_RGB(float H, float S, float L, float* r, float* g, float* b, unsigned char);

// A ratio of a to b bounded to 0..1; equal positive inputs give ½.
float weirdRatio(float a, float b);

// Perceptual-HSL blends: each replaces some of the effect's H, S and L' by
// the source's (or by a luma) and writes the effect's colour c.
void ColorGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x);
void LumGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x);
void SatGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x);
void HueGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x);
void LumRatioGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M,
                     float x);
// flag true keeps the hue and saturation of c, false those of s. s is only read.
void PseudocolorGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t* sR, int32_t* sG, int32_t* sB, int32_t M,
                        float x, unsigned char flag);

// Lerps from s to c by the saturation (MaxSat) or unsaturation (MinSat) of c,
// strongest at mid lightness. M is not used.
void GlueMaxSat(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x);
void GlueMinSat(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x);
// Mixes the hue–saturation vectors of c and s by their lightness.
void GlueFrontal(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x);

// Each channel of c moves toward the same channel of s, weighted by another
// channel of c (north, south) or of s (east, west). 8-bit; xo_ for 16-bit.
void GlueNorth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);
void GlueSouth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);
void GlueEast(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);
void GlueWest(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);
void xo_GlueNorth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);
void xo_GlueSouth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);
void xo_GlueEast(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);
void xo_GlueWest(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB);

// Blends in Lab: both colours looked up in RGB_to_Lab_table, combined, and
// looked up back in Lab_to_RGB_table. eightBit non-zero for the 8-bit scale.
void GlueLabMultiply(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                     unsigned char eightBit);
void GlueLabScreen(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                   unsigned char eightBit);
void GlueLabPinLight(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                     unsigned char eightBit);
void GlueLabSpinLight(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                      unsigned char eightBit);

// Tetrahedral interpolation in a 16 × 16 × 16 table of byte triples (node
// (i, j, k) at byte 3i + 48j + 768k). cell is 17 at 8 bits and 32768/15 at
// 16 bits; the result is on the same scale (at most 32760 at 16 bits).
void tetrahedral_lookup(const int32_t* src, int32_t* dst, const uint8_t* table, float cell);
