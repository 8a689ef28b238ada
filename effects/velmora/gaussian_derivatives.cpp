// Separable Gaussian smoothing and derivatives in double precision.
//
// Summation order is fixed, because renderers truncate products of these
// values and chrome tells +0 from -0: every sum starts from +0.0 and adds its
// taps in order of distance, the centre first (smoothing) or distance 1
// first (derivative); a flat pixel therefore gives +0, never -0. The loops
// run across pixels with the tap loop outside, so each pixel's sum keeps that
// order while the inner loop vectorises. Rows are independent within each
// step, so bands of them run on the workers with the same bytes.
#include "effects/velmora/gaussian_derivatives.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Filter/driver/row_bands.h"
#include "Filter/pyramids/pyr_accessors.h"

namespace velmora {

int32_t buildGaussianFilters(double sigma, TFilters* out) {
    const double a = 1.0 / (2.0 * sigma * sigma);
    auto g = [a](double u) { return std::exp(-u * u * a); };
    const double halfSigma = 0.5 * sigma;
    std::memset(out, 0, sizeof *out);
    out->n = kMaxTaps;
    for (int32_t t = 0; t < kMaxTaps; ++t) {
        const double u = double(t);
        if (g(u) <= 0.005 && t > 1) {
            out->n = t;
            break;
        }
        // Not normalised: the divisor carries the 2-D Gaussian's scale.
        out->smoothing[t] = (g(u) + g(u - 0.5) + g(u + 0.5)) * (1.0 / 3.0) / (sigma * sigma * 6.283185306);
        out->derivative[t] = g(u + 0.5) - g(u - 0.5);
        out->centreSurround[t] = 1.6 * std::exp(-u * u / (2.0 * halfSigma * halfSigma)) - g(u);
    }
    return 0;
}

int32_t SampleReach(const TFilters* kernels) { return std::max(kernels->n - 1, int32_t(0)); }

void SampleTile(const PyramidDescriptor* tile, int32_t channel, double* samples, int32_t from, int32_t to) {
    const int32_t N = tile->levelWidth[0];
    if (to < 0) to = N;
    const bool wide = tile->format == kPyrRGBA16;
    const size_t bpp = size_t(tile->bytesPerPixel);
    RunRowBands(to - from, kBandRows, [&](int32_t first, int32_t end) {
        for (int32_t y = from + first; y < from + end; ++y) {
            double* row = samples + size_t(y) * N;
            // A storage tile's run at a time, its address found once.
            for (int32_t x = from; x < to;) {
                const int32_t runEnd = std::min(to, x + (kPyramidTileSize - (x & kPyramidTileMask)));
                const uint8_t* p = PyrPixelAddress(tile, 0, x, y);
                for (; x < runEnd; ++x, p += bpp) {
                    int32_t c[3];
                    if (wide) {
                        for (int32_t k = 0; k < 3; ++k) c[k] = PyrLoad<uint16_t>(p + 2 * k);
                    } else {
                        const uint32_t w = PyrLoad<uint32_t>(p);
                        c[0] = int32_t(w >> 24);
                        c[1] = int32_t((w >> 16) & 255u);
                        c[2] = int32_t((w >> 8) & 255u);
                    }
                    row[x] = channel < 0 ? 0.001 * double(299 * c[0] + 587 * c[1] + 114 * c[2]) : double(c[channel]);
                }
            }
        }
    });
}

namespace {

// out[m] = (0.0 + c0 base[m]) + coef[0] (P[0][m] op Q[0][m]) + ... over T
// taps, added in that order (from 0.0 alone without a base), op + or -.
// Each entry's sum stays in a register over the taps; SSE2 lanes add and
// multiply in the same order as the scalar loop, so the bits are the same.
template <bool kSubtract>
void Taps(double* out, int32_t count, const double* base, double c0, const double* const* P,
          const double* const* Q, const double* coef, int32_t T) {
    int32_t m = 0;
#if defined(__SSE2__)
    for (; m + 4 <= count; m += 4) {
        __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd();
        if (base) {
            const __m128d c = _mm_set1_pd(c0);
            a0 = _mm_add_pd(a0, _mm_mul_pd(c, _mm_loadu_pd(base + m)));
            a1 = _mm_add_pd(a1, _mm_mul_pd(c, _mm_loadu_pd(base + m + 2)));
        }
        for (int32_t t = 0; t < T; ++t) {
            const __m128d c = _mm_set1_pd(coef[t]);
            const __m128d p0 = _mm_loadu_pd(P[t] + m), q0 = _mm_loadu_pd(Q[t] + m);
            const __m128d p1 = _mm_loadu_pd(P[t] + m + 2), q1 = _mm_loadu_pd(Q[t] + m + 2);
            a0 = _mm_add_pd(a0, _mm_mul_pd(c, kSubtract ? _mm_sub_pd(p0, q0) : _mm_add_pd(p0, q0)));
            a1 = _mm_add_pd(a1, _mm_mul_pd(c, kSubtract ? _mm_sub_pd(p1, q1) : _mm_add_pd(p1, q1)));
        }
        _mm_storeu_pd(out + m, a0);
        _mm_storeu_pd(out + m + 2, a1);
    }
#endif
    for (; m < count; ++m) {
        double a = 0.0;
        if (base) a = a + c0 * base[m];
        for (int32_t t = 0; t < T; ++t) a = a + coef[t] * (kSubtract ? P[t][m] - Q[t][m] : P[t][m] + Q[t][m]);
        out[m] = a;
    }
}

}  // namespace

void SmoothAndDifferentiate(const double* v, int32_t N, const TFilters* kernels, double* strip1, double* strip2,
                            double* dx, double* dy) {
    const int32_t n = std::min(kernels->n, kMaxTaps);
    const double* s = kernels->smoothing;
    const double* d = kernels->derivative;
    const int32_t S = N - 40;  // strip side; entry [k][m] is pixel (m + 20, k + 20)
    const int32_t D = N - 80;  // derivative side; entry [r][c] is strip entry [r + 20][c + 20]
    // The derivatives read strip1 on rows 20 .. D + 19 only, strip2 on those
    // columns only, each n - 1 entries either side along its other axis.
    const int32_t lo = 20 - std::max(n - 1, int32_t(0)), hi = D + 20 + std::max(n - 1, int32_t(0));
    const int32_t smoothTaps = std::max(n - 2, int32_t(0)), slopeTaps = std::max(n - 1, int32_t(0));
    RunRowBands(hi - lo, kBandRows, [&](int32_t first, int32_t end) {
        const double *P[kMaxTaps], *Q[kMaxTaps];
        for (int32_t k = lo + first; k < lo + end; ++k) {
            const double* centre = v + size_t(k + 20) * N + 20;
            if (k >= 20 && k < D + 20) {
                for (int32_t t = 1; t <= smoothTaps; ++t) {
                    P[t - 1] = centre + size_t(t) * N + lo;  // below
                    Q[t - 1] = centre - size_t(t) * N + lo;  // above
                }
                Taps<false>(strip1 + size_t(k) * S + lo, hi - lo, centre + lo, s[0], P, Q, s + 1, smoothTaps);
            }
            for (int32_t t = 1; t <= smoothTaps; ++t) {
                P[t - 1] = centre + 20 + t;
                Q[t - 1] = centre + 20 - t;
            }
            Taps<false>(strip2 + size_t(k) * S + 20, D, centre + 20, s[0], P, Q, s + 1, smoothTaps);
        }
    });
    RunRowBands(D, kBandRows, [&](int32_t first, int32_t end) {
        const double *P[kMaxTaps], *Q[kMaxTaps];
        for (int32_t r = first; r < end; ++r) {
            const double* row1 = strip1 + size_t(r + 20) * S + 20;
            const double* col2 = strip2 + size_t(r + 20) * S + 20;
            for (int32_t t = 1; t <= slopeTaps; ++t) {
                P[t - 1] = row1 - t;
                Q[t - 1] = row1 + t;
            }
            Taps<true>(dx + size_t(r) * D, D, nullptr, 0.0, P, Q, d + 1, slopeTaps);
            for (int32_t t = 1; t <= slopeTaps; ++t) {
                P[t - 1] = col2 - size_t(t) * S;  // up
                Q[t - 1] = col2 + size_t(t) * S;  // down
            }
            Taps<true>(dy + size_t(r) * D, D, nullptr, 0.0, P, Q, d + 1, slopeTaps);
        }
    });
}

int32_t derivatives(FilterRecord*, int16_t channel, const TFilters* kernels, double* samples, double* strip1,
                    double* strip2, double* dx, double* dy, const PyramidDescriptor* tilePyramid) {
    const int32_t N = tilePyramid->levelWidth[0];
    SampleTile(tilePyramid, channel, samples, 40 - SampleReach(kernels), N - 40 + SampleReach(kernels));
    SmoothAndDifferentiate(samples, tilePyramid->levelWidth[0], kernels, strip1, strip2, dx, dy);
    return 0;
}

double SqrtQuakeyDouble(double x) {
    const double h = 0.5 * x;
    const int32_t i = std::bit_cast<int32_t>(float(x));
    // Unsigned subtraction: the same bits, without signed overflow.
    double y = double(std::bit_cast<float>(uint32_t(0x5f375a86u) - uint32_t(i >> 1)));
    y = y * (1.5 - h * y * y);
    y = y * (1.5 - h * y * y);
    y = y * (1.5 - h * y * y);
    return x * y;
}

}  // namespace velmora
