// Colour-space conversions and the cross-channel glue operations. Every step
// keeps the precision it has always had (single unless noted), because the
// results are truncated to channel values and an ulp can move a step.
#include "Filter/output/HSLConversion.h"

#include <algorithm>
#include <cmath>

#include "Filter/output/Lab_tables.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/output/glue_arithmetic.h"
#include "Filter/driver/numeric.h"

// Example: (1, 0.5, 0) gives mx 1, mn 0, L 0.5, d 1, S 1; red is the max and green is not the min,
// so h = 1 − gg = 0.5 and H = 0.5/6 ≈ 0.083.
void RGB_to_HSL(float r, float g, float b, float* H, float* S, float* L) {
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    const float l = (mx + mn) / 2;
    *L = l;
    *H = *S = 0;
    // A lightness of 0 or less, or NaN, leaves hue and saturation at 0.
    if (!(l > 0)) return;
    const float d = mx - mn;
    // Greys end here: d is 0, so H and S stay 0 and nothing below divides by it.
    if (!(d > 0)) return;
    *S = l <= 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
    const float rr = (mx - r) / d, gg = (mx - g) / d, bb = (mx - b) / d;
    float h;
    // The sector follows the max channel and which channel is the min; pure red (1, 0, 0) has
    // green as min, so h = 5 + bb = 6 and H = 1.0.
    if (r == mx) h = g == mn ? 5 + bb : 1 - gg;
    else if (g == mx) h = b == mn ? 1 + rr : 3 - bb;
    else h = r == mn ? 3 + gg : 5 - rr;
    *H = h / 6;
}

void HSL_to_RGB(float H, float S, float L, float* r, float* g, float* b) {
    // v is the largest channel of the result and m below the smallest; every sector mixes v, m and
    // one ramp between them.
    const float v = L <= 0.5f ? L * (1 + S) : L + S - L * S;
    if (!(v > 0)) {
        *r = *g = *b = 0;
        return;
    }
    const float m = 2 * L - v;
    const float h6 = 6 * H;
    // Example: H 0.25, S 1, L 0.5 gives v 1, m 0, h6 1.5, whole 1, f 0.5, so case 1 writes (0.5,
    // 1, 0).
    const float whole = std::trunc(h6);
    const float f = h6 - whole;
    const float up = m + f * (v - m), dn = v - f * (v - m);
    // Whole parts outside 1..5, such as 6 from a hue of 1.0, take the default sector.
    switch (TruncToInt32(whole)) {
        case 1: *r = dn, *g = v, *b = m; break;
        case 2: *r = m, *g = v, *b = up; break;
        case 3: *r = m, *g = dn, *b = v; break;
        case 4: *r = up, *g = m, *b = v; break;
        case 5: *r = v, *g = m, *b = dn; break;
        default: *r = v, *g = up, *b = m; break;  // sector 0, and 6 (hue 1.0) wraps to it
    }
}

namespace {

// Luma of the pure colour of a hue and saturation (lightness ½).
float PureLuma(float H, float S) {
    float r, g, b;
    HSL_to_RGB(H, S, 0.5f, &r, &g, &b);
    // The weights are applied in double and only the sum is rounded to float; pure red (H 0, S 1)
    // gives 0.28.
    return float(0.28 * r + 0.52 * g + 0.20 * b);
}

// Truncation toward zero: with M 255 a unit value of 0.999 writes 254.
void WriteBack(float r, float g, float b, int32_t M, int32_t* cR, int32_t* cG, int32_t* cB) {
    const float m = float(M);
    *cR = TruncToInt32(m * r);
    *cG = TruncToInt32(m * g);
    *cB = TruncToInt32(m * b);
}

struct PerceptualHSL {
    float H, S, L;
};

// x scales the integer channels to unit values before the conversion.
PerceptualHSL Perceptual(int32_t r, int32_t g, int32_t b, float x) {
    PerceptualHSL p;
    Kyoto_RGB_to_HSL(float(r) * x, float(g) * x, float(b) * x, &p.H, &p.S, &p.L, 1);
    return p;
}

void WritePerceptual(float H, float S, float L, int32_t M, int32_t* cR, int32_t* cG, int32_t* cB) {
    float r, g, b;
    Kyoto_HSL_to_RGB(H, S, L, &r, &g, &b, 1);
    WriteBack(r, g, b, M, cR, cG, cB);
}

float Fourth(float e) { return e * e * e * e; }

}  // namespace

void Kyoto_RGB_to_HSL(float r, float g, float b, float* H, float* S, float* L, unsigned char) {
    float l;
    RGB_to_HSL(r, g, b, H, S, &l);
    const float q = PureLuma(*H, *S);
    *L = l > 0.5f ? q + 2 * (l - 0.5f) * (1 - q) : 2 * l * q;
}

void Kyoto_HSL_to_RGB(float H, float S, float L, float* r, float* g, float* b, unsigned char) {
    const float q = std::clamp(PureLuma(H, S), 0.0f, 1.0f);
    float l;
    // L at or beyond 0 and 1 is handled first, so L ≤ q with q = 0, or L > q with q = 1, never
    // reaches a division below.
    if (L >= 1) l = 1;
    else if (L <= 0) l = 0;
    else if (L <= q) l = L / q * 0.5f;
    else l = (L - q) / (1 - q) * 0.5f + 0.5f;
    HSL_to_RGB(H, S, l, r, g, b);
}

float weirdRatio(float a, float b) {
    // a at least b: 1 − b/(2a), so a = 1, b = 0.5 gives 0.75; a zero or negative a gives 1.
    if (a >= b) return a > 0 ? std::min(1.0f, 1 - b / (2 * a)) : 1.0f;
    if (b > 0) {
        // a below a positive b: a/(2b), so a = 0.5, b = 1 gives 0.25.
        const float r = a / (2 * b);
        return r > 1 ? 1.0f : r;
    }
    // Reached when a < b and b is zero or negative; the result is 1.
    return 1.0f;
}

void ColorGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x) {
    const PerceptualHSL c = Perceptual(*cR, *cG, *cB, x);
    // Keeps the hue and saturation of c; the source's Y, scaled by x, becomes the perceptual
    // lightness.
    WritePerceptual(c.H, c.S, float(Y(sR, sG, sB)) * x, M, cR, cG, cB);
}

void LumGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x) {
    const PerceptualHSL s = Perceptual(sR, sG, sB, x);
    // Takes hue and saturation from the source and the lightness from c's Y scaled by x.
    WritePerceptual(s.H, s.S, float(Y(*cR, *cG, *cB)) * x, M, cR, cG, cB);
}

void SatGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x) {
    const PerceptualHSL c = Perceptual(*cR, *cG, *cB, x);
    const PerceptualHSL s = Perceptual(sR, sG, sB, x);
    // The source's hue and lightness are kept and only the saturation comes from c.
    WritePerceptual(s.H, c.S, s.L, M, cR, cG, cB);
}

void HueGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x) {
    const PerceptualHSL c = Perceptual(*cR, *cG, *cB, x);
    const PerceptualHSL s = Perceptual(sR, sG, sB, x);
    // Only the hue comes from c; saturation and lightness are the source's.
    WritePerceptual(c.H, s.S, s.L, M, cR, cG, cB);
}

void LumRatioGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M,
                     float x) {
    const PerceptualHSL c = Perceptual(*cR, *cG, *cB, x);
    // The new lightness is the bounded ratio of the source's scaled Y to c's perceptual lightness;
    // equal values give ½.
    WritePerceptual(c.H, c.S, weirdRatio(float(Y(sR, sG, sB)) * x, c.L), M, cR, cG, cB);
}

void PseudocolorGlueIfy(int32_t* cR, int32_t* cG, int32_t* cB, int32_t* sR, int32_t* sG, int32_t* sB, int32_t M,
                        float x, unsigned char flag) {
    const PerceptualHSL c = Perceptual(*cR, *cG, *cB, x);
    const PerceptualHSL s = Perceptual(*sR, *sG, *sB, x);
    const double p = double(c.L) * double(s.L);
    // Computed in double: lightnesses 0.5 and 0.5 give p 0.25 and m 0.4375.
    float m = float(p * (2 - p));
    const PerceptualHSL& kept = flag ? c : s;
    const float g = kept.L;
    // Toward the extremes the kept lightness pulls the result its way.
    if (g > 0.8f) m += (g - 0.8f) * (g - m) * 5;
    // Written as a negated test so a NaN lightness also takes this branch.
    if (!(g >= 0.2f)) m += (0.2f - g) * (g - m) * 5;
    // The pulls can overshoot, so m is clamped to 0..1 before the write.
    if (m < 0) m = 0;
    else if (m >= 1) m = 1;
    WritePerceptual(kept.H, kept.S, m, M, cR, cG, cB);
}

namespace {

void SaturationLerp(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, float x,
                    bool bySaturation) {
    float H, S, L;
    RGB_to_HSL(float(*cR) * x, float(*cG) * x, float(*cB) * x, &H, &S, &L);
    // L 0.75 gives |0.5|⁴ = 0.0625, so the fade is 0.9375.
    const float fade = 1 - Fourth(std::fabs(2 * L - 1));  // 0 at black and white
    // k is the weight of c: in MaxSat a grey c has S 0, so k is 0 and the result is the source.
    const float k = fade * (bySaturation ? S : 1 - S);
    *cR = TruncToInt32(k * float(*cR) + (1 - k) * float(sR));
    *cG = TruncToInt32(k * float(*cG) + (1 - k) * float(sG));
    *cB = TruncToInt32(k * float(*cB) + (1 - k) * float(sB));
}

}  // namespace

void GlueMaxSat(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t, float x) {
    SaturationLerp(cR, cG, cB, sR, sG, sB, x, true);
}

void GlueMinSat(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t, float x) {
    SaturationLerp(cR, cG, cB, sR, sG, sB, x, false);
}

void GlueFrontal(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t M, float x) {
    float H1, S1, L1, H2, S2, L2;
    RGB_to_HSL(float(*cR) * x, float(*cG) * x, float(*cB) * x, &H1, &S1, &L1);
    RGB_to_HSL(float(sR) * x, float(sG) * x, float(sB) * x, &H2, &S2, &L2);
    float px, py, rx, ry;
    // The hue becomes an angle of 2π·H and the saturation a radius, so each colour is a point on
    // the hue wheel.
    PolarToRectangular(&px, &py, 6.2831855f * H1, S1);
    PolarToRectangular(&rx, &ry, float(6.283185307 * H2), S2);
    // w is 1 only when both lightnesses are ½ and falls to 0 when either is black or white,
    // keeping c's vector.
    const float w = (1 - Fourth(std::fabs(2 * L2 - 1))) * (1 - Fourth(std::fabs(2 * L1 - 1)));
    float angle, radius;
    RectangularToPolar(px + w * (rx - px), py + w * (ry - py), &angle, &radius);
    float r, g, b;
    // The angle is divided by 2π to give a hue again; the lightness is the darker of the two.
    HSL_to_RGB(float(angle * 0.15915494309644432), radius, std::min(L1, L2), &r, &g, &b);
    WriteBack(r, g, b, M, cR, cG, cB);
}

namespace {

template <int32_t one, int32_t shift>
int32_t Toward(int32_t c, int32_t s, int32_t w) {
    // 8-bit example: c 200, s 100, w 128 gives (128 × 200 + 100 × 128) >> 8 = 150.
    return ((one - w) * c + s * w) >> shift;
}

// Weights are taken before any channel is written.
template <int32_t one, int32_t shift>
void Cross(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB, int32_t wR, int32_t wG,
           int32_t wB) {
    *cR = Toward<one, shift>(*cR, sR, wR);
    *cG = Toward<one, shift>(*cG, sG, wG);
    *cB = Toward<one, shift>(*cB, sB, wB);
}

}  // namespace

void GlueNorth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    // Arguments are passed by value, so the weights are c's green, blue and red as they were
    // before the call.
    Cross<256, 8>(cR, cG, cB, sR, sG, sB, *cG, *cB, *cR);
}
void GlueSouth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    Cross<256, 8>(cR, cG, cB, sR, sG, sB, *cB, *cR, *cG);
}
void GlueEast(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    // East weights by the source's green, blue and red, which the blend never changes.
    Cross<256, 8>(cR, cG, cB, sR, sG, sB, sG, sB, sR);
}
void GlueWest(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    Cross<256, 8>(cR, cG, cB, sR, sG, sB, sB, sR, sG);
}
void xo_GlueNorth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    // The same crossings at one = 32768 with a shift of 15 for the 16-bit scale.
    Cross<32768, 15>(cR, cG, cB, sR, sG, sB, *cG, *cB, *cR);
}
void xo_GlueSouth(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    Cross<32768, 15>(cR, cG, cB, sR, sG, sB, *cB, *cR, *cG);
}
void xo_GlueEast(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    Cross<32768, 15>(cR, cG, cB, sR, sG, sB, sG, sB, sR);
}
void xo_GlueWest(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB) {
    Cross<32768, 15>(cR, cG, cB, sR, sG, sB, sB, sR, sG);
}

void tetrahedral_lookup(const int32_t* src, int32_t* dst, const uint8_t* table, float cell) {
    constexpr int32_t kStride[3] = {3, 48, 768};
    int32_t n[3], f[3];
    for (int32_t k = 0; k < 3; ++k) {
        const float v = float(src[k]);
        // 8-bit example: v 100 with cell 17 gives n 5 and fraction 100 − 85 = 15; values below 0
        // clamp to node 0.
        n[k] = std::clamp(TruncToInt32(v / cell), 0, 15);
        // A negative channel would give a negative fraction, so it is floored at 0.
        f[k] = std::max(0, TruncToInt32(v - float(n[k]) * cell));
        // The last node has no neighbour to lean toward; for channel values
        // within range its fraction is 0 already.
        if (n[k] == 15) f[k] = 0;
    }
    // Three compare-swaps sort the axes; fractions (15, 3, 9) give the order 0, 2, 1.
    int32_t a = 0, b = 1, c = 2;  // axes by falling fraction
    if (f[a] < f[b]) std::swap(a, b);
    if (f[b] < f[c]) std::swap(b, c);
    if (f[a] < f[b]) std::swap(a, b);

    const int32_t base = 3 * n[0] + 48 * n[1] + 768 * n[2];
    // The four nodes step from the base corner along the axis of largest fraction, then the next,
    // to the opposite corner.
    const int32_t node[4] = {base, base + kStride[a], base + kStride[a] + kStride[b],
                             base + kStride[a] + kStride[b] + kStride[c]};
    // For (15, 3, 9) at 8 bits the weights are 2, 6, 6, 3, adding to 17; at 16 bits they add to
    // 2184.
    const int32_t weight[4] = {TruncToInt32(cell - float(f[a])), f[a] - f[b], f[b] - f[c], f[c]};
    int32_t sum[3] = {0, 0, 0};
    for (int32_t t = 0; t < 4; ++t) {
        // A node past the lattice only ever has weight 0: never read it.
        if (weight[t] == 0) continue;
        for (int32_t ch = 0; ch < 3; ++ch) sum[ch] += weight[t] * table[node[t] + ch];
    }
    // At 8 bits the sum over 17 is the weighted byte; at 16 bits 255 × 2184 / 17 gives the top of
    // 32760.
    for (int32_t ch = 0; ch < 3; ++ch) dst[ch] = sum[ch] / 17;
}

namespace {

enum class LabBlend { kMultiply, kScreen, kPinLight, kSpinLight };

template <class D>
void CombineLab(LabBlend op, const int32_t* c, const int32_t* s, int32_t* out) {
    // The shift matches the scale: 8 for M 255, 15 otherwise.
    constexpr int32_t shift = D::M == 255 ? 8 : 15;
    switch (op) {
        case LabBlend::kMultiply:
            // L multiplies on the channel scale: 200 × 100 >> 8 = 78.
            out[0] = (c[0] * s[0]) >> shift;
            out[1] = HL<D>(s[1], c[1]);
            out[2] = HL<D>(s[2], c[2]);
            break;
        case LabBlend::kScreen:
            // Screen on L: 255 − ((55 × 155) >> 8) = 255 − 33 = 222 for L values 200 and 100.
            out[0] = D::M - (((D::M - c[0]) * (D::M - s[0])) >> shift);
            out[1] = HL<D>(s[1], c[1]);
            out[2] = HL<D>(s[2], c[2]);
            break;
        case LabBlend::kPinLight:
            out[0] = PL<D>(c[0], s[0]);
            out[1] = PL<D>(c[1], s[1]);
            // The pin modes leave c's third Lab value as it is.
            out[2] = c[2];
            break;
        case LabBlend::kSpinLight:
            // SpinLight differs from PinLight only in the order of the two operands.
            out[0] = PL<D>(s[0], c[0]);
            out[1] = PL<D>(s[1], c[1]);
            out[2] = c[2];
            break;
    }
}

void GlueLab(LabBlend op, int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
             unsigned char eightBit) {
    // 17 puts 255 on node 15; 32768/15 spreads the 16-bit scale over the same 16 nodes.
    const float cell = eightBit ? 17.0f : 32768.0f / 15.0f;
    const int32_t cIn[3] = {*cR, *cG, *cB}, sIn[3] = {sR, sG, sB};
    int32_t cLab[3], sLab[3], mixed[3], rgb[3];
    tetrahedral_lookup(cIn, cLab, RGB_to_Lab_table(), cell);
    tetrahedral_lookup(sIn, sLab, RGB_to_Lab_table(), cell);
    if (eightBit) CombineLab<GlueDepth8>(op, cLab, sLab, mixed);
    else CombineLab<GlueDepth16>(op, cLab, sLab, mixed);
    // The mixed Lab values are on the channel scale, so the same cell maps them back into the
    // second table.
    tetrahedral_lookup(mixed, rgb, Lab_to_RGB_table(), cell);
    *cR = rgb[0];
    *cG = rgb[1];
    *cB = rgb[2];
}

}  // namespace

void GlueLabMultiply(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                     unsigned char eightBit) {
    GlueLab(LabBlend::kMultiply, cR, cG, cB, sR, sG, sB, eightBit);
}
void GlueLabScreen(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                   unsigned char eightBit) {
    GlueLab(LabBlend::kScreen, cR, cG, cB, sR, sG, sB, eightBit);
}
void GlueLabPinLight(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                     unsigned char eightBit) {
    GlueLab(LabBlend::kPinLight, cR, cG, cB, sR, sG, sB, eightBit);
}
void GlueLabSpinLight(int32_t* cR, int32_t* cG, int32_t* cB, int32_t sR, int32_t sG, int32_t sB,
                      unsigned char eightBit) {
    GlueLab(LabBlend::kSpinLight, cR, cG, cB, sR, sG, sB, eightBit);
}
