// The integer building blocks of the glue modes, at both channel scales.
// 8-bit channels run 0..255 and 16-bit channels 0..32768 (the host's 15-bit
// scale); most forms divide by a power of two with a shift, so results can
// sit a step below the unit-range formula they stand for.
#pragma once

#include <algorithm>
#include <cstdint>

struct GlueDepth8 {
    static constexpr int32_t M = 255;
    static constexpr int32_t half = 127;   // above this the upper branch of PL and HL runs
    static constexpr int32_t hlShift = 7;
};

struct GlueDepth16 {
    static constexpr int32_t M = 32768;
    static constexpr int32_t half = 16383;
    static constexpr int32_t hlShift = 14;
};

// Pin light with a deciding.
template <class D>
constexpr int32_t PL(int32_t a, int32_t b) {
    return a > D::half ? std::max(b, 2 * a - D::M) : std::min(b, 2 * a);
}

// Hard light with a deciding.
template <class D>
constexpr int32_t HL(int32_t a, int32_t b) {
    return a > D::half ? D::M - (((D::M - a) * (D::M - b)) >> D::hlShift) : (a * b) >> D::hlShift;
}

// Integer luma; the weights sum to 255, so white comes out one step low.
constexpr int32_t Y(int32_t r, int32_t g, int32_t b) { return (77 * r + 150 * g + 28 * b) >> 8; }

// 16-bit value to 8 bits and back, for the modes that run at 8-bit precision.
constexpr int32_t to8(int32_t v) { return v + 1 >= 32768 ? 255 : (v + 1) >> 7; }
constexpr int32_t from8(int32_t v) { return v == 255 ? 32768 : (v << 7) | (v >> 1); }
