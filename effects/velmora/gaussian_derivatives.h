// The Gaussian derivative filters of one tile: sampled kernels for a
// smoothing sigma, two strips smoothed across one axis each, and from them
// the x- and y-derivative arrays the renderers read.
#pragma once

#include <cstdint>

#include "Filter/pyramids/pyramids.h"
#include "platform/host/filter_interface.h"

namespace velmora {

constexpr int32_t kMaxTaps = 20;
// The fewest rows of a tile handed to one worker at a time.
constexpr int32_t kBandRows = 16;

struct TFilters {
    int32_t n;  // kernel length, 2..20
    double smoothing[kMaxTaps];
    double derivative[kMaxTaps];
    double centreSurround[kMaxTaps];  // built, read by no style
};

// Cuts each kernel where the Gaussian falls to 0.005 of its peak.
int32_t buildGaussianFilters(double sigma, TFilters* out);

// The sample value of every pixel of level 0 of a square tile pyramid of
// side N (RGBA8 or RGBA16) for source channel 0..2, or -1 for the luminance
// 0.001 x (299 r + 587 g + 114 b): N x N doubles, row-major. With from and
// to, only rows and columns from .. to - 1 are sampled.
void SampleTile(const PyramidDescriptor* tile, int32_t channel, double* samples, int32_t from = 0,
                int32_t to = -1);

// The samples SmoothAndDifferentiate reads: rows and columns 40 - reach ..
// N - 40 + reach - 1 of the N x N plane.
int32_t SampleReach(const TFilters* kernels);

// From N x N samples: strip1 and strip2 ((N - 40)^2 each, entry [k][m] for
// pixel (m + 20, k + 20)) smoothed along the column and along the row, then
// dx and dy ((N - 80)^2 each, entry [r][c] for pixel (c + 40, r + 40)).
// Only the strip entries the derivatives read are written. Needs N >= 81.
void SmoothAndDifferentiate(const double* samples, int32_t N, const TFilters* kernels, double* strip1,
                            double* strip2, double* dx, double* dy);

// SampleTile then SmoothAndDifferentiate over the tile pyramid; N is its
// level-0 side.
int32_t derivatives(FilterRecord* fr, int16_t channel, const TFilters* kernels, double* samples, double* strip1,
                    double* strip2, double* dx, double* dy, const PyramidDescriptor* tilePyramid);

// A fast square root a little below the exact one (relative error < 4e-11).
double SqrtQuakeyDouble(double x);

}  // namespace velmora
