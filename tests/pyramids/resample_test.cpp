// Resampling into a packed RGBA8 target.
#include <bit>

#include "Filter/pyramids/pyr_kernels.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/pyramids/pyr_resample.h"
#include "Filter/pyramids/pyr_sampler_blurred_unit.h"
#include "pyr_support.h"

namespace pyrtest {
namespace {

// The channel values go to set_pyramid_sample_pointColor as given; float tests pass bit patterns
// from std::bit_cast.
void FillUniform(PyramidDescriptor* p, int32_t c1, int32_t c2, int32_t c3, int32_t a) {
    for (int32_t y = 0; y < p->levelHeight[0]; ++y)
        for (int32_t x = 0; x < p->levelWidth[0]; ++x) set_pyramid_sample_pointColor(x, y, p, 0, c1, c2, c3, a);
    paint_mipmap_of_pyramid(p);
}

std::array<int32_t, 4> Pixel(const PyramidDescriptor* p, int32_t L, int32_t x, int32_t y) {
    std::array<int32_t, 4> c{};
    get_pyramid_sample_point4call(x, y, p, L, &c[0], &c[1], &c[2], &c[3]);
    return c;
}

TEST_F(PyrTest, SixteenBitValuesBecomeBytes) {
    struct Case { int32_t v, byte; };
    const Case cases[] = {{0, 0}, {126, 0}, {127, 1}, {255, 2}, {16384, 128}, {32639, 255}, {32767, 255}, {32768, 255}};
    ScopedPyramid src(&g), dst(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(src.get(), 40, 30, kPyrRGBA16, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(dst.get(), 40, 10, kPyrRGBA8Packed, 0), 1);
    for (const Case& c : cases) {
        // Alpha goes in as 0, yet the expected output alpha is 255.
        FillUniform(src.get(), c.v, c.v, c.v, 0);
        // The same width: level 0 alone, whose uniform value is exact.
        const Rect s{0, 0, 30, 40}, t{0, 0, 10, 40};
        // Source and target are both 40 wide, so sampling stays on level 0, where a uniform fill
        // is exact; each case then checks only the byte mapping.
        ScalePyrNicely_TargetAlways4(src.get(), dst.get(), &s, &t, 0.5f, &g);
        EXPECT_EQ(Pixel(dst.get(), 0, 4, 6), (std::array<int32_t, 4>{c.byte, c.byte, c.byte, 255})) << c.v;
    }
}

TEST_F(PyrTest, EightBitAndFloatSourcesBecomeBytes) {
    ScopedPyramid s8(&g), sf(&g), dst(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(s8.get(), 50, 50, kPyrRGBA8Packed, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(sf.get(), 50, 50, kPyrRGBAFloat, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(dst.get(), 20, 20, kPyrRGBA8Packed, 0), 1);
    const Rect s{0, 0, 50, 50}, t{0, 0, 20, 20};
    // Source alpha is 3, but the target alpha comes out 255.
    FillUniform(s8.get(), 0, 77, 255, 3);
    ScalePyrNicely_TargetAlways4(s8.get(), dst.get(), &s, &t, 0.5f, &g);
    EXPECT_EQ(Pixel(dst.get(), 0, 10, 10), (std::array<int32_t, 4>{0, 77, 255, 255}));  // alpha is always 255
    auto bits = [](float f) { return std::bit_cast<int32_t>(f); };
    FillUniform(sf.get(), bits(0.5f), bits(-0.2f), bits(3.0f), bits(0.0f));
    ScalePyrNicely_TargetAlways4(sf.get(), dst.get(), &s, &t, 0.5f, &g);
    // As the test expects: 0.5 becomes 127, −0.2 becomes 0, and 3.0 becomes 255.
    EXPECT_EQ(Pixel(dst.get(), 0, 3, 17), (std::array<int32_t, 4>{127, 0, 255, 255}));
}

TEST_F(PyrTest, TheWidthRatioPicksTheBlurLevel) {
    ScopedPyramid src(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(src.get(), 256, 256, kPyrRGBA8Packed, 0), 1);
    std::mt19937 rng(1);
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) set_pyramid_sample_point4(x, y, src.get(), 0, rng() % 256, rng() % 256, rng() % 256, 255);
    paint_mipmap_of_pyramid(src.get());
    struct Case { int32_t targetW, targetH; int32_t whole; float fraction; };
    // The expected fraction is log2approximation(ratio) − 0.5. For ratio 2 that is about 0.5, as
    // the final EXPECT_NEAR checks. For ratio 8 it is about 2.5, so whole is 2 and the fraction is
    // l8 − 2.
    const float l2 = log2approximation(2.0f) - 0.5f, l8 = log2approximation(8.0f) - 0.5f;
    const Case cases[] = {
        {128, 100, 0, l2},                 // shrink by 2: levels 0 and 1 about half and half
        {32, 32, 2, l8 - 2.0f},            // shrink by 8: between 2 and 3
        {300, 300, 0, 0.0f},               // enlarging: level 0 alone
        {190, 190, 0, 0.0f},               // ratio 1.35: still level 0
        {1, 1, src->lastLevel, 0.0f},      // 256: past the last level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targetW);
        ScopedPyramid dst(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(dst.get(), c.targetW, c.targetH, kPyrRGBA8Packed, 0), 1);
        const Rect s{0, 0, 256, 256}, t{0, 0, int16_t(c.targetH), int16_t(c.targetW)};
        ScalePyrNicely_TargetAlways4(src.get(), dst.get(), &s, &t, 0.5f, &g);
        for (int32_t y = 0; y < c.targetH; y += 7)
            for (int32_t x = 0; x < c.targetW; x += 5) {
                float u, v, o[4];
                // Pixel centres in unit coordinates, (2x + 1) / (2W); for x = 0 and W = 128 that
                // is 1/256.
                u = float(2 * x + 1) * (1.0f / (2.0f * float(c.targetW)));
                v = float(2 * y + 1) * (1.0f / (2.0f * float(c.targetH)));
                blurred_unit_gauss_pyramid_sampleColorcall(&g, src.get(), c.whole, c.fraction, u, v, &o[0], &o[1], &o[2], &o[3]);
                std::array<int32_t, 4> want{};
                // The expected bytes are the sampler's channels truncated and clamped to 0 … 255,
                // with alpha forced to 255.
                for (int k = 0; k < 3; ++k) want[k] = std::clamp(int32_t(o[k]), 0, 255);
                want[3] = 255;
                ASSERT_EQ(Pixel(dst.get(), 0, x, y), want) << x << "," << y;
            }
    }
    EXPECT_NEAR(l2, 0.5f, 0.001f);
}

TEST_F(PyrTest, ResampleWritesOnlyItsRectangleAndRebuildsLevels) {
    ScopedPyramid src(&g), dst(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(src.get(), 64, 64, kPyrRGBA8Packed, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(dst.get(), 40, 40, kPyrRGBA8Packed, 0), 1);
    FillUniform(src.get(), 100, 100, 100, 255);
    // Levels 0 and 1 are painted differently, so a rebuild of level 1 from level 0 shows up as 9s.
    PaintLevelSolidColor(dst.get(), 0, 9, 9, 9, 9);
    PaintLevelSolidColor(dst.get(), 1, 1, 1, 1, 1);
    const Rect s{0, 0, 64, 64}, empty{5, 5, 5, 5};
    // The empty rectangle leaves level 0 untouched, but level 1 is still rebuilt from it.
    ScalePyrNicely_TargetAlways4(src.get(), dst.get(), &s, &empty, 0.5f, &g);
    EXPECT_EQ(Pixel(dst.get(), 0, 5, 5), (std::array<int32_t, 4>{9, 9, 9, 9}));
    EXPECT_EQ(Pixel(dst.get(), 1, 3, 3), (std::array<int32_t, 4>{9, 9, 9, 9}));  // rebuilt all the same
    // A rectangle hanging off the target's level 0 writes only the part inside.
    const Rect off{30, 30, 50, 50};
    // Covers rows and columns 30 … 49 of a 40 × 40 target, so (29, 29) keeps 9 while (39, 39) gets
    // the uniform 100 with alpha 255.
    ScalePyrNicely_TargetAlways4(src.get(), dst.get(), &s, &off, 0.5f, &g);
    EXPECT_EQ(Pixel(dst.get(), 0, 29, 29), (std::array<int32_t, 4>{9, 9, 9, 9}));
    EXPECT_EQ(Pixel(dst.get(), 0, 39, 39), (std::array<int32_t, 4>{100, 100, 100, 255}));
    // Null arguments and unsuitable pyramids do nothing.
    ScalePyrNicely_TargetAlways4(nullptr, dst.get(), &s, &off, 0.5f, &g);
    ScalePyrNicely_TargetAlways4(src.get(), dst.get(), &s, &off, 0.5f, nullptr);
    ScopedPyramid grey(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(grey.get(), 40, 40, kPyrGrey8, 0), 1);
    // The grey target is not packed RGBA8, so the call writes nothing there and the sample stays
    // 0.
    ScalePyrNicely_TargetAlways4(src.get(), grey.get(), &s, &off, 0.5f, &g);
    EXPECT_EQ(get_pyramid_sample_pointGray(35, 35, grey.get(), 0), 0);
}

}  // namespace
}  // namespace pyrtest
