// Sampling tables, filtered point samples and unit-coordinate samples.
#include <bit>
#include <cmath>

#include "Filter/pyramids/pyr_kernels.h"
#include "Filter/pyramids/pyr_sampler_blurred_unit.h"
#include "pyr_support.h"

namespace pyrtest {
namespace {

// Checks the phase-0 and phase-64 columns of the 2048-scaled table and the float table, five rows
// each. Row k holds the weight of the tap at offset 2 − k, matching how ReferenceSample indexes
// the tables with [2 - dx].
TEST_F(PyrTest, TableColumnsOfTheListedPhases) {
    struct Case { int32_t phase; int32_t w2048[5]; float wf[5]; };
    const Case cases[] = {
        {0, {0, -95, 1217, 1018, -92}, {0.0f, -0.046494f, 0.594386f, 0.497274f, -0.045166f}},
        {64, {-27, 238, 1737, 115, -15}, {-0.013511f, 0.116435f, 0.848497f, 0.056232f, -0.007653f}},
    };
    // Integer entries are compared exactly; float entries only to 1e-6, because the expected
    // floats are printed to six decimals.
    for (const Case& c : cases)
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(int32_t(storage->gaussianPyrTable2048[k][c.phase]), c.w2048[k]) << c.phase << " row " << k;
            EXPECT_NEAR(storage->gaussianPyrTableFloat[k][c.phase], c.wf[k], 1e-6) << c.phase << " row " << k;
        }
    EXPECT_EQ(storage->gaussianPyrTableFloat[0][0], 0.0f);  // no sub-sample within reach of offset +2
}

// Each of the 128 phase columns must sum exactly to its scale: 2048, 32768, or 1.0 for floats. The
// float column must also match a reference rebuilt here in double precision.
TEST_F(PyrTest, TableColumnsSumToTheirScaleAndFollowTheKernel) {
    for (int32_t p = 0; p < 128; ++p) {
        int32_t s2048 = 0, s32768 = 0;
        double sf = 0;
        for (int k = 0; k < 5; ++k) {
            s2048 += int32_t(storage->gaussianPyrTable2048[k][p]);
            s32768 += int32_t(storage->gaussianPyrTable32768[k][p]);
            sf += storage->gaussianPyrTableFloat[k][p];
        }
        EXPECT_EQ(s2048, 2048) << p;
        EXPECT_EQ(s32768, 32768) << p;
        EXPECT_NEAR(sf, 1.0, 1e-6) << p;
        // Against the kernel averaged in double, with the full π: the weight of
        // offset d is the mean of K(p/128 − j/21 − d), normalised.
        double w[5], total = 0;
        for (int k = 0; k < 5; ++k) {
            w[k] = 0;
            for (int j = 0; j < 20; ++j) {
                const double x = p / 128.0 - j / 21.0 - (2 - k);
                // The kernel is sinc(x)·sinc(x/2) and is zero outside |x| < 2. The x == 0 branch
                // avoids the 0/0 at the centre.
                const double t = std::abs(x) < 2 ? (x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x) * std::sin(M_PI * x / 2) / (M_PI * x / 2)) : 0;
                w[k] += t;
            }
            total += w[k];
        }
        // The reference weights are normalised by their own total, so the check holds whatever the
        // absolute scale of the averaged kernel.
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(storage->gaussianPyrTableFloat[k][p], w[k] / total, 2e-6) << p << " row " << k;
            // Truncation toward zero of the first four rows.
            if (k < 4) {
                // Row 4 is not held to truncation; only the exact column sum constrains it. At
                // phase 64, rows 0–3 truncate to −27, 238, 1737 and 115, and row 4's −15 brings
                // the sum to 2048.
                EXPECT_EQ(int32_t(storage->gaussianPyrTable2048[k][p]), int32_t(std::trunc(storage->gaussianPyrTableFloat[k][p] * 2048.0f)));
            }
        }
    }
    // Snapshots the storage and runs the initialiser again. The 2048 and float tables must come
    // back byte-identical, so repeated initialisation is deterministic.
    Storage copy;
    std::memcpy(&copy, storage, sizeof copy);
    initGaussianPyrTable(&g);
    EXPECT_EQ(std::memcmp(copy.gaussianPyrTable2048, storage->gaussianPyrTable2048, sizeof copy.gaussianPyrTable2048), 0);
    EXPECT_EQ(std::memcmp(copy.gaussianPyrTableFloat, storage->gaussianPyrTableFloat, sizeof copy.gaussianPyrTableFloat), 0);
}

// A sample computed the plain way: 25 clamped taps and the table weights, in
// the variant's arithmetic.
std::array<double, 4> ReferenceSample(const Globals* g, const PyramidDescriptor* p, int32_t L, float x, float y) {
    // Adding 0.5 and truncating yields the centre tap and a 0–127 phase. For example, x = 1.3
    // gives xs = 1.8, c = 1 and px = int(102.4) = 102, while x = 10.0 gives c = 10 and px = 64.
    const float xs = x + 0.5f, ys = y + 0.5f;
    const int32_t c = int32_t(xs), r = int32_t(ys);
    const int32_t px = int32_t((xs - c) * 128.0f), py = int32_t((ys - r) * 128.0f);
    const Storage* s = g->storage;
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
        int64_t acc = 0;
        double accf = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            int64_t rs = 0;
            double rsf = 0;
            for (int dx = -2; dx <= 2; ++dx) {
                int32_t ch[4];
                // Tap coordinates can fall outside the image here. They are passed unchanged, so
                // edge handling is left to the accessor.
                get_pyramid_sample_pointColorcall(c + dx, r + dy, p, L, &ch[0], &ch[1], &ch[2], &ch[3]);
                // The 8-bit path keeps each row sum at the full 2048 scale, so the final total
                // carries 2048 × 2048 = 4194304.
                if (p->format == kPyrRGBA8Packed) rs += int64_t(s->gaussianPyrTable2048[2 - dx][px]) * ch[k];
                if (p->format == kPyrRGBA16) rs += int64_t(s->gaussianPyrTable32768[2 - dx][px]) * ch[k];
                if (p->format == kPyrRGBAFloat) rsf += double(s->gaussianPyrTableFloat[2 - dx][px]) * std::bit_cast<float>(ch[k]);
            }
            if (p->format == kPyrRGBA8Packed) acc += int64_t(s->gaussianPyrTable2048[2 - dy][py]) * rs;
            if (p->format == kPyrRGBA16) acc += int64_t(s->gaussianPyrTable32768[2 - dy][py]) * (rs / 32768);
            // This runs for every format, but its result is used only for float pyramids.
            accf += double(s->gaussianPyrTableFloat[2 - dy][py]) * rsf;
        }
        // The integer sums become single precision once, at the end.
        out[k] = p->format == kPyrRGBA8Packed ? double(float(acc)) / 4194304.0
                 : p->format == kPyrRGBA16    ? double(float(acc)) / 32768.0
                                              : accf;
    }
    return out;
}

// Dispatches on the format. Any format other than RGBA8Packed or RGBA16 goes to the 128-bit
// sampler.
std::array<float, 4> Sample(const Globals* g, const PyramidDescriptor* p, int32_t L, float x, float y) {
    std::array<float, 4> o{};
    auto f = p->format == kPyrRGBA8Packed ? gauss_pyramid_sample4
             : p->format == kPyrRGBA16    ? gauss_pyramid_sample64bit
                                          : gauss_pyramid_sample128bit;
    f(g, p, L, x, y, &o[0], &o[1], &o[2], &o[3]);
    return o;
}

// With period 0, each pixel channel is a fresh draw. With period > 0, a period × period tile of
// draws repeats, so pixel (x, y) equals pixel (x − period, y). The tile is always drawn first, so
// a given seed yields the same image in both modes.
void FillNoise(PyramidDescriptor* p, uint32_t seed, int32_t period = 0) {
    std::mt19937 rng(seed);
    std::vector<int32_t> tile(4 * std::max(period, 1) * std::max(period, 1));
    for (auto& v : tile) v = int32_t(rng());
    for (int32_t y = 0; y < p->levelHeight[0]; ++y)
        for (int32_t x = 0; x < p->levelWidth[0]; ++x) {
            int32_t c[4];
            for (int k = 0; k < 4; ++k) {
                const uint32_t h = period ? uint32_t(tile[4 * ((y % period) * period + x % period) + k]) : rng();
                // Channel ranges: 8-bit 0–255, 16-bit 0–32768 inclusive, float 0–0.9999, the last
                // stored as its bit pattern in the int32.
                c[k] = p->format == kPyrRGBA8Packed ? int32_t(h % 256)
                       : p->format == kPyrRGBA16    ? int32_t(h % 32769)
                                                    : std::bit_cast<int32_t>(float(h % 10000) / 10000.0f);
            }
            set_pyramid_sample_pointColor(x, y, p, 0, c[0], c[1], c[2], c[3]);
        }
}

// A 1100 × 600 image spans several tiles. The positions include negative coordinates, points far
// past both edges, and points near multiples of 512. Integer formats must equal the plain sum
// exactly; floats may differ by 1e-5.
TEST_F(PyrTest, SamplesAgreeWithThePlainSumEverywhere) {
    const float positions[][2] = {{-0.5f, -0.5f}, {0.0f, 0.0f},     {1.3f, 7.9f},   {100.25f, 3.5f},
                                  {511.5f, 200.2f}, {509.7f, 511.1f}, {513.0f, 513.0f}, {1099.4f, 599.9f},
                                  {1200.0f, 50.0f}, {20.0f, 5000.0f}, {700.77f, 300.01f}};
    for (int32_t format : {kPyrRGBA8Packed, kPyrRGBA16, kPyrRGBAFloat}) {
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 1100, 600, format, 0), 1);
        FillNoise(p.get(), 7);
        for (auto& pos : positions) {
            const auto got = Sample(&g, p.get(), 0, pos[0], pos[1]);
            const auto want = ReferenceSample(&g, p.get(), 0, pos[0], pos[1]);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[k], format == kPyrRGBAFloat ? 1e-5 : 0.0)
                    << "format " << format << " at " << pos[0] << "," << pos[1] << " ch " << k;
        }
    }
}

// Because every weight column sums exactly to its scale, a constant c comes back unchanged. For
// 8-bit, c·2048·2048/4194304 = c; for 16-bit, each row gives c·32768/32768 = c and the column then
// gives c again.
TEST_F(PyrTest, UniformAreasComeBackExactly) {
    struct Case { int32_t format; int32_t c[4]; };
    const Case cases[] = {{kPyrRGBA8Packed, {0, 17, 200, 255}}, {kPyrRGBA16, {0, 1, 16384, 32768}}};
    for (const Case& c : cases) {
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 600, 40, c.format, 0), 1);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 600; ++x) set_pyramid_sample_pointColor(x, y, p.get(), 0, c.c[0], c.c[1], c.c[2], c.c[3]);
        for (float x : {0.0f, 3.3f, 511.7f, 599.0f})
            for (float y : {0.0f, 20.1f, 39.9f}) {
                const auto o = Sample(&g, p.get(), 0, x, y);
                for (int k = 0; k < 4; ++k) EXPECT_EQ(o[k], float(c.c[k])) << x << "," << y;
            }
    }
    // The float case is sampled on the top row, where the taps reach rows −2 and −1, so it also
    // covers edge reads.
    ScopedPyramid f(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(f.get(), 30, 30, kPyrRGBAFloat, 0), 1);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) set_pyramid_sample_point128bit_floats(x, y, f.get(), 0, 0.3f, 0.3f, 0.3f, 1.0f);
    const auto o = Sample(&g, f.get(), 0, 10.2f, 0.0f);
    EXPECT_NEAR(o[0], 0.3f, 1e-6);
}

// Only pixel (10, 10) is non-zero, so only the centre tap contributes. Its weight is row 2 at
// phase 64, which is 1737 on both axes.
TEST_F(PyrTest, AnIntegerPositionBlursALittle) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 20, 20, kPyrRGBA8Packed, 0), 1);
    set_pyramid_sample_point4(10, 10, p.get(), 0, 255, 0, 0, 0);
    const auto o = Sample(&g, p.get(), 0, 10.0f, 10.0f);
    // 255 · 1737² / 4194304 ≈ 183.43.
    EXPECT_EQ(o[0], float(255 * 1737 * 1737) / 4194304.0f);  // both phases 64
    // The samplers do not clamp: the negative lobes undershoot beside the pixel.
    EXPECT_LT(Sample(&g, p.get(), 0, 12.0f, 10.0f)[0], 0.0f);
}

// With period-100 noise, every pixel equals the one 300 to the left or above. A sample straddling
// the 512 or 1024 tile seam must therefore equal the same block 300 pixels earlier, which lies
// inside one tile.
TEST_F(PyrTest, ABlockAcrossATileSeamMatchesTheSameBlockInsideATile) {
    for (int32_t format : {kPyrRGBA8Packed, kPyrRGBA16, kPyrRGBAFloat}) {
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 1100, 1100, format, 0), 1);
        FillNoise(p.get(), 3, 100);  // period 100: x = 511.x sees what x = 211.x sees
        for (auto [x, y] : {std::pair{511.3f, 211.6f}, {210.0f, 512.4f}, {510.9f, 510.8f}, {1023.5f, 1023.5f}}) {
            // Only coordinates past 500 are shifted. For example, (510.9, 510.8) is compared with
            // (210.9, 210.8).
            const float ix = x > 500 ? x - 300.0f : x, iy = y > 500 ? y - 300.0f : y;
            const auto seam = Sample(&g, p.get(), 0, x, y);
            const auto inside = Sample(&g, p.get(), 0, ix, iy);
            for (int k = 0; k < 4; ++k) {
                if (format == kPyrRGBAFloat) EXPECT_NEAR(seam[k], inside[k], 1e-5);
                else EXPECT_EQ(seam[k], inside[k]) << format << " " << x << "," << y;
            }
        }
    }
}

// The last argument of TryToAllocatePyramid_new is the edge mode; this test uses 0, 1 and 2.
TEST_F(PyrTest, EdgeModes) {
    const int32_t W = 37, H = 23;
    ScopedPyramid clamp(&g), wrap(&g), wrapCols(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(clamp.get(), W, H, kPyrRGBA8Packed, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(wrap.get(), W, H, kPyrRGBA8Packed, 1), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(wrapCols.get(), W, H, kPyrRGBA8Packed, 2), 1);
    for (auto* p : {clamp.get(), wrap.get(), wrapCols.get()}) FillNoise(p, 11);
    // Far past the right edge every column tap reads the last column.
    ScopedPyramid lastCol(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(lastCol.get(), W, H, kPyrRGBA8Packed, 0), 1);
    for (int32_t y = 0; y < H; ++y) {
        int32_t c[4];
        get_pyramid_sample_pointColorcall(W - 1, y, clamp.get(), 0, &c[0], &c[1], &c[2], &c[3]);
        for (int32_t x = 0; x < W; ++x) set_pyramid_sample_pointColor(x, y, lastCol.get(), 0, c[0], c[1], c[2], c[3]);
    }
    // x = 18 keeps all five column taps (16–20) inside the 37-wide image, so they read only
    // lastCol's copied column. That must equal clamp's reading at x = 5000.
    EXPECT_EQ(Sample(&g, clamp.get(), 0, 5000.0f, 9.3f), Sample(&g, lastCol.get(), 0, 18.0f, 9.3f));

    for (float x : {0.0f, 0.4f, 1.7f, 20.2f, 35.9f})
        for (float y : {0.0f, 1.2f, 11.5f, 21.8f}) {
            // In the wrapping mode, shifting by a whole width or height must return an identical
            // sample.
            EXPECT_EQ(Sample(&g, wrap.get(), 0, x + W, y), Sample(&g, wrap.get(), 0, x, y)) << x << "," << y;
            EXPECT_EQ(Sample(&g, wrap.get(), 0, x, y + H), Sample(&g, wrap.get(), 0, x, y)) << x << "," << y;
            EXPECT_EQ(Sample(&g, wrapCols.get(), 0, x + W, y), Sample(&g, wrapCols.get(), 0, x, y));
        }
    // Mode 2 clamps rows: far below reads the last row only.
    EXPECT_EQ(Sample(&g, wrapCols.get(), 0, 10.0f, 1000.0f), Sample(&g, wrapCols.get(), 0, 10.0f, 5000.0f));
    // Mode 2 does not wrap rows, so moving down by H changes the sample.
    EXPECT_NE(Sample(&g, wrapCols.get(), 0, 10.0f, 1.0f + H), Sample(&g, wrapCols.get(), 0, 10.0f, 1.0f));
    // Beside the left edge a wrapped sample reads the right edge.
    EXPECT_NE(Sample(&g, wrap.get(), 0, 0.0f, 5.0f), Sample(&g, clamp.get(), 0, 0.0f, 5.0f));
}

// At y = 0.2 the centre row is 0 and the taps reach rows −2 to 2. The float sampler must weigh all
// five rows exactly as the reference does.
TEST_F(PyrTest, FloatSamplesBesideTheTopEdgeWeighFiveRows) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 16, 16, kPyrRGBAFloat, 0), 1);
    FillNoise(p.get(), 5);
    const auto got = Sample(&g, p.get(), 0, 7.3f, 0.2f);
    const auto want = ReferenceSample(&g, p.get(), 0, 7.3f, 0.2f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6);
}

TEST_F(PyrTest, GreySampler) {
    ScopedPyramid p(&g), empty(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 9, 9, kPyrGrey8, 0), 1);
    set_pyramid_sample_point1(4, 4, p.get(), 0, 200);
    // This is the same single-pixel arithmetic as the RGBA test: 200 · 1737² / 4194304.
    EXPECT_EQ(gauss_pyramid_sample1(&g, p.get(), 0, 4.0f, 4.0f), float(200 * 1737 * 1737) / 4194304.0f);
    // A pyramid that was never allocated samples as 0.
    EXPECT_EQ(gauss_pyramid_sample1(&g, empty.get(), 0, 4.0f, 4.0f), 0.0f);
}

TEST_F(PyrTest, UnitSamplesBetweenLevels) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 64, 32, kPyrRGBA16, 0), 1);
    FillNoise(p.get(), 9);
    paint_mipmap_of_pyramid(p.get());
    // Calls the blurred unit sampler with a level and a fraction f toward the next level, at unit
    // coordinates u and v.
    auto unit = [&](int32_t level, float f, float u, float v) {
        std::array<float, 4> o{};
        blurred_unit_gauss_pyramid_sampleColorcall(&g, p.get(), level, f, u, v, &o[0], &o[1], &o[2], &o[3]);
        return o;
    };
    const float u = 0.37f, v = 0.61f;
    // Maps unit coordinates to level L's pixel coordinates, u·width − 0.5, so that it lands where
    // the unit sampler should.
    auto at = [&](int32_t L) { return Sample(&g, p.get(), L, float(p->levelWidth[L]) * u - 0.5f, float(p->levelHeight[L]) * v - 0.5f); };
    const int32_t last = p->lastLevel;
    EXPECT_EQ(unit(2, 0.0f, u, v), at(2));
    // A negative level reads level 0. Level last, or any level beyond it, reads last − 1 when the
    // fraction is 0.
    EXPECT_EQ(unit(-3, 0.0f, u, v), at(0));
    EXPECT_EQ(unit(last, 0.0f, u, v), at(last - 1));
    EXPECT_EQ(unit(last + 5, 0.0f, u, v), at(last - 1));
    // A NaN fraction acts as 0.
    EXPECT_EQ(unit(2, NAN, u, v), at(2));
    const auto a = at(2), b = at(3), half = unit(2, 0.5f, u, v);
    // A fraction of 0.5 blends levels 2 and 3 linearly in float.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(half[k], a[k] + (b[k] - a[k]) * 0.5f);
    // At the last level the fraction is kept: the blend runs from last − 1 toward last.
    const auto top = unit(last, 0.25f, u, v);
    const auto a2 = at(last - 1), b2 = at(last);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(top[k], a2[k] + (b2[k] - a2[k]) * 0.25f);
}

// Channel 0 rises by 11 per column and channel 1 by 40 per row. Ramped samples take pixel
// coordinates directly, so (2, 1) is pixel (2, 1): 10 + 22 = 32 and 40.
TEST_F(PyrTest, RampedSamples) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 4, 3, kPyrRGBA8Packed, 0), 1);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) set_pyramid_sample_point4(x, y, p.get(), 0, 10 + 11 * x, 40 * y, 255, 7);
    int32_t c[4];
    auto point = [&](float x, float y) {
        get_ramped_pyramid_sample_pointColor(x, y, p.get(), 0, &c[0], &c[1], &c[2], &c[3]);
        return std::array<int32_t, 4>{c[0], c[1], c[2], c[3]};
    };
    EXPECT_EQ(point(2.0f, 1.0f), (std::array<int32_t, 4>{32, 40, 255, 7}));
    // 0.5 lies halfway between 10 and 21, giving 15.5, which truncates to 15.
    EXPECT_EQ(point(0.5f, 0.0f)[0], 15);  // between 10 and 21
    // 0.25 of the way from row 0 (0) to row 1 (40) gives 10.
    EXPECT_EQ(point(0.0f, 0.25f)[1], 10);
    EXPECT_EQ(point(-3.0f, -1.0f), point(0.0f, 0.0f));  // clamped corners
    EXPECT_EQ(point(9.0f, 9.0f), point(3.0f, 2.0f));
    EXPECT_EQ(point(-0.5f, 0.0f)[0], 10);

    // Between levels: truncated blend of the two levels' bilinear samples.
    ScopedPyramid row(&g);
    // A 256-wide row halves eight times down to 1, so there are nine levels (0–8).
    ASSERT_EQ(TryToAllocatePyramid_new(row.get(), 256, 1, kPyrRGBA8Packed, 0), 1);
    for (int32_t x = 0; x < 256; ++x) set_pyramid_sample_point4(x, 0, row.get(), 0, x, 255 - x, x / 2, 255);
    paint_mipmap_of_pyramid(row.get());
    EXPECT_EQ(row->lastLevel, 8);
    int32_t a[4], b[4], m[4];
    blurred_unit_ramped_pyramid_sampleColor(&g, row.get(), 0, 0.0f, 100.5f / 256.0f, 0.0f, &a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 100);  // a pixel centre: the pixel itself; v = 0 reads the only row
    EXPECT_EQ(a[1], 155);
    blurred_unit_ramped_pyramid_sampleColor(&g, row.get(), 1, 0.0f, 100.5f / 256.0f, 0.0f, &b[0], &b[1], &b[2], &b[3]);
    blurred_unit_ramped_pyramid_sampleColor(&g, row.get(), 0, 0.5f, 100.5f / 256.0f, 0.0f, &m[0], &m[1], &m[2], &m[3]);
    // The blend between levels is computed in float and truncated toward zero when stored.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m[k], int32_t(float(a[k]) + float(b[k] - a[k]) * 0.5f));
    int32_t t[4], t2[4];
    // Level 99 with fraction 0 reads level 7. At u = 0.5 and v = 0 this is pixel (width₇·0.5 −
    // 0.5, −0.5) of level 7.
    blurred_unit_ramped_pyramid_sampleColor(&g, row.get(), 99, 0.0f, 0.5f, 0.0f, &t[0], &t[1], &t[2], &t[3]);
    get_ramped_pyramid_sample_pointColor(float(row->levelWidth[7]) * 0.5f - 0.5f, -0.5f, row.get(), 7, &t2[0], &t2[1], &t2[2], &t2[3]);
    EXPECT_EQ(std::vector<int32_t>(t, t + 4), std::vector<int32_t>(t2, t2 + 4));
}

TEST(PyrKernels, QuickLogarithm) {
    struct Case { float x, want; };
    const Case cases[] = {{1.0f, 0.0f}, {0.5f, 0.0f}, {-8.0f, 0.0f}, {2.0f, 0.9999985f}, {3.0f, 1.5999985f},
                          {4.0f, 1.9999985f}, {1.5f, 0.5999985f}, {NAN, 0.0f}};
    // Inputs of 1 or less, and NaN, give 0. Doubling the input adds exactly 1 (1.5 → 3, 2 → 4),
    // just under the exact log2.
    for (const Case& c : cases) EXPECT_NEAR(log2approximation(c.x), c.want, 2e-7) << c.x;
    // Over 1 to 1e6 in steps of ×1.37, the approximation stays within 0.02 of std::log2.
    for (float x = 1.0f; x < 1e6f; x *= 1.37f) EXPECT_NEAR(log2approximation(x), std::log2(x), 0.02) << x;
}

}  // namespace
}  // namespace pyrtest
