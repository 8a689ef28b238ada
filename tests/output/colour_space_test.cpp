// The colour conversions behind the cross-channel glue modes: HSL and its
// perceptual variant, the bounded ratio, the saturation blends, the
// tetrahedral lookup and the Lab tables. HSL is also checked against Python's
// colorsys and the Lab tables against a CIELAB computation
// (tests/tools/glue_reference.py).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Filter/output/HSLConversion.h"
#include "Filter/output/Lab_tables.h"
#include "Filter/output/UtilityMapping.h"

namespace {

using Pixel = std::array<int32_t, 3>;

TEST(HSL, StandardConversionCases) {
    struct Case {
        float r, g, b, H, S, L;
    };
    const Case cases[] = {
        {1, 0, 0, 1.0f, 1, 0.5f},            // red's hue is 1, not 0
        {1, 0.5f, 0.5f, 1.0f, 1, 0.75f},     // so is any red with equal green and blue
        {1, 1, 0, 1.0f / 6, 1, 0.5f},
        {0, 1, 0, 2.0f / 6, 1, 0.5f},
        {0, 0, 1, 4.0f / 6, 1, 0.5f},
        {0.2f, 0.2f, 0.2f, 0, 0, 0.2f},
        {0, 0, 0, 0, 0, 0},
        {1, 1, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        float H = -1, S = -1, L = -1;
        RGB_to_HSL(c.r, c.g, c.b, &H, &S, &L);
        EXPECT_FLOAT_EQ(H, c.H) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(S, c.S) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(L, c.L) << c.r << " " << c.g << " " << c.b;
        float r, g, b;
        HSL_to_RGB(H, S, L, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-6);
        EXPECT_NEAR(g, c.g, 1e-6);
        EXPECT_NEAR(b, c.b, 1e-6);
    }
}

TEST(HSL, PerceptualLightnessFollowsTheLumaOfTheHue) {
    struct Case {
        float r, g, b, L;
    };
    const Case cases[] = {
        {1, 0, 0, 0.28f}, {0, 1, 0, 0.52f}, {0, 0, 1, 0.20f}, {1, 1, 0, 0.80f},
        {0.3f, 0.3f, 0.3f, 0.3f}, {0, 0, 0, 0}, {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        float H, S, L;
        Kyoto_RGB_to_HSL(c.r, c.g, c.b, &H, &S, &L, 1);
        EXPECT_NEAR(L, c.L, 1e-6) << c.r << " " << c.g << " " << c.b;
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    for (int32_t n = 0; n < 5000; ++n) {
        const float r = u(rng), g = u(rng), b = u(rng);
        float H, S, L, rr, gg, bb;
        Kyoto_RGB_to_HSL(r, g, b, &H, &S, &L, 1);
        Kyoto_HSL_to_RGB(H, S, L, &rr, &gg, &bb, 1);
        ASSERT_NEAR(rr, r, 2e-6);
        ASSERT_NEAR(gg, g, 2e-6);
        ASSERT_NEAR(bb, b, 2e-6);
        // Past either end of the lightness the colour is white or black.
        Kyoto_HSL_to_RGB(H, S, 1.0f, &rr, &gg, &bb, 1);
        ASSERT_EQ(rr + gg + bb, 3.0f);
        Kyoto_HSL_to_RGB(H, S, -0.5f, &rr, &gg, &bb, 1);
        ASSERT_EQ(rr + gg + bb, 0.0f);
    }
}

TEST(HSL, WeirdRatio) {
    const float cases[][3] = {{1, 1, 0.5f}, {1, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0.25f, 1, 0.125f}, {1, 0.25f, 0.875f}};
    for (const auto& c : cases) EXPECT_EQ(weirdRatio(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
}

TEST(HSL, SaturationBlendsAtTheirLimits) {
    const Pixel s{123, 45, 210};
    // wax leaves the source wherever the effect has no saturation or no mid lightness.
    for (const Pixel& c : {Pixel{0, 0, 0}, Pixel{255, 255, 255}, Pixel{90, 90, 90}}) {
        Pixel r = c;
        GlueMaxSat(&r[0], &r[1], &r[2], s[0], s[1], s[2], 255, 1.0f / 255);
        EXPECT_EQ(r, s) << c[0];
    }
    // wane: a pure colour at lightness ½ gives the source, a grey at ½ itself.
    Pixel r{255, 0, 0};
    GlueMinSat(&r[0], &r[1], &r[2], s[0], s[1], s[2], 255, 1.0f / 255);
    EXPECT_EQ(r, s);
    const Pixel s16{1000, 20000, 32768};
    r = {16384, 16384, 16384};
    GlueMinSat(&r[0], &r[1], &r[2], s16[0], s16[1], s16[2], 32768, 1.0f / 32768);
    EXPECT_EQ(r, (Pixel{16384, 16384, 16384}));
    r = {32768, 0, 0};
    GlueMinSat(&r[0], &r[1], &r[2], s16[0], s16[1], s16[2], 32768, 1.0f / 32768);
    EXPECT_EQ(r, s16);
}

// A table holding an affine function of the node indices: piecewise-linear
// interpolation must reproduce it exactly between the nodes.
std::vector<uint8_t> AffineTable(uint8_t (*node)(int32_t i, int32_t j, int32_t k, int32_t ch)) {
    std::vector<uint8_t> t(kLabTableBytes);
    for (int32_t k = 0; k < 16; ++k)
        for (int32_t j = 0; j < 16; ++j)
            for (int32_t i = 0; i < 16; ++i)
                for (int32_t ch = 0; ch < 3; ++ch) t[3 * i + 48 * j + 768 * k + ch] = node(i, j, k, ch);
    return t;
}

TEST(Tetrahedral, ReproducesAffineTablesExactly) {
    // Output (255 − blue, red, green): catches swapped strides and mixed-up axes.
    const std::vector<uint8_t> t = AffineTable([](int32_t i, int32_t j, int32_t k, int32_t ch) {
        return uint8_t(ch == 0 ? 255 - 17 * k : ch == 1 ? 17 * i : 17 * j);
    });
    std::mt19937 rng(2);
    std::uniform_int_distribution<int32_t> v(0, 255);
    for (int32_t n = 0; n < 20000; ++n) {
        const int32_t src[3] = {v(rng), v(rng), n < 256 ? n : v(rng)};
        int32_t dst[3];
        tetrahedral_lookup(src, dst, t.data(), 17.0f);
        ASSERT_EQ(dst[0], 255 - src[2]);
        ASSERT_EQ(dst[1], src[0]);
        ASSERT_EQ(dst[2], src[1]);
    }
    // At 16 bits the weights sum to 2184, so a byte b comes out as b × 2184/17.
    const float cell16 = 32768.0f / 15.0f;
    std::uniform_int_distribution<int32_t> w(0, 32768);
    for (int32_t n = 0; n < 20000; ++n) {
        const int32_t src[3] = {w(rng), w(rng), w(rng)};
        int32_t dst[3];
        tetrahedral_lookup(src, dst, t.data(), cell16);
        const double scale = 2184.0 / cell16;
        ASSERT_NEAR(dst[1], src[0] * scale, 1.0);
        ASSERT_NEAR(dst[2], src[1] * scale, 1.0);
        ASSERT_NEAR(dst[0], 32760 - src[2] * scale, 1.0);
    }
}

TEST(Tetrahedral, NodesWeightsAndTopOfRange) {
    std::mt19937 rng(4);
    std::vector<uint8_t> t(kLabTableBytes);
    for (uint8_t& b : t) b = uint8_t(rng());
    // A lattice node returns its own bytes.
    for (int32_t n = 0; n < 4096; ++n) {
        const int32_t i = n & 15, j = (n >> 4) & 15, k = n >> 8;
        const int32_t src[3] = {17 * i, 17 * j, 17 * k};
        int32_t dst[3];
        tetrahedral_lookup(src, dst, t.data(), 17.0f);
        const uint8_t* node = &t[3 * i + 48 * j + 768 * k];
        ASSERT_EQ(dst[0], node[0]);
        ASSERT_EQ(dst[1], node[1]);
        ASSERT_EQ(dst[2], node[2]);
    }
    // (254, 254, 254): node 14 with weight 1 and node 15 with weight 16.
    const int32_t src[3] = {254, 254, 254};
    int32_t dst[3];
    tetrahedral_lookup(src, dst, t.data(), 17.0f);
    for (int32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(dst[ch], (t[3 * 14 * 273 + ch] + 16 * t[3 * 15 * 273 + ch]) / 17);
    // An all-255 table gives 32760 for any 16-bit colour, white included.
    const std::vector<uint8_t> full(kLabTableBytes, 255);
    for (const Pixel& p : {Pixel{32768, 32768, 32768}, Pixel{0, 0, 0}, Pixel{32767, 1, 16384}}) {
        tetrahedral_lookup(p.data(), dst, full.data(), 32768.0f / 15.0f);
        EXPECT_EQ(dst[0], 32760);
        EXPECT_EQ(dst[2], 32760);
    }
}

TEST(Tetrahedral, NeverReadsPastTheTable) {
    // The table is exactly its size on the heap, so a read past it is caught
    // under the address sanitizer. Every byte differs from its neighbours, so
    // a read of the wrong node shows: values beyond the range take the edge
    // node, whole (8 bits: weight 17; 16 bits: 2184).
    std::vector<uint8_t> t(kLabTableBytes);
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t((i * 37 + i / 48) % 251);
    auto node = [&](int32_t i, int32_t j, int32_t k, int32_t ch) { return int32_t(t[3 * i + 48 * j + 768 * k + ch]); };
    int32_t dst[3];
    // (value, its lattice index) at the two ends of the range and beyond it.
    const std::pair<int32_t, int32_t> ends8[] = {{-40000, 0}, {-1, 0}, {0, 0}, {255, 15}, {256, 15}, {300, 15},
                                                 {32768, 15}, {99999, 15}};
    const std::pair<int32_t, int32_t> ends16[] = {{-40000, 0}, {-1, 0}, {0, 0}, {32768, 15}, {40000, 15},
                                                  {99999, 15}};
    for (const auto& [a, na] : ends8) {
        for (const auto& [b, nb] : ends8) {
            const int32_t src[3] = {a, b, 255};
            tetrahedral_lookup(src, dst, t.data(), 17.0f);
            for (int32_t ch = 0; ch < 3; ++ch) ASSERT_EQ(dst[ch], node(na, nb, 15, ch)) << a << " " << b;
        }
    }
    for (const auto& [a, na] : ends16) {
        for (const auto& [b, nb] : ends16) {
            const int32_t src[3] = {a, b, 32768};
            tetrahedral_lookup(src, dst, t.data(), 32768.0f / 15.0f);
            for (int32_t ch = 0; ch < 3; ++ch) ASSERT_EQ(dst[ch], 2184 * node(na, nb, 15, ch) / 17) << a << " " << b;
        }
    }
    // 254 beside an edge: node 14 with weight 1 and node 15 with weight 16 on
    // the first axis, the others at their last node.
    const int32_t nearEdge[3] = {254, 300, 255};
    tetrahedral_lookup(nearEdge, dst, t.data(), 17.0f);
    for (int32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(dst[ch], (node(14, 15, 15, ch) + 16 * node(15, 15, 15, ch)) / 17);
}

TEST(LabTables, KeepTheirEstablishedEntries) {
    struct Entry {
        int32_t i, j, k, a, b, c;
    };
    const int32_t grey[16] = {0, 17, 48, 72, 93, 112, 130, 147, 163, 177, 191, 204, 218, 230, 243, 255};
    const uint8_t* lab = RGB_to_Lab_table();
    for (int32_t n = 0; n < 16; ++n) {
        const uint8_t* node = lab + 3 * n * 273;
        EXPECT_EQ(node[0], grey[n]) << n;
        EXPECT_EQ(node[1], 128) << n;
        EXPECT_EQ(node[2], 128) << n;
    }
    const Entry toLab[] = {{15, 0, 0, 144, 208, 208}, {0, 15, 0, 214, 51, 207}, {0, 0, 15, 104, 158, 33},
                           {15, 15, 0, 243, 119, 222}};
    const Entry toRGB[] = {{8, 8, 8, 125, 104, 95}, {15, 8, 8, 255, 249, 237}, {0, 8, 8, 15, 0, 1}};
    for (const auto& [table, entries, count] :
         {std::tuple{lab, toLab, 4}, std::tuple{Lab_to_RGB_table(), toRGB, 3}}) {
        for (int32_t n = 0; n < count; ++n) {
            const Entry& e = entries[n];
            const uint8_t* node = table + 3 * e.i + 48 * e.j + 768 * e.k;
            EXPECT_EQ(node[0], e.a) << e.i << e.j << e.k;
            EXPECT_EQ(node[1], e.b) << e.i << e.j << e.k;
            EXPECT_EQ(node[2], e.c) << e.i << e.j << e.k;
        }
    }
}

// The four Lab modes worked by hand from the established table entries: c is
// pure green, Lab (214, 51, 207), and s the grey of node 13, Lab (230, 128,
// 128) (at 16 bits the lookups give 2184/17 of those bytes: (27492, 6552,
// 26593) and (29548, 16444, 16444)). Each case gives the mixed Lab, worked
// from the mode's formulas, and its lookup in the Lab->RGB table as nodes and
// weights; every channel must be Σ weight · node byte / 17.
TEST(LabGlueModes, WorkedExamplesAtBothDepths) {
    struct Node {
        int32_t weight, i, j, k;
    };
    struct Case {
        const char* name;
        void (*glue)(int32_t*, int32_t*, int32_t*, int32_t, int32_t, int32_t, unsigned char);
        bool eightBit;
        std::vector<Node> nodes;
    };
    const Case cases[] = {
        // L = 214·230 >> 8 = 192; a = HL(128, 51) = 255 − (127·204 >> 7) = 53; b = HL(128, 207) = 208.
        // (192, 53, 208): nodes (11, 3, 12), fractions 5, 2, 4.
        {"multiply 8", GlueLabMultiply, true, {{12, 11, 3, 12}, {1, 12, 3, 12}, {2, 12, 3, 13}, {2, 12, 4, 13}}},
        // L = 255 − (41·25 >> 8) = 251: (251, 53, 208), fractions 13, 2, 4 from (14, 3, 12).
        {"screen 8", GlueLabScreen, true, {{4, 14, 3, 12}, {9, 15, 3, 12}, {2, 15, 3, 13}, {2, 15, 4, 13}}},
        // L = PL(214, 230) = max(230, 173) = 230; a = PL(51, 128) = min(128, 102) = 102; b = 207.
        // (230, 102, 207): fractions 9, 0, 3 from (13, 6, 12).
        {"pin light 8", GlueLabPinLight, true, {{8, 13, 6, 12}, {6, 14, 6, 12}, {3, 14, 6, 13}}},
        // L = PL(230, 214) = max(214, 205) = 214; a = PL(128, 51) = max(51, 1) = 51; b = 207.
        // (214, 51, 207): fractions 10, 0, 3 from (12, 3, 12).
        {"spin light 8", GlueLabSpinLight, true, {{7, 12, 3, 12}, {7, 13, 3, 12}, {3, 13, 3, 13}}},
        // L = 27492·29548 >> 15 = 24790; a = HL16(16444, 6552) = 32768 − (16324·26216 >> 14) = 6649;
        // b = HL16(16444, 26593) = 26616. Cell 2184.5334: (11, 3, 12), fractions 760, 95, 401.
        {"multiply 16", GlueLabMultiply, false,
         {{1424, 11, 3, 12}, {359, 12, 3, 12}, {306, 12, 3, 13}, {95, 12, 4, 13}}},
        // L = 32768 − (5276·3220 >> 15) = 32250: (14, 3, 12), fractions 1666, 95, 401.
        {"screen 16", GlueLabScreen, false, {{518, 14, 3, 12}, {1265, 15, 3, 12}, {306, 15, 3, 13}, {95, 15, 4, 13}}},
        // L = PL16(27492, 29548) = 29548; a = PL16(6552, 16444) = 13104; b = 26593.
        // (13, 5, 12), fractions 1149, 2181, 378.
        {"pin light 16", GlueLabPinLight, false,
         {{3, 13, 5, 12}, {1032, 13, 6, 12}, {771, 14, 6, 12}, {378, 14, 6, 13}}},
        // L = PL16(29548, 27492) = max(27492, 26328) = 27492; a = PL16(16444, 6552) = 6552; b = 26593.
        // (12, 2, 12), fractions 1277, 2182, 378.
        {"spin light 16", GlueLabSpinLight, false,
         {{2, 12, 2, 12}, {905, 12, 3, 12}, {899, 13, 3, 12}, {378, 13, 3, 13}}},
    };
    const uint8_t* toRGB = Lab_to_RGB_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 32768 and 28399 are green's and grey 13's lattice values at 16 bits (fraction 0).
        const int32_t top = c.eightBit ? 255 : 32768, grey = c.eightBit ? 221 : 28399;
        int32_t r = 0, g = top, b = 0;
        c.glue(&r, &g, &b, grey, grey, grey, c.eightBit ? 1 : 0);
        int32_t expect[3] = {0, 0, 0};
        int32_t total = 0;
        for (const Node& n : c.nodes) {
            total += n.weight;
            for (int32_t ch = 0; ch < 3; ++ch) expect[ch] += n.weight * toRGB[3 * n.i + 48 * n.j + 768 * n.k + ch];
        }
        ASSERT_EQ(total, c.eightBit ? 17 : 2184);
        EXPECT_EQ(r, expect[0] / 17);
        EXPECT_EQ(g, expect[1] / 17);
        EXPECT_EQ(b, expect[2] / 17);
    }
}

void WriteFile(const std::string& path, const void* data, size_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(data, 1, bytes, f), bytes);
    std::fclose(f);
}

TEST(ColourReferences, HSLLabTablesAndSineMaps) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string dir = TEST_SCRATCH_DIR;
    // HSL: forward rows r g b | H S L | Kyoto H S L'; inverse rows H S L | RGB | Kyoto RGB.
    std::vector<float> forward, inverse;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<std::array<float, 3>> colours;
    for (int32_t r = 0; r <= 255; r += 15)
        for (int32_t g = 0; g <= 255; g += 15)
            for (int32_t b = 0; b <= 255; b += 15) colours.push_back({r / 255.0f, g / 255.0f, b / 255.0f});
    for (int32_t n = 0; n < 5000; ++n) colours.push_back({u(rng), u(rng), u(rng)});
    for (const auto& c : colours) {
        float h[6];
        RGB_to_HSL(c[0], c[1], c[2], &h[0], &h[1], &h[2]);
        Kyoto_RGB_to_HSL(c[0], c[1], c[2], &h[3], &h[4], &h[5], 1);
        forward.insert(forward.end(), {c[0], c[1], c[2], h[0], h[1], h[2], h[3], h[4], h[5]});
    }
    for (int32_t hi = 0; hi <= 60; ++hi) {
        for (int32_t si = 0; si <= 10; ++si) {
            for (int32_t li = 0; li <= 20; ++li) {
                const float H = hi / 60.0f, S = si / 10.0f, L = li / 20.0f;
                float o[6];
                HSL_to_RGB(H, S, L, &o[0], &o[1], &o[2]);
                Kyoto_HSL_to_RGB(H, S, L, &o[3], &o[4], &o[5], 1);
                inverse.insert(inverse.end(), {H, S, L, o[0], o[1], o[2], o[3], o[4], o[5]});
            }
        }
    }
    WriteFile(dir + "/hsl-forward.bin", forward.data(), forward.size() * sizeof(float));
    WriteFile(dir + "/hsl-inverse.bin", inverse.data(), inverse.size() * sizeof(float));

    std::vector<uint8_t> tables(RGB_to_Lab_table(), RGB_to_Lab_table() + kLabTableBytes);
    tables.insert(tables.end(), Lab_to_RGB_table(), Lab_to_RGB_table() + kLabTableBytes);
    WriteFile(dir + "/lab-tables.bin", tables.data(), tables.size());

    // Sine maps: parameters (frequency, phase, offset, amplitude), then the maps.
    std::vector<std::array<double, 4>> params = {
        {1, 0, 0, 1}, {1, 0, 0.5, 1}, {2.5, 0.7, -0.2, 0.6}, {-3, 1.1, 0.1, 0.8}, {0.37, -2, 0.3, 0.69},
        {7.1, 3, 0, 1}, {1, 0, 0.02, 1}};
    std::uniform_real_distribution<double> f(-10, 10), p(-3.2, 3.2), oa(-1.2, 1.2);
    for (int32_t n = 0; n < 40; ++n) params.push_back({f(rng), p(rng), oa(rng), oa(rng)});
    std::vector<uint8_t> maps(params.size() * 256);
    for (size_t n = 0; n < params.size(); ++n)
        BuildSineMap(params[n][0], params[n][1], params[n][2], params[n][3], &maps[256 * n]);
    WriteFile(dir + "/sine-params.bin", params.data(), params.size() * sizeof(params[0]));
    WriteFile(dir + "/sine-maps.bin", maps.data(), maps.size());

    const std::string cmd = std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR +
                            "/tests/tools/glue_reference.py colour " + dir + "/hsl-forward.bin " + dir +
                            "/hsl-inverse.bin " + dir + "/lab-tables.bin " + dir + "/sine-params.bin " + dir +
                            "/sine-maps.bin";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
