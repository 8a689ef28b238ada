// The renderers share one skeleton, a template over the style's value
// function, so the per-pixel colour and write steps stay in each loop.
// Precision follows the styles' definitions step by step: which products
// are rounded to single precision matters, because the results are
// truncated.
#include "effects/velmora/edge_renderers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/output/UtilityMapping.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/driver/numeric.h"
#include "Filter/driver/row_bands.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "effects/velmora/gaussian_derivatives.h"
#include "effects/velmora/line_plotting.h"
#include "effects/velmora/velmora_state.h"
#include "effects/velmora/velmora_words.h"

namespace velmora {

namespace {

// Clamps to 0..max. The callers truncate doubles that may come out negative or above the
// document's maximum.
int32_t Limit(int32_t v, int32_t max) { return std::clamp(v, int32_t(0), max); }

// The skeleton's colour step: palette entry m (255 - m with invert) on the
// 8-bit path, the palette interpolated at m (32768 - m) on the 16-bit path.
struct PaletteColour {
    // Rows of four bytes. The 8-bit path indexes them 0..255; the 16-bit path hands the first byte
    // to Magicterp as one flat array.
    const uint8_t (*palette)[4];
    bool eightBit, invert;
    // m must already lie in 0..DocumentMax. The skeleton calls this only for m >= 0, and the value
    // functions clamp to the maximum.
    void operator()(int32_t m, int32_t c[3]) const {
        if (eightBit) {
            // For example, m = 200 with invert picks entry 55.
            const int32_t i = invert ? 255 - m : m;
            for (int32_t k = 0; k < 3; ++k) c[k] = palette[i][k];
        } else {
            const int32_t position = invert ? 32768 - m : m;
            for (int32_t k = 0; k < 3; ++k) c[k] = Magicterp(&palette[0][0], position, k, 1);
        }
    }
};

// value(dxEntry, dyEntry, source, x, y) -> m in -1..max for the pixel
// (x, y) of the output rectangle, whose derivative entries are given (null
// for an absent array); colour(m, c) turns a value into the effect colour.
template <class Value, class Colour>
void RenderTileWith(FilterRecord* fr, const double* dx, const double* dy, Globals* g, const PyramidDescriptor* tile,
                    Value value, Colour colour) {
    // Width and height are taken in 32-bit arithmetic. An empty or inverted output rectangle
    // returns before any band is started.
    const int32_t W = int32_t(fr->outRect.right) - fr->outRect.left;
    const int32_t H = int32_t(fr->outRect.bottom) - fr->outRect.top;
    if (W <= 0 || H <= 0) return;
    const bool eightBit = EightBitPath(fr);
    // S is the derivative arrays' row length, used as the stride between their rows.
    const int32_t S = tile->levelWidth[0] - 80;  // derivative row length
    const size_t bpp = size_t(tile->bytesPerPixel);
    // Every pixel is written once, from its own entries: rows go to the workers.
    RunRowBands(H, kBandRows, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            // Pixel (x, y) reads entry (y + 1) * S + 1 + x, one row and one column past the start.
            // For example, with S = 100 pixel (0, 0) reads entry 101, and the 3 x 3 readers reach
            // back to entry 0.
            const size_t rowEntry = size_t(y + 1) * S + 1;
            // The tile's pixels a storage tile's run at a time, found once a run.
            for (int32_t x = 0; x < W;) {
                // tx & kPyramidTileMask is the column inside the current storage tile. The run
                // stops at that tile's last column or at W, whichever comes first.
                const int32_t tx = x + kTileMargin;
                const int32_t runEnd = std::min(W, x + (kPyramidTileSize - (tx & kPyramidTileMask)));
                // The address is looked up once per run. Inside the run the pixels are taken as
                // bpp bytes apart.
                const uint8_t* p = PyrPixelAddress(tile, 0, tx, y + kTileMargin);
                for (; x < runEnd; ++x, p += bpp) {
                    const size_t e = rowEntry + x;
                    int32_t s[3], alpha;
                    if (eightBit) {
                        // The first colour channel is the top byte of the loaded word and alpha is
                        // the low byte.
                        const uint32_t w = PyrLoad<uint32_t>(p);
                        s[0] = int32_t(w >> 24);
                        s[1] = int32_t((w >> 16) & 255u);
                        s[2] = int32_t((w >> 8) & 255u);
                        alpha = int32_t(w & 255u);
                    } else {
                        for (int32_t k = 0; k < 3; ++k) s[k] = PyrLoad<uint16_t>(p + 2 * k);
                        // The 16-bit path reads no alpha; 32768, the full value of that scale, is
                        // used instead.
                        alpha = 32768;
                    }
                    const int32_t m = value(dx ? dx + e : nullptr, dy ? dy + e : nullptr, s, x, y);
                    int32_t c[3] = {0, 0, 0};
                    int32_t a = 0;
                    // A negative value writes black with alpha 0. Otherwise the pixel keeps its
                    // source alpha.
                    if (m >= 0) {
                        colour(m, c);
                        a = alpha;
                    }
                    Output_an_Integer_Pixel(x, y, c, a, s, g);
                }
            }
        }
    });
}

template <class Value>
void RenderTile(FilterRecord* fr, const double* dx, const double* dy, const Palette palette, Globals* g,
                const PyramidDescriptor* tile, Value value) {
    // Invert comes from the word at each call, so one palette serves both directions.
    const PaletteColour colour{palette, EightBitPath(fr), Word(g, kWordInvertValues) != 0};
    RenderTileWith(fr, dx, dy, g, tile, value, colour);
}

// A word of 0 or below gives 1, so the divisors built from this value are never zero.
int32_t ProxyScale(const Globals* g) { return std::max(Word(g, kWordProxyScale), int32_t(1)); }

}  // namespace

// Only grayscale and RGB at depth 8 or less take the 8-bit path; every other mode or depth takes
// the 16-bit one.
bool EightBitPath(const FilterRecord* fr) {
    return (fr->imageMode == plugInModeGrayScale || fr->imageMode == plugInModeRGBColor) && fr->depth <= 8;
}

// At least one of the two arrays must be given: with dx null, dy is read.
double Magnitude(const double* dx, const double* dy) {
    if (dx && dy) return SqrtQuakeyDouble(*dx * *dx + *dy * *dy);
    const double d = dx ? *dx : *dy;
    return SqrtQuakeyDouble(d * d);
}

void BuildColorMap(const FilterRecord* fr, Palette palette) {
    for (int32_t k = 0; k < 4; ++k) {
        const double b = fr->backColor[k];
        // The step is rounded before it is multiplied, so entry 255 may fall one short.
        const double d = (double(fr->foreColor[k]) - b) * 0.00392156862745098;
        for (int32_t i = 0; i < 256; ++i) palette[i][k] = uint8_t(TruncToInt32(b + d * double(i)));
    }
}

// Entry i holds i in all four columns, alpha included.
void BuildGrayMap(Palette palette) {
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t k = 0; k < 4; ++k) palette[i][k] = uint8_t(i);
}

// Between 0 and M this is M - (M - t)^2 / M. It is 0 at t = 0 and M at t = M, and flattens towards
// M. For example, M = 300 and t = 150 give 300 - 22500 / 300 = 225.
float SoftKnee(float t, float M) {
    if (t < 0.0f) return 0.0f;
    if (t > M) return M;
    const float d = M - t;
    const float square = d * d;
    const float quotient = square / M;
    return M - quotient;
}

int32_t DocumentMax(const FilterRecord* fr) { return EightBitPath(fr) ? 255 : 32768; }

// The test against max comes before the truncation, so a magnitude too large for an int32_t never
// reaches TruncToInt32. For example, gradients 3 and 4 give magnitude 5, and with factor 10 the
// result is 50.
int32_t BlurryValue(const double* dx, const double* dy, double factor, int32_t max) {
    const double v = Magnitude(dx, dy) * factor;
    if (v >= double(max)) return max;
    return Limit(TruncToInt32(v), max);
}

int32_t HaloValue(const double* dx, const double* dy, float k1, float k2, const int32_t s[3], int32_t max) {
    // This is the luma of the source with weights 0.299, 0.587 and 0.114, rounded to single
    // precision.
    const float L = float(double(299 * s[0] + 587 * s[1] + 114 * s[2]) * 0.001);
    const double G = Magnitude(dx, dy);
    // The value is zero where the scaled gradient equals the luma, and grows with their distance
    // either way.
    const double v = double(k1) * std::fabs(G * double(k2) - double(L));
    return Limit(TruncToInt32(v), max);
}

// s scales the constants to the document's range (1 or 128). M is the knee's ceiling. g is 2 *
// gain over the proxy scale, floored at 1. For example, gain 50 at proxy 2 gives g = 50.
HessianConstants MakeHessianConstants(const FilterRecord* fr, int16_t gain, int32_t proxyScale, int32_t mode) {
    HessianConstants k;
    k.s = EightBitPath(fr) ? 1.0f : 128.0f;
    k.M = 300.0f * k.s;
    k.g = (2.0 * double(gain)) / double(float(std::max(proxyScale, int32_t(1))));
    k.mode = mode;
    k.max = DocumentMax(fr);
    return k;
}

// X[1] is the next column's entry and X[stride] the next row's. With one array absent, the cross
// term comes from the array that remains.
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
    // R is sqrt((dxx - dyy)^2 + 4 dxy^2), so trace - R and trace + R are twice the two eigenvalues
    // of the matrix [dxx dxy; dxy dyy].
    const float q = float(double(diffSquared) + twist * twist * 4.0);
    const float R = SqrtQuakeyFloat(q);
    const float trace = dxx + dyy;
    const float lMinus = trace - R;
    const float lPlus = R + trace;

    float v;
    // Mode 1 compresses logarithmically. A negative lMinus is first scaled by 0.2, and the
    // constant makes a zero eigenvalue give d = 0 before the factors 23, s and g.
    if (k.mode == 1) {
        float L = lMinus;
        if (lMinus < 0.0f) L = float(0.2 * double(lMinus));
        const float u = std::fabs(L) / k.s;
        float d = float(std::log2(double(u + 9.0f)) - 3.169925001442312);
        d = d * 23.0f;
        const float sd = k.s * d;
        v = float(double(sd) * k.g);
    } else {
        // The other modes keep only a negative lMinus, negated. A positive one contributes 0.
        v = float(double(std::max(-lMinus, 0.0f)) * k.g);
    }
    // The second response exists only for modes 2 and above, and only when lPlus is not negative.
    const float w = k.mode >= 2 && lPlus >= 0.0f ? float(double(lPlus) * k.g) : 0.0f;

    const int32_t vA = TruncToInt32(SoftKnee(v, k.M));
    const int32_t vB = TruncToInt32(SoftKnee(w, k.M));
    int32_t m = 0;
    switch (k.mode) {
        case 0: m = vA; break;
        // Mode 1 clamps hard at M instead of passing through the knee.
        case 1: m = TruncToInt32(std::clamp(v, 0.0f, k.M)); break;
        case 2: m = std::max(vA, vB); break;
        case 3: m = std::abs(vA - vB); break;
        case 4: m = vB; break;
        case 5: m = std::min(vA, vB); break;
        // Modes above 5 take a quarter of the scaled gradient magnitude and cap it by the lPlus
        // response.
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
    // On the 8-bit path M is 300, above 255, so this clamp is what keeps the value inside the
    // palette.
    return Limit(m, k.max);
}

int32_t derivativeImage(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                        uint8_t, uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile) {
    // The factor is computed once per tile and captured by value into the lambda.
    const double factor = double(gain) / double(ProxyScale(g));
    const int32_t max = DocumentMax(fr);
    RenderTile(fr, dx, dy, palette, g, tile,
               [=](const double* x, const double* y, const int32_t*, int32_t, int32_t) { return BlurryValue(x, y, factor, max); });
    return 0;
}

int32_t derivativeImage2(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                         uint8_t, uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile) {
    // Both constants are rounded to single precision at the points shown, which the truncated
    // results depend on.
    const float k1 = float(double(gain) * 0.025);
    const float k2 = float(double(float(Word(g, kWordEngineWidth))) * 1.153846153846154);
    const int32_t max = DocumentMax(fr);
    RenderTile(fr, dx, dy, palette, g, tile, [=](const double* x, const double* y, const int32_t* s, int32_t, int32_t) {
        return HaloValue(x, y, k1, k2, s, max);
    });
    return 0;
}

int32_t derivativeImage3(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                         uint8_t, uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile, int32_t mode) {
    // The raw word is passed; MakeHessianConstants floors it at 1.
    const HessianConstants k = MakeHessianConstants(fr, gain, Word(g, kWordProxyScale), mode);
    // This stride must equal the skeleton's S, or the neighbour entries X[1] and X[stride] fall on
    // the wrong pixels.
    const int32_t stride = tile->levelWidth[0] - 80;
    RenderTile(fr, dx, dy, palette, g, tile,
               [&](const double* x, const double* y, const int32_t*, int32_t, int32_t) { return HessianValue(x, y, stride, k); });
    return 0;
}

// The centre magnitude survives only if it is at least as large as the magnitudes interpolated on
// both sides along the gradient direction. The case split picks the neighbour pair by the
// gradient's signs and by which component is larger.
int32_t ThinHardValue(const double* X, const double* Y, int32_t stride, int16_t gain, int32_t max) {
    // Magnitudes of the 3 x 3 block, row by row from the top-left entry.
    double mag[9];
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            const ptrdiff_t at = ptrdiff_t(i - 1) * stride + (j - 1);
            mag[3 * i + j] = Magnitude(X ? X + at : nullptr, Y ? Y + at : nullptr);
        }
    const double TL = mag[0], TC = mag[1], TR = mag[2], ML = mag[3], MC = mag[4], MR = mag[5], BL = mag[6],
                 BC = mag[7], BR = mag[8];
    const double gx = X ? *X : 0.0, gy = Y ? *Y : 0.0;
    double c, f, b;
    // For example, gx = 1 and gy = 2 have the same sign with |gx| < |gy|, so f = |BR + BC| and b =
    // |TL + TC|, each weighted by the components.
    if (gx * gy > 0.0) {
        if (std::fabs(gx) < std::fabs(gy)) {
            c = std::fabs(gy * MC);
            f = std::fabs(gx * BR + (gy - gx) * BC);
            b = std::fabs(gx * TL + (gy - gx) * TC);
        } else {
            c = std::fabs(gx * MC);
            f = std::fabs(gy * BR + (gx - gy) * MR);
            b = std::fabs(gy * TL + (gx - gy) * ML);
        }
    } else if (std::fabs(gx) < std::fabs(gy)) {
        c = std::fabs(gy * MC);
        f = std::fabs(gx * TR - (gy + gx) * TC);
        b = std::fabs(gx * BL - (gy + gx) * BC);
    } else {
        c = std::fabs(gx * MC);
        f = std::fabs(gy * TR - (gx + gy) * MR);
        b = std::fabs(gy * BL - (gx + gy) * ML);
    }
    // A tie with the first side survives, one with the second does not.
    if (!(c >= f && c > b)) return 0;
    // A surviving pixel is written as gain times its own magnitude; this is not scaled by the
    // proxy scale.
    const double v = double(gain) * MC;
    if (v > double(max)) return max;
    return Limit(TruncToInt32(v), max);
}

int32_t magnitudeImage(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                       uint8_t, uint8_t, int16_t, Globals* g, const PyramidDescriptor* tile) {
    const int32_t max = DocumentMax(fr);
    const int32_t stride = tile->levelWidth[0] - 80;
    RenderTile(fr, dx, dy, palette, g, tile, [=](const double* x, const double* y, const int32_t*, int32_t, int32_t) {
        return ThinHardValue(x, y, stride, gain, max);
    });
    return 0;
}

// Entry i stands for e = i/180 - 1, so entry 0 is -1 and each further entry adds 1/180. The curve
// value for i is stored at (i + turn), which rotates the map.
void buildOrientationMap(int16_t shape, int16_t angle, int16_t gain, uint8_t map[kOrientationEntries]) {
    // The turn is taken modulo the number of entries; an angle outside its
    // range still lands inside the map.
    const int32_t turn = ((int32_t(angle) % kOrientationEntries) + kOrientationEntries) % kOrientationEntries;
    // A shape outside 0..5 gives an all-zero map. The turn above is computed first but not used in
    // that case.
    if (shape < 0 || shape > 5) {
        std::memset(map, 0, kOrientationEntries);
        return;
    }
    const double s = double(gain);
    const double d = s * 0.1;
    for (int32_t i = 0; i < kOrientationEntries; ++i) {
        const double e = double(i) * 0.005555555555555556 - 1.0;
        const double f = e * 3.141592653;
        double v = 0.0;
        switch (shape) {
            // Shapes: 0 is a cosine lobe raised to the gain, 1 a sine, 2 a folded triangle, 3 a
            // cubic, 4 one minus |tanh|, and 5 a ramp proportional to gain.
            case 0: v = 255.0 * std::pow(std::cos(e * 1.5707963265), s); break;
            case 1: v = 127.5 * (std::sin(d * (f + s * 0.15707963265000002)) + 1.0); break;
            case 2: {
                double a = std::fabs(d * f * 0.3183098862435492);
                // Four folds of |1 - a| turn the linear ramp into a periodic triangle.
                for (int32_t k = 1; k <= 4; ++k) a = std::fabs(1.0 - a);
                v = 1.0 - a >= 0.0 ? 255.0 * (1.0 - a) : 0.0;
                break;
            }
            case 3: {
                const double ae = std::fabs(e);
                v = 255.0 * std::fabs(d * (ae * ae * ae) - (1.0 + d) * (e * e) + 1.0);
                break;
            }
            case 4: {
                const double up = std::exp(d * f), down = std::exp(-d * f);
                // (up - down) / (up + down) is tanh(d * f), so the curve peaks at e = 0 and falls
                // away on both sides.
                v = 255.0 * (1.0 - std::fabs((up - down) / (up + down)));
                break;
            }
            default: v = 127.5 * (s * 0.01 * (e + 1.0)); break;
        }
        // Only the low eight bits are kept: shapes 3 and 5 wrap at high gains.
        map[(i + turn) % kOrientationEntries] = uint8_t(TruncToInt32(v) & 255);
    }
}

// With direct, position is an entry index. Otherwise it is fixed point with 128 steps per entry,
// and the result is scaled by 128. For example, position 300 gives i = 2 and f = 44, so map[2] *
// 84 + map[3] * 44.
uint16_t Magicterp_orient(const uint8_t map[kOrientationEntries], int32_t position, int32_t, uint8_t direct) {
    if (direct) return map[std::clamp(position, int32_t(0), kOrientationEntries - 1)];
    position = std::clamp(position, int32_t(0), (kOrientationEntries - 1) * 128);
    const int32_t i = position / 128, f = position % 128;
    // Entry 360 is followed by entry 1: entry 0 is the same direction as 360.
    const int32_t j = i + 1 >= kOrientationEntries ? 1 : i + 1;
    return uint16_t(map[i] * (128 - f) + map[j] * f);
}

// The gradient angle in degrees, offset by 180 and scaled by A, selects the map position. For
// example, with A = 1 an angle of pi/2 gives position 270.
int32_t ChromeValue(const double* X, const double* Y, int32_t stride, bool smooth, int32_t A,
                    const uint8_t map[kOrientationEntries]) {
    double theta;
    if (X && Y) {
        double x = *X, y = *Y;
        // Only the direction of the summed block matters to atan2, so the 0.125 factor changes no
        // angle.
        if (smooth) {
            // From +0.0, so a block of zeros keeps the sign a flat pixel has.
            double sx = 0.0, sy = 0.0;
            for (int32_t i = -1; i <= 1; ++i)
                for (int32_t j = -1; j <= 1; ++j) {
                    sx += X[ptrdiff_t(i) * stride + j];
                    sy += Y[ptrdiff_t(i) * stride + j];
                }
            x = 0.125 * sx;
            y = 0.125 * sy;
        }
        theta = std::atan2(y, x);
    } else if (X) {
        // With one array, atan gives only -90 to 90 degrees, so positions cover half the map.
        theta = std::atan(*X / double(A));
    } else {
        theta = std::atan(*Y / double(A));
    }
    const double a = double(A);
    const int32_t position = TruncToInt32(a * 180.0 + (a * theta) * 57.29577952383886);
    return Magicterp_orient(map, position, A, A == 1 ? 1 : 0);
}

int32_t orientationImage(FilterRecord* fr, const double* dx, const double* dy, const uint8_t map[kOrientationEntries],
                         const Palette palette, uint8_t, uint8_t smoothOrientation, uint8_t, int16_t, Globals* g,
                         const PyramidDescriptor* tile) {
    // A is 1 on the 8-bit path, where entries are read directly. On the 16-bit path A is 128,
    // which makes the position fixed point and the result up to 255 * 128.
    const int32_t A = EightBitPath(fr) ? 1 : 128;
    const int32_t stride = tile->levelWidth[0] - 80;
    const bool smooth = smoothOrientation != 0;
    RenderTile(fr, dx, dy, palette, g, tile, [=](const double* x, const double* y, const int32_t*, int32_t, int32_t) {
        return ChromeValue(x, y, stride, smooth, A, map);
    });
    return 0;
}

// A rising, concave curve: light lines stay visible, strong ones saturate.
const int32_t kMergeTable[256] = {
    0,   2,   4,   5,   7,   9,   11,  12,  14,  16,  18,  19,  21,  23,  25,  26,  28,  30,  32,  33,  35,  37,
    39,  40,  42,  44,  46,  47,  49,  51,  52,  54,  56,  58,  59,  61,  63,  64,  66,  68,  69,  71,  73,  75,
    76,  78,  79,  81,  83,  84,  86,  88,  89,  91,  93,  94,  96,  97,  99,  101, 102, 104, 105, 107, 108, 110,
    111, 113, 115, 116, 118, 119, 121, 122, 124, 125, 127, 128, 129, 131, 132, 134, 135, 137, 138, 139, 141, 142,
    143, 145, 146, 148, 149, 150, 151, 153, 154, 155, 157, 158, 159, 160, 162, 163, 164, 165, 166, 168, 169, 170,
    171, 172, 173, 174, 175, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 191, 192,
    193, 194, 195, 196, 197, 198, 199, 199, 200, 201, 202, 203, 203, 204, 205, 206, 207, 207, 208, 209, 209, 210,
    211, 212, 212, 213, 214, 214, 215, 216, 216, 217, 218, 218, 219, 219, 220, 221, 221, 222, 222, 223, 224, 224,
    225, 225, 226, 226, 227, 227, 228, 228, 229, 229, 230, 230, 231, 231, 232, 232, 233, 233, 234, 234, 234, 235,
    235, 236, 236, 237, 237, 237, 238, 238, 239, 239, 239, 240, 240, 241, 241, 241, 242, 242, 242, 243, 243, 244,
    244, 244, 245, 245, 245, 246, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249, 249, 249, 250, 250, 250, 251,
    251, 251, 252, 252, 252, 253, 253, 253, 253, 254, 254, 254, 255, 255};

// Invert bypasses the table and maps linearly. For example, v = 10 gives table entry 18, or 245
// when inverted.
int32_t MergePaletteIndex(int32_t v, bool invert) {
    v = std::clamp(v, int32_t(0), int32_t(255));
    return invert ? 255 - v : kMergeTable[v];
}

// This spreads 0..254 over roughly 128.5 steps each. For example, 254 gives 32512 + 127 = 32639,
// and anything from 255 on gives exactly 32768.
int32_t MergePalettePosition(int32_t p) { return p >= 255 ? 32768 : 128 * p + p / 2; }

int32_t MergeImage(FilterRecord* fr, int16_t, const Palette palette, uint8_t, uint8_t, int16_t, Globals* g,
                   const PyramidDescriptor* tile) {
    const VelmoraState* state = ExistingState(g);
    // Without state the tile is left unwritten and 0 is still returned.
    if (!state) return 0;
    const PyramidDescriptor* canvas = &state->lineCanvas;
    const int32_t x0 = state->tileColumnOffset, y0 = state->tileRowOffset;
    const bool eightBit = EightBitPath(fr);
    const bool invert = Word(g, kWordInvertValues) != 0;
    // The value handed on is the palette index itself; every pixel has one.
    // A canvas that holds nothing reads 0, as get_pyramid_sample_point1 does.
    const bool held = PyramidHoldsPixels(canvas) && canvas->format == kPyrGrey8 && canvas->lastLevel >= 0;
    // When the tile's columns lie inside the level and one storage tile,
    // each row of them is one run of bytes: its start is found once a row.
    const int32_t W = int32_t(fr->outRect.right) - fr->outRect.left;
    const int32_t H = int32_t(fr->outRect.bottom) - fr->outRect.top;
    std::vector<const uint8_t*> rows;
    // The fast path needs the tile's columns x0 to x0 + W - 1 to lie in level 0 and in one storage
    // tile, which the shifted bounds compare.
    if (held && W > 0 && H > 0 && x0 >= 0 && x0 + W - 1 <= canvas->levelMaxX[0] &&
        (x0 >> kPyramidTileShift) == ((x0 + W - 1) >> kPyramidTileShift)) {
        rows.resize(size_t(H));
        for (int32_t y = 0; y < H; ++y) rows[size_t(y)] = PyrClampedAddress(canvas, 0, x0, y0 + y);
    }
    const uint8_t* const* rowStart = rows.empty() ? nullptr : rows.data();
    auto value = [=](const double*, const double*, const int32_t*, int32_t x, int32_t y) {
        // On the fast path the pixel is read straight from its row's start. Otherwise each pixel
        // is looked up through PyrClampedAddress, or read as 0 when the canvas holds nothing.
        if (rowStart) return MergePaletteIndex(rowStart[y][x], invert);
        return MergePaletteIndex(held ? int32_t(*PyrClampedAddress(canvas, 0, x0 + x, y0 + y)) : 0, invert);
    };
    auto colour = [&](int32_t p, int32_t c[3]) {
        if (eightBit) {
            for (int32_t k = 0; k < 3; ++k) c[k] = palette[p][k];
        } else {
            // The 16-bit path interpolates the palette at the index's position instead of picking
            // an entry.
            const int32_t position = MergePalettePosition(p);
            for (int32_t k = 0; k < 3; ++k) c[k] = Magicterp(&palette[0][0], position, k, 1);
        }
    };
    // No derivative arrays are passed: the merge value reads only the line canvas.
    RenderTileWith(fr, nullptr, nullptr, g, tile, value, colour);
    return 0;
}

}  // namespace velmora
