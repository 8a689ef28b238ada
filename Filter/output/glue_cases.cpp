// The 62 glue modes, one switch per channel scale. The integer forms are the
// product's own: most divide by 256 (or 32768) with a shift, so at 8 bits
// "multiply" of two whites gives 254; they are kept exactly as they are.
#include "Filter/output/glue_cases.h"

#include <algorithm>
#include <cstdlib>

#include "Filter/output/HSLConversion.h"
#include "Filter/output/glue_arithmetic.h"
#include "Filter/driver/numeric.h"

namespace {

using D8 = GlueDepth8;
using D16 = GlueDepth16;

// The unit step at 8 bits; passed as x to the whole-pixel helpers and, in mode 58, turns channels
// into unit floats.
constexpr float kUnit8 = 1.0f / 255.0f;
// The 16-bit counterpart of kUnit8, on the 0..32768 scale.
constexpr float kUnit16 = 1.0f / 32768.0f;
// Used by modes 39 and 62 to bring an 8-bit product, at most 255 × 255 = 65025, to roughly 0..1.
constexpr float kK = 1.53787e-5f;          // about 1/255²
// The 16-bit counterpart of kK: 32768 × 32768 is 2^30, so a 16-bit product times this lies in
// 0..1.
constexpr double kTwoToMinus30 = 1.0 / 1073741824.0;

// Calls f once per channel with the matching source channel and writes the result back into c; s
// is only read.
template <class F>
inline void PerChannel(int32_t* c, const int32_t* s, F f) {
    c[0] = f(c[0], s[0]);
    c[1] = f(c[1], s[1]);
    c[2] = f(c[2], s[2]);
}

// The per-channel forms the row form also runs, one loop per mode; both
// channels already within 0 … M.
constexpr int32_t Lighter(int32_t c, int32_t s) { return std::max(c, s); }
constexpr int32_t Darker(int32_t c, int32_t s) { return std::min(c, s); }
constexpr int32_t Subtract(int32_t c, int32_t s) { return std::max(0, c - s); }
constexpr int32_t AbsoluteDifference(int32_t c, int32_t s) { return c > s ? c - s : s - c; }
// c plus c·s/256, capped: c = 200, s = 255 gives 200 + 199 = 399, clamped to 255.
constexpr int32_t Plus8(int32_t c, int32_t s) { return std::min(255, c + ((c * s) >> 8)); }
// Two whites give 0; c = 255 over s = 0 gives 255·255 >> 8 = 254, one step below the unit formula.
constexpr int32_t Difference8(int32_t c, int32_t s) { return ((255 - c) * s + c * (255 - s)) >> 8; }
constexpr int32_t Add8(int32_t c, int32_t s) { return std::min(255, c + s); }
constexpr int32_t Multiply8(int32_t c, int32_t s) { return (c * s) >> 8; }
constexpr int32_t Screen8(int32_t c, int32_t s) { return c + (((255 - c) * s) >> 8); }
// Differs from Difference8 only in 256 - c: c = 0 over s = 255 gives 256·255 >> 8 = 255 exactly.
constexpr int32_t Exclusion8(int32_t c, int32_t s) { return ((256 - c) * s + c * (255 - s)) >> 8; }
// c = 0 returns s; c = 255 divides by 1, so any s above 0 saturates to 255, and s = 0 stays 0.
constexpr int32_t Dodge8(int32_t c, int32_t s) { return std::min(255, (s * 256) / (256 - c)); }
// c + 1 keeps the divisor at least 1: c = 0 and s = 255 give 255, while s = 254 gives 255 - 256,
// clamped to 0.
constexpr int32_t Burn8(int32_t c, int32_t s) { return std::max(0, 255 - ((255 - s) * 256) / (c + 1)); }
// All the 16-bit products here stay at or below 32768² = 2^30 and so fit in int32_t.
constexpr int32_t Plus16(int32_t c, int32_t s) { return std::min(32768, c + ((c * s) >> 15)); }
constexpr int32_t Difference16(int32_t c, int32_t s) { return ((32768 - c) * s + c * (32768 - s)) >> 15; }
constexpr int32_t Add16(int32_t c, int32_t s) { return std::min(32768, c + s); }
constexpr int32_t Multiply16(int32_t c, int32_t s) { return (c * s) >> 15; }
constexpr int32_t Screen16(int32_t c, int32_t s) { return c + (((32768 - c) * s) >> 15); }
// "dodge": a full effect value is left alone.
constexpr int32_t Dodge16(int32_t c, int32_t s) { return c == 32768 ? c : std::min(32768, (s * 32768) / (32768 - c)); }
// Here c + 1 also avoids division by zero: c = 0 and s = 32767 give 32768 - 32768 = 0.
constexpr int32_t Burn16(int32_t c, int32_t s) { return std::max(0, 32768 - ((32768 - s) * 32768) / (c + 1)); }

// One form over a run of pixels, each channel clamped first as the pixel
// form does.
// The channels lie one after another, so one flat loop covers them all;
// the integer forms vectorise exactly.
template <int32_t M, int32_t (*f)(int32_t, int32_t)>
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("tree-vectorize")]]
#endif
void RowPerChannel(int32_t (*c)[3], const int32_t (*s)[3], int32_t n) {
    // Each pixel is three contiguous ints and the rows are arrays of them, so c[0] and s[0] start
    // flat runs of 3·n channels.
    int32_t* cv = c[0];
    const int32_t* sv = s[0];
    // Clamps each channel before f, as GlueCases8/16 do, so the row and pixel forms agree. The
    // clamped source is not written back.
    for (int32_t j = 0; j < 3 * n; ++j) cv[j] = f(std::clamp(cv[j], 0, M), std::clamp(sv[j], 0, M));
}

// "vivid a" at 8 bits; the 16-bit form runs it on values reduced to 8 bits.
int32_t VividA8(int32_t c, int32_t s) {
    // Upper half: the divisor 511 - 2c runs from 255 at c = 128 down to 1 at c = 255. Lower half:
    // 2c + 1 runs from 1 to 255. For example, c = 0 and s = 254 give 255 - 256 = -1.
    const int32_t v = c > 127 ? (s * 256) / (511 - 2 * c) : 255 - ((255 - s) * 256) / (2 * c + 1);
    // Both branches can leave 0..255, for example 255·256 in the upper branch at c = 255, so the
    // result is clamped.
    return std::clamp(v, 0, 255);
}

}  // namespace

void GlueCases8(int32_t glueMode, int32_t c[3], const int32_t s[3], const int32_t triangleWave[256]) {
    // Modes outside 2..kLastGlueMode return at once, leaving c as given and not even clamped.
    if (glueMode < 2 || glueMode > kLastGlueMode) return;
    // The forms assume channels within range (the table index of mode 2
    // relies on it), whoever supplied the source.
    for (int32_t k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0, 255);
    const int32_t sv[3] = {std::clamp(s[0], 0, 255), std::clamp(s[1], 0, 255), std::clamp(s[2], 0, 255)};
    // s now points at the clamped local copy; the caller's source array is never written.
    s = sv;
    // The unit step handed to the whole-pixel helpers, alongside the maximum 255.
    const float x = kUnit8;
    switch (glueMode) {
        case 2:  // "procedural +"
            PerChannel(c, s, [triangleWave](int32_t c, int32_t s) {
                // The clamp above keeps s within 0..255, so this index stays inside the 256-entry
                // wave. t weights c against s out of 256: t = 0 gives s·255 >> 8.
                const int32_t t = triangleWave[s];
                return (s * (255 - t) + t * c) >> 8;
            });
            break;
        case 3: PerChannel(c, s, Plus8); break;
        case 4: PerChannel(c, s, Difference8); break;
        case 5: PerChannel(c, s, Lighter); break;
        case 6: PerChannel(c, s, Darker); break;
        case 7: PerChannel(c, s, Add8); break;
        case 8: PerChannel(c, s, Subtract); break;
        case 9: PerChannel(c, s, Multiply8); break;
        case 10: PerChannel(c, s, Screen8); break;
        // Modes 11 and 12 swap arguments: HL chooses its branch from its first argument, c in mode
        // 11 and s in mode 12.
        case 11: PerChannel(c, s, [](int32_t c, int32_t s) { return HL<D8>(c, s); }); break;
        case 12: PerChannel(c, s, [](int32_t c, int32_t s) { return HL<D8>(s, c); }); break;
        case 13:  // "superlay"
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // g is 255 minus the product of c and s, and w is 255 minus their screen. Each is
                // squared and inverted before the hard light of the two.
                const int32_t g = 255 - ((c * s) >> 8);
                const int32_t w = 255 - c - (((255 - c) * s) >> 8);
                return HL<D8>(255 - ((g * g) >> 8), 255 - ((w * w) >> 8));
            });
            break;
        case 14: PerChannel(c, s, Exclusion8); break;
        case 15: ColorGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        case 16: LumGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        case 17:  // "linear light"
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // The upper branch subtracts 255 and the lower one 256: c = 128, s = 0 gives 1,
                // and c = 127, s = 0 gives -2, floored to 0.
                return c > 127 ? std::min(255, s + 2 * c - 255) : std::max(0, s + 2 * c - 256);
            });
            break;
        case 18: PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(c, s); }); break;
        case 19: PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(s, c); }); break;
        case 20: PerChannel(c, s, VividA8); break;
        // Twice the effect minus the source, clamped; c = 200, s = 100 gives 300, which becomes
        // 255.
        case 21: PerChannel(c, s, [](int32_t c, int32_t s) { return std::clamp(2 * c - s, 0, 255); }); break;
        case 22: SatGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        case 23: HueGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        // Peaks at 255 where c + s = 255 and falls to 0 when both are 0 or both are 255.
        case 24: PerChannel(c, s, [](int32_t c, int32_t s) { return 255 - std::abs(c + s - 255); }); break;
        case 25:  // "cross"
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // Each squared distance from 128, divided by 64, reaches at most 256. So c = 0, s
                // = 128 gives 255 - 256, floored to 0.
                return std::max(0, 255 - std::abs((c - 128) * (c - 128) / 64 - (s - 128) * (s - 128) / 64));
            });
            break;
        case 26: PerChannel(c, s, AbsoluteDifference); break;
        case 27:  // "soft light"
            PerChannel(c, s, [](int32_t c, int32_t s) {
                if (c > 127) {
                    const int32_t d = 255 - s;
                    // The upper half works on the inverted source d. At s = 255, d is 0 and the
                    // result is 255 for any c in this branch.
                    return 255 - ((((d * d) / 256) * (c - 130) + d * (258 - c)) >> 7);
                }
                // At c = 0 the lower form reduces to (s²/256·128) >> 7, which is s²/256.
                return (((s * s) / 256) * (128 - c) + c * s) >> 7;
            });
            break;
        case 28:  // "bright": the whole pixel of the higher luma, a tie keeping c
            // All three channels are replaced together, so the pixel is never a mix of c and s
            // channels.
            if (Y(c[0], c[1], c[2]) < Y(s[0], s[1], s[2])) std::copy(s, s + 3, c);
            break;
        case 29:  // "dim"
            // The mirror of mode 28: s replaces c only when the source luma is strictly lower.
            if (Y(s[0], s[1], s[2]) < Y(c[0], c[1], c[2])) std::copy(s, s + 3, c);
            break;
        case 30: PerChannel(c, s, Dodge8); break;
        case 31: PerChannel(c, s, Burn8); break;
        // c = 0 returns s; c = 255 gives (s + 65025) >> 8, so the effect dominates.
        case 32: PerChannel(c, s, [](int32_t c, int32_t s) { return ((256 - c) * s + c * c) >> 8; }); break;
        case 33: PerChannel(c, s, [](int32_t c, int32_t s) { return ((s + 1) * c + s * (255 - s)) >> 8; }); break;
        case 34: PerChannel(c, s, [](int32_t c, int32_t s) { return ((c + 1) * s + c * (255 - c)) >> 8; }); break;
        case 35: PerChannel(c, s, [](int32_t c, int32_t s) { return (s * (s + 1) + c * (255 - s)) >> 8; }); break;
        // Bitwise forms on 0..255 cannot leave the byte, so no clamp is needed at 8 bits.
        case 36: PerChannel(c, s, [](int32_t c, int32_t s) { return c & s; }); break;
        case 37: PerChannel(c, s, [](int32_t c, int32_t s) { return c | s; }); break;
        case 38: PerChannel(c, s, [](int32_t c, int32_t s) { return c ^ s; }); break;
        case 39:  // "multibright"
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // p is the product at roughly unit scale. p·(2 - p) equals 1 - (1 - p)², which
                // lifts mid values; the result is scaled by 255 and truncated.
                const float p = float(c * s) * kK;
                return TruncToInt32(double(p) * (2 - double(p)) * 255);
            });
            break;
        case 40:
            // Modes 40 to 45 nest PL and HL, each calling with its own argument order and
            // inversions; every inner value stays within 0..255.
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(PL<D8>(s, c), PL<D8>(s, 255 - c)); });
            break;
        case 41:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(PL<D8>(c, s), PL<D8>(c, 255 - s)); });
            break;
        case 42:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(HL<D8>(s, c), HL<D8>(255 - c, s)); });
            break;
        case 43:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(HL<D8>(s, 255 - c), HL<D8>(c, s)); });
            break;
        case 44: PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(HL<D8>(c, s), HL<D8>(s, c)); }); break;
        case 45: PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D8>(HL<D8>(s, c), HL<D8>(c, s)); }); break;
        case 46: GlueMaxSat(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        case 47: GlueMinSat(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        // Modes 48 to 51 take no scale arguments; the 16-bit switch calls the xo_ forms instead.
        case 48: GlueNorth(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        case 49: GlueSouth(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        case 50: GlueEast(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        case 51: GlueWest(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        // A threshold: 255 when c + s reaches 256, otherwise 0.
        case 52: PerChannel(c, s, [](int32_t c, int32_t s) { return c + s >= 256 ? 255 : 0; }); break;
        case 53: GlueFrontal(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        // The Lab helpers get a last argument of 1 in this 8-bit switch and 0 in the 16-bit one.
        case 54: GlueLabMultiply(&c[0], &c[1], &c[2], s[0], s[1], s[2], 1); break;
        case 55: GlueLabScreen(&c[0], &c[1], &c[2], s[0], s[1], s[2], 1); break;
        case 56: GlueLabPinLight(&c[0], &c[1], &c[2], s[0], s[1], s[2], 1); break;
        case 57: GlueLabSpinLight(&c[0], &c[1], &c[2], s[0], s[1], s[2], 1); break;
        case 58:  // "dextrous"
            PerChannel(c, s, [x](int32_t c, int32_t s) {
                // weirdRatio gets the source first and the effect second, both as unit floats. Its
                // result is scaled by 255 and truncated, with no clamp here.
                return TruncToInt32(double(weirdRatio(float(s) * x, float(c) * x)) * 255.0);
            });
            break;
        case 59: LumRatioGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 255, x); break;
        case 60:
        case 61: {
            // PseudocolorGlueIfy takes writable pointers to the source channels, so it is given a
            // local copy and the const s stays untouched. Mode 60 passes true and mode 61 false.
            int32_t sc[3] = {s[0], s[1], s[2]};
            PseudocolorGlueIfy(&c[0], &c[1], &c[2], &sc[0], &sc[1], &sc[2], 255, x, glueMode == 60);
            break;
        }
        case 62:  // "screendim"
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // v is 1 - (1 - s)(1 - c) at unit scale, a float screen, which is then squared and
                // scaled by 255.
                const float v = 1 - float((255 - s) * (255 - c)) * kK;
                return TruncToInt32(v * v * 255.0f);
            });
            break;
        default: break;
    }
}

void GlueCases16(int32_t glueMode, int32_t c[3], const int32_t s[3]) {
    // Same contract as GlueCases8 at 0..32768, with no triangle-wave table.
    if (glueMode < 2 || glueMode > kLastGlueMode) return;
    // Out-of-range channels would also overflow the 32-bit products.
    for (int32_t k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0, 32768);
    const int32_t sv[3] = {std::clamp(s[0], 0, 32768), std::clamp(s[1], 0, 32768), std::clamp(s[2], 0, 32768)};
    s = sv;
    const float x = kUnit16;
    switch (glueMode) {
        case 2:  // "procedural +": weight of c peaks at ½ mid-source
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // The weights a (for c) and b (for s) sum to 16384. At s = 0, a = 0 and the result
                // is 0; at s = 32768, a = 0 and b = 16384, so the result is (32768·16384) >> 14 =
                // 32768, which is s.
                const int32_t a = s > 16383 ? 16384 - (s >> 1) : s / 2;
                const int32_t b = s > 16383 ? s >> 1 : 16384 - s / 2;
                return (a * c + s * b) >> 14;
            });
            break;
        case 3: PerChannel(c, s, Plus16); break;
        case 4:
        // At 16 bits mode 14 shares Difference16, whereas the 8-bit switch gives it Exclusion8.
        case 14:
            PerChannel(c, s, Difference16);
            break;
        case 5: PerChannel(c, s, Lighter); break;
        case 6: PerChannel(c, s, Darker); break;
        case 7: PerChannel(c, s, Add16); break;
        case 8: PerChannel(c, s, Subtract); break;
        case 9: PerChannel(c, s, Multiply16); break;
        case 10: PerChannel(c, s, Screen16); break;
        case 11: PerChannel(c, s, [](int32_t c, int32_t s) { return HL<D16>(c, s); }); break;
        case 12: PerChannel(c, s, [](int32_t c, int32_t s) { return HL<D16>(s, c); }); break;
        case 13:
            PerChannel(c, s, [](int32_t c, int32_t s) {
                const int32_t g = 32768 - ((c * s) >> 15);
                const int32_t w = 32768 - c - (((32768 - c) * s) >> 15);
                return HL<D16>(32768 - ((g * g) >> 15), 32768 - ((w * w) >> 15));
            });
            break;
        case 15: ColorGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 16: LumGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 17:
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // Unlike the 8-bit form, both branches subtract 32768.
                return c > 16383 ? std::min(32768, s + 2 * c - 32768) : std::max(0, s + 2 * c - 32768);
            });
            break;
        case 18: PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(c, s); }); break;
        case 19: PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(s, c); }); break;
        case 20:  // "vivid a", at 8-bit precision
            // to8 maps 32767 and above to 255, and from8 maps 255 back to exactly 32768; other
            // values come back as v·128 plus v/2.
            PerChannel(c, s, [](int32_t c, int32_t s) { return from8(VividA8(to8(c), to8(s))); });
            break;
        case 21: PerChannel(c, s, [](int32_t c, int32_t s) { return std::clamp(2 * c - s, 0, 32768); }); break;
        case 22: SatGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 23: HueGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 24: PerChannel(c, s, [](int32_t c, int32_t s) { return 32768 - std::abs(c + s - 32768); }); break;
        case 25:
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // (c - 16384)² is at most 2^28, so the products fit in int32_t; each term reaches
                // at most 32768.
                return std::max(0, 32768 - std::abs((c - 16384) * (c - 16384) / 8192 -
                                                    (s - 16384) * (s - 16384) / 8192));
            });
            break;
        case 26: PerChannel(c, s, AbsoluteDifference); break;
        case 27:  // "soft light": the upper half at 8-bit precision
            PerChannel(c, s, [](int32_t c, int32_t s) {
                if (c > 16383) {
                    // k is c on the 8-bit scale, 128 to 256, so c = 32768 gives k = 256. d is the
                    // inverted source on that scale.
                    const int32_t k = c >> 7, d = 255 - s / 128;
                    const int32_t v = (255 - ((((d * d) / 256) * (k - 130) + d * (258 - k)) >> 7)) << 7;
                    // Over a white source d is -1 and the form reaches 32896.
                    return std::min(32768, v);
                }
                // The lower half runs at full 16-bit precision: at c = 0 it gives (s²/32768·16384)
                // >> 14, which is s²/32768.
                return (((s * s) / 32768) * (16384 - c) + c * s) >> 14;
            });
            break;
        case 28:
            if (Y(c[0], c[1], c[2]) < Y(s[0], s[1], s[2])) std::copy(s, s + 3, c);
            break;
        case 29:
            if (Y(s[0], s[1], s[2]) < Y(c[0], c[1], c[2])) std::copy(s, s + 3, c);
            break;
        case 30: PerChannel(c, s, Dodge16); break;
        case 31: PerChannel(c, s, Burn16); break;
        case 32: PerChannel(c, s, [](int32_t c, int32_t s) { return ((32768 - c) * s + c * c) >> 15; }); break;
        // Modes 33 and 34 here use simplified products, not the +1 terms of the 8-bit forms.
        case 33: PerChannel(c, s, [](int32_t c, int32_t s) { return (s * (c - s + 32768)) >> 15; }); break;
        case 34: PerChannel(c, s, [](int32_t c, int32_t s) { return (c * (s - c + 32768)) >> 15; }); break;
        case 35: PerChannel(c, s, [](int32_t c, int32_t s) { return (s * s + c * (32768 - s)) >> 15; }); break;
        case 36: PerChannel(c, s, [](int32_t c, int32_t s) { return c & s; }); break;
        // 32768 is bit 15 alone: or-ing or xor-ing it with anything else leaves the range.
        case 37: PerChannel(c, s, [](int32_t c, int32_t s) { return std::min(32768, c | s); }); break;
        case 38: PerChannel(c, s, [](int32_t c, int32_t s) { return std::min(32768, c ^ s); }); break;
        case 39:
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // c·s is at most 2^30 and fits in int32_t before widening; times 2^-30 it lies in
                // 0..1.
                const float p = float(double(c * s) * kTwoToMinus30);
                return TruncToInt32(double(p) * (2 - double(p)) * 32768);
            });
            break;
        case 40:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(PL<D16>(s, c), PL<D16>(s, 32768 - c)); });
            break;
        case 41:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(PL<D16>(c, s), PL<D16>(c, 32768 - s)); });
            break;
        case 42:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(HL<D16>(s, c), HL<D16>(32768 - c, s)); });
            break;
        case 43:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(HL<D16>(s, 32768 - c), HL<D16>(c, s)); });
            break;
        case 44:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(HL<D16>(c, s), HL<D16>(s, c)); });
            break;
        case 45:
            PerChannel(c, s, [](int32_t c, int32_t s) { return PL<D16>(HL<D16>(s, c), HL<D16>(c, s)); });
            break;
        case 46: GlueMaxSat(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 47: GlueMinSat(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 48: xo_GlueNorth(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        case 49: xo_GlueSouth(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        case 50: xo_GlueEast(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        case 51: xo_GlueWest(&c[0], &c[1], &c[2], s[0], s[1], s[2]); break;
        // The threshold is one above the maximum: c + s must reach 32769.
        case 52: PerChannel(c, s, [](int32_t c, int32_t s) { return c + s >= 32769 ? 32768 : 0; }); break;
        case 53: GlueFrontal(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 54: GlueLabMultiply(&c[0], &c[1], &c[2], s[0], s[1], s[2], 0); break;
        case 55: GlueLabScreen(&c[0], &c[1], &c[2], s[0], s[1], s[2], 0); break;
        case 56: GlueLabPinLight(&c[0], &c[1], &c[2], s[0], s[1], s[2], 0); break;
        case 57: GlueLabSpinLight(&c[0], &c[1], &c[2], s[0], s[1], s[2], 0); break;
        case 58:
            PerChannel(c, s, [x](int32_t c, int32_t s) {
                return TruncToInt32(double(weirdRatio(float(s) * x, float(c) * x)) * 32768.0);
            });
            break;
        case 59: LumRatioGlueIfy(&c[0], &c[1], &c[2], s[0], s[1], s[2], 32768, x); break;
        case 60:
        case 61: {
            int32_t sc[3] = {s[0], s[1], s[2]};
            PseudocolorGlueIfy(&c[0], &c[1], &c[2], &sc[0], &sc[1], &sc[2], 32768, x, glueMode == 60);
            break;
        }
        case 62:
            PerChannel(c, s, [](int32_t c, int32_t s) {
                // The product of inversions is at most 2^30, so it fits before the double
                // conversion.
                const float v = float(1 - double((32768 - s) * (32768 - c)) * kTwoToMinus30);
                return TruncToInt32(v * v * 32768.0f);
            });
            break;
        default: break;
    }
}

// Returns false for exactly the modes whose case hands all three channels to a helper (15, 16, 22,
// 23, 46–51, 53–57, 59–61) or compares whole pixels by luma (28, 29). It returns true for every
// other number, including values outside 2..62.
bool GlueIsPerChannel(int32_t glueMode) {
    switch (glueMode) {
        case 15: case 16: case 22: case 23: case 28: case 29:
        case 46: case 47: case 48: case 49: case 50: case 51:
        case 53: case 54: case 55: case 56: case 57: case 59: case 60: case 61:
            return false;
        default: return true;
    }
}

void Glue_a_Pixel(int32_t glueMode, int32_t channelMax, int32_t c[3], const int32_t s[3],
                  const int32_t triangleWave[256]) {
    // Only the 8-bit path uses the triangle wave; any channelMax other than 255 or 32768 leaves c
    // unchanged.
    if (channelMax == 255) GlueCases8(glueMode, c, s, triangleWave);
    else if (channelMax == 32768) GlueCases16(glueMode, c, s);
}

void Glue_a_Row(int32_t glueMode, int32_t channelMax, int32_t (*c)[3], const int32_t (*s)[3], int32_t n,
                const int32_t triangleWave[256]) {
    // An empty or negative count, or a mode that GlueCases would ignore, returns before any
    // channel is touched.
    if (glueMode < 2 || glueMode > kLastGlueMode || n < 1) return;
    // The modes with a named free-function form run as one flat loop; every other mode falls back
    // to the pixel form, one pixel at a time.
    if (channelMax == 255) {
        switch (glueMode) {
            case 3: return RowPerChannel<255, Plus8>(c, s, n);
            case 4: return RowPerChannel<255, Difference8>(c, s, n);
            case 5: return RowPerChannel<255, Lighter>(c, s, n);
            case 6: return RowPerChannel<255, Darker>(c, s, n);
            case 7: return RowPerChannel<255, Add8>(c, s, n);
            case 8: return RowPerChannel<255, Subtract>(c, s, n);
            case 9: return RowPerChannel<255, Multiply8>(c, s, n);
            case 10: return RowPerChannel<255, Screen8>(c, s, n);
            // Matches GlueCases8, where mode 14 is Exclusion8 at 8 bits.
            case 14: return RowPerChannel<255, Exclusion8>(c, s, n);
            case 26: return RowPerChannel<255, AbsoluteDifference>(c, s, n);
            case 30: return RowPerChannel<255, Dodge8>(c, s, n);
            case 31: return RowPerChannel<255, Burn8>(c, s, n);
            default:
                // c[i] and s[i] decay to pointers at the three channels of pixel i, as GlueCases8
                // expects.
                for (int32_t i = 0; i < n; ++i) GlueCases8(glueMode, c[i], s[i], triangleWave);
                return;
        }
    }
    // Every path of the 8-bit block returns, so this test runs only when channelMax is not 255.
    if (channelMax == 32768) {
        switch (glueMode) {
            case 3: return RowPerChannel<32768, Plus16>(c, s, n);
            case 4:
            // Modes 4 and 14 share Difference16, as in GlueCases16.
            case 14: return RowPerChannel<32768, Difference16>(c, s, n);
            case 5: return RowPerChannel<32768, Lighter>(c, s, n);
            case 6: return RowPerChannel<32768, Darker>(c, s, n);
            case 7: return RowPerChannel<32768, Add16>(c, s, n);
            case 8: return RowPerChannel<32768, Subtract>(c, s, n);
            case 9: return RowPerChannel<32768, Multiply16>(c, s, n);
            case 10: return RowPerChannel<32768, Screen16>(c, s, n);
            case 26: return RowPerChannel<32768, AbsoluteDifference>(c, s, n);
            case 30: return RowPerChannel<32768, Dodge16>(c, s, n);
            case 31: return RowPerChannel<32768, Burn16>(c, s, n);
            default:
                // Any remaining channelMax falls through both blocks and leaves the row as given.
                for (int32_t i = 0; i < n; ++i) GlueCases16(glueMode, c[i], s[i]);
                return;
        }
    }
}
