// Integer and view rectangle helpers, MakeSnug and pixel-centre coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "Filter/driver/bdelloid.h"

namespace {

struct LTRB {
    int16_t left, top, right, bottom;
};

// Make sets each field by name, so the case tables never depend on the order in which Rect
// declares its members.
Rect Make(LTRB c) {
    Rect r;
    r.left = c.left;
    r.top = c.top;
    r.right = c.right;
    r.bottom = c.bottom;
    return r;
}

// Each coordinate gets its own expectation, so a failure reports which edge is wrong rather than
// only that the rectangles differ.
void ExpectRect(const Rect& r, LTRB c) {
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(r.bottom, c.bottom);
}

// VekSetRect returns the rectangle it filled. copyRectBtoA writes b into a, while CopyRectA2B
// writes a into b. In both cases the source must come back unchanged.
TEST(Rectangles, SetCopyAndNullTargets) {
    Rect r{};
    EXPECT_EQ(VekSetRect(&r, 1, 2, 3, 4), &r);
    ExpectRect(r, {1, 2, 3, 4});

    Rect a = Make({0, 0, 0, 0}), b = Make({-5, 6, 70, 800});
    copyRectBtoA(&a, &b);
    ExpectRect(a, {-5, 6, 70, 800});
    ExpectRect(b, {-5, 6, 70, 800});

    a = Make({9, 8, 7, 6});
    b = Make({0, 0, 0, 0});
    CopyRectA2B(&a, &b);
    ExpectRect(b, {9, 8, 7, 6});
    ExpectRect(a, {9, 8, 7, 6});

    // With a null target, VekSetRect and VekInsetRect return null, and VekOffsetRect only has to
    // return without touching memory.
    EXPECT_EQ(VekSetRect(nullptr, 1, 2, 3, 4), nullptr);
    EXPECT_EQ(VekInsetRect(nullptr, 1, 2), nullptr);
    VekOffsetRect(nullptr, 1, 2);
}

TEST(Rectangles, SameRectsComparesEveryCoordinate) {
    const Rect base = Make({1, 2, 3, 4});
    EXPECT_TRUE(SameRects(&base, &base));
    // Each of the first four rectangles differs from base in exactly one coordinate. The last one
    // swaps left with top and right with bottom, so a comparison that mixes up fields or only
    // compares sums still fails.
    const LTRB others[] = {{0, 2, 3, 4}, {1, 0, 3, 4}, {1, 2, 0, 4}, {1, 2, 3, 0}, {2, 1, 4, 3}};
    for (const LTRB& o : others) {
        Rect r = Make(o);
        EXPECT_FALSE(SameRects(&base, &r)) << o.left << "," << o.top << "," << o.right << "," << o.bottom;
    }
}

TEST(Rectangles, ClipAAgainstB) {
    struct Case {
        LTRB a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 2, 20, 8}, {5, 2, 10, 8}},      // overlap
        {{3, 4, 5, 6}, {0, 0, 100, 100}, {3, 4, 5, 6}},      // a inside b
        {{-10, -20, 30, 40}, {0, 0, 10, 10}, {0, 0, 10, 10}},  // b inside a
        // Disjoint: inverted, not collapsed to a corner.
        {{0, 0, 10, 10}, {20, 30, 40, 50}, {20, 30, 10, 10}},
        {{20, 30, 40, 50}, {0, 0, 10, 10}, {20, 30, 10, 10}},
    };
    // The intersection is taken edge by edge. For a = (0,0,10,10) and b = (20,30,40,50), left =
    // max(0,20) = 20, top = max(0,30) = 30, right = min(10,40) = 10 and bottom = min(10,50) = 10,
    // which gives the inverted (20,30,10,10).
    for (const Case& c : cases) {
        Rect a = Make(c.a), b = Make(c.b);
        ClipAAgainstB(&a, &b);
        ExpectRect(a, c.expected);
        // Only a is written; b must be left as it was.
        ExpectRect(b, c.b);
    }
}

TEST(Rectangles, OffsetAndInset) {
    Rect r = Make({1, 2, 11, 22});
    // The horizontal offset is added to left and right, and the vertical one to top and bottom: 1
    // + 100 = 101 and 2 − 1000 = −998.
    VekOffsetRect(&r, 100, -1000);
    ExpectRect(r, {101, -998, 111, -978});

    r = Make({1, 2, 11, 22});
    // Inset moves every edge inward: left 1 + 3 = 4, right 11 − 3 = 8, top 2 + 4 = 6, bottom 22 −
    // 4 = 18. It returns its argument.
    EXPECT_EQ(VekInsetRect(&r, 3, 4), &r);
    ExpectRect(r, {4, 6, 8, 18});
    // A negative inset grows the rectangle and undoes the previous call exactly.
    VekInsetRect(&r, -3, -4);
    ExpectRect(r, {1, 2, 11, 22});
}

TEST(Rectangles, PtInRectCountsAllFourEdges) {
    // All four edges count as inside, so the right and bottom edges are not excluded as they would
    // be in a half-open convention.
    const Rect r = Make({10, 20, 30, 60});  // left 10, top 20, right 30, bottom 60
    struct Case {
        int16_t h, v;
        bool inside;
    } cases[] = {
        {15, 40, true},  {10, 40, true},  {30, 40, true},   // left and right edges
        {15, 20, true},  {15, 60, true},  {30, 60, true},   // top, bottom, bottom-right corner
        {9, 40, false},  {31, 40, false}, {15, 19, false}, {15, 61, false},
        {40, 15, false},  // v and h swapped would be inside
    };
    for (const Case& c : cases) {
        Point p;
        p.h = c.h;
        p.v = c.v;
        EXPECT_EQ(VekPtInRect(p, &r), c.inside) << "h " << c.h << " v " << c.v;
    }
    // A null rectangle contains no point.
    EXPECT_FALSE(VekPtInRect(Point{0, 0}, nullptr));
}

TEST(Rectangles, CenterAonBTruncatesTowardZero) {
    struct Case {
        LTRB a, b, expected;
    } cases[] = {
        {{0, 0, 5, 5}, {0, 0, 10, 10}, {3, 3, 8, 8}},
        {{100, 100, 104, 107}, {0, 0, 10, 10}, {3, 2, 7, 9}},
        // (-11 + 0) / 2 is -5, not -6; 3 / 2 is 1.
        {{0, 0, 3, 3}, {-11, -11, 0, 0}, {-6, -6, -3, -3}},
        // Wider than b: pokes out on both sides.
        {{0, 0, 20, 2}, {0, 0, 10, 10}, {-5, 4, 15, 6}},
    };
    // For the second case, a is 4 wide and 7 tall and b's centre is (0 + 10) / 2 = 5. That gives
    // left = 5 − 4/2 = 3 and right = 7, and top = 5 − 7/2 = 5 − 3 = 2 and bottom = 9. In the third
    // case, left = −5 − 1 = −6 and right = −6 + 3 = −3.
    for (const Case& c : cases) {
        Rect a = Make(c.a), b = Make(c.b);
        CenterAonB(&a, &b);
        ExpectRect(a, c.expected);
    }
}

TEST(Rectangles, ScaleRect) {
    struct Case {
        LTRB r;
        int32_t num, den;
        LTRB expected;
    } cases[] = {
        {{-7, 3, 9, 11}, 1, 0, {-7, 3, 9, 11}},   // den 0 counts as 1
        {{-7, 3, 9, 11}, 1, 2, {-3, 1, 4, 5}},    // truncation toward zero
        {{-7, 3, 9, 11}, 3, 2, {-10, 4, 13, 16}},
        {{-7, 3, 9, 11}, -1, 1, {7, -3, -9, -11}},
        {{-7, 3, 9, 11}, 2, -3, {4, -2, -6, -7}},
        // num × coordinate exceeds 32 bits.
        {{0, 0, 30000, 20000}, 1000000, 1000000, {0, 0, 30000, 20000}},
        {{0, 0, 30000, 20000}, 2000000000, 2000000000, {0, 0, 30000, 20000}},
    };
    // Each coordinate becomes coordinate × num / den, truncated toward zero. With 1/2: −7 → −3 and
    // 9 → 4. With 3/2: −7 → −10 and 9 → 13. With 2/−3: −7 → 4 and 11 → −7. A negative factor flips
    // the signs but does not reorder the edges.
    for (const Case& c : cases) {
        Rect r = Make(c.r);
        scaleRect(&r, c.num, c.den);
        ExpectRect(r, c.expected);
    }
}

TEST(Rectangles, CenterViewRects) {
    CGRect a{{100.0f, 100.0f}, {10.0f, 4.0f}};
    const CGPoint p{5.0f, 7.0f};
    // The origin moves so that the centre lands on p: x = 5 − 10/2 = 0 and y = 7 − 4/2 = 5. The
    // size is kept and a is returned.
    EXPECT_EQ(CenterAonPoint_HIRect(&a, &p), &a);
    EXPECT_EQ(a.origin.x, 0.0f);
    EXPECT_EQ(a.origin.y, 5.0f);
    EXPECT_EQ(a.size.width, 10.0f);
    EXPECT_EQ(a.size.height, 4.0f);

    CGRect c{{-1.0f, -1.0f}, {3.0f, 5.0f}};
    const CGRect b{{10.0f, 20.0f}, {4.0f, 6.0f}};
    // Unlike the point version, this returns b. The new origin is 10 + (4 − 3)/2 = 10.5 and 20 +
    // (6 − 5)/2 = 20.5.
    EXPECT_EQ(CenterAonB_HIRect(&c, &b), &b);
    EXPECT_EQ(c.origin.x, 10.5f);
    EXPECT_EQ(c.origin.y, 20.5f);
    EXPECT_EQ(c.size.width, 3.0f);
    EXPECT_EQ(c.size.height, 5.0f);
    // Centres coincide.
    EXPECT_EQ(c.origin.x + c.size.width / 2, b.origin.x + b.size.width / 2);

    // A null a still returns b. A null b returns null and leaves c untouched.
    EXPECT_EQ(CenterAonB_HIRect(nullptr, &b), &b);
    CGRect untouched = c;
    EXPECT_EQ(CenterAonB_HIRect(&c, nullptr), nullptr);
    EXPECT_EQ(c.origin.x, untouched.origin.x);
    EXPECT_EQ(c.origin.y, untouched.origin.y);
}

TEST(Rectangles, MakeSnug) {
    struct Case {
        int32_t w, h, size, ew, eh;
    } cases[] = {
        {400, 300, 88, 88, 66},
        {300, 400, 88, 66, 88},
        {1000, 1, 88, 88, 1},
        {1, 1000, 88, 1, 88},
        {50, 25, 88, 88, 44},  // small images grow
        {88, 88, 88, 88, 88},
        {2000000000, 1000000000, 88, 88, 44},  // size × w exceeds 32 bits
        {400, 300, 0, 400, 300},               // no size: unchanged
        {400, 300, -5, 400, 300},
        {0, 0, 88, 0, 0},                      // no aspect: unchanged
        {-4, -3, 88, -4, -3},
        {0, 300, 88, 1, 88},
    };
    // MakeSnug scales the longer side to size and keeps the aspect ratio: 400×300 gives 88 and 300
    // × 88 / 400 = 66, and 50×25 grows to 88×44. A size of zero or less leaves the values
    // unchanged, as do two zero or two negative sides. A shorter side that would scale below 1
    // comes out as 1, as in the 1000×1 and 0×300 cases.
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        MakeSnug(&w, &h, c.size);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " into " << c.size;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " into " << c.size;
    }
}

TEST(Coordinates, IntegerScanToUnitaryGivesPixelCentres) {
    // Power-of-two sizes: exact.
    struct Case {
        int32_t x, y;
        float width, height, u, v;
    } exact[] = {
        {0, 0, 4, 8, 0.125f, 0.0625f},
        {3, 7, 4, 8, 0.875f, 0.9375f},
        {-1, 8, 4, 8, -0.125f, 1.0625f},
    };
    // Pixel index x maps to its centre (x + 0.5) / width: 0 in 4 gives 0.125 and 7 in 8 gives
    // 0.9375. Indices outside the image are not clamped, so −1 gives −0.125 and 8 in 8 gives
    // 1.0625.
    for (const Case& c : exact) {
        // Starting at −1 makes an output that is never written fail the comparison.
        float u = -1, v = -1;
        IntegerScanToUnitary2(c.x, c.y, &u, &v, c.width, c.height);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
    // Other sizes: (x + 0.5) / width within two single-precision roundings.
    for (float width : {3.0f, 7.0f, 333.0f, 1921.0f}) {
        // A step of 1 + width/17 samples about 17 indices per width; for 1921 the step is 114.
        for (int32_t x = 0; x < int32_t(width); x += 1 + int32_t(width) / 17) {
            float u, v;
            IntegerScanToUnitary2(x, int32_t(width) - 1 - x, &u, &v, width, width);
            double ru = (x + 0.5) / width, rv = (width - 1 - x + 0.5) / width;
            // The tolerance is 2.5 × 2⁻²⁴ relative, which leaves room for the float rounding of
            // the sum and of the quotient.
            EXPECT_NEAR(u, ru, 2.5 * std::ldexp(ru, -24)) << x << " of " << width;
            EXPECT_NEAR(v, rv, 2.5 * std::ldexp(rv, -24)) << x << " of " << width;
            // Even the last pixel's centre must stay below 1 after rounding.
            EXPECT_LT(u, 1.0f);
        }
    }
}

}  // namespace
