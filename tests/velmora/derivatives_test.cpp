// The Gaussian derivative filters: kernel lengths and values, the fast
// square root, and the derivative arrays against an independent numpy
// computation summed in the defined order, bit for bit, on tiles with a
// margin.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "Filter/pyramids/pyr_accessors.h"
#include "effects/velmora/gaussian_derivatives.h"
#include "support/in_process.h"
#include "velmora_support.h"

namespace {

using namespace velmora;
using velmoratest::Scratch;

// Sigma is a tenth of the width, with widths below 2 treated as 2: width 1 gives 0.2 and width 60
// gives 6.0.
double SigmaOfWidth(int32_t w) { return double(w > 1 ? w : 2) * 0.1; }

TEST(GaussianKernels, LengthFollowsTheWidthAndValuesMatchTheDefinition) {
    // The kernel length grows with sigma but stops at 20, so widths 60 and 100 share it.
    const std::pair<int32_t, int32_t> lengths[] = {{1, 2}, {6, 2}, {7, 3}, {10, 4}, {15, 5}, {20, 7},
                                                   {30, 10}, {40, 14}, {50, 17}, {60, 20}, {100, 20}};
    for (auto [width, n] : lengths) {
        TFilters k;
        buildGaussianFilters(SigmaOfWidth(width), &k);
        EXPECT_EQ(k.n, n) << "width " << width;
    }
    TFilters k;
    buildGaussianFilters(2.0, &k);
    EXPECT_NEAR(k.smoothing[0], 0.0389726, 5e-8);
    EXPECT_NEAR(k.smoothing[1], 0.0345707, 5e-8);
    EXPECT_NEAR(k.smoothing[2], 0.0241279, 5e-8);
    // The derivative kernel's centre tap is exactly zero.
    EXPECT_EQ(k.derivative[0], 0.0);
    EXPECT_NEAR(k.derivative[1], -0.214394, 5e-7);
    EXPECT_NEAR(k.derivative[2], -0.297006, 5e-7);
}

TEST(GaussianKernels, FastSquareRootLiesJustBelowTheRoot) {
    // The results are pinned exactly. Each lies slightly below the true root, with a relative gap
    // under 4e-11, and 0 maps to 0.
    EXPECT_EQ(SqrtQuakeyDouble(1.0), 0.9999999999723789);
    EXPECT_EQ(SqrtQuakeyDouble(25.0), 4.999999999902097);
    EXPECT_EQ(SqrtQuakeyDouble(169.0), 12.999999999610472);
    EXPECT_EQ(SqrtQuakeyDouble(0.0), 0.0);
    for (double x : {1e-6, 0.5, 2.0, 1e3, 1e9}) {
        const double r = SqrtQuakeyDouble(x);
        EXPECT_LE(r, std::sqrt(x));
        EXPECT_LT((std::sqrt(x) - r) / std::sqrt(x), 4e-11);
    }
}

class Derivatives : public testsupport::InProcess {
protected:
    // A tile pyramid of side N (RGBA16, or RGBA8 with values below 256).
    void MakeTile(int32_t N, bool eightBit, uint32_t seed) {
        // The pyramid's procedures are set up before level 0 is allocated as N×N.
        InitPyramidProcs(&tile, &g);
        ASSERT_TRUE(TryToAllocatePyramid_2006(&tile, N, N, eightBit ? kPyrRGBA8Packed : kPyrRGBA16, 0));
        std::mt19937 rng(seed);
        // rgb keeps the samples written, so the Python reference can rebuild the same input.
        rgb.assign(size_t(N) * N * 3, 0);
        for (int32_t y = 0; y < N; ++y)
            for (int32_t x = 0; x < N; ++x) {
                uint16_t* p = &rgb[(size_t(y) * N + x) * 3];
                for (int32_t c = 0; c < 3; ++c) {
                    // Smooth structure plus noise, so that every tap matters.
                    const double v = 0.5 + 0.3 * std::sin(0.07 * x + c) * std::cos(0.05 * y) + 0.1 * (rng() % 1000) / 1000.0;
                    p[c] = uint16_t(std::clamp(v, 0.0, 1.0) * (eightBit ? 255.0 : 32768.0));
                }
                if (eightBit) set_pyramid_sample_point4(x, y, &tile, 0, p[0], p[1], p[2], 255);
                else set_pyramid_sample_point64bit(x, y, &tile, 0, p[0], p[1], p[2], 32768);
            }
    }
    // The tile's data is released before the in-process rig is torn down.
    void TearDown() override {
        DisposePyramidData(&tile);
        InProcess::TearDown();
    }
    // The strips are N − 40 per side and the outputs N − 80 per side; for N = 338, dx holds 258 ×
    // 258 entries.
    void Filter(int32_t width, int32_t channel) {
        const int32_t N = tile.levelWidth[0];
        TFilters k;
        buildGaussianFilters(SigmaOfWidth(width), &k);
        samples.assign(size_t(N) * N, 0.0);
        strip1.assign(size_t(N - 40) * (N - 40), 0.0);
        strip2 = strip1;
        // Filling with 1.0 makes an entry that derivatives never writes fail the exact-zero checks
        // on flat tiles.
        dx.assign(size_t(N - 80) * (N - 80), 1.0);
        dy = dx;
        derivatives(&fr, int16_t(channel), &k, samples.data(), strip1.data(), strip2.data(), dx.data(), dy.data(),
                    &tile);
    }
    PyramidDescriptor tile{};
    std::vector<uint16_t> rgb;
    std::vector<double> samples, strip1, strip2, dx, dy;
};

template <class T>
void WriteFile(const std::string& path, const std::vector<T>& v) {
    std::ofstream f(path, std::ios::binary);
    // Raw values are written in host byte order, as the script expects.
    f.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
}

TEST_F(Derivatives, EqualAnIndependentComputationBitForBit) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string dir = Scratch("velmora-derivatives");
    // Removing the directory first keeps files left by an earlier run out of the comparison.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream cases(dir + "/cases.txt");
    struct Tile {
        int32_t N;
        bool eightBit;
    };
    // The final run's tile, and a larger single tile of the 8-bit path.
    for (const Tile t : {Tile{338, false}, Tile{400, true}}) {
        // Seeding with N makes each tile reproducible between runs.
        MakeTile(t.N, t.eightBit, uint32_t(t.N));
        for (int32_t channel : {-1, 0, 2}) {
            for (int32_t width : {1, 7, 20, 60}) {
                Filter(width, channel);
                const std::string name = "tile" + std::to_string(t.N) + "-ch" + std::to_string(channel + 1) + "-w" +
                                         std::to_string(width);
                WriteFile(dir + "/" + name + ".rgb", rgb);
                WriteFile(dir + "/" + name + ".dx", dx);
                WriteFile(dir + "/" + name + ".dy", dy);
                // Each line gives the script a case name, tile side, channel and width.
                cases << name << " " << t.N << " " << channel << " " << width << "\n";
            }
        }
        DisposePyramidData(&tile);
    }
    cases.close();
    const std::string cmd =
        std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR + "/tests/tools/velmora_derivatives.py " + dir + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string report;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) report += buf;
    const int status = pclose(p);
    // Exit code 77 is the script's signal that it cannot run, which becomes a skip rather than a
    // failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "numpy or scipy missing";
    EXPECT_EQ(status, 0) << report;
}

TEST_F(Derivatives, FlatTileGivesPositiveZeroAndRampsGiveSignedSlopes) {
    struct Case {
        const char* name;
        int32_t ax, ay;  // value = 10000 + ax x + ay y
    };
    const Case cases[] = {{"flat", 0, 0}, {"brightening right", 20, 0}, {"brightening down", 0, 20},
                          {"darkening right", -20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t N = 200;
        InitPyramidProcs(&tile, &g);
        ASSERT_TRUE(TryToAllocatePyramid_2006(&tile, N, N, kPyrRGBA16, 0));
        for (int32_t y = 0; y < N; ++y)
            for (int32_t x = 0; x < N; ++x) {
                // The largest value, 10000 + 20 × 199 = 13980, stays within the 16-bit full scale
                // of 32768.
                const int32_t v = 10000 + c.ax * x + c.ay * y;
                set_pyramid_sample_point64bit(x, y, &tile, 0, v, v, v, 32768);
            }
        for (int32_t width : {1, 20, 60}) {
            Filter(width, -1);
            for (size_t i = 0; i < dx.size(); ++i) {
                if (c.ax == 0) {
                    // A flat direction must give +0.0, not −0.0. Equality cannot tell them apart,
                    // so signbit checks the sign.
                    ASSERT_EQ(dx[i], 0.0);
                    ASSERT_FALSE(std::signbit(dx[i])) << "entry " << i;
                } else {
                    // The sign of the slope must follow the ramp's sign at every entry, including
                    // near the margin.
                    ASSERT_EQ(dx[i] > 0, c.ax > 0) << "entry " << i;
                }
                if (c.ay == 0) {
                    ASSERT_EQ(dy[i], 0.0);
                    ASSERT_FALSE(std::signbit(dy[i])) << "entry " << i;
                } else {
                    ASSERT_EQ(dy[i] > 0, c.ay > 0) << "entry " << i;
                }
            }
        }
        // Each case allocates its own tile, so it is released here before the next one.
        DisposePyramidData(&tile);
    }
}

}  // namespace
