// Thin/hard's suppression on hand-made ridges, chrome's maps against an
// independent computation, the merge curve, and the plotting of the line
// styles into a canvas: points, ridge placement, marching squares and the
// scribble's strokes and levels.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Filter/pyramids/pyr_accessors.h"
#include "effects/velmora/edge_renderers.h"
#include "effects/velmora/gaussian_derivatives.h"
#include "effects/velmora/line_plotting.h"
#include "effects/velmora/tiling_driver.h"
#include "support/in_process.h"
#include "velmora_support.h"

namespace {

using namespace velmora;

// ---------------------------------------------------------------- thin/hard

// Derivative arrays of n x n entries; the value of every inner pixel.
struct Ridge {
    const char* name;
    int32_t n;
    std::vector<double> X, Y;  // empty: absent
    std::vector<int32_t> expected;  // (n - 2)^2 values, row by row
};

std::vector<int32_t> ThinHard(const Ridge& r, int16_t gain = 10, int32_t max = 255) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i < r.n - 1; ++i)
        for (int32_t j = 1; j < r.n - 1; ++j) {
            const size_t at = size_t(i) * r.n + j;
            out.push_back(ThinHardValue(r.X.empty() ? nullptr : r.X.data() + at,
                                        r.Y.empty() ? nullptr : r.Y.data() + at, r.n, gain, max));
        }
    return out;
}

// A 5 x 5 array whose entry (i, j) is f(i, j).
template <class F>
std::vector<double> Grid(F f) {
    std::vector<double> v(25);
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t j = 0; j < 5; ++j) v[size_t(i) * 5 + j] = f(i, j);
    return v;
}

TEST(ThinHard, SuppressionOnHandMadeRidges) {
    // Gain 10 on an 8-bit document: a magnitude of 5 gives 49 (the fast
    // root of 25 lies just below 5), one of sqrt(18) gives 42.
    const Ridge ridges[] = {
        {"one-pixel vertical line, x alone", 5, Grid([](int, int j) { return j == 2 ? 5.0 : 0.0; }), {},
         {0, 49, 0, 0, 49, 0, 0, 49, 0}},
        {"step two pixels wide, x alone: the left pixel keeps the tie", 5,
         Grid([](int, int j) { return j == 2 || j == 3 ? 5.0 : 0.0; }), {}, {0, 49, 0, 0, 49, 0, 0, 49, 0}},
        {"the same step across rows, y alone: the lower pixel keeps it", 5, {},
         Grid([](int i, int) { return i == 1 || i == 2 ? 5.0 : 0.0; }), {0, 0, 0, 49, 49, 49, 0, 0, 0}},
        {"flat run", 5, Grid([](int, int) { return 5.0; }), {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"anti-diagonal line, gradient down-right (case B)", 5,
         Grid([](int i, int j) { return i + j == 4 ? 3.0 : 0.0; }),
         Grid([](int i, int j) { return i + j == 4 ? 3.0 : 0.0; }), {0, 0, 42, 0, 42, 0, 42, 0, 0}},
        {"diagonal line, gradient up-right (case D)", 5, Grid([](int i, int j) { return i == j ? 3.0 : 0.0; }),
         Grid([](int i, int j) { return i == j ? -3.0 : 0.0; }), {42, 0, 0, 0, 42, 0, 0, 0, 42}},
        {"steep gradient (case A), a row-wise line", 5, Grid([](int i, int) { return i == 2 ? 1.0 : 0.0; }),
         Grid([](int i, int) { return i == 2 ? 4.0 : 0.0; }), {0, 0, 0, 41, 41, 41, 0, 0, 0}},
    };
    for (const Ridge& r : ridges) EXPECT_EQ(ThinHard(r), r.expected) << r.name;
}

TEST(ThinHard, TiesRangeAndZeroGradient) {
    // One diagonal neighbour with the centre's magnitude, every other 0.
    auto block = [](double gy, int32_t tieAt) {
        Ridge r{"", 3, std::vector<double>(9, 0.0), std::vector<double>(9, 0.0), {}};
        r.X[4] = 3.0;
        r.Y[4] = gy;
        r.X[size_t(tieAt)] = 3.0;
        r.Y[size_t(tieAt)] = gy;
        return ThinHard(r)[0];
    };
    EXPECT_EQ(block(3.0, 8), 42) << "case B: BR equal survives";
    EXPECT_EQ(block(3.0, 0), 0) << "case B: TL equal suppresses";
    EXPECT_EQ(block(-3.0, 2), 42) << "case D: TR equal survives";
    EXPECT_EQ(block(-3.0, 6), 0) << "case D: BL equal suppresses";
    // Range limit: a centre magnitude of 2 at gain 200.
    Ridge two{"", 3, {0, 0, 0, 0, 2, 0, 0, 0, 0}, {}, {}};
    EXPECT_EQ(ThinHard(two, 200, 255)[0], 255);
    EXPECT_EQ(ThinHard(two, 200, 32768)[0], 399);
    // No gradient at the centre: 0 whatever the neighbours.
    Ridge zero{"", 3, {9, 9, 9, 9, 0, 9, 9, 9, 9}, {9, 9, 9, 9, 0, 9, 9, 9, 9}, {}};
    EXPECT_EQ(ThinHard(zero)[0], 0);
}

// ---------------------------------------------------------------- chrome

std::string RunPython(const std::string& script, const std::string& arg, int* status) {
    const std::string cmd = "/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) + "/tests/tools/" + script + " " +
                            arg + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string report;
    if (!p) {
        *status = -1;
        return report;
    }
    char buf[512];
    while (fgets(buf, sizeof buf, p)) report += buf;
    const int s = pclose(p);
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return report;
}

TEST(Chrome, MapsOfEveryShapeEqualAnIndependentComputation) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string path = velmoratest::Scratch("velmora-chrome-maps.txt");
    {
        std::ofstream f(path);
        for (int16_t shape = 0; shape <= 5; ++shape)
            for (int16_t gain : {0, 1, 10, 75, 100, 105, 118, 144, 200})
                for (int16_t angle : {0, 1, 180, 225, 359}) {
                    uint8_t map[kOrientationEntries];
                    buildOrientationMap(shape, angle, gain, map);
                    f << shape << ' ' << gain << ' ' << angle;
                    for (uint8_t v : map) f << ' ' << int32_t(v);
                    f << '\n';
                }
    }
    int status = 0;
    const std::string report = RunPython("velmora_chrome_maps.py", path, &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("270 maps equal"), std::string::npos) << report;
}

TEST(Chrome, WorkedMapEntries) {
    uint8_t map[kOrientationEntries];
    buildOrientationMap(5, 0, 200, map);
    EXPECT_EQ((std::vector<int32_t>(map, map + 6)), (std::vector<int32_t>{0, 1, 2, 4, 5, 7}));
    EXPECT_EQ(map[180], 255);
    EXPECT_EQ(map[181], 0);
    EXPECT_EQ(map[182], 1);
    EXPECT_EQ(map[360], 254);
    // Shape 3 wraps at the default gain: its lobes peak near entries 52 and
    // 308 at 410.35, of which the low byte is kept.
    buildOrientationMap(3, 0, 144, map);
    EXPECT_EQ(map[52], 410 & 255);
    EXPECT_EQ(map[308], 410 & 255);
    EXPECT_EQ(map[180], 255);
    EXPECT_EQ(map[0], 0);
    // The turn: entry k holds the value computed for (k - 225) mod 361.
    uint8_t plain[kOrientationEntries], turned[kOrientationEntries];
    buildOrientationMap(1, 0, 144, plain);
    buildOrientationMap(1, 225, 144, turned);
    for (int32_t k = 0; k < kOrientationEntries; ++k) ASSERT_EQ(turned[k], plain[(k - 225 + 361) % 361]) << k;
    // Gain 0.
    for (int16_t shape : {0, 2, 4}) {
        buildOrientationMap(shape, 0, 0, map);
        for (int32_t k = 0; k < kOrientationEntries; ++k) ASSERT_EQ(map[k], 255) << shape;
    }
    buildOrientationMap(1, 0, 0, map);
    EXPECT_EQ(map[17], 127);
    buildOrientationMap(5, 0, 0, map);
    EXPECT_EQ(map[300], 0);
}

TEST(Chrome, BadShapesAndAnglesStayInsideTheMap) {
    // Angles and shapes outside their ranges write only inside the map.
    uint8_t guarded[kOrientationEntries + 64];
    for (int16_t shape : {int16_t(-1), int16_t(6), int16_t(-32768), int16_t(32767)})
        for (int16_t angle : {int16_t(-500), int16_t(-181), int16_t(361), int16_t(32767)}) {
            std::fill(std::begin(guarded), std::end(guarded), uint8_t(0xA5));
            buildOrientationMap(shape, angle, 144, guarded + 32);
            for (int32_t k = 0; k < 32; ++k) {
                ASSERT_EQ(guarded[k], 0xA5);
                ASSERT_EQ(guarded[32 + kOrientationEntries + k], 0xA5);
            }
            for (int32_t k = 0; k < kOrientationEntries; ++k) ASSERT_EQ(guarded[32 + k], 0) << shape;
        }
    uint8_t a[kOrientationEntries], b[kOrientationEntries];
    buildOrientationMap(2, -190, 118, a);
    buildOrientationMap(2, 171, 118, b);  // -190 and 171 are one turn of 361 apart
    EXPECT_TRUE(std::equal(a, a + kOrientationEntries, b));
    // The turned angle of any engine angle lies in 0..359.
    const std::pair<int32_t, int32_t> turns[] = {{0, 180}, {45, 225}, {180, 0}, {359, 179}, {-181, 359},
                                                 {-190, 350}, {-100000, 260}, {721, 181}};
    for (auto [engine, turned] : turns) EXPECT_EQ(TurnedAngle(engine), turned) << engine;
}

TEST(Chrome, ReadingTheMap) {
    uint8_t map[kOrientationEntries];
    for (int32_t k = 0; k < kOrientationEntries; ++k) map[k] = uint8_t(k * 7 % 256);
    EXPECT_EQ(Magicterp_orient(map, 17, 1, 1), map[17]);
    EXPECT_EQ(Magicterp_orient(map, 360 * 128, 128, 0), 128 * map[360]);
    EXPECT_EQ(Magicterp_orient(map, 360 * 128 - 1, 128, 0), map[359] + 127 * map[360]);
    EXPECT_EQ(Magicterp_orient(map, 360 * 128 + 5, 128, 0), 128 * map[360]) << "kept inside the map";
    EXPECT_EQ(Magicterp_orient(map, 100 * 128 + 32, 128, 0), map[100] * 96 + map[101] * 32);
    // A gradient straight left: entry 360 when dy is +0, entry 0 when -0.
    const double left = -4.0, plusZero = 0.0, minusZero = -0.0;
    EXPECT_EQ(ChromeValue(&left, &plusZero, 1, false, 1, map), map[360]);
    EXPECT_EQ(ChromeValue(&left, &minusZero, 1, false, 1, map), map[0]);
    // A flat pixel reads entry 180; one array alone stays in the middle half.
    EXPECT_EQ(ChromeValue(&plusZero, &plusZero, 1, false, 1, map), map[180]);
    const double steep = 1e9;
    EXPECT_EQ(ChromeValue(&steep, nullptr, 1, false, 1, map), map[269]);
    EXPECT_EQ(ChromeValue(&steep, nullptr, 1, false, 128, map), Magicterp_orient(map, 269 * 128 + 127, 128, 0));
}

// The D28 cases through the real filters: a horizontal ramp darkening to
// the right reads entry 360 (dy is +0), a flat area entry 180.
class ChromeFilters : public testsupport::InProcess {};

TEST_F(ChromeFilters, RampDarkeningRightAndFlatAreaThroughTheFilters) {
    const int32_t N = 200;
    PyramidDescriptor tile;
    InitPyramidProcs(&tile, &g);
    ASSERT_TRUE(TryToAllocatePyramid_2006(&tile, N, N, kPyrRGBA8Packed, 0));
    uint8_t map[kOrientationEntries];
    buildOrientationMap(5, 0, 75, map);  // a ramp: entry 0 is 0, 180 is 95, 360 is 191
    ASSERT_EQ(map[0], 0);
    ASSERT_EQ(map[180], 95);
    ASSERT_EQ(map[360], 191);
    for (const bool ramp : {true, false}) {
        for (int32_t y = 0; y < N; ++y)
            for (int32_t x = 0; x < N; ++x) {
                const int32_t v = ramp ? 250 - x : 90;
                set_pyramid_sample_point4(x, y, &tile, 0, v, v, v, 255);
            }
        for (int32_t width : {1, 20, 60}) {
            TFilters k;
            buildGaussianFilters(double(width > 1 ? width : 2) * 0.1, &k);
            std::vector<double> samples(size_t(N) * N), s1(size_t(N - 40) * (N - 40)), s2(s1.size()),
                dx(size_t(N - 80) * (N - 80)), dy(dx.size());
            derivatives(nullptr, -1, &k, samples.data(), s1.data(), s2.data(), dx.data(), dy.data(), &tile);
            const int32_t S = N - 80;
            for (bool smooth : {false, true})
                for (int32_t i = 1; i < S - 1; ++i)
                    for (int32_t j = 1; j < S - 1; ++j) {
                        const size_t e = size_t(i) * S + j;
                        ASSERT_EQ(ChromeValue(&dx[e], &dy[e], S, smooth, 1, map), ramp ? 191 : 95)
                            << "width " << width << " at " << i << "," << j;
                    }
        }
    }
    DisposePyramidData(&tile);
}

// ---------------------------------------------------------------- merge

TEST(Merge, CurveInvertAndSixteenBitPositions) {
    const struct {
        int32_t v;
        bool invert;
        int32_t index;
    } cases[] = {{0, false, 0}, {0, true, 255}, {255, false, 255}, {255, true, 0}, {128, false, 190},
                 {128, true, 127}, {16, false, 28}, {200, false, 236}, {-5, false, 0}, {300, false, 255}};
    for (const auto& c : cases) EXPECT_EQ(MergePaletteIndex(c.v, c.invert), c.index) << c.v << " " << c.invert;
    // The curve rises and flattens.
    for (int32_t v = 1; v < 256; ++v) {
        ASSERT_GE(MergePaletteIndex(v, false), MergePaletteIndex(v - 1, false));
        ASSERT_LE(MergePaletteIndex(v, false) - MergePaletteIndex(v - 1, false), 2);
    }
    EXPECT_EQ(MergePalettePosition(0), 0);
    EXPECT_EQ(MergePalettePosition(100), 12850);
    EXPECT_EQ(MergePalettePosition(254), 32639);
    EXPECT_EQ(MergePalettePosition(255), 32768);
}

// ---------------------------------------------------------------- plotting

class Canvas : public testsupport::InProcess {
protected:
    void SetUp() override {
        InProcess::SetUp();
        InitPyramidProcs(&canvas, &g);
        ASSERT_TRUE(TryToAllocatePyramid_2006(&canvas, 40, 30, kPyrGrey8, 0));
    }
    void TearDown() override {
        DisposePyramidData(&canvas);
        InProcess::TearDown();
    }
    int32_t At(int32_t x, int32_t y) const { return get_pyramid_sample_point1(x, y, &canvas, 0); }
    int32_t Sum() const {
        int32_t s = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) s += At(x, y);
        return s;
    }
    void Set(int32_t x, int32_t y, int32_t v) { set_pyramid_sample_point1(x, y, &canvas, 0, uint8_t(v)); }
    PyramidDescriptor canvas;
};

TEST_F(Canvas, PointsShareBilinearlyAndOnlyRaise) {
    AddWuPixel1(10.0f, 20.0f, &canvas, 0, 100.0f);
    EXPECT_EQ(At(10, 20), 100);
    EXPECT_EQ(Sum(), 100);
    AddWuPixel1(10.5f, 20.5f, &canvas, 0, 200.0f);
    EXPECT_EQ(At(10, 20), 100) << "a smaller share leaves the pixel";
    EXPECT_EQ(At(11, 20), 50);
    EXPECT_EQ(At(10, 21), 50);
    EXPECT_EQ(At(11, 21), 50);
    AddWuPixel1(3.0f, 3.0f, &canvas, 0, 300.0f);
    EXPECT_EQ(At(3, 3), 255);
    // A quarter of the way: 75% and 25% of 100.
    AddWuPixel1(30.25f, 5.0f, &canvas, 0, 100.0f);
    EXPECT_EQ(At(30, 5), 75);
    EXPECT_EQ(At(31, 5), 25);
    // Negative places fall on the pixel below: -0.5 shares -1 and 0.
    AddWuPixel1(-0.5f, 0.0f, &canvas, 0, 100.0f);
    EXPECT_EQ(At(0, 0), 50);
    const int32_t before = Sum();
    // Off the canvas, at no place, and with no weight: nothing changes.
    for (float x : {-3.0f, 45.0f, NAN, INFINITY, -INFINITY, 3e38f}) AddWuPixel1(x, 10.0f, &canvas, 0, 200.0f);
    AddWuPixel1(39.5f, 29.5f, &canvas, 0, 0.0f);
    AddWuPixel1(20.0f, 10.0f, &canvas, 0, -50.0f);
    EXPECT_EQ(Sum(), before);
    AddWuPixel1(39.5f, 29.5f, &canvas, 0, 40.0f);
    EXPECT_EQ(At(39, 29), 10) << "the shares inside the canvas are kept";
}

TEST_F(Canvas, RidgePointsArePlacedAlongTheGradient) {
    // Equal margins, gradient along +x: halfway to the right.
    PlanWuPixel(10, 5, &canvas, 0, 100.0f, 2.0f, 2.0f, 3.0f, 0.0f, 3.0f);
    EXPECT_EQ(At(10, 5), 50);
    EXPECT_EQ(At(11, 5), 50);
    // Margins 1 and 3 (t = 0.25), side above 0 turns it to 0.75, gradient down.
    PlanWuPixel(20, 5, &canvas, 0, 100.0f, 1.0f, 3.0f, 0.0f, 2.0f, 2.0f);
    EXPECT_EQ(At(20, 5), 25);
    EXPECT_EQ(At(20, 6), 75);
    // Margins summing to 0 or less take the middle; side at or below 0 keeps t.
    PlanWuPixel(30, 5, &canvas, 0, 100.0f, 0.0f, 0.0f, -1.0f, 0.0f, -1.0f);
    EXPECT_EQ(At(29, 5), 50);
    EXPECT_EQ(At(30, 5), 50);
    // A zero gradient has no direction: nothing at all, also for gradients
    // whose squares vanish in single precision.
    const int32_t before = Sum();
    PlanWuPixel(5, 20, &canvas, 0, 200.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    PlanWuPixel(5, 20, &canvas, 0, 200.0f, 1.0f, 1.0f, 1e-30f, -1e-30f, 1e-30f);
    PlanWuPixel(5, 20, &canvas, 0, 200.0f, 1.0f, 1.0f, -0.0f, 0.0f, 0.0f);
    EXPECT_EQ(Sum(), before);
}

TEST_F(Canvas, ThinSoftRidgeTests) {
    // A 3 x 3 block of x-derivatives (y absent): centre c, right r, left l.
    auto point = [&](double l, double c, double r, int16_t gain) {
        const double X[9] = {l, c, r, l, c, r, l, c, r};
        const ThinSoftConstants k{1.0, 1.0, gain};
        ThinSoftPoint(X + 4, nullptr, 3, k, 10, 10, &canvas);
    };
    // Margins are X (c - r) and X (c - l). Equal sides: the point at x + 0.5.
    point(2.0, 4.0, 2.0, 50);  // weight trunc(50 x 3.99999...) = 199
    EXPECT_EQ(At(10, 10), 99);
    EXPECT_EQ(At(11, 10), 99);
    struct Case {
        double l, r;  // neighbours of a centre of 1, as margins -l, -r... below
        bool plotted;
    };
    // Margins 1 and 2 of -0.0005 and 0 make a ridge; -0.0005 on both do not;
    // -0.002 on either side rejects.
    const Case cases[] = {{1.0, 1.0005, true}, {1.0005, 1.0, true}, {1.0005, 1.0005, false},
                          {1.002, 1.0, false}, {1.0, 1.002, false}, {0.5, 0.5, true}};
    for (const Case& c : cases) {
        Set(10, 10, 0);
        Set(11, 10, 0);
        Set(9, 10, 0);
        point(c.l, 1.0, c.r, 100);
        EXPECT_EQ(At(9, 10) + At(10, 10) + At(11, 10) > 0, c.plotted) << c.l << " " << c.r;
    }
    // The weight saturates at 255 once gain x MC / A reaches 256.
    Set(10, 10, 0);
    Set(11, 10, 0);
    // Left neighbours as strong as the centre: margin 2 is 0, so the whole
    // weight falls on the pixel itself.
    const double X[9] = {2.57, 2.57, 0, 2.57, 2.57, 0, 2.57, 2.57, 0};
    ThinSoftPoint(X + 4, nullptr, 3, ThinSoftConstants{1.0, 1.0, 100}, 10, 10, &canvas);
    EXPECT_EQ(At(10, 10), 255);
    // A flat block plots nothing: its margins pass, its direction is undefined.
    const int32_t before = Sum();
    const double zero[9] = {};
    ThinSoftPoint(zero + 4, zero + 4, 3, ThinSoftConstants{1.0, 1.0, 200}, 20, 20, &canvas);
    EXPECT_EQ(Sum(), before);
}

TEST_F(Canvas, MarchingSquaresCasesAndSaddles) {
    struct Case {
        const char* name;
        float a, b, c, d;
        int32_t points;  // pieces plotted
    };
    // Level 0.5; corners 1 above it, 0 below.
    const Case cases[] = {{"none above", 0, 0, 0, 0, 0}, {"all above", 1, 1, 1, 1, 0}, {"a", 1, 0, 0, 0, 1},
                          {"b", 0, 1, 0, 0, 1},          {"a b", 1, 1, 0, 0, 1},     {"c", 0, 0, 1, 0, 1},
                          {"a c", 1, 0, 1, 0, 1},        {"a b c", 1, 1, 1, 0, 1},   {"d", 0, 0, 0, 1, 1},
                          {"not a", 0, 1, 1, 1, 1},      {"not d", 1, 1, 1, 0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DisposePyramidData(&canvas);
        ASSERT_TRUE(TryToAllocatePyramid_2006(&canvas, 40, 30, kPyrGrey8, 0));
        plan_contour(k.a, k.b, k.c, k.d, 0.5f, &g, 10, 10, &canvas, 0, 100);
        // One piece across the cell, crossings at 0.5: length sqrt(0.5) when
        // it cuts a corner, 1 when it runs straight across.
        const int32_t sum = Sum();
        if (k.points == 0) EXPECT_EQ(sum, 0);
        else EXPECT_GT(sum, 60);
        EXPECT_LE(sum, 100);
    }
    // Saddles: both corners above the level are cut off, two points at
    // (x + 0.75, y + 0.25) and (x + 0.25, y + 0.75) for b and c, (x + 0.25,
    // y + 0.25) and (x + 0.75, y + 0.75) for a and d.
    for (const bool bc : {true, false}) {
        SCOPED_TRACE(bc ? "b and c above" : "a and d above");
        DisposePyramidData(&canvas);
        ASSERT_TRUE(TryToAllocatePyramid_2006(&canvas, 40, 30, kPyrGrey8, 0));
        if (bc) plan_contour(0.0f, 1.0f, 1.0f, 0.0f, 0.5f, &g, 10, 10, &canvas, 0, 100);
        else plan_contour(1.0f, 0.0f, 0.0f, 1.0f, 0.5f, &g, 10, 10, &canvas, 0, 100);
        const float w = std::sqrt(0.5f) * 100.0f;
        const int32_t near = int32_t(w * 0.75f * 0.75f), side = int32_t(w * 0.75f * 0.25f);
        EXPECT_EQ(At(11, 10), bc ? near : side);
        EXPECT_EQ(At(10, 11), bc ? near : side);
        EXPECT_EQ(At(10, 10), bc ? side : near);
        EXPECT_EQ(At(11, 11), bc ? side : near);
    }
    // Case 3 crossing both sides halfway: one point at (x + 0.5, y + 0.5),
    // a quarter of the stroke on each of four pixels.
    DisposePyramidData(&canvas);
    ASSERT_TRUE(TryToAllocatePyramid_2006(&canvas, 40, 30, kPyrGrey8, 0));
    plan_contour(1.0f, 1.0f, 0.0f, 0.0f, 0.5f, &g, 10, 10, &canvas, 0, 200);
    for (auto [x, y] : {std::pair{10, 10}, {11, 10}, {10, 11}, {11, 11}}) EXPECT_EQ(At(x, y), 50);
    EXPECT_EQ(Sum(), 200);
    // Case 1 at crossings 0.5: length sqrt(0.5), middle (x + 0.25, y + 0.25).
    DisposePyramidData(&canvas);
    ASSERT_TRUE(TryToAllocatePyramid_2006(&canvas, 40, 30, kPyrGrey8, 0));
    plan_contour(1.0f, 0.0f, 0.0f, 0.0f, 0.5f, &g, 10, 10, &canvas, 0, 200);
    const float w = std::sqrt(0.5f) * 200.0f;
    EXPECT_EQ(At(10, 10), int32_t(w * 0.75f * 0.75f));
    EXPECT_EQ(At(11, 11), int32_t(w * 0.25f * 0.25f));
    // A stroke of 0 or less changes nothing.
    const int32_t before = Sum();
    plan_contour(1.0f, 0.0f, 0.0f, 1.0f, 0.5f, &g, 20, 20, &canvas, 0, -83);
    EXPECT_EQ(Sum(), before);
}

TEST(Scribble, StrokesWrapsAndLevels) {
    const struct {
        double t;
        int16_t gain;
        int32_t stroke;
    } strokes[] = {{0, 0, 255},    {500, 0, 255},  {0, 100, 20},  {300, 100, 320},
                   {1e9, 100, 320}, {0, 144, -83}, {300, 144, 348}, {NAN, 144, -83}};
    for (const auto& s : strokes) EXPECT_EQ(ScribbleStroke(s.t, s.gain), s.stroke) << s.t << " " << s.gain;
    EXPECT_EQ(ScribbleLevel(1), -1.0472184f);
    EXPECT_EQ(ScribbleLevel(2), 1.0471556f);
    EXPECT_EQ(ScribbleLevel(3), 3.1415298f);
    // Turned angle 0: only wrapped. A full turn of the control moves the
    // angles by about a third of a turn.
    for (double theta : {-3.0, -1.0, 0.0, 0.5, 3.0}) EXPECT_NEAR(ScribbleWrap(theta, 0.0), theta, 1e-12);
    EXPECT_NEAR(ScribbleWrap(0.0, 360 * 0.005817763590445805), 2.0943949, 1e-6);
    EXPECT_NEAR(ScribbleWrap(3.0, 1.0), 4.0 - 6.283185307, 1e-12);
    EXPECT_NEAR(ScribbleWrap(-3.0, -1.0), -4.0 + 6.283185307, 1e-12);
}

}  // namespace
