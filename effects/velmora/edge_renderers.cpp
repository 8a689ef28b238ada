// The renderers share one skeleton, a template over the style's value
// function, so the per-pixel colour and write steps stay in each loop.
// Precision follows the styles' definitions step by step: which products
// are rounded to single precision matters, because the results are
// truncated.
#include "effects/velmora/edge_renderers.h"

#include <algorithm>
#include <cmath>

#include "Filter/Output_a_Pixel.h"
#include "Filter/UtilityMapping.h"
#include "Filter/bdelloid.h"
#include "Filter/numeric.h"
#include "Filter/pyr_accessors.h"
#include "effects/velmora/gaussian_derivatives.h"
#include "effects/velmora/velmora_words.h"

namespace velmora {

namespace {

bool EightBitPath(const FilterRecord* fr) {
    return (fr->imageMode == plugInModeGrayScale || fr->imageMode == plugInModeRGBColor) && fr->depth <= 8;
}

double Magnitude(const double* dx, const double* dy) {
    if (dx && dy) return SqrtQuakeyDouble(*dx * *dx + *dy * *dy);
    const double d = dx ? *dx : *dy;
    return SqrtQuakeyDouble(d * d);
}

int32_t Limit(int32_t v, int32_t max) { return std::clamp(v, int32_t(0), max); }

// value(dxEntry, dyEntry, source) -> m in -1..max for the pixel whose
// derivative entries are given (null for an absent array).
template <class Value>
void RenderTile(FilterRecord* fr, const double* dx, const double* dy, const Palette palette, Globals* g,
                const PyramidDescriptor* tile, Value value) {
    const int32_t W = int32_t(fr->outRect.right) - fr->outRect.left;
    const int32_t H = int32_t(fr->outRect.bottom) - fr->outRect.top;
    if (W <= 0 || H <= 0) return;
    const bool eightBit = EightBitPath(fr);
    const bool invert = Word(g, kWordInvertValues) != 0;
    const int32_t S = tile->levelWidth[0] - 80;  // derivative row length
    for (int32_t y = 0; y < H; ++y) {
        const size_t rowEntry = size_t(y + 1) * S + 1;
        for (int32_t x = 0; x < W; ++x) {
            const size_t e = rowEntry + x;
            const uint8_t* p = PyrPixelAddress(tile, 0, x + kTileMargin, y + kTileMargin);
            int32_t s[3], alpha;
            if (eightBit) {
                const uint32_t w = PyrLoad<uint32_t>(p);
                s[0] = int32_t(w >> 24);
                s[1] = int32_t((w >> 16) & 255u);
                s[2] = int32_t((w >> 8) & 255u);
                alpha = int32_t(w & 255u);
            } else {
                for (int32_t k = 0; k < 3; ++k) s[k] = PyrLoad<uint16_t>(p + 2 * k);
                alpha = 32768;
            }
            const int32_t m = value(dx ? dx + e : nullptr, dy ? dy + e : nullptr, s);
            int32_t c[3] = {0, 0, 0};
            int32_t a = 0;
            if (m >= 0) {
                if (eightBit) {
                    const int32_t i = invert ? 255 - m : m;
                    for (int32_t k = 0; k < 3; ++k) c[k] = palette[i][k];
                    a = alpha;
                } else {
                    const int32_t position = invert ? 32768 - m : m;
                    for (int32_t k = 0; k < 3; ++k) c[k] = Magicterp(&palette[0][0], position, k, 1);
                    a = 32768;
                }
            }
            Output_an_Integer_Pixel(x, y, c, a, s, g);
        }
    }
}

int32_t ProxyScale(const Globals* g) { return std::max(Word(g, kWordProxyScale), int32_t(1)); }

}  // namespace

void BuildColorMap(const FilterRecord* fr, Palette palette) {
    for (int32_t k = 0; k < 4; ++k) {
        const double b = fr->backColor[k];
        // The step is rounded before it is multiplied, so entry 255 may fall one short.
        const double d = (double(fr->foreColor[k]) - b) * 0.00392156862745098;
        for (int32_t i = 0; i < 256; ++i) palette[i][k] = uint8_t(TruncToInt32(b + d * double(i)));
    }
}

void BuildGrayMap(Palette palette) {
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t k = 0; k < 4; ++k) palette[i][k] = uint8_t(i);
}

float SoftKnee(float t, float M) {
    if (t < 0.0f) return 0.0f;
    if (t > M) return M;
    const float d = M - t;
    const float square = d * d;
    const float quotient = square / M;
    return M - quotient;
}

int32_t DocumentMax(const FilterRecord* fr) { return EightBitPath(fr) ? 255 : 32768; }

int32_t BlurryValue(const double* dx, const double* dy, double factor, int32_t max) {
    const double v = Magnitude(dx, dy) * factor;
    if (v >= double(max)) return max;
    return Limit(TruncToInt32(v), max);
}

int32_t HaloValue(const double* dx, const double* dy, float k1, float k2, const int32_t s[3], int32_t max) {
    const float L = float(double(299 * s[0] + 587 * s[1] + 114 * s[2]) * 0.001);
    const double G = Magnitude(dx, dy);
    const double v = double(k1) * std::fabs(G * double(k2) - double(L));
    return Limit(TruncToInt32(v), max);
}

HessianConstants MakeHessianConstants(const FilterRecord* fr, int16_t gain, int32_t proxyScale, int32_t mode) {
    HessianConstants k;
    k.s = EightBitPath(fr) ? 1.0f : 128.0f;
    k.M = 300.0f * k.s;
    k.g = (2.0 * double(gain)) / double(float(std::max(proxyScale, int32_t(1))));
    k.mode = mode;
    k.max = DocumentMax(fr);
    return k;
}

int32_t HessianValue(const double* X, const double* Y, int32_t stride, const HessianConstants& k) {
    // Forward differences of the first derivatives: the negated Hessian.
    float dxx = 0.0f, dyy = 0.0f, dxy = 0.0f;
    if (X && Y) {
        dxx = float(X[0] - X[1]);
        dyy = float(Y[0] - Y[stride]);
        dxy = float(X[0] - X[stride]);
    } else if (X) {
        dxx = float(X[0] - X[1]);
        dxy = float(X[0] - X[stride]);
    } else {
        dyy = float(Y[0] - Y[stride]);
        dxy = float(Y[0] - Y[1]);
    }
    const float diff = dxx - dyy;
    const float diffSquared = diff * diff;
    const double twist = double(dxy);
    const float q = float(double(diffSquared) + twist * twist * 4.0);
    const float R = SqrtQuakeyFloat(q);
    const float trace = dxx + dyy;
    const float lMinus = trace - R;
    const float lPlus = R + trace;

    float v;
    if (k.mode == 1) {
        float L = lMinus;
        if (lMinus < 0.0f) L = float(0.2 * double(lMinus));
        const float u = std::fabs(L) / k.s;
        float d = float(std::log2(double(u + 9.0f)) - 3.169925001442312);
        d = d * 23.0f;
        const float sd = k.s * d;
        v = float(double(sd) * k.g);
    } else {
        v = float(double(std::max(-lMinus, 0.0f)) * k.g);
    }
    const float w = k.mode >= 2 && lPlus >= 0.0f ? float(double(lPlus) * k.g) : 0.0f;

    const int32_t vA = TruncToInt32(SoftKnee(v, k.M));
    const int32_t vB = TruncToInt32(SoftKnee(w, k.M));
    int32_t m = 0;
    switch (k.mode) {
        case 0: m = vA; break;
        case 1: m = TruncToInt32(std::clamp(v, 0.0f, k.M)); break;
        case 2: m = std::max(vA, vB); break;
        case 3: m = std::abs(vA - vB); break;
        case 4: m = vB; break;
        case 5: m = std::min(vA, vB); break;
        default: {
            double n;
            if (X && Y) n = SqrtQuakeyDouble(X[0] * X[0] + Y[0] * Y[0]);
            else if (X) n = SqrtQuakeyDouble(X[0] * X[0]);
            else n = SqrtQuakeyDouble(Y[0] * Y[0]);
            const int32_t T = Limit(TruncToInt32(n * k.g * 0.25), k.max);
            m = std::min(T, vB);
            break;
        }
    }
    return Limit(m, k.max);
}

int32_t derivativeImage(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                        uint8_t, uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile) {
    const double factor = double(gain) / double(ProxyScale(g));
    const int32_t max = DocumentMax(fr);
    RenderTile(fr, dx, dy, palette, g, tile,
               [=](const double* x, const double* y, const int32_t*) { return BlurryValue(x, y, factor, max); });
    return 0;
}

int32_t derivativeImage2(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                         uint8_t, uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile) {
    const float k1 = float(double(gain) * 0.025);
    const float k2 = float(double(float(Word(g, kWordEngineWidth))) * 1.153846153846154);
    const int32_t max = DocumentMax(fr);
    RenderTile(fr, dx, dy, palette, g, tile, [=](const double* x, const double* y, const int32_t* s) {
        return HaloValue(x, y, k1, k2, s, max);
    });
    return 0;
}

int32_t derivativeImage3(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                         uint8_t, uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile, int32_t mode) {
    const HessianConstants k = MakeHessianConstants(fr, gain, Word(g, kWordProxyScale), mode);
    const int32_t stride = tile->levelWidth[0] - 80;
    RenderTile(fr, dx, dy, palette, g, tile,
               [&](const double* x, const double* y, const int32_t*) { return HessianValue(x, y, stride, k); });
    return 0;
}

}  // namespace velmora
