// Polar conversions and the fast square root, against libm and an
// independent single-precision computation in numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <unistd.h>

#include "Filter/driver/bdelloid.h"

namespace {

// below_pi is checked below to lie under float(kPi), so the exact cases expect a result just short
// of the rounded π.
constexpr double kPi = 3.14159265358979323846;
// Two ulps of a float in [4, 8): the coarsest step an angle in 0..2π has.
const double kAngleTolerance = std::ldexp(1.0, -20);

// Folds the difference into [0, 2π) and takes the shorter way round, so angles either side of 0
// count as close: 0.001 and 2π - 0.001 are 0.002 apart.
double CircularDistance(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

// The quoted heredoc delimiter keeps the shell from expanding anything in the script.
std::string RunPython(const std::string& script) {
    std::string command = "/usr/bin/python3 - <<'PYEOF'\n" + script + "\nPYEOF\n";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // A nonzero exit discards any partial output, and the caller skips on an empty answer.
    if (pclose(p) != 0) return {};
    return out;
}

struct AngleCase {
    float x, y;
    double angle;
    bool exact;  // angle is a float constant to match bit for bit
    float radius;
};

void CheckAngles(void (*f)(float, float, float*, float*), const AngleCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const AngleCase& c = cases[i];
        // Starting both outputs at -100 makes a function that never writes them fail.
        float angle = -100, r = -100;
        f(c.x, c.y, &angle, &r);
        if (c.exact) {
            EXPECT_EQ(angle, float(c.angle)) << c.x << ", " << c.y;
        } else {
            EXPECT_NEAR(angle, c.angle, kAngleTolerance) << c.x << ", " << c.y;
        }
        if (c.radius == 0) {
            EXPECT_EQ(r, 0.0f) << c.x << ", " << c.y;
        } else {
            EXPECT_NEAR(r, c.radius, 5e-6 * c.radius) << c.x << ", " << c.y;
        }
    }
}

// Axes, diagonals, the origin and signed zeros: results lie in [0, 2π), so a point on the negative
// x axis and the origin give below_pi exactly, and y = -0 on the positive x axis still gives 0.
TEST(Polar, RectangularToPolarSpecialPoints) {
    const double below_pi = FromBits(0x40490FDA);
    const AngleCase cases[] = {
        {1, 1, kPi / 4, false, std::sqrt(2.0f)},
        {-1, -1, 5 * kPi / 4, false, std::sqrt(2.0f)},
        {1, -1, 7 * kPi / 4, false, std::sqrt(2.0f)},
        {-1, 1, 3 * kPi / 4, false, std::sqrt(2.0f)},
        {0, 1, kPi / 2, false, 1},
        {0, -1, 3 * kPi / 2, false, 1},
        {-1, 0, below_pi, true, 1},
        {0, 0, below_pi, true, 0},
        {-0.0f, 0, below_pi, true, 0},
        {3, 0, 0, true, 3},
        {3, -0.0f, 0, true, 3},
    };
    CheckAngles(RectangularToPolar, cases, std::size(cases));
    EXPECT_LT(below_pi, double(float(kPi)));
}

// Each case fits 3π/2 - atan2(y, x) wrapped into (0, 2π]: (0, 2) gives π, (-1, -1) gives 9π/4
// wrapped to π/4, and (0, -1) gives 2π rather than 0.
TEST(Polar, WeirdRectangularToPolarSpecialPoints) {
    const AngleCase cases[] = {
        {1, 1, 5 * kPi / 4, false, std::sqrt(2.0f)},
        {1, 0, 4.712389f, true, 1},
        {0, -1, 6.2831855f, true, 1},
        {-1, 0, 1.5707964f, true, 1},
        {0, 0, 1.5707964f, true, 0},
        {-1, -1, kPi / 4, false, std::sqrt(2.0f)},
        {-1, 1, 3 * kPi / 4, false, std::sqrt(2.0f)},
        {1, -1, 7 * kPi / 4, false, std::sqrt(2.0f)},
        {0, 2, kPi, false, 2},
    };
    CheckAngles(WeirdRectangularToPolar, cases, std::size(cases));
}

// Points all round the circle, radii 1e-15 .. 1e15.
template <typename F>
void ForEachSweepPoint(F f) {
    // The 0.37 offset keeps all 1500 angles off the axes; the radii run 1e-15, 1e-12, … 1e15,
    // eleven in all.
    for (int i = 0; i < 1500; ++i) {
        double theta = -kPi + 2 * kPi * (i + 0.37) / 1500;
        for (int e = -15; e <= 15; e += 3) {
            double r = std::pow(10.0, e);
            f(float(r * std::cos(theta)), float(r * std::sin(theta)));
        }
    }
}

TEST(Polar, RectangularToPolarFollowsAtan2) {
    ForEachSweepPoint([](float x, float y) {
        float angle, r;
        RectangularToPolar(x, y, &angle, &r);
        double ref = std::atan2(double(y), double(x));
        // atan2 answers in (-π, π]; adding 2π to negatives moves it to the [0, 2π) range the
        // function uses.
        if (ref < 0) ref += 2 * kPi;
        ASSERT_LE(CircularDistance(angle, ref), kAngleTolerance) << x << ", " << y << " gave " << angle;
        ASSERT_GE(angle, 0.0f);
        ASSERT_LE(angle, 6.2831855f);
        double rr = std::hypot(double(x), double(y));
        ASSERT_NEAR(r, rr, 5e-6 * rr) << x << ", " << y;
    });
}

TEST(Polar, WeirdAngleIsThreeHalfPiMinusAtan2) {
    ForEachSweepPoint([](float x, float y) {
        float angle, r;
        WeirdRectangularToPolar(x, y, &angle, &r);
        double ref = 1.5 * kPi - std::atan2(double(y), double(x));
        ASSERT_LE(CircularDistance(angle, ref), kAngleTolerance) << x << ", " << y << " gave " << angle;
        // Strictly positive, unlike the plain conversion: an angle that would be 0 comes out as
        // 2π.
        ASSERT_GT(angle, 0.0f);
        ASSERT_LE(angle, 6.2831855f);
    });
}

// Angles -7..7 in steps of 0.01 with zero, negative and large radii; the tolerance is |r|·2^-21,
// so r = 0 must give exact zeros and r = 1e6 allows about 0.48.
TEST(Polar, PolarToRectangularFollowsCosSin) {
    for (int i = -700; i <= 700; ++i) {
        float angle = float(i * 0.01);
        for (float r : {0.0f, 1.0f, 0.001f, 37.5f, -2.0f, 1e6f}) {
            float x = -1, y = -1;
            PolarToRectangular(&x, &y, angle, r);
            double tol = std::ldexp(std::fabs(double(r)), -21);
            ASSERT_NEAR(x, std::cos(double(angle)) * r, tol) << angle << " " << r;
            ASSERT_NEAR(y, std::sin(double(angle)) * r, tol) << angle << " " << r;
        }
    }
}

// The approximation lands slightly under the true root: 1 gives 0.9999956, and 4 stays below 2.
TEST(SqrtQuakeyFloat, KnownValues) {
    EXPECT_EQ(SqrtQuakeyFloat(1.0f), float(0.9999956488609314));
    EXPECT_EQ(SqrtQuakeyFloat(100.0f), float(9.999963760375977));
    EXPECT_EQ(SqrtQuakeyFloat(0.0f), 0.0f);
    float two = SqrtQuakeyFloat(4.0f);
    EXPECT_NEAR(two, 2.0, 2 * 5e-6);
    EXPECT_LT(two, 2.0f);
}

// Stepping the bit pattern from the smallest normal up to, but not including, infinity.
TEST(SqrtQuakeyFloat, WithinFiveMillionthsOfSqrtf) {
    // Every binade of normal floats.
    for (uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 1009) {
        float x = FromBits(bits);
        float e = std::sqrt(x);
        ASSERT_NEAR(SqrtQuakeyFloat(x), e, 5e-6 * e) << x;
    }
    for (int i = 1; i <= 100000; ++i) {
        float e = std::sqrt(float(i));
        ASSERT_NEAR(SqrtQuakeyFloat(float(i)), e, 5e-6 * e) << i;
    }
}

// The steps in single precision: h = 0.5x; y = y(1.5 - h y y);
// answer (x y)(1.5 - h y y). Multiplying x in last, x(y(1.5 - h y y)),
// differs in the last bit for about a third of inputs (3, 7, 1000 among them).
TEST(SqrtQuakeyFloat, StepOrderMatchesSinglePrecisionReference) {
    // The bit-exact reference comes from numpy, so without Python the test skips instead of
    // failing.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string out = RunPython(R"(
import numpy as np
fixed = np.array([1, 2, 3, 7, 100, 1000, 0.5, 12345, 1e-30, 3e38], dtype=np.float32)
bits = np.concatenate([fixed.view(np.uint32),
                       np.arange(0x00800000, 0x7f800000, 104729, dtype=np.uint32)])
x = bits.view(np.float32)
with np.errstate(all='ignore'):
    i = x.view(np.int32)
    y = (np.uint32(0x5F375A86) - (i >> 1).astype(np.uint32)).view(np.float32)
    h = np.float32(0.5) * x
    y = y * (np.float32(1.5) - h * y * y)
    r = (x * y) * (np.float32(1.5) - h * y * y)
assert r.dtype == np.float32
for b, v in zip(bits, r.view(np.uint32)):
    print(int(b), int(v))
)");
    // An empty answer covers a failed start or a nonzero exit, such as numpy being absent.
    if (out.empty()) GTEST_SKIP() << "python3 with numpy not usable";
    int checked = 0;
    unsigned long in = 0, expected = 0;
    int used = 0;
    const char* s = out.c_str();
    // %n records how many characters each pair used, so s moves to the next line; parsing stops at
    // the first line without two numbers.
    while (std::sscanf(s, "%lu %lu%n", &in, &expected, &used) == 2) {
        s += used;
        float got = SqrtQuakeyFloat(FromBits(uint32_t(in)));
        ASSERT_EQ(std::bit_cast<uint32_t>(got), uint32_t(expected)) << FromBits(uint32_t(in));
        ++checked;
    }
    // The fixed 10 inputs plus 0x7f000000 / 104729, about 20345 sampled patterns, make about 20355
    // lines, so passing 20000 shows the output was read nearly to the end.
    EXPECT_GT(checked, 20000);
}

}  // namespace
