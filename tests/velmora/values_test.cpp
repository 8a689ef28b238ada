// The value functions of the blurry, halo and Hessian styles, the palettes
// and the gain, against the closed forms and worked examples of their
// definitions.
#include <gtest/gtest.h>

#include "effects/velmora/edge_renderers.h"
#include "effects/velmora/tiling_driver.h"

namespace {

using namespace velmora;

// Each pair is a strength and the gain GainOfStrength must return for it; the strength is streamed
// so a failure names its case.
TEST(Gain, FollowsTheStrengthCurve) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {1, 1},   {10, 10}, {31, 40},
                                                 {50, 75}, {70, 118}, {80, 144}, {100, 200}};
    for (auto [strength, gain] : cases) EXPECT_EQ(GainOfStrength(strength), gain) << strength;
}

// With one array null only the other is used: 1 x 144 gives 143 and 100 x 200 gives 19999, both
// one below the exact product. The product is cut to the range limit, so 19999 survives the 32768
// limit but becomes 255 under the 255 limit, and scale 0 yields 0.
TEST(Blurry, TruncatesTheScaledMagnitudeBelowTheRangeLimit) {
    const double three = 3, four = 4, one = 1, hundred = 100;
    EXPECT_EQ(BlurryValue(&three, &four, 10.0, 255), 49);  // 4.99999... x 10
    EXPECT_EQ(BlurryValue(&three, &four, 10.0 / 2.0, 255), 24);
    EXPECT_EQ(BlurryValue(&one, nullptr, 144.0, 255), 143);
    EXPECT_EQ(BlurryValue(&hundred, nullptr, 200.0, 32768), 19999);
    EXPECT_EQ(BlurryValue(&hundred, nullptr, 200.0, 255), 255);
    EXPECT_EQ(BlurryValue(&three, &four, 0.0, 255), 0);
}

TEST(Halo, ComparesTheScaledMagnitudeWithTheLuminance) {
    // The factor 1.1538… applied through double maps 13 exactly onto 15.0f, while 20 lands on a
    // fraction; the check on the next line pins that inexact case.
    const float k2For13 = float(double(13.0f) * 1.153846153846154);
    EXPECT_EQ(k2For13, 15.0f);
    EXPECT_EQ(float(double(20.0f) * 1.153846153846154), 23.076923370361328f);
    auto k1 = [](int32_t gain) { return float(double(gain) * 0.025); };
    const double zero = 0, five = 5, twelve = 12;
    const int32_t grey100[3] = {100, 100, 100}, black[3] = {0, 0, 0}, grey195[3] = {195, 195, 195};
    // k1(40) is 1.0, so flat gradients return the grey luminance 100. k1(144) is 3.6, giving 360:
    // 359 under the 32768 limit and cut to 255 under 255. Gradients 5 and 12 have magnitude 13,
    // which k2 scales to 15 and then 195: against black that gives 194, and against grey 195 it
    // gives 0.
    EXPECT_EQ(HaloValue(&zero, &zero, k1(40), k2For13, grey100, 255), 100);
    EXPECT_EQ(HaloValue(&zero, &zero, k1(144), k2For13, grey100, 255), 255);
    EXPECT_EQ(HaloValue(&zero, &zero, k1(144), k2For13, grey100, 32768), 359);
    EXPECT_EQ(HaloValue(&five, &twelve, k1(40), k2For13, black, 255), 194);
    EXPECT_EQ(HaloValue(&five, &twelve, k1(40), k2For13, grey195, 255), 0);
    // Luminance of pure red and blue: 76.245 and 29.07, times gain 40 / 40.
    const int32_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    // With both factors 1 the value is the truncated luminance of the colour.
    EXPECT_EQ(HaloValue(&zero, &zero, 1.0f, 1.0f, red, 255), 76);
    EXPECT_EQ(HaloValue(&zero, &zero, 1.0f, 1.0f, blue, 255), 29);
}

// A 3 x 3 neighbourhood of each derivative array, centre at [1][1]: the
// value function reads the centre, right and lower entries.
struct Arrays {
    // Both arrays start as zeros. Index 4 is the centre, 5 is the entry to its right, and 7 is the
    // entry below it, since each row is 3 wide.
    double X[9] = {}, Y[9] = {};
    Arrays(double xc, double xr, double xl, double yc, double yr, double yl) {
        X[4] = xc, X[5] = xr, X[7] = xl;
        Y[4] = yc, Y[5] = yr, Y[7] = yl;
    }
};

// Only the image mode and depth are set on the record; sixteen selects 16-bit RGB at depth 16
// instead of 8-bit RGB.
HessianConstants Constants(bool sixteen, int16_t gain, int32_t scale, int32_t mode) {
    FilterRecord fr{};
    fr.imageMode = sixteen ? plugInModeRGB48 : plugInModeRGBColor;
    fr.depth = sixteen ? 16 : 8;
    return MakeHessianConstants(&fr, gain, scale, mode);
}

// Tangled, splotchy, racetrack, zero, antitangled, checker, thorny.
std::vector<int32_t> AllModes(const Arrays& a, bool sixteen = false, int16_t gain = 1, int32_t scale = 1,
                              bool useX = true, bool useY = true) {
    // Each mode from 0 to 6 receives the centre pointer and row stride 3, or a null pointer for an
    // array that is switched off.
    std::vector<int32_t> out;
    for (int32_t mode = 0; mode < 7; ++mode)
        out.push_back(HessianValue(useX ? a.X + 4 : nullptr, useY ? a.Y + 4 : nullptr, 3,
                                   Constants(sixteen, gain, scale, mode)));
    return out;
}

TEST(Hessian, WorkedExamplesOfEveryStyle) {
    using V = std::vector<int32_t>;
    // The valley and the ridge swap which modes return 74. A difference of 5 gives 38, close to
    // half of 74.
    EXPECT_EQ(AllModes(Arrays(0, 10, 0, 0, 0, 0)), (V{74, 24, 74, 74, 0, 0, 0})) << "dark valley";
    EXPECT_EQ(AllModes(Arrays(10, 0, 10, 0, 0, 0)), (V{0, 0, 74, 74, 74, 0, 4})) << "bright ridge";
    EXPECT_EQ(AllModes(Arrays(0, 10, 0, 10, 10, 0)), (V{74, 24, 74, 0, 74, 74, 4})) << "saddle";
    EXPECT_EQ(AllModes(Arrays(0, 0, 5, 0, 0, 0)), (V{38, 13, 38, 0, 38, 38, 0})) << "twist";
    const V peak = AllModes(Arrays(10, 0, 10, 10, 10, 0));
    EXPECT_EQ(peak[1], 77);
    EXPECT_EQ(peak[0], 0);
    EXPECT_EQ(peak[4], 74);
    EXPECT_EQ(peak[6], 7);
    const V pit = AllModes(Arrays(0, 10, 0, 0, 0, 10));
    EXPECT_EQ(pit[1], 24);
    EXPECT_EQ(pit[0], 74);
    EXPECT_EQ(pit[4], 0);
    // Thorny takes the gradient term where the ridge measure is larger.
    EXPECT_EQ(AllModes(Arrays(3, -97, 3, 4, 4, 4), false, 10)[6], 24);
}

TEST(Hessian, ScaleDepthAndOneArray) {
    // The 16-bit run uses an input 128 times larger, and the expected values are scaled to the
    // 16-bit range.
    const std::vector<int32_t> valley16 = AllModes(Arrays(0, 1280, 0, 0, 0, 0), true);
    EXPECT_EQ(valley16[0], 9557);
    EXPECT_EQ(valley16[1], 3123);
    const std::vector<int32_t> ridge16 = AllModes(Arrays(1280, 0, 1280, 0, 0, 0), true);
    EXPECT_EQ(ridge16[4], 9557);
    EXPECT_EQ(ridge16[6], 639);
    // Scale 2 with a step of 10 gives 38, the same as a step of 5 at scale 1.
    EXPECT_EQ(AllModes(Arrays(0, 10, 0, 0, 0, 0), false, 1, 2)[0], 38);
    // A line varying only with y: X is 0, Y carries it.
    EXPECT_EQ(AllModes(Arrays(0, 0, 0, 0, 0, 10), false, 1, 1, true, false), (std::vector<int32_t>(7, 0)));
    EXPECT_EQ(AllModes(Arrays(0, 0, 0, 0, 0, 10), false, 1, 1, false, true),
              (std::vector<int32_t>{74, 24, 74, 74, 0, 0, 0}));
    // Flat areas and gain 0 give 0 everywhere.
    EXPECT_EQ(AllModes(Arrays(7, 7, 7, 7, 7, 7)), (std::vector<int32_t>(7, 0)));
    EXPECT_EQ(AllModes(Arrays(0, 10, 0, 0, 0, 0), false, 0), (std::vector<int32_t>(7, 0)));
}

TEST(Hessian, SoftKneeFlattensToItsCeiling) {
    // Negative and zero inputs give 0. The curve then rises toward the 300 ceiling, reaching 255
    // at 184 and holding 300 from 300 upward.
    const std::pair<float, int32_t> cases[] = {{-5.0f, 0}, {0.0f, 0},     {100.0f, 166}, {150.0f, 225},
                                               {183.0f, 254}, {184.0f, 255}, {300.0f, 300}, {1e9f, 300}};
    for (auto [t, k] : cases) EXPECT_EQ(int32_t(SoftKnee(t, 300.0f)), k) << t;
    // On an 8-bit document everything from 184 on is cut to the range limit.
    const Arrays strong(0, 1000, 0, 0, 0, 0);
    EXPECT_EQ(AllModes(strong)[0], 255);
    EXPECT_EQ(AllModes(Arrays(0, 128000, 0, 0, 0, 0), true)[0], 32768);
}

TEST(Palettes, GreyRampAndColourRamp) {
    Palette p;
    BuildGrayMap(p);
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(p[i][k], i);
    FilterRecord fr{};
    // Channels 0 and 1 ramp in opposite directions between the back and fore colours; channel 2
    // goes from 0 toward 33.
    const uint8_t back[4] = {0, 255, 0, 0}, fore[4] = {255, 0, 33, 255};
    std::copy(back, back + 4, fr.backColor);
    std::copy(fore, fore + 4, fr.foreColor);
    BuildColorMap(&fr, p);
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(p[i][0], i);
        ASSERT_EQ(p[i][1], 255 - i);
    }
    EXPECT_EQ(p[0][2], 0);
    EXPECT_EQ(p[255][2], 32);  // the rounded step falls one short
}

}  // namespace
