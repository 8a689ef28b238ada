// Level building: the drift of the integer formats, the float limits, the
// clamped borders, and rebuilding only what a changed rectangle reaches.
#include <array>
#include <bit>

#include "pyr_support.h"

namespace pyrtest {
namespace {

// The weights total 1640: rows of 10, 162, 648, 648, 162 and 10. The reduction scales by 1/1630,
// so a uniform value v becomes v * 1640 / 1630, truncated. For example 200 gives 201.2, which
// becomes 201; 162 gives 162.99, which stays 162; 163 gives 164.0, which becomes 164.
constexpr int32_t kWeights[6][6] = {{0, 1, 4, 4, 1, 0},     {1, 16, 64, 64, 16, 1},   {4, 64, 256, 256, 64, 4},
                                    {4, 64, 256, 256, 64, 4}, {1, 16, 64, 64, 16, 1}, {0, 1, 4, 4, 1, 0}};

// Writes one grey byte to every pixel of level L.
void FillLevelGrey(PyramidDescriptor* p, int32_t L, uint8_t v) {
    for (int32_t y = 0; y < p->levelHeight[L]; ++y)
        for (int32_t x = 0; x < p->levelWidth[L]; ++x) set_pyramid_sample_point1(x, y, p, L, v);
}

TEST_F(PyrTest, UniformLevelsDriftAsTheScaleSays) {
    // The value is written to every channel of level 0. level1 and level2 are what pixel (3, 2)
    // must read after the build.
    struct Case { int32_t format; double value; double level1, level2; };
    // In the 16-bit rows, 16384 gives 16484.5, so 16484, and then 16585. 32768 stays 32768. The
    // float rows expect no drift, negatives and NaN to read 0, and 100000 to read 65535.
    const Case cases[] = {
        {kPyrGrey8, 200, 201, 202},       {kPyrGrey8, 162, 162, 162},     {kPyrGrey8, 163, 164, 165},
        {kPyrGrey8, 255, 255, 255},       {kPyrGrey8, 0, 0, 0},           {kPyrRGBA8Packed, 200, 201, 202},
        {kPyrGrey16, 16384, 16484, 16585}, {kPyrRGBA16, 16384, 16484, 16585}, {kPyrRGBA16, 32768, 32768, 32768},
        {kPyrGreyFloat, 0.5, 0.5, 0.5},   {kPyrRGBAFloat, 0.5, 0.5, 0.5}, {kPyrRGBAFloat, -0.25, 0, 0},
        {kPyrGreyFloat, 100000, 65535, 65535}, {kPyrRGBAFloat, NAN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " value " << c.value);
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 64, 40, c.format, 0), 1);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                uint8_t* a = PyrPixelAddress(p.get(), 0, x, y);
                for (int32_t k = 0; k < p->channelsPerPixel; ++k) {
                    // The store width follows bytesPerChannel: one byte, a 16-bit word, or
                    // otherwise a 32-bit float.
                    switch (p->bytesPerChannel) {
                        case 1: a[k] = uint8_t(c.value); break;
                        case 2: PyrStore<uint16_t>(a + 2 * k, uint16_t(c.value)); break;
                        default: PyrStore<float>(a + 4 * k, float(c.value)); break;
                    }
                }
            }
        paint_mipmap_of_pyramid(p.get());
        for (int32_t L : {1, 2}) {
            const double want = L == 1 ? c.level1 : c.level2;
            for (int32_t k = 0; k < p->channelsPerPixel; ++k) {
                // (3, 2) lies inside both levels, so no border clamping affects the expected
                // value.
                const uint8_t* a = PyrPixelAddress(p.get(), L, 3, 2);
                const double got = p->bytesPerChannel == 1   ? a[k]
                                   : p->bytesPerChannel == 2 ? PyrLoad<uint16_t>(a + 2 * k)
                                                             : PyrLoad<float>(a + 4 * k);
                EXPECT_EQ(got, want) << "level " << L << " channel " << k;
            }
        }
    }
}

// The 1/1630 scale lifts every channel above 162 by one per level, each
// channel on its own: a solid (200, 150, 163, 255) reads (209, 150, 172, 255)
// at level 9, and the channels at or below 162 stay.
TEST_F(PyrTest, PackedChannelsDriftEachOnItsOwnDownToTheSmallestLevels) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 1024, 768, kPyrRGBA8Packed, 0), 1);
    for (int32_t y = 0; y < 768; ++y)
        for (int32_t x = 0; x < 1024; ++x) set_pyramid_sample_point4(x, y, p.get(), 0, 200, 150, 163, 255);
    paint_mipmap_of_pyramid(p.get());
    ASSERT_GE(p->lastLevel, 9);
    for (int32_t L = 1; L <= 9; ++L) {
        std::array<int32_t, 4> c{};
        // The sample sits at the last column, halfway down, so the drift is checked where the
        // border taps clamp as well.
        get_pyramid_sample_point4call(p->levelMaxX[L], p->levelMaxY[L] / 2, p.get(), L, &c[0], &c[1], &c[2], &c[3]);
        EXPECT_EQ(c, (std::array<int32_t, 4>{200 + L, 150, 163 + L, 255})) << "level " << L;
    }
}

TEST_F(PyrTest, BorderTapsRepeatTheLastPixel) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 6, 6, kPyrGrey8, 0), 1);
    // A 6-wide level 0 gives a 4-wide level 1. That puts (3, 3) at the far corner, where the taps
    // run past the edge.
    ASSERT_EQ(p->levelWidth[1], 4);
    set_pyramid_sample_point1(5, 5, p.get(), 0, 255);
    paint_mipmap_of_pyramid(p.get());
    // (3, 3) reads rows and columns 4 … 9, all but the first clamped to 5: the
    // corner pixel carries every weight except those of row and column 4.
    EXPECT_EQ(get_pyramid_sample_pointGray(3, 3, p.get(), 1), int32_t(float(255 * (1640 - 20)) * (1.0f / 1630.0f)));
    EXPECT_EQ(get_pyramid_sample_pointGray(3, 3, p.get(), 1), 253);
    // (2, 2) reads 2 … 7: pixel 5 is tap +1 and 6, 7 clamp to it, so it carries
    // taps +1 … +3 both ways, (64 + 16 + 1)² / 16 less the corner's 1/16: 410.
    EXPECT_EQ(get_pyramid_sample_pointGray(2, 2, p.get(), 1), int32_t(float(255 * 410) * (1.0f / 1630.0f)));
    EXPECT_EQ(get_pyramid_sample_pointGray(2, 2, p.get(), 1), 64);
    // (0, 0) reads rows and columns -2 … 3, none of which reach the lit pixel at (5, 5), so it
    // stays 0.
    EXPECT_EQ(get_pyramid_sample_pointGray(0, 0, p.get(), 1), 0);
}

TEST_F(PyrTest, UpdateRebuildsOnlyWhatTheChangeReaches) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 64, 48, kPyrGrey8, 0), 1);
    ASSERT_EQ(p->lastLevel, 6);
    // The rectangles each level is rebuilt over.
    const Rect expected[] = {{8, 3, 14, 8}, {2, 0, 9, 6}, {0, 0, 6, 5}, {0, 0, 4, 4}, {0, 0, 2, 2}, {0, 0, 1, 1}};
    Rect r{20, 10, 24, 13};
    for (int32_t L = 0; L < 6; ++L) {
        // The rectangle is shrunk in place, so each pass starts from the previous level's result.
        ShrinkRectFromLevel_i_to_i_plus_1(p.get(), L, &r);
        EXPECT_EQ(r.left, expected[L].left) << L;
        EXPECT_EQ(r.top, expected[L].top) << L;
        EXPECT_EQ(r.right, expected[L].right) << L;
        EXPECT_EQ(r.bottom, expected[L].bottom) << L;
    }
    // Build from one picture, change level 0 to another, update: pixels
    // inside the rectangles are the reduction of the level above as it now
    // is, pixels outside keep the old picture's values.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) set_pyramid_sample_point1(x, y, p.get(), 0, uint8_t(x * 3 + y));
    paint_mipmap_of_pyramid(p.get());
    std::vector<std::vector<uint8_t>> stale;
    // Snapshots every level built from the first picture. Level 0 is then overwritten, but levels
    // 1 and up still hold the old values until the update runs.
    for (int32_t L = 0; L <= 6; ++L) stale.push_back(LevelBytes(p.get(), L));
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) set_pyramid_sample_point1(x, y, p.get(), 0, uint8_t(200 - x - 2 * y));

    const Rect changed{20, 10, 24, 13};
    // A to of 99 is past the last level (6); the range test below shows it is capped there.
    update_mipmap_of_pyramid(p.get(), &changed, 0, 99);
    EXPECT_EQ(changed.left, 10);  // the caller's rectangle is untouched
    int32_t changedOutside = 0;
    for (int32_t L = 1; L <= 6; ++L) {
        const Rect& e = expected[L - 1];
        for (int32_t y = 0; y < p->levelHeight[L]; ++y)
            for (int32_t x = 0; x < p->levelWidth[L]; ++x) {
                const bool inside = x >= e.left && x < e.right && y >= e.top && y < e.bottom;
                int32_t want = stale[L][size_t(y) * p->levelWidth[L] + x];
                if (inside) {
                    int32_t sum = 0;
                    for (int j = 0; j < 6; ++j)
                        for (int i = 0; i < 6; ++i)
                            sum += kWeights[j][i] * get_pyramid_sample_pointGray(2 * x - 2 + i, 2 * y - 2 + j, p.get(), L - 1);
                    // The sum is scaled in float by 1/1630, capped at 255 and truncated, the same
                    // rounding the uniform cases above expect.
                    want = int32_t(std::min(float(sum) * (1.0f / 1630.0f), 255.0f));
                } else if (want != stale[L][0] || L == 1) {
                    ++changedOutside;
                }
                ASSERT_EQ(get_pyramid_sample_pointGray(x, y, p.get(), L), want) << L << ": " << x << "," << y;
            }
    }
    EXPECT_GT(changedOutside, 100);  // the old values outside are a picture, not one colour
}

TEST_F(PyrTest, UpdateLevelRange) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 64, 48, kPyrGrey8, 0), 1);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) set_pyramid_sample_point1(x, y, p.get(), 0, 100);
    // 200 is no reduction of 100s nor of 200s (which give 201).
    constexpr uint8_t kSentinel = 200;
    // Paints every level from 1 up with the sentinel, updates over the whole picture, and returns
    // the levels whose (0, 0) changed.
    auto levelsWritten = [&](int32_t from, int32_t to) {
        // Level 0 stays all 100, and 100 * 1640 / 1630 = 100.6 truncates to 100. So any rebuilt
        // level reads 100, never 200.
        for (int32_t L = 1; L <= p->lastLevel; ++L) FillLevelGrey(p.get(), L, kSentinel);
        // In top, left, bottom, right order this is the full 64 × 48 picture.
        const Rect whole{0, 0, 48, 64};
        update_mipmap_of_pyramid(p.get(), &whole, from, to);
        std::vector<int32_t> written;
        for (int32_t L = 1; L <= p->lastLevel; ++L)
            if (get_pyramid_sample_pointGray(0, 0, p.get(), L) != kSentinel) written.push_back(L);
        return written;
    };
    // Together these expect levels from + 1 through to to be rebuilt. from is raised to 0, to is
    // raised to from + 1, and to is capped at the last level. When from is already the last level,
    // nothing is built.
    EXPECT_EQ(levelsWritten(-5, 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(levelsWritten(0, 0), (std::vector<int32_t>{1}));
    EXPECT_EQ(levelsWritten(0, 99), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(levelsWritten(6, 99), (std::vector<int32_t>{}));
    EXPECT_EQ(levelsWritten(5, 99), (std::vector<int32_t>{6}));
    EXPECT_EQ(levelsWritten(2, 2), (std::vector<int32_t>{3}));  // to is raised to from + 1
}

TEST_F(PyrTest, CoreClampsTheCallersRectangle) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 20, 10, kPyrGrey8, 0), 1);
    Rect r{-3, -4, 50, 60};
    // The rectangle is clipped to level 0 and returned as the level-1 rectangle. {-3, -4, 50, 60}
    // becomes {0, 0, 6, 10}, because level 1 of a 20 × 10 picture is 10 × 6.
    UpdateNextSmallerLevel_core(p.get(), 0, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 6);
    Rect past{0, 0, 5, 5};
    // At the last level the rectangle comes back unchanged.
    UpdateNextSmallerLevel_core(p.get(), p->lastLevel, &past);  // no level after the last
    EXPECT_EQ(past.right, 5);
}

TEST_F(PyrTest, UnscaledSixteenBitLevelsAreNotBuilt) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 40, 40, kPyrGrey16Unscaled, 0), 1);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) PyrStore<uint16_t>(PyrPixelAddress(p.get(), 0, x, y), 999);
    // A marker planted on level 1 before the build. It must survive, showing that level 1 is not
    // written.
    PyrStore<uint16_t>(PyrPixelAddress(p.get(), 1, 4, 4), 1234);
    paint_mipmap_of_pyramid(p.get());
    EXPECT_EQ(get_pyramid_sample_pointGray(4, 4, p.get(), 1), 1234);
    // The rest of level 1 reads 0, as the fresh allocation left it.
    EXPECT_EQ(get_pyramid_sample_pointGray(0, 0, p.get(), 1), 0);
}

}  // namespace
}  // namespace pyrtest
