// Filtered sampling of pyramid levels: 5 × 5 Lanczos-weighted point samples
// of one level, and samples in unit coordinates blended between two levels.
#pragma once

#include <cstdint>
#include <vector>

#include "Filter/records.h"

// Point samples of level L at pixel position (x, y), pixel centres at whole
// numbers; x, y ≥ −0.5. Weights come from the tables in g's Storage.
void gauss_pyramid_sample4(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y,
                           float* c1, float* c2, float* c3, float* alpha);
void gauss_pyramid_sample64bit(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y,
                               float* c1, float* c2, float* c3, float* alpha);
void gauss_pyramid_sample128bit(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y,
                                float* c1, float* c2, float* c3, float* alpha);
float gauss_pyramid_sample1(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y);

// Filtered samples of one level (formats 3, 4 and 9) on a grid of pixel
// positions, the taps, phases and tiles of every column and every row worked
// out once: the values gauss_pyramid_sample4 / 64bit / 128bit give at the
// same positions.
class SampleGrid {
public:
    SampleGrid(const Globals* g, const PyramidDescriptor* pyr, int32_t level, const std::vector<float>& xs,
               const std::vector<float>& ys);
    // The sample at (xs[column], ys[row]).
    void Sample(int32_t column, int32_t row, float out[4]) const;

    struct Axis {
        int32_t taps[5];
        int32_t phase;
        int32_t tile, offset;  // of the first tap, when the five lie in a row within one tile
        bool run;
    };

private:
    const Globals* g_;
    const PyramidDescriptor* pyr_;
    int32_t level_;
    std::vector<Axis> columns_, rows_;
};

// Unit position (u, v) at blur level `level` + `fraction`: the samples of
// levels L and L + 1 blended linearly, L at most lastLevel − 1. Formats 3, 4
// and 9, results in the stored units.
void blurred_unit_gauss_pyramid_sampleColorcall(const Globals* g, const PyramidDescriptor* pyr, int32_t level,
                                                float fraction, float u, float v, float* c1, float* c2, float* c3,
                                                float* c4);
inline void blurred_unit_gauss_pyramid_sampleColor(const Globals* g, const PyramidDescriptor* pyr, int32_t level,
                                                   float fraction, float u, float v, float* c1, float* c2,
                                                   float* c3, float* c4) {
    blurred_unit_gauss_pyramid_sampleColorcall(g, pyr, level, fraction, u, v, c1, c2, c3, c4);
}

// Bilinear sample of level L at pixel position (x, y), whole-number results;
// formats 3 and 4 (others give zeros).
void get_ramped_pyramid_sample_pointColor(float x, float y, const PyramidDescriptor* pyr, int32_t level,
                                          int32_t* c1, int32_t* c2, int32_t* c3, int32_t* c4);
// The bilinear samples of two levels blended; g is not used.
void blurred_unit_ramped_pyramid_sampleColor(const Globals* g, const PyramidDescriptor* pyr, int32_t level,
                                             float fraction, float u, float v, int32_t* c1, int32_t* c2,
                                             int32_t* c3, int32_t* c4);
