// Descriptor, level sizes, tile layout, allocation and refusals.
#include <numeric>

#include "pyr_support.h"
#include "support/doubles.h"

namespace pyrtest {
namespace {

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

// Per case: the expected level sizes, the total tile count, and the format number. A side halves
// to ⌈s/2⌉, and a result of 3 or more is made even, so 22 → 11 → 12. A 1 × 1 image still gets two
// levels.
TEST_F(PyrTest, LevelSizesAndTileCounts) {
    struct Case {
        int32_t w, h, format;
        Sizes levels;
        int32_t tiles;
    };
    const Case cases[] = {
        {1, 1, 3, {{1, 1}, {1, 1}}, 2},
        {88, 88, 3, {{88, 88}, {44, 44}, {22, 22}, {12, 12}, {6, 6}, {4, 4}, {2, 2}, {1, 1}}, 8},
        {1000, 1, 0, {{1000, 1}, {500, 1}, {250, 1}, {126, 1}, {64, 1}, {32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}, 12},
        {600, 700, 9, {{600, 700}, {300, 350}, {150, 176}, {76, 88}, {38, 44}, {20, 22}, {10, 12}, {6, 6}, {4, 4},
                       {2, 2}, {1, 1}}, 14},
        {1025, 513, 4, {{1025, 513}, {514, 258}, {258, 130}, {130, 66}, {66, 34}, {34, 18}, {18, 10}, {10, 6}, {6, 4},
                        {4, 2}, {2, 1}, {1, 1}}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), c.w, c.h, c.format, 0), 1);
        ASSERT_EQ(p->lastLevel + 1, int32_t(c.levels.size()));
        for (int32_t L = 0; L <= p->lastLevel; ++L) {
            EXPECT_EQ(p->levelWidth[L], c.levels[L].first) << L;
            EXPECT_EQ(p->levelHeight[L], c.levels[L].second) << L;
            EXPECT_EQ(p->levelMaxX[L], c.levels[L].first - 1);
            EXPECT_EQ(p->levelMaxY[L], c.levels[L].second - 1);
            // Tiles are numbered level after level with no gaps, so each level's first tile
            // follows the previous level's last.
            EXPECT_EQ(p->firstTile[L], L == 0 ? 0 : p->lastTile[L - 1] + 1);
        }
        EXPECT_EQ(p->tileCount, c.tiles);
        EXPECT_EQ(p->lastTile[p->lastLevel], p->tileCount - 1);
        // One host buffer per tile and one for the table.
        EXPECT_EQ(CountingSuite::live, c.tiles + 1);
        int64_t bytes = 0;
        // totalBytes must equal the sum over tiles of pixel count × bytes per pixel.
        for (int32_t n = 0; n < p->tileCount; ++n) bytes += int64_t(PixelsInTile(p.get(), n)) * p->bytesPerPixel;
        EXPECT_EQ(p->totalBytes, bytes);
        EXPECT_EQ(p->levelState, kPyrLevelsAllocated);
    }
}

// Level 0 is cut into 512 × 512 tiles in row-major order. The right column and bottom row hold the
// remainders: 1025 = 2·512 + 1 and 513 = 512 + 1.
TEST_F(PyrTest, TileLayoutOf1025By513) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 1025, 513, kPyrRGBA16, 0), 1);
    struct Tile { int32_t w, h, x, y; };
    const Tile level0[] = {{512, 512, 0, 0}, {512, 512, 512, 0}, {1, 512, 1024, 0},
                           {512, 1, 0, 512}, {512, 1, 512, 512}, {1, 1, 1024, 512}};
    for (int32_t n = 0; n < 6; ++n) {
        EXPECT_EQ(p->tiles[n].width, level0[n].w) << n;
        EXPECT_EQ(p->tiles[n].height, level0[n].h) << n;
        EXPECT_EQ(p->tiles[n].originX, level0[n].x) << n;
        EXPECT_EQ(p->tiles[n].originY, level0[n].y) << n;
    }
    EXPECT_EQ(p->tilesPerRow[0], 3);
    EXPECT_EQ(p->firstTile[1], 6);
    EXPECT_EQ(p->lastTile[1], 7);
    EXPECT_EQ(p->tiles[6].width, 512);
    // Level 1 is 514 × 258, so it needs a full 512-wide tile and a 2-wide remainder. Its height
    // fits in one tile.
    EXPECT_EQ(p->tiles[7].width, 2);
    EXPECT_EQ(p->tiles[7].height, 258);
    // 512 · 512 pixels at 8 bytes each.
    EXPECT_EQ(PixelsInTile(p.get(), 0) * p->bytesPerPixel, 2 * 1024 * 1024);
    EXPECT_EQ(PixelsInTile(p.get(), 5), 1);  // the last tile of a level: both remainders
    // An index one past the last tile has no pixels.
    EXPECT_EQ(PixelsInTile(p.get(), p->tileCount), 0);
    // Pixel (1024, 512) is the only pixel of tile 5.
    EXPECT_EQ(PyrPixelAddress(p.get(), 0, 1024, 512), static_cast<uint8_t*>(p->tiles[5].pixels));
    // Within a tile, rows are 512 pixels apart whatever the image width. Pixel (1023, 511) is
    // local (511, 511) of tile 1, at (511 · 512 + 511) · 8 bytes.
    EXPECT_EQ(PyrPixelAddress(p.get(), 0, 1023, 511),
              static_cast<uint8_t*>(p->tiles[1].pixels) + (511 * 512 + 511) * 8);
}

// Each accepted format number fixes the pixel layout and the scale to unit range. Formats 6 and 8
// are absent here and are refused by the allocation test.
TEST_F(PyrTest, FormatTable) {
    struct Case { int32_t format, bpp, channels, bpc; float toUnit, maxValue; };
    const Case cases[] = {
        {0, 1, 1, 1, 1 / 255.0f, 255}, {1, 2, 1, 2, 1 / 32768.0f, 32768}, {2, 2, 1, 2, 1, 1},
        {3, 4, 4, 1, 1 / 255.0f, 255}, {4, 8, 4, 2, 1 / 32768.0f, 32768}, {5, 4, 1, 4, 1, 1},
        {7, 6, 3, 2, 1, 1},            {9, 16, 4, 4, 1, 1},
    };
    for (const Case& c : cases) {
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 3, 2, c.format, 0), 1) << c.format;
        EXPECT_EQ(p->bytesPerPixel, c.bpp);
        EXPECT_EQ(p->channelsPerPixel, c.channels);
        EXPECT_EQ(p->bytesPerChannel, c.bpc);
        EXPECT_EQ(p->toUnit, c.toUnit);
        EXPECT_EQ(p->maxValue, c.maxValue);
        EXPECT_EQ(p->format, c.format);
    }
    // Sizes map to format numbers: 1 → 0, 2 → 2, and both 4 and 7 → 3.
    EXPECT_EQ(pyrkind_from_bytesize(1), 0);
    EXPECT_EQ(pyrkind_from_bytesize(2), 2);
    EXPECT_EQ(pyrkind_from_bytesize(4), 3);
    EXPECT_EQ(pyrkind_from_bytesize(7), 3);
}

TEST_F(PyrTest, LargestSideHasSixteenLevels) {
    int32_t w[kPyramidMaxLevels], h[kPyramidMaxLevels];
    // GetAllLevelDimensions returns the last level index, so 32767 gives 16 levels.
    EXPECT_EQ(GetAllLevelDimensions(32767, 32767, w, h), 15);
    EXPECT_EQ(w[1], 16384);
    EXPECT_EQ(w[15], 1);
    // Every side up to the largest halves as ⌈s/2⌉, made even from 3 up.
    for (int32_t s = 1; s <= 32767; ++s) {
        int32_t half = (s + 1) / 2;
        // For s = 5, half is 3, which is odd and at least 3, so it becomes 4. For s = 3, half is 2
        // and stays.
        if (half >= 3 && half % 2) ++half;
        GetAllLevelDimensions(s, 1, w, h);
        ASSERT_EQ(w[1], half) << s;
    }
}

TEST_F(PyrTest, NewTilesAreZeroFilledInHostBuffersAndPlainMemory) {
    for (bool suite : {true, false}) {
        // Without buffer procs, tiles come from plain memory and have no host buffer. The pixels
        // must read as zero either way.
        fr.bufferProcs = suite ? &procs : nullptr;
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 700, 20, kPyrRGBAFloat, 0), 1);
        EXPECT_EQ(p->tiles[0].buffer != nullptr, suite);
        for (int32_t n = 0; n < p->tileCount; ++n) {
            const auto* b = static_cast<const uint8_t*>(p->tiles[n].pixels);
            const size_t bytes = size_t(PixelsInTile(p.get(), n)) * 16;
            EXPECT_EQ(std::count(b, b + bytes, 0), int64_t(bytes)) << n;
        }
    }
}

// Each refused argument set must return 0 without taking or freeing any buffer. The level sizes
// and the pixel written at (5, 6) must remain.
TEST_F(PyrTest, RefusedArgumentsLeaveThePyramidAsItWas) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 40, 30, kPyrRGBA8Packed, 0), 1);
    set_pyramid_sample_point4(5, 6, p.get(), 0, 1, 2, 3, 4);
    const int32_t liveBefore = CountingSuite::live;
    struct Case { const char* name; int32_t w, h, format; uint8_t bordered; };
    const Case cases[] = {
        {"width 0", 0, 10, 3, 0},       {"height -1", 10, -1, 3, 0}, {"width 32768", 32768, 10, 3, 0},
        {"height 40000", 10, 40000, 3, 0}, {"format 6", 10, 10, 6, 0}, {"format 8", 10, 10, 8, 0},
        {"format 10", 10, 10, 10, 0},   {"format -1", 10, 10, -1, 0}, {"bordered", 10, 10, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TryToAllocatePyramid_2006(p.get(), c.w, c.h, c.format, 0, c.bordered), 0);
        EXPECT_EQ(CountingSuite::live, liveBefore);
        EXPECT_EQ(p->levelWidth[0], 40);
        int32_t c1, c2, c3, a;
        get_pyramid_sample_point4call(5, 6, p.get(), 0, &c1, &c2, &c3, &a);
        // Packs the four channels into one number so a single comparison checks 1, 2, 3, 4.
        EXPECT_EQ(c1 * 1000 + c2 * 100 + c3 * 10 + a, 1234);
    }
    EXPECT_EQ(TryToAllocatePyramid_2006(nullptr, 10, 10, 3, 0), 0);
    // Valid sizes replace it.
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 3, 3, kPyrGrey8, 0), 1);
    EXPECT_EQ(p->levelWidth[0], 3);
    // A 3 × 3 image has levels 3, 2 and 1; each fits in one tile.
    EXPECT_EQ(CountingSuite::live, 3 + 1);  // levels 3, 2, 1 and the table
}

// The budget check runs after the old pyramid is released but before any host request. A refusal
// therefore leaves the descriptor empty with no buffers asked for.
TEST_F(PyrTest, TooBigForMemoryIsRefusedWithNothingTaken) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 100, 100, kPyrGrey8, 0), 1);
    // The largest legal pyramid in floats: 21 GiB, more than this budget.
    SetPyramidMemoryBudgetOverride(int64_t(1) << 30);
    const int32_t requestsBefore = CountingSuite::requests;
    EXPECT_EQ(TryToAllocatePyramid_new(p.get(), 32767, 32767, kPyrRGBAFloat, 0), 0);
    EXPECT_EQ(CountingSuite::requests, requestsBefore);  // nothing asked of the host
    EXPECT_EQ(CountingSuite::live, 0);  // the old pyramid went first, as any reallocation does
    EXPECT_FALSE(PyramidHoldsPixels(p.get()));
    EXPECT_EQ(p->tiles, nullptr);
    // Just inside the budget it succeeds.
    const int64_t need = PyramidByteCount(1000, 1000, 16);
    // A budget exactly equal to PyramidByteCount is accepted; one byte less is refused.
    SetPyramidMemoryBudgetOverride(need);
    EXPECT_EQ(TryToAllocatePyramid_new(p.get(), 1000, 1000, kPyrRGBAFloat, 0), 1);
    SetPyramidMemoryBudgetOverride(need - 1);
    EXPECT_EQ(TryToAllocatePyramid_new(p.get(), 1000, 1000, kPyrRGBAFloat, 0), 0);
    EXPECT_EQ(CountingSuite::live, 0);
    // The default budget is the machine's memory, which no legal 8-bit pyramid exceeds here.
    SetPyramidMemoryBudgetOverride(0);
    EXPECT_GT(PyramidMemoryBudget(), PyramidByteCount(32767, 32767, 1));
}

// For every k from 1 to tiles + 1 (the table plus 18 tiles), the k-th host request fails.
// plainFailsToo makes the plain-memory fallback fail too. Every block taken before the failure
// must be returned and the tile fields cleared.
TEST_F(PyrTest, AFailedBlockGivesBackEveryBlockOfTheAttempt) {
    // 1100 × 700: 3 × 2 tiles at level 0, 2 at level 1, one for each of 10 more.
    int32_t tiles = CountTilesForPyramid(1100, 700);
    ASSERT_EQ(tiles, 18);
    for (int32_t k = 1; k <= tiles + 1; ++k) {
        SCOPED_TRACE(k);
        ScopedPyramid p(&g);
        CountingSuite::refuseAt = k;
        CountingSuite::plainFailsToo = true;
        EXPECT_EQ(TryToAllocatePyramid_new(p.get(), 1100, 700, kPyrRGBA8Packed, 0), 0);
        EXPECT_EQ(CountingSuite::live, 0);
        EXPECT_EQ(p->tileCount, 0);
        EXPECT_EQ(p->tiles, nullptr);
        EXPECT_EQ(p->tilesBuffer, nullptr);
        // Resets MemoryFailAllocationAfter to 0 before the descriptor is reused for a small
        // allocation.
        MemoryFailAllocationAfter(0);
        // The descriptor is usable again.
        EXPECT_EQ(TryToAllocatePyramid_new(p.get(), 5, 5, kPyrGrey8, 0), 1);
    }
}

TEST_F(PyrTest, AHostRefusalFallsBackToPlainMemory) {
    ScopedPyramid p(&g);
    // Only the host fails here. The expectations show the third request serves tile 1, after the
    // table and tile 0.
    CountingSuite::refuseAt = 3;  // the host says no once; plain memory serves
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 1100, 700, kPyrRGBA8Packed, 0), 1);
    EXPECT_EQ(CountingSuite::live, p->tileCount);  // table + tiles, less the one from plain memory
    EXPECT_EQ(p->tiles[1].buffer, nullptr);
    EXPECT_NE(p->tiles[1].pixels, nullptr);
    DisposePyramidData(p.get());
    EXPECT_EQ(CountingSuite::live, 0);
}

TEST_F(PyrTest, DisposeAndQueries) {
    ScopedPyramid p(&g);
    // Disposing a bound descriptor that was never allocated, or a null one, is accepted.
    DisposePyramidData(p.get());  // bound, never allocated
    DisposePyramidData(nullptr);
    // The _old entry point takes its own format codes: 1 gives Grey8 here, while 4 and 2 give
    // RGBA8Packed and Grey16Unscaled.
    ASSERT_EQ(TryToAllocateCanvas_old(p.get(), 20, 10, 1, 0), 1);
    EXPECT_EQ(p->format, kPyrGrey8);
    Rect r;
    // Level 1 of 20 × 10 is 10 × 5 made even, so 10 × 6. right and bottom equal width and height.
    GetBoundingRectOfPyrLevel(p.get(), 1, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 6);
    // A level past the last one, or a null pyramid, yields zeros.
    GetBoundingRectOfPyrLevel(p.get(), p->lastLevel + 1, &r);
    EXPECT_EQ(r.right | r.bottom | r.left | r.top, 0);
    GetBoundingRectOfPyrLevel(nullptr, 0, &r);
    EXPECT_EQ(r.right | r.bottom, 0);

    ScopedPyramid q(&g);
    // Copies the globals and buffer procs from p, so q can allocate through the same host suite.
    InitPyramidProcs_from_another_pyr(q.get(), p.get());
    EXPECT_EQ(q->globals, &g);
    EXPECT_EQ(q->bufferProcs, &procs);
    ASSERT_EQ(TryToAllocatePyramid_old(q.get(), 20, 10, 4, 0), 1);
    EXPECT_EQ(q->format, kPyrRGBA8Packed);
    EXPECT_TRUE(PyramidsAreSimilarSizeAtLevel0(p.get(), q.get()));
    ASSERT_EQ(TryToAllocatePyramid_old(q.get(), 20, 11, 2, 0), 1);
    EXPECT_EQ(q->format, kPyrGrey16Unscaled);
    // Similarity compares level-0 sizes: 20 × 10 against 20 × 11 fails.
    EXPECT_FALSE(PyramidsAreSimilarSizeAtLevel0(p.get(), q.get()));

    DisposePyramidData(p.get());
    EXPECT_EQ(p->tileCount, 0);
    EXPECT_EQ(p->tiles, nullptr);
    // Disposal frees the tiles but keeps the level arrays and the globals binding, so a second
    // dispose is accepted.
    EXPECT_EQ(p->levelWidth[0], 20);  // the level arrays stay
    DisposePyramidData(p.get());
    EXPECT_EQ(p->globals, &g);  // still bound
}

}  // namespace
}  // namespace pyrtest
