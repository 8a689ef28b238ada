// Level building and resampling against plain per-pixel forms of the same
// arithmetic, kept here as the reference: every tap read through the clamped
// accessor, sums in the defined order, one pixel at a time. The engine's
// strips, row kernels and worker bands must give the same bytes for every
// format, for odd, tiny and tile-crossing sizes, and for any processor count.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Filter/driver/bdelloid.h"
#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_conversions.h"
#include "Filter/pyramids/pyr_resample.h"
#include "pyr_support.h"

namespace pyrtest {
namespace {

// The 6 × 6 weights, corners left out.
constexpr int32_t kK[6] = {1, 16, 64, 64, 16, 1};
// Weights are kK[i] * kK[j] / 16, for example Weight(2, 2) = 64 * 64 / 16 = 256 and Weight(0, 1) =
// 16 / 16 = 1. With the four corners at 0, all 36 sum to 8 + 32 + 64 + 512 + 1024 = 1640, the
// float divisor used below.
int32_t Weight(int i, int j) { return ((i == 0 || i == 5) && (j == 0 || j == 5)) ? 0 : kK[i] * kK[j] / 16; }

// Only the three grey formats have one channel; every other format is treated as four.
int32_t Channels(int32_t format) { return format == kPyrGrey8 || format == kPyrGrey16 || format == kPyrGreyFloat ? 1 : 4; }

// Channel k of a stored pixel as an integer (formats 0, 1, 3, 4) or a float.
int32_t IntChannel(const PyramidDescriptor* p, const uint8_t* a, int k) {
    // In the packed format, channel k sits at bit 24 − 8k, so k = 0 is the top byte; the 16-bit
    // formats keep channel k at byte offset 2k.
    switch (p->format) {
        case kPyrGrey8: return *a;
        case kPyrRGBA8Packed: return int32_t((PyrLoad<uint32_t>(a) >> (24 - 8 * k)) & 255u);
        default: return PyrLoad<uint16_t>(a + 2 * k);
    }
}

// Pixel (X, Y) of level L + 1 from level L, as the level table defines it.
void ReferencePixel(const PyramidDescriptor* p, int32_t L, int32_t X, int32_t Y, uint8_t* out) {
    // Output pixel X of level L + 1 reads source columns 2X − 2 … 2X + 3, and rows likewise. For X
    // = 0 that is columns −2 … 3, and PyrClampedAddress resolves the ones outside the level.
    const int32_t channels = Channels(p->format);
    const bool isFloat = p->format == kPyrGreyFloat || p->format == kPyrRGBAFloat;
    for (int k = 0; k < channels; ++k) {
        int32_t si = 0;
        float sf = 0.0f;
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i) {
                const int32_t w = Weight(i, j);
                // Skipping the zero corners matters for floats: 0 × NaN is NaN, so multiplying
                // through would let a NaN at a corner tap reach the sum.
                if (!w) continue;
                const uint8_t* a = PyrClampedAddress(p, L, 2 * X - 2 + i, 2 * Y - 2 + j);
                if (isFloat)
                    sf += float(w) * PyrLoad<float>(a + 4 * k);
                else
                    si += w * IntChannel(p, a, k);
            }
        switch (p->format) {
            case kPyrGrey8:
            case kPyrRGBA8Packed: {
                // The integer paths divide by 1630 while the weights sum to 1640. A uniform 255
                // gives 255 × 1640 / 1630 ≈ 256.6, which the clamp to 255 catches.
                float v = float(si) * (1.0f / 1630.0f);
                const int32_t b = TruncToInt32(v > 255.0f ? 255.0f : v);
                if (p->format == kPyrGrey8)
                    out[0] = uint8_t(b);
                else
                    PyrStore<uint32_t>(out, (PyrLoad<uint32_t>(out) & ~(255u << (24 - 8 * k))) | (uint32_t(b) << (24 - 8 * k)));
                break;
            }
            case kPyrGrey16:
            case kPyrRGBA16:
                // All inputs and weights are non-negative, so only an upper clamp is needed. A
                // uniform 32768 gives about 32969, which becomes 32768. The largest sum, 1640 ×
                // 65535, still fits in int32.
                PyrStore<uint16_t>(out + 2 * k, uint16_t(std::min(TruncToInt32(float(si) * (1.0f / 1630.0f)), 32768)));
                break;
            default: {
                float v = sf * (1.0f / 1640.0f);
                // !(v >= 0) is true for NaN as well as for negatives, so both become 0; a 1e9 tap
                // drives v past 65535, which is clamped.
                v = !(v >= 0.0f) ? 0.0f : (v > 65535.0f ? 65535.0f : v);
                PyrStore<float>(out + 4 * k, v);
            }
        }
    }
}

// Level L + 1 inside r (already within the level), written into bytes laid
// out as LevelBytes lays out the whole level.
void ReferenceRect(const PyramidDescriptor* p, int32_t L, const Rect& r, std::vector<uint8_t>& bytes) {
    // Offsets use level L + 1's width as the row stride, the same layout LevelBytes produces, so
    // only pixels inside r are overwritten.
    const size_t bpp = size_t(p->bytesPerPixel);
    for (int32_t Y = r.top; Y < r.bottom; ++Y)
        for (int32_t X = r.left; X < r.right; ++X)
            ReferencePixel(p, L, X, Y, &bytes[(size_t(Y) * size_t(p->levelWidth[L + 1]) + size_t(X)) * bpp]);
}

std::vector<uint8_t> ReferenceLevel(const PyramidDescriptor* p, int32_t L) {
    std::vector<uint8_t> bytes(size_t(p->levelWidth[L + 1]) * size_t(p->levelHeight[L + 1]) * size_t(p->bytesPerPixel));
    // Rect fields go top, left, bottom, right, so this covers the whole of level L + 1.
    ReferenceRect(p, L, Rect{0, 0, int16_t(p->levelHeight[L + 1]), int16_t(p->levelWidth[L + 1])}, bytes);
    return bytes;
}

// Any stored value: full byte and 16-bit ranges, and floats that are
// negative, huge, tiny or not a number now and then.
void FillRandom(PyramidDescriptor* p, uint32_t seed) {
    // A fixed seed makes each case reproducible, so a failing format and shape can be rerun with
    // the same bytes.
    std::mt19937 rng(seed);
    const bool smooth = seed & 1;  // half the cases: gradients, where sums land near the limits
    for (int32_t y = 0; y < p->levelHeight[0]; ++y)
        for (int32_t x = 0; x < p->levelWidth[0]; ++x) {
            uint8_t* a = PyrPixelAddress(p, 0, x, y);
            for (int32_t b = 0; b < p->bytesPerPixel; ++b) a[b] = uint8_t(rng());
            if (smooth && p->format != kPyrGreyFloat && p->format != kPyrRGBAFloat)
                for (int32_t b = 0; b < p->bytesPerPixel; ++b) a[b] = uint8_t((x * (b + 1) + y * 3) & 255);
            if (p->format == kPyrGreyFloat || p->format == kPyrRGBAFloat)
                for (int32_t k = 0; k < Channels(p->format); ++k) {
                    // Each of the four special values comes up for one pick in 64. 1e-40f is
                    // subnormal, and 1e9f is far above the 65535 limit applied to float levels.
                    const uint32_t pick = rng() % 64;
                    float v = float(rng() % 100000) / 997.0f;
                    if (pick == 0) v = std::nanf("");
                    if (pick == 1) v = -v;
                    if (pick == 2) v = 1e9f;
                    if (pick == 3) v = 1e-40f;
                    // Smooth cases overwrite any special value, so their float gradients never
                    // contain NaN or out-of-range taps.
                    if (smooth) v = float(x + y) * 0.37f;
                    PyrStore<float>(a + 4 * k, v);
                }
        }
}

struct Shape { int32_t w, h; };
constexpr Shape kShapes[] = {{1, 1}, {2, 1}, {1, 7}, {3, 3}, {5, 9}, {37, 23}, {261, 4}, {1100, 9}, {9, 1030}, {700, 530}};
constexpr int32_t kFormats[] = {kPyrGrey8, kPyrGrey16, kPyrRGBA8Packed, kPyrRGBA16, kPyrGreyFloat, kPyrRGBAFloat};

// Runs the body with GIMBALUX_PROCESSORS set to each count (empty: unset).
template <class Body>
void ForProcessorCounts(Body body) {
    // The body runs three times: with the variable set to 1, set to 3, and unset (labelled "all").
    // It is unset again afterwards so later tests see no override.
    for (const char* n : {"1", "3", ""}) {
        if (*n)
            setenv("GIMBALUX_PROCESSORS", n, 1);
        else
            unsetenv("GIMBALUX_PROCESSORS");
        body(std::string(*n ? n : "all"));
    }
    unsetenv("GIMBALUX_PROCESSORS");
}

// Each level L + 1 is compared with the reference computed from the engine's own level L, so every
// level is checked against its actual input rather than a chain of reference levels.
TEST_F(PyrTest, EveryLevelOfEveryFormatMatchesThePerPixelForm) {
    uint32_t seed = 1;
    for (const int32_t format : kFormats)
        for (const Shape& s : kShapes) {
            ScopedPyramid p(&g);
            ASSERT_EQ(TryToAllocatePyramid_new(p.get(), s.w, s.h, format, 0), 1);
            FillRandom(p.get(), seed++);
            ForProcessorCounts([&](const std::string& procs) {
                // The pyramid is rebuilt for each processor count, so each count has to reproduce
                // the same bytes from the same level 0.
                paint_mipmap_of_pyramid(p.get());
                for (int32_t L = 0; L < p->lastLevel; ++L)
                    ASSERT_EQ(LevelBytes(p.get(), L + 1), ReferenceLevel(p.get(), L))
                        << "format " << format << ", " << s.w << " x " << s.h << ", level " << L + 1 << ", processors "
                        << procs;
            });
        }
}

// A rebuild of part of a level writes exactly that part, the same bytes.
TEST_F(PyrTest, PartialRebuildsWriteOnlyTheirRectangle) {
    struct Case { int32_t w, h; Rect r; };  // r in level 1: top, left, bottom, right
    const Case cases[] = {{700, 530, {3, 5, 200, 341}},
                          {1100, 9, {1, 129, 4, 400}},
                          {1200, 1100, {0, 0, 550, 600}},
                          {1200, 1100, {17, 255, 549, 258}},
                          {37, 23, {0, 18, 12, 40}}};  // reaches past the level: clamped
    for (const int32_t format : kFormats)
        for (const Case& c : cases) {
            ScopedPyramid p(&g);
            ASSERT_EQ(TryToAllocatePyramid_new(p.get(), c.w, c.h, format, 0), 1);
            FillRandom(p.get(), uint32_t(format * 7 + c.w));
            // Taken before the loop; the marker fill and the expected bytes both span the whole of
            // level 1.
            const int32_t w1 = p->levelWidth[1], h1 = p->levelHeight[1];
            ForProcessorCounts([&](const std::string& procs) {
                // Level 1 holds a marker; only the rectangle may change.
                for (int32_t y = 0; y < h1; ++y)
                    for (int32_t x = 0; x < w1; ++x)
                        std::memset(PyrPixelAddress(p.get(), 1, x, y), 0x5A, size_t(p->bytesPerPixel));
                std::vector<uint8_t> expected = LevelBytes(p.get(), 1);
                Rect r = c.r;
                // The call may trim r. The test expects r.right to be cut to the level's width, as
                // in the 37 × 23 case whose right edge of 40 goes past level 1. ReferenceRect then
                // writes only the trimmed rectangle into the marker copy.
                UpdateNextSmallerLevel_core(p.get(), 0, &r);
                EXPECT_EQ(r.right, std::min<int16_t>(c.r.right, int16_t(w1)));
                ReferenceRect(p.get(), 0, r, expected);
                ASSERT_EQ(LevelBytes(p.get(), 1), expected)
                    << "format " << format << ", " << c.w << " x " << c.h << ", processors " << procs;
            });
        }
}

// ---------------------------------------------------------------------------
// The resample, one target pixel at a time.

void AxisTaps(int32_t c, int32_t maxIndex, bool wrap, int32_t out[5]) {
    // Taps are c − 2 … c + 2. With wrap, c is first reduced modulo n and out-of-range taps are
    // moved by one period; for n = 10 and c = 9 that gives 7, 8, 9, 0, 1. The final clamp still
    // matters: for n = 1, t = −2 becomes −1 after one shift and is clamped to 0. int64 keeps c ± 2
    // from overflowing.
    for (int i = 0; i < 5; ++i) {
        int64_t t = int64_t(c) + i - 2;
        if (wrap) {
            const int64_t n = int64_t(maxIndex) + 1;
            t = int64_t(c) % n + i - 2;
            if (t < 0) t += n;
            if (t > maxIndex) t -= n;
        }
        out[i] = int32_t(std::clamp<int64_t>(t, 0, maxIndex));
    }
}

// The 5 × 5 filtered sample of level L at pixel position (x, y).
void ReferenceSample(const Globals* g, const PyramidDescriptor* p, int32_t L, float x, float y, float out[4]) {
    // Adding 0.5 before truncating splits the position into a whole tap centre and a fraction in
    // 128ths. For x = 3.2, xs = 3.7, c = 3 and px = trunc(0.7 × 128) = 89. The clamp keeps px and
    // py inside the tables' 0 … 127 range.
    const float xs = x + 0.5f, ys = y + 0.5f;
    const int32_t c = TruncToInt32(xs), r = TruncToInt32(ys);
    const int32_t px = std::clamp(TruncToInt32((xs - float(c)) * 128.0f), 0, 127);
    const int32_t py = std::clamp(TruncToInt32((ys - float(r)) * 128.0f), 0, 127);
    int32_t cols[5], rows[5];
    // Columns wrap for any non-zero edge mode, but rows wrap only when the mode is neither 0 nor
    // 2, so mode 2 wraps horizontally alone.
    AxisTaps(c, p->levelMaxX[L], p->edgeMode != 0, cols);
    AxisTaps(r, p->levelMaxY[L], p->edgeMode != 0 && p->edgeMode != 2, rows);
    const Storage* s = g->storage;
    if (p->format == kPyrRGBAFloat) {
        float acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < 5; ++j) {
            float rs[4] = {0, 0, 0, 0};
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < 4; ++k)
                    rs[k] += s->gaussianPyrTableFloat[4 - i][px] * PyrLoad<float>(PyrPixelAddress(p, L, cols[i], rows[j]) + 4 * k);
            for (int k = 0; k < 4; ++k) acc[k] += s->gaussianPyrTableFloat[4 - j][py] * rs[k];
        }
        for (int k = 0; k < 4; ++k) out[k] = acc[k];
        return;
    }
    // 16-bit sources use the 32768 table, and each row sum is divided by 32768 (truncating) before
    // the vertical pass. 8-bit sources use the 2048 table undivided and are divided once at the
    // end by 4194304, which is 2048 × 2048, one factor per pass.
    const bool wide = p->format == kPyrRGBA16;
    const auto& table = wide ? s->gaussianPyrTable32768 : s->gaussianPyrTable2048;
    int64_t acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 5; ++j) {
        int64_t rs[4] = {0, 0, 0, 0};
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 4; ++k) rs[k] += int64_t(table[4 - i][px]) * IntChannel(p, PyrPixelAddress(p, L, cols[i], rows[j]), k);
        for (int k = 0; k < 4; ++k) acc[k] += int64_t(table[4 - j][py]) * (wide ? rs[k] / 32768 : rs[k]);
    }
    // 16-bit results stay on the 0 … 32768 scale; 8-bit results come out on the 0 … 255 scale.
    for (int k = 0; k < 4; ++k) out[k] = wide ? float(acc[k]) * (1.0f / 32768.0f) : float(int32_t(acc[k])) * (1.0f / 4194304.0f);
}

int32_t ReferenceByte(int32_t format, float c) {
    if (format == kPyrRGBA8Packed) return std::clamp(TruncToInt32(c), 0, 255);
    // 16-bit values map to bytes as (v + 1) / 128, capped at 255: 126 gives 0, 127 gives 1, 16384
    // gives 128, and 32639 gives 255.
    if (format == kPyrRGBA16) return std::min((std::clamp(TruncToInt32(c), 0, 32768) + 1) / 128, 255);
    return make8from32f(c);
}

// Level 0 of the target inside t, as the resample defines it.
std::vector<uint8_t> ReferenceResample(const Globals* g, const PyramidDescriptor* src, const PyramidDescriptor* dst,
                                       const Rect& t, float level) {
    // Starts from the target's current level 0, so pixels outside t keep their random fill.
    std::vector<uint8_t> bytes = LevelBytes(dst, 0);
    int32_t whole = 0;
    float fraction = 0.0f;
    // A level above lastLevel pins whole to lastLevel with no blend. A negative level, or NaN
    // (which fails both comparisons), gives level 0 with no blend. For 2.48, whole = 2 and
    // fraction = 0.48.
    if (level > float(src->lastLevel)) {
        whole = src->lastLevel;
    } else if (level >= 0.0f) {
        whole = TruncToInt32(level);
        fraction = level - float(whole);
    }
    // Capped at lastLevel − 1, so level 99 samples lastLevel − 1 alone, since its fraction is 0.
    const int32_t L = std::min(whole, src->lastLevel - 1);
    const int32_t W = t.right - t.left, H = t.bottom - t.top;
    for (int32_t i = 0; i < H; ++i)
        for (int32_t j = 0; j < W; ++j) {
            float u, v, a[4], b[4];
            IntegerScanToUnitary2(j, i, &u, &v, float(W), float(H));
            // u and v depend only on the position inside t. The −0.5 here is undone by the +0.5 in
            // ReferenceSample.
            ReferenceSample(g, src, L, float(src->levelWidth[L]) * u - 0.5f, float(src->levelHeight[L]) * v - 0.5f, a);
            if (fraction != 0.0f) {
                ReferenceSample(g, src, L + 1, float(src->levelWidth[L + 1]) * u - 0.5f,
                                float(src->levelHeight[L + 1]) * v - 0.5f, b);
                // Linear blend toward the next smaller level; a fraction of 0.48 takes 48 % of the
                // way from a to b.
                for (int k = 0; k < 4; ++k) a[k] = a[k] + (b[k] - a[k]) * fraction;
            }
            const int32_t x = t.left + j, y = t.top + i;
            // Pixels of t outside the target are still sampled but not stored. With {−3, 30, 50,
            // 45} on a 40 × 30 target, only rows 0 … 29 and columns 30 … 39 are written.
            if (!PyrInLevel(dst, 0, x, y)) continue;
            // The target is packed RGBA8, so the stride is 4 bytes per pixel, and alpha is always
            // written as 255.
            PyrStore<uint32_t>(&bytes[(size_t(y) * size_t(dst->levelWidth[0]) + size_t(x)) * 4],
                               PackRGBA8(ReferenceByte(src->format, a[0]), ReferenceByte(src->format, a[1]),
                                         ReferenceByte(src->format, a[2]), 255));
        }
    return bytes;
}

TEST_F(PyrTest, ResamplesMatchThePerPixelForm) {
    struct Source { int32_t format, w, h, edgeMode; };
    const Source sources[] = {{kPyrRGBA8Packed, 700, 530, 0}, {kPyrRGBA8Packed, 1030, 600, 1},
                              {kPyrRGBA8Packed, 1, 1, 0},     {kPyrRGBA16, 333, 517, 0},
                              {kPyrRGBA16, 1030, 40, 2},      {kPyrRGBAFloat, 300, 301, 0},
                              {kPyrRGBAFloat, 7, 600, 1}};
    struct Target { int32_t w, h; Rect r; float level; };
    const Target targets[] = {{88, 66, {0, 0, 66, 88}, 2.48f},     {300, 200, {0, 0, 200, 300}, 0.0f},
                              {300, 200, {7, 11, 190, 290}, 1.0f}, {64, 64, {0, 0, 64, 64}, -1.0f},
                              {5, 301, {0, 0, 301, 5}, 0.37f},     {40, 30, {-3, 30, 50, 45}, 99.0f},
                              {1, 1, {0, 0, 1, 1}, std::nanf("")}, {600, 520, {0, 0, 520, 600}, 3.75f}};
    uint32_t seed = 100;
    for (const Source& s : sources) {
        ScopedPyramid src(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(src.get(), s.w, s.h, s.format, s.edgeMode), 1);
        FillRandom(src.get(), seed++);
        if (s.format == kPyrRGBA16)  // the 16-bit scale: 0 … 32768
            for (int32_t y = 0; y < s.h; ++y)
                for (int32_t x = 0; x < s.w; ++x)
                    for (int k = 0; k < 4; ++k) {
                        uint8_t* a = PyrPixelAddress(src.get(), 0, x, y) + 2 * k;
                        // Reducing modulo 32769 keeps every channel within 0 … 32768.
                        PyrStore<uint16_t>(a, uint16_t(PyrLoad<uint16_t>(a) % 32769));
                    }
        if (s.format == kPyrRGBAFloat)  // mostly within 0 … 1, where bytes differ
            for (int32_t y = 0; y < s.h; ++y)
                for (int32_t x = 0; x < s.w; ++x)
                    for (int k = 0; k < 4; ++k) {
                        uint8_t* a = PyrPixelAddress(src.get(), 0, x, y) + 4 * k;
                        // FillRandom's floats reach about 100.3 (99999 / 997), so dividing by 90
                        // puts most values below about 1.1.
                        PyrStore<float>(a, PyrLoad<float>(a) / 90.0f);
                    }
        // Built once per source, before any expected bytes are computed from its levels.
        paint_mipmap_of_pyramid(src.get());
        for (const Target& t : targets) {
            ScopedPyramid dst(&g);
            ASSERT_EQ(TryToAllocatePyramid_new(dst.get(), t.w, t.h, kPyrRGBA8Packed, 0), 1);
            FillRandom(dst.get(), seed++);
            // Computed once, before the processor loop. Each run rewrites the same rectangle over
            // the same untouched bytes, so one expectation serves all three counts.
            const std::vector<uint8_t> expected = ReferenceResample(&g, src.get(), dst.get(), t.r, t.level);
            ForProcessorCounts([&](const std::string& procs) {
                ScalePyrNicely_core(src.get(), dst.get(), &t.r, t.level, &g);
                const std::string where = "format " + std::to_string(s.format) + " " + std::to_string(s.w) + " x " +
                                          std::to_string(s.h) + " into " + std::to_string(t.w) + " x " +
                                          std::to_string(t.h) + " at level " + std::to_string(t.level) +
                                          ", processors " + procs;
                ASSERT_EQ(LevelBytes(dst.get(), 0), expected) << where;
                // The resample must also rebuild every smaller level of the target from its new
                // level 0.
                for (int32_t L = 0; L < dst->lastLevel; ++L)
                    ASSERT_EQ(LevelBytes(dst.get(), L + 1), ReferenceLevel(dst.get(), L)) << where << ", level " << L + 1;
            });
        }
    }
}

}  // namespace
}  // namespace pyrtest
