// The edge renderers: one per-pixel skeleton (edge value, palette, invert,
// grey step, glue, write by invocation mode), the value functions of the
// styles that colour pixels one by one, and the merge pass that colours the
// line canvas of the line styles.
#pragma once

#include <cstdint>

#include "Filter/records.h"

namespace velmora {

using Palette = uint8_t[256][4];

// Background (entry 0) to foreground (entry 255) of the host's colours.
void BuildColorMap(const FilterRecord* fr, Palette palette);
// Entry i is (i, i, i, i).
void BuildGrayMap(Palette palette);

// 8-bit grey and RGB documents; every other one takes the 16-bit path.
bool EightBitPath(const FilterRecord* fr);
// The fast root of dx^2 + dy^2 at an entry, or of the one present array's square.
double Magnitude(const double* dx, const double* dy);

// The document's range: 255 on the 8-bit path, 32768 on the 16-bit path
// (16-bit and, worked on the 16-bit scale, floating-point documents).
int32_t DocumentMax(const FilterRecord* fr);

// Value functions, exposed for tests. dx or dy may be null (absent array);
// at least one is given. Each returns the edge value m in 0..max.
int32_t BlurryValue(const double* dx, const double* dy, double factor, int32_t max);
int32_t HaloValue(const double* dx, const double* dy, float k1, float k2, const int32_t s[3], int32_t max);

struct HessianConstants {
    float s;   // range scale: 1 on the 8-bit path, 128 otherwise
    float M;   // knee ceiling, 300 s
    double g;  // 2 gain / proxyScale
    int32_t mode;  // 0 tangled .. 6 thorny
    int32_t max;
};
HessianConstants MakeHessianConstants(const FilterRecord* fr, int16_t gain, int32_t proxyScale, int32_t mode);
// K(t): 0 below 0, M above M, M - (M - t)^2 / M between, each step in single precision.
float SoftKnee(float t, float M);
// X and Y point at the pixel's centre entry of arrays of row length `stride`
// (right neighbour +1, lower neighbour +stride), or are null.
int32_t HessianValue(const double* X, const double* Y, int32_t stride, const HessianConstants& k);

// Thin/hard: the gradient magnitude where it is a maximum along its own
// direction (interpolated between neighbours), times the gain; 0 elsewhere.
// X and Y point at the centre entries of arrays of row length `stride`.
int32_t ThinHardValue(const double* X, const double* Y, int32_t stride, int16_t gain, int32_t max);

// Chrome's orientation map: entry k answers the gradient angle
// (k / 180 - 1) x 180 degrees before the turn.
constexpr int32_t kOrientationEntries = 361;
// Shapes 0..5 (any other leaves every entry 0); the angle turns the map by
// that many entries, modulo 361.
void buildOrientationMap(int16_t shape, int16_t angle, int16_t gain, uint8_t map[kOrientationEntries]);
// direct: the entry at `position`; else position / 128 interpolated towards
// the next entry in 128 steps (entry 360 is followed by entry 1).
uint16_t Magicterp_orient(const uint8_t map[kOrientationEntries], int32_t position, int32_t scale, uint8_t direct);
// A = 1 on the 8-bit path (the entry), 128 otherwise (0..32640).
int32_t ChromeValue(const double* X, const double* Y, int32_t stride, bool smooth, int32_t A,
                    const uint8_t map[kOrientationEntries]);

// The merge pass: a canvas value v becomes palette index 255 - v with
// invert, else the merge curve's entry; on the 16-bit path index p is read
// from the palette at MergePalettePosition(p).
int32_t MergePaletteIndex(int32_t v, bool invert);
int32_t MergePalettePosition(int32_t p);

// Renderers of one tile: the host's output fields already describe the
// tile's output rectangle. Arguments 6 to 8 (engine bytes 407, 409 and
// word 103) are not read by these styles. Each returns 0.
int32_t derivativeImage(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                        uint8_t engine407, uint8_t engine409, int16_t word103, Globals* g,
                        const PyramidDescriptor* tile);
int32_t derivativeImage2(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                         uint8_t engine407, uint8_t engine409, int16_t word103, Globals* g,
                         const PyramidDescriptor* tile);
int32_t derivativeImage3(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                         uint8_t engine407, uint8_t engine409, int16_t word103, Globals* g,
                         const PyramidDescriptor* tile, int32_t mode);
int32_t magnitudeImage(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                       uint8_t engine407, uint8_t engine409, int16_t word103, Globals* g, const PyramidDescriptor* tile);
int32_t orientationImage(FilterRecord* fr, const double* dx, const double* dy, const uint8_t map[kOrientationEntries],
                         const Palette palette, uint8_t engine407, uint8_t smoothOrientation, uint8_t engine409,
                         int16_t word103, Globals* g, const PyramidDescriptor* tile);
// Colours every pixel of the tile from the line canvas at the tile origin.
int32_t MergeImage(FilterRecord* fr, int16_t strength, const Palette palette, uint8_t engine407, uint8_t engine409,
                   int16_t word103, Globals* g, const PyramidDescriptor* tile);

}  // namespace velmora
