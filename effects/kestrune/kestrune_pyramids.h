// Kestrune's additions to the pyramid engine: one-channel 16-bit accessors,
// the work pyramids and their tile-by-tile fill from the host, level
// building on the worker pool, and the height sources.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// Pixel (x, y) of a one-channel 16-bit pyramid; clamped into the level, 0
// without tiles.
int32_t get_pyramid_sample_point2(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level);
// Stores the low 16 bits of value; positions outside the level are ignored.
void set_pyramid_sample_point2(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t value);
// values[0 .. xTo - xFrom - 1] into columns xFrom .. xTo - 1 of row y, as
// set_pyramid_sample_point2 would one by one.
void SetMedianRun(PyramidDescriptor* pyr, int32_t level, int32_t y, int32_t xFrom, int32_t xTo, const uint16_t* values);

// The source pyramid (packed 8-bit, four 16-bit or four float channels as
// the document; in a final run with one height source, the heights alone as
// 8-bit or 16-bit grey), width × height, zeroed on the pool (in the final run
// only level 0, whose smaller levels are left unbuilt); the median pyramids are
// given back, to be had again when a median pass needs one. False when the
// source cannot be had.
bool AllocateColorPyramids(int32_t width, int32_t height, Globals* g);
// A one-channel 16-bit median pyramid of the source's size (also once the
// source's tiles are given back), zeroed on the pool (in the final run only
// level 0; a later run has every field again), unless it already holds
// pixels; false when it cannot be had.
bool EnsureMedianPyramid(PyramidDescriptor* medians, Globals* g);
// Fills level 0 of the source pyramid from the host chunk by chunk (one
// advance-state call per tile) and builds its smaller levels on the pool,
// except in the final run. A host error ends it with that result and
// more-rows cleared; the filled flag is set only when everything went in.
void FillPyramids(Globals* g);
void CopyInRectToTile(PyramidDescriptor* pyr, Globals* g, int32_t tile);

// Every tile of a, every level, into b when the two are alike (level-0
// size, format, bytes per pixel, last level and total bytes, both with
// tiles); b takes a's level state. False, and b untouched, otherwise.
bool CopyPyrAToB(const PyramidDescriptor* a, PyramidDescriptor* b);

// Whether the source holds heights alone (the final run's with one height source).
inline bool SourceHoldsHeights(const PyramidDescriptor* source) {
    return source->format == kPyrGrey8 || source->format == kPyrGrey16Unscaled;
}

// Equal level-0 width and height, bytes per pixel and last level.
bool PyramidsAreSimilar(const PyramidDescriptor* a, const PyramidDescriptor* b);
// Level 0 of source into level 0 of target and the target's levels rebuilt
// when the two are of one size (nothing is copied between formats), else
// the whole source drawn smoothly into the whole target (a format-3 one).
void CopyOrScalePyrToPyr(PyramidDescriptor* source, PyramidDescriptor* target);
// Pixel by pixel, as unit colours, over the part both levels cover; only
// between pyramids of one format.
void CopyLevelToLevelSlowly(const PyramidDescriptor* source, PyramidDescriptor* target, int32_t sourceLevel,
                            int32_t targetLevel);
// Four unit-range floats into one pixel of a format 3, 4 or 9 pyramid: as
// they are in floats, else times the format's maximum, truncated.
void set_unitary_color(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, const float* rgba);

// A unit position beyond the level reflected back into it (0..1).
void OverhanghizeCoordinates(float* u, float* v);
// The bilinear sample of a level at a unit position (reflected into the
// level first): colour in the pyramid's stored units, alpha in unit range.
void get_unit_ramped_wrapped_pyramid_sample_point(float u, float v, const PyramidDescriptor* pyr, int32_t level,
                                                  float* out);
// Level + 1 over the strip from 6 × 6 samples of level at half-pixel
// spacing, weighted 256 … 1 by distance (1640 in all); formats 3, 4 and 9.
void UpdateNextSmallerLevel_high_quality_core(PyramidDescriptor* pyr, int32_t level, Rect* strip);

// The export target in export renders, the source pyramid otherwise.
PyramidDescriptor* GetPyr_with_output_dimensions(Globals* g);
// The exponent field of x minus 127: floor(log2 x) for positive normal x.
int32_t integerLog2(float x);

// Writes height source `type` (1 luminance, 2 red, 3 green, 4 blue, 6
// centred product; others write nothing) into the fourth channel of every
// pixel of rect at level. Float pyramids take their channels on the 16-bit
// scale, trunc(v × 32768) of v clamped to 0..1.
void SqueezeStuffIntoChannel0(PyramidDescriptor* pyr, const Rect* rect, int32_t level, int32_t type);
// The height of one pixel (c1, c2, c3 on the 8-bit or 16-bit scale).
int32_t HeightOf(int32_t type, bool eightBit, int32_t c1, int32_t c2, int32_t c3);

// Points the host's input at one chunk of the filter rectangle.
void SetInputChunkRects(Globals* g, const Rect* chunk);
bool PIEmptyRect(const Rect* r);
// Throttled host progress, host filtering only.
void CCUpdateProgress_core(Globals* g, int32_t done, int32_t total);
