// The plumbing of the filtered samplers: phases and weights from the tables,
// the 5 × 5 block read straight from one tile when it lies inside one, else
// gathered tap by tap with the edge mode applied; the sums are the kernels'.
#include "Filter/pyramids/pyr_sampler_blurred_unit.h"

#include <algorithm>
#include <cstring>

#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_kernels.h"

namespace {

// Locates a 5 × 5 block of taps. The block either points straight into one tile, with stride equal
// to the tile width, or is copied into local with stride 5. local holds 25 pixels of up to 16
// bytes each, the float RGBA size.
struct Taps {
    int32_t px, py;            // phases 0 … 127
    const uint8_t* block;      // top-left tap
    int32_t stride;            // in pixels
    alignas(16) uint8_t local[25 * 16];
};

// The part of shifted past whole, in 128ths: 3.3 with whole 3 gives 38.4, truncated to 38. The
// clamp keeps the result a valid table column.
int32_t Phase(float shifted, int32_t whole) {
    return std::clamp(TruncToInt32((shifted - float(whole)) * 128.0f), 0, kSamplePhases - 1);
}

// Tap positions of one axis: centre c, edge-mode wrap when asked, then clamp.
void AxisTaps(int32_t c, int32_t maxIndex, bool wrap, int32_t out[5]) {
    // Wrap reduces the centre modulo n = maxIndex + 1 and folds outer taps by one period. With
    // maxIndex 9 and c 9, the taps become 7, 8, 9, 0, 1. Without wrap they are 7, 8, 9, 10, 11,
    // which the final clamp turns into 7, 8, 9, 9, 9. The clamp also catches taps that one fold
    // cannot bring in range, as when n is 1.
    int64_t t[5];
    if (wrap) {
        const int64_t n = int64_t(maxIndex) + 1;
        const int64_t cc = int64_t(c) % n;
        t[0] = cc - 2;
        t[1] = cc - 1;
        t[2] = cc;
        t[3] = cc + 1;
        t[4] = cc + 2;
        if (t[0] < 0) t[0] += n;
        if (t[1] < 0) t[1] += n;
        if (t[3] > maxIndex) t[3] -= n;
        if (t[4] > maxIndex) t[4] -= n;
    } else {
        for (int i = 0; i < 5; ++i) t[i] = int64_t(c) + i - 2;
    }
    for (int i = 0; i < 5; ++i) out[i] = int32_t(std::clamp<int64_t>(t[i], 0, maxIndex));
}

// One axis of a sample at pixel position p: phase and the five taps.
SampleGrid::Axis PlanAxis(float p, int32_t maxIndex, bool wrap) {
    SampleGrid::Axis a{};
    // Adding 0.5 and truncating gives the nearest pixel centre c, and the phase is the offset past
    // c − 0.5. For example, p 3.2 gives shifted 3.7, c 3 and phase 89.
    const float shifted = p + 0.5f;
    const int32_t c = TruncToInt32(shifted);
    a.phase = Phase(shifted, c);
    AxisTaps(c, maxIndex, wrap, a.taps);
    // run holds only when the five taps are consecutive (no clamp or wrap) and share one tile
    // column; only then can Sample read from the tile directly.
    a.run = a.taps[4] == a.taps[0] + 4 && (a.taps[0] >> kPyramidTileShift) == (a.taps[4] >> kPyramidTileShift);
    a.tile = a.taps[0] >> kPyramidTileShift;
    a.offset = a.taps[0] & kPyramidTileMask;
    return a;
}

// Does the same per call as PlanAxis does once per column and row, and also picks the block to
// read.
void LocateTaps(const PyramidDescriptor* pyr, int32_t L, float x, float y, Taps* taps) {
    const float xs = x + 0.5f;
    const float ys = y + 0.5f;
    const int32_t c = TruncToInt32(xs);
    const int32_t r = TruncToInt32(ys);
    taps->px = Phase(xs, c);
    taps->py = Phase(ys, r);
    const int32_t maxX = pyr->levelMaxX[L];
    const int32_t maxY = pyr->levelMaxY[L];
    // A centre within 2 of a border may need clamped or wrapped taps, so those blocks are always
    // gathered.
    const bool nearEdge = c < 2 || c > maxX - 2 || r < 2 || r > maxY - 2;
    // The direct path also needs the block's start offset within its tile to be at most tileSize −
    // 5 on both axes, so all five taps fit in that tile. Tiles of a level are indexed from
    // firstTile, then row-major with tilesPerRow columns.
    if (!nearEdge && ((c - 2) & kPyramidTileMask) <= kPyramidTileSize - 5 &&
        ((r - 2) & kPyramidTileMask) <= kPyramidTileSize - 5) {
        const PyramidTile& t = pyr->tiles[pyr->firstTile[L] + ((c - 2) >> kPyramidTileShift) +
                                          pyr->tilesPerRow[L] * ((r - 2) >> kPyramidTileShift)];
        taps->stride = t.width;
        taps->block = static_cast<const uint8_t*>(t.pixels) +
                      size_t(((r - 2) & kPyramidTileMask) * t.width + ((c - 2) & kPyramidTileMask)) *
                          size_t(pyr->bytesPerPixel);
        return;
    }
    int32_t cols[5], rows[5];
    // Edge mode 0 clamps both axes, mode 2 wraps columns and clamps rows, and any other mode wraps
    // both.
    AxisTaps(c, maxX, pyr->edgeMode != 0, cols);
    AxisTaps(r, maxY, pyr->edgeMode != 0 && pyr->edgeMode != 2, rows);
    const size_t bpp = size_t(pyr->bytesPerPixel);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            std::memcpy(taps->local + (j * 5 + i) * bpp, PyrPixelAddress(pyr, L, cols[i], rows[j]), bpp);
    taps->block = taps->local;
    taps->stride = 5;
}

// Weights of taps −2 … +2 (table rows 4 … 0) for a phase.
template <class Table, class W>
void Weights(const Table& table, int32_t phase, W out[5]) {
    // Reads table row 4 − i for tap i, so tap −2 uses row 4 and tap +2 uses row 0, in the column
    // given by the phase.
    for (int i = 0; i < 5; ++i) out[i] = W(table[4 - i][phase]);
}

}  // namespace

namespace {

// One filtered colour sample: the format's table of weights and its kernel
// over the 5 × 5 block of its pixel type.
template <class Px, class W>
void SampleColour(const W (&table)[5][128], void (*kernel)(const Px*, int32_t, const W[5], const W[5], float[4]),
                  const PyramidDescriptor* pyr, int32_t level, float x, float y, float* c1, float* c2, float* c3,
                  float* alpha) {
    // Taps and its local copy live on the stack, so the block pointer is valid only within this
    // call.
    Taps taps;
    LocateTaps(pyr, level, x, y, &taps);
    W wx[5], wy[5];
    Weights(table, taps.px, wx);
    Weights(table, taps.py, wy);
    float out[4];
    kernel(reinterpret_cast<const Px*>(taps.block), taps.stride, wx, wy, out);
    *c1 = out[0];
    *c2 = out[1];
    *c3 = out[2];
    *alpha = out[3];
}

}  // namespace

// Each format has its own table: 2048 for 8-bit, 32768 for 16-bit, and a float table for float
// pixels.
void gauss_pyramid_sample4(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y,
                           float* c1, float* c2, float* c3, float* alpha) {
    SampleColour<uint32_t, int32_t>(g->storage->gaussianPyrTable2048, &Sample5x5RGBA8, pyr, level, x, y, c1, c2, c3,
                                    alpha);
}

void gauss_pyramid_sample64bit(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y,
                               float* c1, float* c2, float* c3, float* alpha) {
    SampleColour<uint16_t, int32_t>(g->storage->gaussianPyrTable32768, &Sample5x5RGBA16, pyr, level, x, y, c1, c2,
                                    c3, alpha);
}

void gauss_pyramid_sample128bit(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y,
                                float* c1, float* c2, float* c3, float* alpha) {
    SampleColour<float, float>(g->storage->gaussianPyrTableFloat, &Sample5x5RGBAFloat, pyr, level, x, y, c1, c2, c3,
                               alpha);
}

float gauss_pyramid_sample1(const Globals* g, const PyramidDescriptor* pyr, int32_t level, float x, float y) {
    // Unlike the three colour samplers, this returns 0 when the pyramid has no tiles.
    if (!pyr->tiles) return 0.0f;
    Taps taps;
    LocateTaps(pyr, level, x, y, &taps);
    int32_t wx[5], wy[5];
    Weights(g->storage->gaussianPyrTable2048, taps.px, wx);
    Weights(g->storage->gaussianPyrTable2048, taps.py, wy);
    return Sample5x5Grey8(taps.block, taps.stride, wx, wy);
}

// Plans each x and y once with the same edge rules as LocateTaps, so Sample matches the per-call
// samplers.
SampleGrid::SampleGrid(const Globals* g, const PyramidDescriptor* pyr, int32_t level, const std::vector<float>& xs,
                       const std::vector<float>& ys)
    : g_(g), pyr_(pyr), level_(level) {
    columns_.reserve(xs.size());
    rows_.reserve(ys.size());
    for (const float x : xs) columns_.push_back(PlanAxis(x, pyr->levelMaxX[level], pyr->edgeMode != 0));
    for (const float y : ys) rows_.push_back(PlanAxis(y, pyr->levelMaxY[level], pyr->edgeMode != 0 && pyr->edgeMode != 2));
}

void SampleGrid::Sample(int32_t column, int32_t row, float out[4]) const {
    const Axis& cx = columns_[size_t(column)];
    const Axis& cy = rows_[size_t(row)];
    const size_t bpp = size_t(pyr_->bytesPerPixel);
    alignas(16) uint8_t local[25 * 16];
    const uint8_t* block;
    int32_t stride;
    // The tile is found from the precomputed tile column and row; otherwise the 25 taps are
    // gathered.
    if (cx.run && cy.run) {
        const PyramidTile& t = pyr_->tiles[pyr_->firstTile[level_] + cy.tile * pyr_->tilesPerRow[level_] + cx.tile];
        block = static_cast<const uint8_t*>(t.pixels) + size_t(cy.offset * t.width + cx.offset) * bpp;
        stride = t.width;
    } else {
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                std::memcpy(local + (j * 5 + i) * bpp, PyrPixelAddress(pyr_, level_, cx.taps[i], cy.taps[j]), bpp);
        block = local;
        stride = 5;
    }
    const Storage* s = g_->storage;
    if (pyr_->format == kPyrRGBAFloat) {
        float wx[5], wy[5];
        Weights(s->gaussianPyrTableFloat, cx.phase, wx);
        Weights(s->gaussianPyrTableFloat, cy.phase, wy);
        Sample5x5RGBAFloat(reinterpret_cast<const float*>(block), stride, wx, wy, out);
        return;
    }
    int32_t wx[5], wy[5];
    // The format is tested on every call: anything other than float or RGBA16 is read as packed
    // RGBA8.
    const bool wide = pyr_->format == kPyrRGBA16;
    Weights(wide ? s->gaussianPyrTable32768 : s->gaussianPyrTable2048, cx.phase, wx);
    Weights(wide ? s->gaussianPyrTable32768 : s->gaussianPyrTable2048, cy.phase, wy);
    if (wide)
        Sample5x5RGBA16(reinterpret_cast<const uint16_t*>(block), stride, wx, wy, out);
    else
        Sample5x5RGBA8(reinterpret_cast<const uint32_t*>(block), stride, wx, wy, out);
}

void blurred_unit_gauss_pyramid_sampleColorcall(const Globals* g, const PyramidDescriptor* pyr, int32_t level,
                                                float fraction, float u, float v, float* c1, float* c2, float* c3,
                                                float* c4) {
    auto sample = pyr->format == kPyrRGBA8Packed ? &gauss_pyramid_sample4
                  : pyr->format == kPyrRGBAFloat ? &gauss_pyramid_sample128bit
                                                 : &gauss_pyramid_sample64bit;
    // A negative level becomes 0, and L never exceeds lastLevel − 1, so level L + 1 exists.
    const int32_t L = level < 0 ? 0 : std::min(level, pyr->lastLevel - 1);
    float a[4];
    // The unit position is scaled by each level's own size, so both levels are sampled at the same
    // image point.
    sample(g, pyr, L, float(pyr->levelWidth[L]) * u - 0.5f, float(pyr->levelHeight[L]) * v - 0.5f, &a[0], &a[1],
           &a[2], &a[3]);
    // A fraction of 0 or NaN returns level L alone, without sampling L + 1.
    if (fraction == 0.0f || fraction != fraction) {
        *c1 = a[0];
        *c2 = a[1];
        *c3 = a[2];
        *c4 = a[3];
        return;
    }
    float b[4];
    sample(g, pyr, L + 1, float(pyr->levelWidth[L + 1]) * u - 0.5f, float(pyr->levelHeight[L + 1]) * v - 0.5f,
           &b[0], &b[1], &b[2], &b[3]);
    *c1 = a[0] + (b[0] - a[0]) * fraction;
    *c2 = a[1] + (b[1] - a[1]) * fraction;
    *c3 = a[2] + (b[2] - a[2]) * fraction;
    *c4 = a[3] + (b[3] - a[3]) * fraction;
}

namespace {

// The floor, except that a negative whole number gives one less (and a
// fraction of 1).
int32_t RampFloor(float x) { return x >= 0.0f ? TruncToInt32(x) : -TruncToInt32(1.0f - x); }

// Clamps the corner into the level, taking int64 so that x0 + 1 cannot overflow. The first channel
// comes from the word's top byte (bits 24 to 31) and the last from its low byte. Float pixels give
// zeros.
void RampCorner(const PyramidDescriptor* pyr, int32_t level, int64_t x, int64_t y, int32_t c[4]) {
    const int32_t cx = int32_t(std::clamp<int64_t>(x, 0, pyr->levelMaxX[level]));
    const int32_t cy = int32_t(std::clamp<int64_t>(y, 0, pyr->levelMaxY[level]));
    const uint8_t* p = PyrPixelAddress(pyr, level, cx, cy);
    if (pyr->format == kPyrRGBA8Packed) {
        const uint32_t w = PyrLoad<uint32_t>(p);
        c[0] = int32_t(w >> 24);
        c[1] = int32_t((w >> 16) & 255u);
        c[2] = int32_t((w >> 8) & 255u);
        c[3] = int32_t(w & 255u);
    } else if (pyr->format == kPyrRGBA16) {
        for (int k = 0; k < 4; ++k) c[k] = PyrLoad<uint16_t>(p + 2 * k);
    } else {
        for (int k = 0; k < 4; ++k) c[k] = 0;
    }
}

}  // namespace

void get_ramped_pyramid_sample_pointColor(float x, float y, const PyramidDescriptor* pyr, int32_t level,
                                          int32_t* c1, int32_t* c2, int32_t* c3, int32_t* c4) {
    // RampFloor of 2.25 is 2, with fx 0.25. For −0.5 it is −1, with fx 0.5. For −1 it is −2, with
    // fx 1.
    const int32_t x0 = RampFloor(x);
    const int32_t y0 = RampFloor(y);
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    int32_t a[4], b[4], c[4], d[4];
    RampCorner(pyr, level, x0, y0, a);
    RampCorner(pyr, level, int64_t(x0) + 1, y0, b);
    RampCorner(pyr, level, x0, int64_t(y0) + 1, c);
    RampCorner(pyr, level, int64_t(x0) + 1, int64_t(y0) + 1, d);
    int32_t out[4];
    for (int k = 0; k < 4; ++k) {
        // Interpolates across x, then down y, and truncates toward zero. For example, a 10 and b
        // 20 at fx 0.25 give a top of 12.5.
        const float top = float(a[k]) + float(b[k] - a[k]) * fx;
        const float bottom = float(c[k]) + float(d[k] - c[k]) * fx;
        out[k] = TruncToInt32(top + (bottom - top) * fy);
    }
    *c1 = out[0];
    *c2 = out[1];
    *c3 = out[2];
    *c4 = out[3];
}

void blurred_unit_ramped_pyramid_sampleColor(const Globals*, const PyramidDescriptor* pyr, int32_t level,
                                             float fraction, float u, float v, int32_t* c1, int32_t* c2,
                                             int32_t* c3, int32_t* c4) {
    // Clamps L to 0 … lastLevel − 1 from both sides.
    const int32_t L = std::max(0, std::min(level, pyr->lastLevel - 1));
    int32_t a[4];
    get_ramped_pyramid_sample_pointColor(float(pyr->levelWidth[L]) * u - 0.5f, float(pyr->levelHeight[L]) * v - 0.5f,
                                         pyr, L, &a[0], &a[1], &a[2], &a[3]);
    if (fraction == 0.0f || fraction != fraction) {
        *c1 = a[0];
        *c2 = a[1];
        *c3 = a[2];
        *c4 = a[3];
        return;
    }
    int32_t b[4];
    get_ramped_pyramid_sample_pointColor(float(pyr->levelWidth[L + 1]) * u - 0.5f,
                                         float(pyr->levelHeight[L + 1]) * v - 0.5f, pyr, L + 1, &b[0], &b[1], &b[2],
                                         &b[3]);
    int32_t out[4];
    // The blend is truncated toward zero, as in the point sampler.
    for (int k = 0; k < 4; ++k) out[k] = TruncToInt32(float(a[k]) + float(b[k] - a[k]) * fraction);
    *c1 = out[0];
    *c2 = out[1];
    *c3 = out[2];
    *c4 = out[3];
}
