/*
 * Computes both passes of a six-tap RGBA8 reduction on packed words. The horizontal pass weights
 * six neighbouring source pixels 1, 16, 64, 64, 16, 1 in each byte lane, stores the results as
 * 16-bit sums and keeps the weight-1 outer pair as edge. The vertical pass combines six such rows,
 * subtracts the two outer rows' edges, shifts and scales each lane to a byte. SSE2 builds make two
 * output pixels per step; other builds use a scalar loop.
 */
#include "Filter/pyramids/pyr_reduce_rgba8.h"

#include <cstring>

#include "Filter/pyramids/pyr_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// Two output pixels (eight lanes) at a time. The even and odd source pixels
// are split apart, so h(X) = E[X] + O[X + 2] + 16 (O[X] + E[X + 2]) +
// 64 (E[X + 1] + O[X + 1]), which stays below 2^16.
void ReduceHorizontalRGBA8(const uint32_t* row, int32_t count, uint16_t* h, uint16_t* edge) {
    const __m128i zero = _mm_setzero_si128();
    // Each step reads source pixels 2X to 2X + 7 and stores eight lanes, so an odd count also
    // fills the lanes of output number count.
    for (int32_t X = 0; X < count; X += 2) {
        // Shuffle order 0, 2, 1, 3 moves the even pixels of each four-pixel load into the low half
        // and the odd ones into the high half. So e01 holds pixels 2X and 2X + 2, and o23 holds 2X
        // + 5 and 2X + 7.
        const __m128i v0 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * X)),
                                             _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i v1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * X + 4)),
                                             _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i e01 = _mm_unpacklo_epi8(v0, zero), o01 = _mm_unpackhi_epi8(v0, zero);
        const __m128i e23 = _mm_unpacklo_epi8(v1, zero), o23 = _mm_unpackhi_epi8(v1, zero);
        // Mode 1 joins the high half of the first vector with the low half of the second. This
        // gives pixels 2X + 2 and 2X + 4 in e12, and 2X + 3 and 2X + 5 in o12: the weight-64 pairs
        // of both outputs.
        const __m128i e12 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(e01), _mm_castsi128_pd(e23), 1));
        const __m128i o12 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(o01), _mm_castsi128_pd(o23), 1));
        const __m128i outer = _mm_add_epi16(e01, o23);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(outer, _mm_slli_epi16(_mm_add_epi16(o01, e23), 4)),
                                          _mm_slli_epi16(_mm_add_epi16(e12, o12), 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * X), sum);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(edge + 4 * X), outer);
    }
}

void ReduceVerticalRGBA8(const uint16_t* const h[6], const uint16_t* edge0, const uint16_t* edge5, int32_t count,
                         uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(kReduceIntScale);
    const __m128 top = _mm_set1_ps(255.0f);
    auto at = [](const uint16_t* p, int32_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
    for (int32_t X = 0; X < count; X += 2) {
        const int32_t i = 4 * X;
        const __m128i a = at(h[0], i), b = at(h[1], i), c = at(h[2], i);
        const __m128i d = at(h[3], i), e = at(h[4], i), f = at(h[5], i);
        const __m128i corners = _mm_add_epi16(at(edge0, i), at(edge5, i));  // at most 1020
        __m128i lanes[2];
        for (int half = 0; half < 2; ++half) {
            auto wide = [&](__m128i v) { return half ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero); };
            __m128i s = _mm_add_epi32(wide(a), wide(f));
            s = _mm_add_epi32(s, _mm_slli_epi32(_mm_add_epi32(wide(b), wide(e)), 4));
            s = _mm_add_epi32(s, _mm_slli_epi32(_mm_add_epi32(wide(c), wide(d)), 6));
            // For a flat lane of value v, every h is 162v and the weighted sum is 26244v.
            // Subtracting the corners leaves 26240v, and the shift leaves 1640v before scaling.
            s = _mm_srai_epi32(_mm_sub_epi32(s, wide(corners)), 4);
            // float(sum) × float(1/1630), at most 255, truncated: as ReduceLimit8.
            const __m128 v = _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), scale), top);
            lanes[half] = _mm_cvttps_epi32(v);
        }
        // Every lane is between 0 and 255, so the signed and unsigned packs only narrow it,
        // leaving eight bytes, which are two packed pixels.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lanes[0], lanes[1]), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + X), bytes);
    }
}

#else

namespace {
uint32_t Lane(uint32_t w, int b) { return (w >> (8 * b)) & 255u; }
}  // namespace

void ReduceHorizontalRGBA8(const uint32_t* row, int32_t count, uint16_t* h, uint16_t* edge) {
    for (int32_t X = 0; X < count; ++X)
        for (int b = 0; b < 4; ++b) {
            const uint32_t* p = row + 2 * X;
            const uint32_t outer = Lane(p[0], b) + Lane(p[5], b);
            h[4 * X + b] = uint16_t(outer + 16 * (Lane(p[1], b) + Lane(p[4], b)) + 64 * (Lane(p[2], b) + Lane(p[3], b)));
            edge[4 * X + b] = uint16_t(outer);
        }
}

void ReduceVerticalRGBA8(const uint16_t* const h[6], const uint16_t* edge0, const uint16_t* edge5, int32_t count,
                         uint32_t* out) {
    for (int32_t X = 0; X < count; ++X) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            const int32_t i = 4 * X + b;
            int32_t s = 0;
            for (int j = 0; j < 6; ++j) s += kReduceTaps[j] * h[j][i];
            // The two outer rows' edge sums are subtracted and the total is shifted by 4, as in
            // the SSE2 path.
            w |= uint32_t(ReduceLimit8((s - edge0[i] - edge5[i]) >> 4)) << (8 * b);
        }
        out[X] = w;
    }
}

#endif
