// The 62 glue modes at both scales: the worked examples, the modes that must
// leave the effect alone, the output range, and every mode against the
// well-known blend formulas (or the unit terms the mode stands for),
// computed independently in numpy by tests/tools/glue_reference.py.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <utility>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Filter/output/Lab_tables.h"
#include "Filter/output/glue_cases.h"

namespace {

using Pixel = std::array<int32_t, 3>;

// Rebuilds the 256-entry triangle table that the 8-bit glue path takes as its last argument,
// filled the same way MakeTriangleWave fills it.
std::array<int32_t, 256> TriangleWave() {
    // As MakeTriangleWave fills it.
    std::array<int32_t, 256> t{};
    // Rises by 2 and then falls by 2: i = 127 gives 254, i = 128 gives 511 − 256 = 255, i = 255
    // gives 1, so 255 appears only once, at 128.
    for (int32_t i = 0; i < 256; ++i) t[i] = i <= 127 ? 2 * i : 511 - 2 * i;
    return t;
}
// Built once when the program starts and shared by every test. Only the 8-bit calls read it;
// GlueCases16 takes no table.
const std::array<int32_t, 256> kTriangle = TriangleWave();

// Takes c and s by value, so the caller's pixels stay unchanged. The mode writes its result into
// this copy of c, which is then returned. A depth of 8 chooses the 8-bit cases, and any other
// depth chooses the 16-bit cases.
Pixel Glue(int32_t depth, int32_t mode, Pixel c, Pixel s) {
    if (depth == 8) GlueCases8(mode, c.data(), s.data(), kTriangle.data());
    else GlueCases16(mode, c.data(), s.data());
    return c;
}

// One hand-worked case: the effect pixel c, the source pixel s, and the three channels expected
// after gluing at the given depth. `what` labels a failure.
struct Example {
    int32_t depth, mode;
    Pixel c, s, expected;
    const char* what;
};

// Several rows mark a change of branch. For example, hard mix (52) gives 0 when c + s equals the
// channel maximum (255 or 32768) and full white one step above it. Multiply of whites gives 254 at
// 8 bits but 32768 exactly at 16 bits.
const Example kExamples[] = {
    {8, 9, {255, 255, 255}, {255, 255, 255}, {254, 254, 254}, "multiply of whites, 8-bit"},
    {16, 9, {32768, 32768, 32768}, {32768, 32768, 32768}, {32768, 32768, 32768}, "multiply of whites, 16-bit"},
    {8, 4, {255, 255, 255}, {0, 0, 0}, {254, 254, 254}, "difference c=255 s=0"},
    {8, 14, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}, "exclusion c=0 s=255"},
    {8, 14, {255, 255, 255}, {0, 0, 0}, {254, 254, 254}, "exclusion c=255 s=0"},
    {8, 2, {200, 200, 200}, {100, 100, 100}, {177, 177, 177}, "procedural + c=200 s=100"},
    {16, 2, {10000, 0, 32768}, {16384, 16384, 16384}, {13192, 8192, 24576}, "procedural + at mid source: average"},
    {8, 3, {200, 200, 200}, {100, 100, 100}, {255, 255, 255}, "procedural - clamps"},
    {8, 33, {64, 64, 64}, {128, 128, 128}, {95, 95, 95}, "king c=64 s=128"},
    {8, 34, {128, 128, 128}, {64, 64, 64}, {95, 95, 95}, "queen c=128 s=64"},
    {8, 40, {100, 100, 100}, {200, 200, 200}, {155, 155, 155}, "hot c=100 s=200"},
    {8, 52, {100, 0, 255}, {155, 255, 0}, {0, 0, 0}, "hard mix, c+s=255"},
    {8, 52, {100, 1, 255}, {156, 255, 1}, {255, 255, 255}, "hard mix, c+s=256"},
    {16, 52, {16384, 0, 32768}, {16384, 32768, 0}, {0, 0, 0}, "hard mix, c+s=32768"},
    {16, 52, {16385, 1, 32768}, {16384, 32768, 1}, {32768, 32768, 32768}, "hard mix, c+s=32769"},
    {8, 30, {255, 255, 255}, {0, 1, 200}, {0, 255, 255}, "dodge, c=255"},
    {16, 30, {32768, 32768, 0}, {0, 5, 7}, {32768, 32768, 7}, "dodge, c=32768 unchanged"},
    // Equal luma (3): a tie keeps the effect's colour in both.
    {8, 28, {10, 0, 0}, {0, 0, 28}, {10, 0, 0}, "bright, luma tie"},
    {8, 29, {10, 0, 0}, {0, 0, 28}, {10, 0, 0}, "dim, luma tie"},
    {8, 28, {10, 0, 0}, {0, 0, 40}, {0, 0, 40}, "bright takes the brighter pixel whole"},
    {8, 29, {0, 0, 40}, {10, 0, 0}, {10, 0, 0}, "dim takes the dimmer pixel whole"},
    {16, 20, {20000, 20000, 20000}, {10000, 10000, 10000}, {12850, 12850, 12850}, "vivid a at 8-bit precision"},
    {8, 48, {255, 0, 100}, {0, 255, 200}, {255, 99, 199}, "north"},
    // Past the top of the range at 16 bits: clamped to 32768.
    {16, 27, {16384, 16639, 16640}, {32768, 32768, 32768}, {32768, 32768, 32768}, "soft light over white"},
    {16, 37, {32768, 1, 16384}, {1, 32768, 16384}, {32768, 32768, 16384}, "or with 32768"},
    {16, 38, {32768, 1, 32768}, {1, 32768, 32768}, {32768, 32768, 0}, "xor with 32768"},
};

TEST(GlueModes, WorkedExamples) {
    for (const Example& e : kExamples) {
        // Comparing the std::array compares all three channels. EXPECT keeps going, so every
        // failing example is reported, not only the first.
        EXPECT_EQ(Glue(e.depth, e.mode, e.c, e.s), e.expected) << e.what << " (mode " << e.mode << ")";
    }
}

// Mode 33 on (c, s) must equal mode 34 on (s, c) channel for channel. At 16 bits the draw includes
// 32768 itself. The fixed seed makes a failure repeatable.
TEST(GlueModes, KingIsQueenWithRolesExchanged) {
    std::mt19937 rng(5);
    for (int32_t depth : {8, 16}) {
        std::uniform_int_distribution<int32_t> v(0, depth == 8 ? 255 : 32768);
        for (int32_t n = 0; n < 2000; ++n) {
            const Pixel c{v(rng), v(rng), v(rng)}, s{v(rng), v(rng), v(rng)};
            ASSERT_EQ(Glue(depth, 33, c, s), Glue(depth, 34, s, c)) << depth;
        }
    }
}

TEST(GlueModes, NormalAndUnknownModesLeaveTheEffect) {
    std::mt19937 rng(7);
    for (int32_t depth : {8, 16}) {
        // Inputs reach below zero and above the maximum on purpose: these modes must return c
        // untouched, with no clamping.
        std::uniform_int_distribution<int32_t> v(-100, depth == 8 ? 400 : 40000);
        // 1 is the pass-through mode. The rest lie outside 1..kLastGlueMode, including both int32
        // extremes, and must fall through the same way.
        for (int32_t mode : {1, 0, -1, 63, 64, INT_MIN, INT_MAX}) {
            for (int32_t n = 0; n < 200; ++n) {
                const Pixel c{v(rng), v(rng), v(rng)}, s{v(rng), v(rng), v(rng)};
                ASSERT_EQ(Glue(depth, mode, c, s), c) << depth << "-bit mode " << mode;
            }
        }
    }
}

// The 16-bit pixels are the 8-bit ones times 128, so they stay within 0..32768 (250 × 128 =
// 32000).
TEST(GlueModes, GlueAPixelBlendsOnlyTheIntegerScales) {
    const Pixel c{200, 10, 90}, s{30, 250, 90};
    for (int32_t mode = 1; mode <= kLastGlueMode; ++mode) {
        Pixel got = c;
        // With a channel maximum of 255, Glue_a_Pixel must match GlueCases8 exactly; with 32768,
        // it must match GlueCases16.
        Glue_a_Pixel(mode, 255, got.data(), s.data(), kTriangle.data());
        EXPECT_EQ(got, Glue(8, mode, c, s)) << mode;
        const Pixel c16{c[0] * 128, c[1] * 128, c[2] * 128}, s16{s[0] * 128, s[1] * 128, s[2] * 128};
        got = c16;
        Glue_a_Pixel(mode, 32768, got.data(), s16.data(), kTriangle.data());
        EXPECT_EQ(got, Glue(16, mode, c16, s16)) << mode;
        // Any other maximum must leave the pixel as it was. These calls pass nullptr for the
        // triangle table, so the test also needs them not to touch it.
        for (int32_t other : {1, 65535, 0}) {
            got = c;
            Glue_a_Pixel(mode, other, got.data(), s.data(), nullptr);
            EXPECT_EQ(got, c) << "channel maximum " << other << ", mode " << mode;
        }
    }
}

// Channel values where the forms change branch or meet their limits.
std::vector<int32_t> Extremes16() {
    // Twenty-one values clustered around 0, 128, 256, the midpoint 16384 and the top 32768, each
    // with its neighbours on either side.
    return {0,     1,     2,     127,   128,   255,   256,   8192,  16382, 16383, 16384,
            16385, 16639, 16640, 24576, 32639, 32640, 32641, 32766, 32767, 32768};
}

TEST(GlueModes, NoModeLeavesTheRange) {
    // 8 bits: every pair of channel values on red, other pairings on green and blue.
    for (int32_t a = 0; a < 256; ++a) {
        for (int32_t b = 0; b < 256; ++b) {
            // Red covers every (c, s) pair from 0..255. Green and blue get other pairings that
            // also vary with a and b, so the cross-channel modes see unequal channels.
            const Pixel c{a, 255 - b, (a * 7 + b) & 255}, s{b, (b * 13) & 255, 255 - a};
            for (int32_t mode = 1; mode <= kLastGlueMode; ++mode) {
                const Pixel r = Glue(8, mode, c, s);
                for (int32_t k = 0; k < 3; ++k)
                    ASSERT_TRUE(r[k] >= 0 && r[k] <= 255) << "mode " << mode << " c " << a << " s " << b;
            }
        }
    }
    // 16 bits: every pair of extreme values on grey pixels, then every pixel
    // of extreme values against a few sources for the cross-channel modes.
    const std::vector<int32_t> e = Extremes16();
    // 21 × 21 = 441 grey pairs, then 21³ × 8 = 74088 mixed pixels against the sources below.
    std::vector<std::pair<Pixel, Pixel>> cases;
    for (int32_t a : e)
        for (int32_t b : e) cases.push_back({{a, a, a}, {b, b, b}});
    const Pixel sources[] = {{0, 0, 0},         {32768, 32768, 32768}, {16384, 16384, 16384}, {32768, 0, 16383},
                             {1, 32767, 32768}, {16385, 16639, 2},     {32640, 127, 24576},   {8192, 32641, 16640}};
    for (int32_t r : e)
        for (int32_t g : e)
            for (int32_t b : e)
                for (const Pixel& s : sources) cases.push_back({{r, g, b}, s});
    for (const auto& [c, s] : cases) {
        for (int32_t mode = 1; mode <= kLastGlueMode; ++mode) {
            // Every mode must keep each channel in 0..32768 inclusive, including the cases where
            // both inputs sit at the top.
            const Pixel r = Glue(16, mode, c, s);
            for (int32_t k = 0; k < 3; ++k)
                ASSERT_TRUE(r[k] >= 0 && r[k] <= 32768)
                    << "mode " << mode << " c " << c[0] << "," << c[1] << "," << c[2] << " s " << s[0] << ","
                    << s[1] << "," << s[2] << " -> " << r[k];
        }
    }
}

// Pixel pairs for the reference check: at 8 bits red runs through every
// pair of values, at 16 bits values are uniform with a quarter drawn from the
// extremes.
std::vector<std::array<int32_t, 6>> ReferencePairs(int32_t depth) {
    std::vector<std::array<int32_t, 6>> pairs;
    // Seeding with the depth gives the two depths different streams that repeat from run to run.
    std::mt19937 rng(depth);
    if (depth == 8) {
        std::uniform_int_distribution<int32_t> v(0, 255);
        // i >> 8 is c's red and i & 255 is s's red, so the 65536 rows cover every red pair once.
        // The other four channels are random.
        for (int32_t i = 0; i < 65536; ++i) pairs.push_back({i >> 8, v(rng), v(rng), i & 255, v(rng), v(rng)});
    } else {
        const std::vector<int32_t> e = Extremes16();
        std::uniform_int_distribution<int32_t> v(0, 32768), coin(0, 3);
        std::uniform_int_distribution<size_t> ext(0, e.size() - 1);
        for (int32_t i = 0; i < 65536; ++i) {
            std::array<int32_t, 6> p;
            // Each of the six values has a one-in-four chance (coin == 0) of being drawn from the
            // extremes instead of the uniform range.
            for (int32_t& x : p) x = coin(rng) == 0 ? e[ext(rng)] : v(rng);
            pairs.push_back(p);
        }
    }
    return pairs;
}

TEST(GlueModes, AgreeWithIndependentReferences) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string dir = TEST_SCRATCH_DIR;
    {
        FILE* f = std::fopen((dir + "/glue-lab-tables.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(RGB_to_Lab_table(), 1, kLabTableBytes, f);
        std::fwrite(Lab_to_RGB_table(), 1, kLabTableBytes, f);
        std::fclose(f);
    }
    for (int32_t depth : {8, 16}) {
        // One row per pair: c, s, then the result of modes 1..62.
        std::vector<int32_t> rows;
        for (const auto& p : ReferencePairs(depth)) {
            const Pixel c{p[0], p[1], p[2]}, s{p[3], p[4], p[5]};
            rows.insert(rows.end(), p.begin(), p.end());
            for (int32_t mode = 1; mode <= kLastGlueMode; ++mode) {
                const Pixel r = Glue(depth, mode, c, s);
                rows.insert(rows.end(), r.begin(), r.end());
            }
        }
        const std::string path = dir + "/glue-" + std::to_string(depth) + ".bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Written raw in host byte order in one call. Checking the count makes sure the file is
        // complete before the script reads it.
        ASSERT_EQ(std::fwrite(rows.data(), sizeof(int32_t), rows.size(), f), rows.size());
        std::fclose(f);
    }
    const std::string cmd = std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR +
                            "/tests/tools/glue_reference.py blend " + dir + "/glue-8.bin " + dir + "/glue-16.bin " +
                            dir + "/glue-lab-tables.bin";
    // The test fails unless the command's exit status is zero.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
