// Precision follows the line styles' definitions step by step: point
// places, weights and shares are single precision, magnitudes and angles
// double, and the results are truncated, so each rounding matters.
#include "effects/velmora/line_plotting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Filter/driver/numeric.h"
#include "Filter/driver/row_bands.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "effects/velmora/gaussian_derivatives.h"
#include "effects/velmora/velmora_state.h"
#include "effects/velmora/velmora_words.h"

namespace velmora {

namespace {

// Whole-pixel part toward minus infinity, as the plotting defines it.
int32_t WholePart(float v) {
    return v >= 0.0f ? int32_t(std::trunc(v)) : -int32_t(std::trunc(1.0f - v));
}

// The byte becomes max(byte, share truncated, at most 255): the same in any
// order. No other thread raises the byte meanwhile (see PlotBand).
void RaiseByte(uint8_t* p, float share) {
    if (!(share > 0.0f)) return;
    const uint8_t q = share > 255.0f ? 255 : uint8_t(int32_t(share));
    if (*p < q) *p = q;
}

void RaiseTo(PyramidDescriptor* canvas, int32_t level, int32_t x, int32_t y, float share) {
    if (share > 0.0f && PyrInLevel(canvas, level, x, y)) RaiseByte(PyrPixelAddress(canvas, level, x, y), share);
}

// Where the line at level 0 crosses the edge from a corner at p to one at q
// (p and q taken relative to the level, on opposite sides of it).
float Crossing(float p, float q) {
    if (p > q) return p / (p - q);
    return float(double(q / (p - q)) + 1.0);
}

using DeferredPoint = LinePoints::Point;

// The canvas rows and columns a band of output rows may raise, and the
// points that fall outside them, plotted later.
struct PlotBand {
    int32_t top, bottom, left, right;
    std::vector<DeferredPoint>* later;
};
thread_local const PlotBand* plotBand = nullptr;

// The pixels of the output rectangle, rows outside: visit(c, r, entry).
// Blocks of rows run on the workers, the even ones and then the odd ones.
// A block raises only its own rows and a few either side, so blocks running
// together never touch the same byte; a point farther away (a ridge point
// may be placed far along its gradient) waits for the end. Raising keeps the
// larger value, so neither the blocks' order nor the wait changes a byte.
// With the state's strip points, a point past the tile's own columns waits
// there, for the end of the strip.
template <class Visit>
void ForEachOutputPixel(const FilterRecord* fr, const PyramidDescriptor* tile, const VelmoraState* state,
                        Visit visit) {
    const int32_t canvasTop = state->tileRowOffset;
    LinePoints* strip = state->stripPoints;
    constexpr int32_t kAll = 1 << 30;
    const int32_t left = strip ? state->tileColumnOffset : -kAll;
    const int32_t right = strip ? state->tileColumnOffset + kTileSide : kAll;
    const int32_t W = int32_t(fr->outRect.right) - fr->outRect.left;
    const int32_t H = int32_t(fr->outRect.bottom) - fr->outRect.top;
    if (W <= 0 || H <= 0) return;
    const int32_t S = tile->levelWidth[0] - 80;
    constexpr int32_t kBlock = 16, kReach = 4;  // 2 kReach < kBlock
    const int32_t blocks = (H + kBlock - 1) / kBlock;
    std::vector<std::vector<DeferredPoint>> later(static_cast<size_t>(blocks));
    for (int32_t parity = 0; parity < 2; ++parity) {
        RunRowBands((blocks - parity + 1) / 2, 1, [&](int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i) {
                const int32_t b = 2 * i + parity;
                const int32_t r0 = b * kBlock, r1 = std::min(H, r0 + kBlock);
                const PlotBand band{canvasTop + r0 - kReach, canvasTop + r1 + kReach, left, right,
                                    &later[size_t(b)]};
                plotBand = &band;
                for (int32_t r = r0; r < r1; ++r)
                    for (int32_t c = 0; c < W; ++c) visit(c, r, ptrdiff_t(r + 1) * S + (c + 1), S);
                plotBand = nullptr;
            }
        });
    }
    const PlotBand rest{-kAll, kAll, left, right, strip ? &strip->points : nullptr};
    plotBand = strip ? &rest : nullptr;
    for (const std::vector<DeferredPoint>& points : later)
        for (const DeferredPoint& p : points) AddWuPixel1(p.x, p.y, p.canvas, p.level, p.weight);
    plotBand = nullptr;
}

}  // namespace

int32_t get_pyramid_sample_point1(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level) {
    if (!PyramidHoldsPixels(pyr) || pyr->format != kPyrGrey8 || level < 0 || level > pyr->lastLevel) return 0;
    return *PyrClampedAddress(pyr, level, x, y);
}

void PlotLinePoints(LinePoints* later) {
    for (const DeferredPoint& p : later->points) AddWuPixel1(p.x, p.y, p.canvas, p.level, p.weight);
    later->points.clear();
}

void AddWuPixel1(float x, float y, PyramidDescriptor* canvas, int32_t level, float weight) {
    if (!PyramidHoldsPixels(canvas) || canvas->format != kPyrGrey8 || level < 0 || level > canvas->lastLevel) return;
    // Far outside any canvas, or no place at all.
    constexpr float kFar = 1.0e9f;
    if (!(x > -kFar && x < kFar && y > -kFar && y < kFar)) return;
    const int32_t ix = WholePart(x), iy = WholePart(y);
    if (plotBand && (iy < plotBand->top || iy + 1 >= plotBand->bottom || ix < plotBand->left ||
                     ix + 1 >= plotBand->right)) {
        plotBand->later->push_back(DeferredPoint{x, y, canvas, level, weight});
        return;
    }
    const float fx = x - float(ix), fy = y - float(iy);
    const float W = weight;
    const float wfx = W * fx;
    const float s00 = (wfx - W) * fy + (W - wfx), s10 = wfx - wfx * fy, s01 = (W - wfx) * fy, s11 = fy * wfx;
    // The four pixels inside the level and one storage tile: one address.
    if (ix >= 0 && iy >= 0 && ix < canvas->levelMaxX[level] && iy < canvas->levelMaxY[level] &&
        (ix & kPyramidTileMask) != kPyramidTileMask && (iy & kPyramidTileMask) != kPyramidTileMask) {
        const PyramidTile& t = canvas->tiles[canvas->firstTile[level] +
                                             (iy >> kPyramidTileShift) * canvas->tilesPerRow[level] +
                                             (ix >> kPyramidTileShift)];
        uint8_t* p = static_cast<uint8_t*>(t.pixels) +
                     size_t((iy & kPyramidTileMask) * t.width + (ix & kPyramidTileMask));
        const size_t row = size_t(t.width);
        RaiseByte(p, s00);
        RaiseByte(p + 1, s10);
        RaiseByte(p + row, s01);
        RaiseByte(p + row + 1, s11);
        return;
    }
    RaiseTo(canvas, level, ix, iy, s00);
    RaiseTo(canvas, level, ix + 1, iy, s10);
    RaiseTo(canvas, level, ix, iy + 1, s01);
    RaiseTo(canvas, level, ix + 1, iy + 1, s11);
}

void PlanWuPixel(int32_t x, int32_t y, PyramidDescriptor* canvas, int32_t level, float weight, float margin1,
                 float margin2, float gx, float gy, float side) {
    const float sum = margin1 + margin2;
    float t = sum > 0.0f ? margin1 / sum : 0.5f;
    if (side > 0.0f) t = 1.0f - t;
    const float square = gx * gx + gy * gy;
    if (!(square > 0.0f)) return;  // no direction to place the point along
    const float n = 1.0f / std::sqrt(square);
    AddWuPixel1(float(x) + t * (gx * n), float(y) + (gy * n) * t, canvas, level, weight);
}

void plan_contour(float a, float b, float c, float d, float level, Globals*, int32_t x, int32_t y,
                  PyramidDescriptor* canvas, int32_t canvasLevel, int32_t stroke) {
    const int32_t kase = (a > level) + 2 * (b > level) + 4 * (c > level) + 8 * (d > level);
    if (kase == 0 || kase == 15) return;
    const float pa = a - level, pb = b - level, pc = c - level, pd = d - level;
    const float strokeF = float(stroke);
    auto piece = [&](float mx, float my, float length) {
        AddWuPixel1(float(double(x) + double(mx)), float(double(y) + double(my)), canvas, canvasLevel,
                    length * strokeF);
    };
    // One function per piece of the table, each edge's crossing computed
    // only when the line crosses it.
    auto pieceAbAc = [&] {  // (tab, 0) to (0, tac)
        const float tab = Crossing(pa, pb), tac = Crossing(pa, pc);
        piece(tab / 2.0f, tac / 2.0f, std::sqrt(tab * tab + tac * tac));
    };
    auto pieceAbBd = [&] {  // (tab, 0) to (1, tbd)
        const float tab = Crossing(pa, pb), tbd = Crossing(pb, pd);
        piece((tab + 1.0f) / 2.0f, tbd / 2.0f, std::sqrt(tbd * tbd + (tab - 1.0f) * (tab - 1.0f)));
    };
    auto pieceAcBd = [&] {  // (0, tac) to (1, tbd)
        const float tac = Crossing(pa, pc), tbd = Crossing(pb, pd);
        piece(0.5f, (tac + tbd) / 2.0f, std::sqrt((tac - tbd) * (tac - tbd) + 1.0f));
    };
    auto pieceAcCd = [&] {  // (0, tac) to (tcd, 1)
        const float tac = Crossing(pa, pc), tcd = Crossing(pc, pd);
        piece(tcd / 2.0f, (tac + 1.0f) / 2.0f, std::sqrt(tcd * tcd + (1.0f - tac) * (1.0f - tac)));
    };
    auto pieceAbCd = [&] {  // (tab, 0) to (tcd, 1)
        const float tab = Crossing(pa, pb), tcd = Crossing(pc, pd);
        piece((tab + tcd) / 2.0f, 0.5f, std::sqrt((tab - tcd) * (tab - tcd) + 1.0f));
    };
    auto pieceBdCd = [&] {  // (1, tbd) to (tcd, 1)
        const float tbd = Crossing(pb, pd), tcd = Crossing(pc, pd);
        piece((tcd + 1.0f) / 2.0f, (tbd + 1.0f) / 2.0f,
              std::sqrt((tcd - 1.0f) * (tcd - 1.0f) + (1.0f - tbd) * (1.0f - tbd)));
    };
    switch (kase) {
        case 1: case 14: pieceAbAc(); break;
        case 2: case 13: pieceAbBd(); break;
        case 3: case 12: pieceAcBd(); break;
        case 4: case 11: pieceAcCd(); break;
        case 5: case 10: pieceAbCd(); break;
        // Saddles: the corners above the level are cut off separately.
        case 6: pieceAbBd(); pieceAcCd(); break;
        case 9: pieceAbAc(); pieceBdCd(); break;
        default: pieceBdCd(); break;  // 7, 8
    }
}

namespace {

// The magnitude of an entry over the proxy scale, as the thin/soft test reads it.
double ThinSoftMagnitude(const double* X, const double* Y, const ThinSoftConstants& k) {
    // x / 1 is x: the common case skips the division.
    const double m = Magnitude(X, Y);
    return k.proxyScale == 1.0 ? m : m / k.proxyScale;
}

// The thin/soft point from the 3 x 3 block of magnitudes around the pixel
// (row by row from the top left) and the pixel's own gradient.
void ThinSoftPointFrom(const double mag[9], double gx, double gy, const ThinSoftConstants& k, int32_t x, int32_t y,
                       PyramidDescriptor* canvas) {
    const double TL = mag[0], TC = mag[1], TR = mag[2], ML = mag[3], MC = mag[4], MR = mag[5], BL = mag[6],
                 BC = mag[7], BR = mag[8];
    // A is 1 or 128: its reciprocal is exact, so the product is the quotient.
    const double gm = double(k.gain) * MC;
    const double w = k.A == 128.0 ? gm * 0.0078125 : gm / k.A;
    const int32_t weight = w >= 256.0 ? 255 : TruncToInt32(w);

    // Each side term and the centre term are rounded to single precision
    // before their sizes are compared, so equal magnitudes cancel exactly.
    auto size = [](double v) { return std::fabs(float(v)); };
    float margin1, margin2, side;
    if (gx * gy > 0.0) {
        if (std::fabs(gx) >= std::fabs(gy)) {
            const float centre = size(gx * MC);
            margin1 = centre - size(gy * BR + (gx - gy) * MR);
            margin2 = centre - size(gy * TL + (gx - gy) * ML);
            side = float(gx);
        } else {
            const float centre = size(gy * MC);
            margin1 = centre - size(gx * BR + (gy - gx) * BC);
            margin2 = centre - size(gx * TL + (gy - gx) * TC);
            side = float(gy);
        }
    } else if (std::fabs(gx) >= std::fabs(gy)) {
        const float centre = size(gx * MC);
        margin1 = centre - size(gy * TR - (gx + gy) * MR);
        margin2 = centre - size(gy * BL - (gx + gy) * ML);
        side = float(gx);
    } else {
        const float centre = size(gy * MC);
        margin1 = centre - size(gx * TR - (gx + gy) * TC);
        margin2 = centre - size(gx * BL - (gx + gy) * BC);
        side = float(-gy);
    }
    const bool ridge = (margin1 >= 0.0f && double(margin2) > -0.001) || (double(margin1) > -0.001 && margin2 >= 0.0f);
    if (!ridge) return;
    PlanWuPixel(x, y, canvas, 0, float(weight), margin1, margin2, float(gx), float(gy), side);
}

}  // namespace

void ThinSoftPoint(const double* X, const double* Y, int32_t stride, const ThinSoftConstants& k, int32_t x,
                   int32_t y, PyramidDescriptor* canvas) {
    double mag[9];
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            const ptrdiff_t at = ptrdiff_t(i - 1) * stride + (j - 1);
            mag[3 * i + j] = ThinSoftMagnitude(X ? X + at : nullptr, Y ? Y + at : nullptr, k);
        }
    ThinSoftPointFrom(mag, X ? *X : 0.0, Y ? *Y : 0.0, k, x, y, canvas);
}

int32_t ScribbleStroke(double t, int16_t gain) {
    double u;
    if (t >= 0.0 && t <= 300.0) u = 300.0 - t;
    else if (t > 300.0) u = 0.0;
    else u = 300.0;
    const double g = double(gain);
    return TruncToInt32(((u * u * -0.0033333333333333335 + 320.0) * g + 255.0 * (100.0 - g)) * 0.01);
}

double ScribbleWrap(double theta, double B) {
    const double K = (theta + B) + 3.141592653;
    const double turns = K * 0.15915494309644432;
    const double n = K >= 0.0 ? std::trunc(turns) : -std::trunc(1.0 - turns);
    return K - n * 6.283185307 - 3.141592653;
}

float ScribbleLevel(int32_t g) { return float((double(g) * 0.66666 - 1.0) * 3.141592653); }

namespace {

int32_t Sector(double phi) {
    if (phi > 1.047187089920044) return 2;
    if (phi > -1.047187089920044) return 1;
    return 0;
}

// One double for each derivative entry of a tile whose arrays have side S,
// kept in the state; null when there is no memory for it.
double* EntryPlane(VelmoraState* state, int32_t S) {
    const size_t count = size_t(S) * size_t(S);
    if (state->magnitudeCount != count) {
        std::free(state->magnitudes);
        state->magnitudes = static_cast<double*>(std::malloc(count * sizeof(double)));
        state->magnitudeCount = state->magnitudes ? count : 0;
    }
    return state->magnitudes;
}

}  // namespace

int32_t magnitudeImageAA(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette, uint8_t,
                         uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile) {
    VelmoraState* state = ExistingState(g);
    if (!state || (!dx && !dy)) return 0;
    const ThinSoftConstants k{double(std::max(Word(g, kWordProxyScale), int32_t(1))), EightBitPath(fr) ? 1.0 : 128.0,
                              gain};
    const int32_t x0 = state->tileColumnOffset, y0 = state->tileRowOffset;
    // Each magnitude is read by nine pixels: they are worked out once a tile
    // (pixel by pixel when there is no memory for them).
    const int32_t S = tile->levelWidth[0] - 80;
    double* M = EntryPlane(state, S);
    if (!M) {
        ForEachOutputPixel(fr, tile, state, [&](int32_t c, int32_t r, ptrdiff_t e, int32_t S) {
            ThinSoftPoint(dx ? dx + e : nullptr, dy ? dy + e : nullptr, S, k, x0 + c, y0 + r, &state->lineCanvas);
        });
        return 0;
    }
    RunRowBands(S, kBandRows, [&](int32_t first, int32_t end) {
        size_t e = size_t(first) * S;
        const size_t last = size_t(end) * S;
#if defined(__SSE2__)
        // Two entries at a time, each lane as SqrtQuakeyDouble and
        // ThinSoftMagnitude work it out.
        const __m128d half = _mm_set1_pd(0.5), threeHalves = _mm_set1_pd(1.5), scale = _mm_set1_pd(k.proxyScale);
        const __m128i magic = _mm_set1_epi32(0x5f375a86);
        for (; e + 2 <= last; e += 2) {
            __m128d q;
            if (dx && dy) {
                const __m128d x = _mm_loadu_pd(dx + e), y = _mm_loadu_pd(dy + e);
                q = _mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y));
            } else {
                const __m128d v = _mm_loadu_pd(dx ? dx + e : dy + e);
                q = _mm_mul_pd(v, v);
            }
            const __m128d h = _mm_mul_pd(half, q);
            const __m128i i = _mm_castps_si128(_mm_cvtpd_ps(q));
            __m128d r = _mm_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(magic, _mm_srai_epi32(i, 1))));
            for (int32_t step = 0; step < 3; ++step)
                r = _mm_mul_pd(r, _mm_sub_pd(threeHalves, _mm_mul_pd(_mm_mul_pd(h, r), r)));
            __m128d m = _mm_mul_pd(q, r);
            if (k.proxyScale != 1.0) m = _mm_div_pd(m, scale);
            _mm_storeu_pd(M + e, m);
        }
#endif
        for (; e < last; ++e) M[e] = ThinSoftMagnitude(dx ? dx + e : nullptr, dy ? dy + e : nullptr, k);
    });
    ForEachOutputPixel(fr, tile, state, [&](int32_t c, int32_t r, ptrdiff_t e, int32_t S) {
        double mag[9];
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j) mag[3 * i + j] = M[e + ptrdiff_t(i - 1) * S + (j - 1)];
        ThinSoftPointFrom(mag, dx ? dx[e] : 0.0, dy ? dy[e] : 0.0, k, x0 + c, y0 + r, &state->lineCanvas);
    });
    return 0;
}

int32_t orientationImageLines(FilterRecord* fr, const double* dx, const double* dy, const uint8_t[kOrientationEntries],
                              const Palette, uint8_t, uint8_t, uint8_t, int16_t, Globals* g, int16_t turnedAngle,
                              int16_t gain, const PyramidDescriptor* tile) {
    VelmoraState* state = ExistingState(g);
    if (!state || (!dx && !dy)) return 0;
    const int32_t scale = std::max(Word(g, kWordProxyScale), int32_t(1));
    const double s = double(scale);
    const double A = EightBitPath(fr) ? 1.0 : 128.0;
    const double k = double(100 / scale);
    const double B = double(turnedAngle) * 0.005817763590445805;
    const int32_t x0 = state->tileColumnOffset, y0 = state->tileRowOffset;
    // The wrapped angle of an entry is read by four pixels: worked out once a
    // tile (pixel by pixel when there is no memory for it).
    auto wrapped = [&](ptrdiff_t e) {
        return ScribbleWrap(dx && dy ? std::atan2(dy[e], dx[e]) : std::atan((dx ? dx[e] : dy[e]) / A), B);
    };
    const int32_t side = tile->levelWidth[0] - 80;
    if (double* P = EntryPlane(state, side)) {
        RunRowBands(side, kBandRows, [&](int32_t first, int32_t end) {
            for (size_t e = size_t(first) * side; e < size_t(end) * side; ++e) P[e] = wrapped(ptrdiff_t(e));
        });
        ForEachOutputPixel(fr, tile, state, [&](int32_t c, int32_t r, ptrdiff_t e, int32_t S) {
            // Corners: the pixel's own sample, its right, lower and lower-right
            // neighbours; one array alone varies along its own axis only.
            const ptrdiff_t right = dy && !dx ? 0 : 1, down = dx && !dy ? 0 : S;
            const double phi[4] = {P[e], P[e + right], P[e + down], P[e + down + right]};
            const double t = Magnitude(dx ? dx + e : nullptr, dy ? dy + e : nullptr) * k / (A * s);
            const int32_t stroke = ScribbleStroke(t, gain);
            int32_t lowest = 2;
            for (int32_t i = 0; i < 4; ++i) lowest = std::min(lowest, Sector(phi[i]));
            plan_contour(float(phi[0]), float(phi[1]), float(phi[2]), float(phi[3]), ScribbleLevel(1 + lowest), g,
                         x0 + c, y0 + r, &state->lineCanvas, 0, stroke);
        });
        return 0;
    }
    ForEachOutputPixel(fr, tile, state, [&](int32_t c, int32_t r, ptrdiff_t e, int32_t S) {
        // Corners: the pixel's own sample, its right, lower and lower-right neighbours.
        const ptrdiff_t at[4] = {e, e + 1, e + S, e + S + 1};
        double theta[4];
        if (dx && dy) {
            for (int32_t i = 0; i < 4; ++i) theta[i] = std::atan2(dy[at[i]], dx[at[i]]);
        } else if (dx) {
            theta[0] = theta[2] = std::atan(dx[e] / A);
            theta[1] = theta[3] = std::atan(dx[e + 1] / A);
        } else {
            theta[0] = theta[1] = std::atan(dy[e] / A);
            theta[2] = theta[3] = std::atan(dy[e + S] / A);
        }
        const double t = Magnitude(dx ? dx + e : nullptr, dy ? dy + e : nullptr) * k / (A * s);
        const int32_t stroke = ScribbleStroke(t, gain);
        double phi[4];
        int32_t lowest = 2;
        for (int32_t i = 0; i < 4; ++i) {
            phi[i] = ScribbleWrap(theta[i], B);
            lowest = std::min(lowest, Sector(phi[i]));
        }
        plan_contour(float(phi[0]), float(phi[1]), float(phi[2]), float(phi[3]), ScribbleLevel(1 + lowest), g,
                     x0 + c, y0 + r, &state->lineCanvas, 0, stroke);
    });
    return 0;
}

}  // namespace velmora
