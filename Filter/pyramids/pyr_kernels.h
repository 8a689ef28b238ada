// The pyramid engine's pixel kernels: pure functions over plain buffers, with
// no descriptor, tile or host in sight, so they can be tested and timed
// alone. The plumbing in pyr_levels and pyr_sampler_blurred_unit gathers
// tile pixels into the shapes these expect.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Filter/driver/numeric.h"

// ---------------------------------------------------------------------------
// Level reduction: pixel X of the next level from a 6 × 6 block of this one,
// columns 2X − 2 … 2X + 3 and the same rows, with the weights k(i) k(j) / 16,
// k = 1 16 64 64 16 1, and the four corners left out (total 1640). Integer
// formats scale by 1/1630, which brightens a little at every level.
//
// rows[j] (j = 0 … 5 for rows 2Y − 2 … 2Y + 3) points at the pixel of column
// 2X₀ − 2 of the first output pixel X₀; `count` pixels are written to out,
// output X reading rows[j][2X .. 2X + 5] (in pixels). Float formats sum the
// 32 taps in row order.

constexpr int32_t kReduceTaps[6] = {1, 16, 64, 64, 16, 1};
constexpr float kReduceIntScale = 1.0f / 1630.0f;
constexpr float kReduceFloatScale = 1.0f / 1640.0f;

// The kernel's weight of tap (i, j), both 0 … 5.
constexpr int32_t ReduceWeight(int i, int j) {
    return ((i == 0 || i == 5) && (j == 0 || j == 5)) ? 0 : kReduceTaps[i] * kReduceTaps[j] / 16;
}

inline int32_t ReduceLimit8(int32_t sum) {
    float v = float(sum) * kReduceIntScale;
    if (v > 255.0f) v = 255.0f;
    return TruncToInt32(v);
}

inline int32_t ReduceLimit16(int32_t sum) {
    return std::min(TruncToInt32(float(sum) * kReduceIntScale), 32768);
}

inline float ReduceLimitFloat(float sum) {
    float v = sum * kReduceFloatScale;
    if (!(v >= 0.0f)) return 0.0f;
    return v > 65535.0f ? 65535.0f : v;
}

// Float sum in row order, skipping the corners.
template <class At>
inline float ReduceFloatSum(At at) {
    float s = 0.0f;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            const int32_t w = ReduceWeight(i, j);
            if (w) s += float(w) * at(j, i);
        }
    return s;
}

template <int Channels>
inline void ReduceRowFloat(const float* const rows[6], int32_t count, float* out) {
    for (int32_t X = 0; X < count; ++X) {
        const int32_t base = 2 * X;
        for (int c = 0; c < Channels; ++c) {
            const float sum = ReduceFloatSum([&](int j, int i) { return rows[j][(base + i) * Channels + c]; });
            out[X * Channels + c] = ReduceLimitFloat(sum);
        }
    }
}

inline void ReduceRowGreyFloat(const float* const rows[6], int32_t count, float* out) {
    ReduceRowFloat<1>(rows, count, out);
}
inline void ReduceRowRGBAFloat(const float* const rows[6], int32_t count, float* out) {
    ReduceRowFloat<4>(rows, count, out);
}

// The same for the integer formats in two passes, so each row's horizontal
// sums are formed once although three output rows use it:
// h[X·C + c] = Σ k(i) · channel c of row[2X + i], and then
// out = (Σ k(j) · h_j − the four corner taps) / 16, scaled and limited.

struct Grey8Px {
    using T = uint8_t;
    static constexpr int C = 1;
    static int32_t Get(const T* row, int32_t x, int) { return row[x]; }
    static void Put(T* out, int32_t X, const int32_t* v) { out[X] = T(ReduceLimit8(v[0])); }
};
struct Grey16Px {
    using T = uint16_t;
    static constexpr int C = 1;
    static int32_t Get(const T* row, int32_t x, int) { return row[x]; }
    static void Put(T* out, int32_t X, const int32_t* v) { out[X] = T(ReduceLimit16(v[0])); }
};
struct RGBA16Px {
    using T = uint16_t;
    static constexpr int C = 4;
    static int32_t Get(const T* row, int32_t x, int c) { return row[4 * x + c]; }
    static void Put(T* out, int32_t X, const int32_t* v) {
        for (int c = 0; c < 4; ++c) out[4 * X + c] = T(ReduceLimit16(v[c]));
    }
};
template <class Px>
inline void ReduceHorizontal(const typename Px::T* row, int32_t count, int32_t* h) {
    for (int32_t X = 0; X < count; ++X) {
        const int32_t x = 2 * X;
        for (int c = 0; c < Px::C; ++c) {
            int32_t s = 0;
            for (int i = 0; i < 6; ++i) s += kReduceTaps[i] * Px::Get(row, x + i, c);
            h[X * Px::C + c] = s;
        }
    }
}

template <class Px>
inline void ReduceVertical(const int32_t* const h[6], const typename Px::T* row0, const typename Px::T* row5,
                           int32_t count, typename Px::T* out) {
    for (int32_t X = 0; X < count; ++X) {
        const int32_t x = 2 * X;
        int32_t v[Px::C];
        for (int c = 0; c < Px::C; ++c) {
            int32_t s = 0;
            for (int j = 0; j < 6; ++j) s += kReduceTaps[j] * h[j][X * Px::C + c];
            s -= Px::Get(row0, x, c) + Px::Get(row0, x + 5, c) + Px::Get(row5, x, c) + Px::Get(row5, x + 5, c);
            v[c] = s >> 4;
        }
        Px::Put(out, X, v);
    }
}

// ---------------------------------------------------------------------------
// Sampling tables: 128 phases of the two-lobe Lanczos kernel averaged over 20
// sub-samples 1/21 pixel apart. Row k weighs the pixel at offset 2 − k.
// Row 4 is what the others leave of the scale, so every integer column sums
// to exactly 2048 or 32768.

constexpr int32_t kSamplePhases = 128;

double LanczosTwoLobes(double x);
void BuildLanczosTables(float weights[5][kSamplePhases], int32_t weights2048[5][kSamplePhases],
                        int32_t weights32768[5][kSamplePhases]);

// ---------------------------------------------------------------------------
// Filtered 5 × 5 point samples. `block` is the top-left tap, `stride` the row
// stride in pixels; wx and wy are the weights of taps 0 … 4 (offsets −2 … +2)
// across and down. Rows are summed first, then weighed.

// Packed RGBA8 with 2048-scaled weights: channels 0 … 255, c1 first.
#if defined(__SSE2__)
// Byte lanes of the words: each row's sum by pairs of 16-bit products
// (pmaddwd), the rows weighed in double precision, where the products and
// sums of these integers are exact; the int32 total is the scalar one.
inline void Sample5x5RGBA8(const uint32_t* block, int32_t stride, const int32_t wx[5], const int32_t wy[5],
                           float out[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w01 = _mm_set1_epi32(int32_t((uint32_t(wx[1]) << 16) | (uint32_t(wx[0]) & 0xffffu)));
    const __m128i w23 = _mm_set1_epi32(int32_t((uint32_t(wx[3]) << 16) | (uint32_t(wx[2]) & 0xffffu)));
    const __m128i w4 = _mm_set1_epi32(int32_t(uint32_t(wx[4]) & 0xffffu));
    __m128d accLo = _mm_setzero_pd(), accHi = _mm_setzero_pd();  // lanes 0, 1 and 2, 3
    for (int r = 0; r < 5; ++r) {
        const uint32_t* row = block + r * stride;
        __m128i v;
        std::memcpy(&v, row, 16);
        const __m128i p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 4)), zero);
        const __m128i p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_srli_si128(v, 8), _mm_srli_si128(v, 12)), zero);
        const __m128i p4 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(row[4])), zero), zero);
        const __m128i rs = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p01, w01), _mm_madd_epi16(p23, w23)),
                                         _mm_madd_epi16(p4, w4));
        const __m128d wr = _mm_set1_pd(double(wy[r]));
        accLo = _mm_add_pd(accLo, _mm_mul_pd(wr, _mm_cvtepi32_pd(rs)));
        accHi = _mm_add_pd(accHi, _mm_mul_pd(wr, _mm_cvtepi32_pd(_mm_srli_si128(rs, 8))));
    }
    // Lane b is bits 8b … 8b + 7: c1 is lane 3.
    const __m128i acc = _mm_unpacklo_epi64(_mm_cvttpd_epi32(accLo), _mm_cvttpd_epi32(accHi));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_mul_ps(_mm_cvtepi32_ps(acc), _mm_set1_ps(1.0f / 4194304.0f)));  // 2^-22
    out[0] = lanes[3];
    out[1] = lanes[2];
    out[2] = lanes[1];
    out[3] = lanes[0];
}
#else
inline void Sample5x5RGBA8(const uint32_t* block, int32_t stride, const int32_t wx[5], const int32_t wy[5],
                           float out[4]) {
    int32_t acc[4] = {0, 0, 0, 0};
    for (int r = 0; r < 5; ++r) {
        const uint32_t* row = block + r * stride;
        int32_t rs[4] = {0, 0, 0, 0};
        for (int c = 0; c < 5; ++c) {
            const uint32_t w = row[c];
            rs[0] += wx[c] * int32_t(w >> 24);
            rs[1] += wx[c] * int32_t((w >> 16) & 255u);
            rs[2] += wx[c] * int32_t((w >> 8) & 255u);
            rs[3] += wx[c] * int32_t(w & 255u);
        }
        for (int k = 0; k < 4; ++k) acc[k] += wy[r] * rs[k];
    }
    constexpr float kScale = 1.0f / 4194304.0f;  // 2^-22
    for (int k = 0; k < 4; ++k) out[k] = float(acc[k]) * kScale;
}
#endif

// One byte per pixel, 2048-scaled weights.
inline float Sample5x5Grey8(const uint8_t* block, int32_t stride, const int32_t wx[5], const int32_t wy[5]) {
    int32_t acc = 0;
    for (int r = 0; r < 5; ++r) {
        const uint8_t* row = block + r * stride;
        int32_t rs = 0;
        for (int c = 0; c < 5; ++c) rs += wx[c] * int32_t(row[c]);
        acc += wy[r] * rs;
    }
    return float(acc) * (1.0f / 4194304.0f);
}

// Four 16-bit channels with 32768-scaled weights; each row sum is divided by
// 32768 (truncating) before the row weights apply. 64-bit sums give the same
// results as 32-bit ones wherever those do not overflow.
inline void Sample5x5RGBA16(const uint16_t* block, int32_t stride, const int32_t wx[5], const int32_t wy[5],
                            float out[4]) {
    int64_t acc[4] = {0, 0, 0, 0};
    for (int r = 0; r < 5; ++r) {
        const uint16_t* row = block + 4 * r * stride;
        int64_t rs[4] = {0, 0, 0, 0};
        for (int c = 0; c < 5; ++c)
            for (int k = 0; k < 4; ++k) rs[k] += int64_t(wx[c]) * row[4 * c + k];
        for (int k = 0; k < 4; ++k) acc[k] += int64_t(wy[r]) * (rs[k] / 32768);
    }
    constexpr float kScale = 1.0f / 32768.0f;
    for (int k = 0; k < 4; ++k) out[k] = float(acc[k]) * kScale;
}

// Four floats with float weights.
inline void Sample5x5RGBAFloat(const float* block, int32_t stride, const float wx[5], const float wy[5],
                               float out[4]) {
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int r = 0; r < 5; ++r) {
        const float* row = block + 4 * r * stride;
        float rs[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int c = 0; c < 5; ++c)
            for (int k = 0; k < 4; ++k) rs[k] += wx[c] * row[4 * c + k];
        for (int k = 0; k < 4; ++k) acc[k] += wy[r] * rs[k];
    }
    for (int k = 0; k < 4; ++k) out[k] = acc[k];
}

// ---------------------------------------------------------------------------
// A quick base-2 logarithm from the float's bits: exponent plus a quadratic
// fit of log2(1 + m), within 0.02; 0 for x ≤ 1.
float log2approximation(float x);
