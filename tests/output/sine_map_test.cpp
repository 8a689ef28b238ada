// Sine colour maps and map interpolation at 16-bit channel values. The maps
// are also checked against numpy in the colour reference test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "Filter/output/UtilityMapping.h"

namespace {

TEST(SineMap, ZeroFrequencyIsTheIdentity) {
    // Negative zero and NaN also give the identity map.
    for (double freq : {0.0, -0.0, std::numeric_limits<double>::quiet_NaN()}) {
        std::array<uint8_t, 256> map{};
        BuildSineMap(freq, 1.3, 0.7, -0.4, map.data());
        for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(map[i], i) << freq;
    }
}

TEST(SineMap, WorkedEntries) {
    std::array<uint8_t, 256> map{};
    BuildSineMap(1, 0, 0, 1, map.data());  // one period across the map
    // The expected bytes fit (v + 1) × 127.5 truncated, where v is the curve's value: v = 0 gives
    // 127, entries 63 and 64 are at the low end with 0, and entries 191 and 192 are near the top
    // with 254.
    const int32_t at[][2] = {{0, 127}, {255, 127}, {63, 0}, {64, 0}, {127, 125}, {128, 129}, {191, 254}, {192, 254}};
    for (const auto& e : at) EXPECT_EQ(map[e[0]], e[1]) << "entry " << e[0];

    // Past +1 the byte wraps: 1.5 gives 318, stored as 62.
    BuildSineMap(1, 0, 0.5, 1, map.data());
    EXPECT_EQ(map[191], 62);

    // With the last argument 0 every entry holds the same value: offset 1 gives 255, −1 gives 0,
    // and 0.5 gives 191.25, stored as 191.
    for (const auto& [offset, value] : {std::pair{1.0, 255}, std::pair{-1.0, 0}, std::pair{0.5, 191}}) {
        BuildSineMap(2, 0.3, offset, 0, map.data());
        for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(map[i], value) << offset;
    }
}

TEST(Magicterp, InterpolatesTheIdentityMap) {
    std::array<uint8_t, 256> map{};
    for (int32_t i = 0; i < 256; ++i) map[i] = uint8_t(i);
    // Each entry spans 128 values. So 64, halfway between entries 0 and 1, gives 64, and 32639 is
    // 254 × 128 + 127. From 32640 up, and below 0, the end entries hold.
    const int32_t cases[][2] = {{0, 0},         {64, 64},       {127, 127},     {128, 128},  {32767, 32640},
                                {32768, 32640}, {40000, 32640}, {-5, 0},        {32639, 32639}, {255, 255}};
    for (const auto& c : cases) EXPECT_EQ(Magicterp(map.data(), c[0], 0, 0), c[1]) << "v = " << c[0];
}

TEST(Magicterp, IsLinearBetweenEntries) {
    std::mt19937 rng(8);
    std::array<uint8_t, 256> map{};
    for (uint8_t& e : map) e = uint8_t(rng());
    for (int32_t v = 0; v <= 32640; ++v) {
        const int32_t i = v / 128;
        const double expected = std::lerp(double(map[i]), double(map[std::min(i + 1, 255)]), (v % 128) / 128.0);
        // The expected value is the linear blend of entry i and the next one, scaled by 128; for
        // example, v = 200 gives map[1] + 72/128 of the step to map[2], all times 128. Entry 255
        // is paired with itself.
        ASSERT_EQ(Magicterp(map.data(), v, 0, 0), expected * 128) << v;
    }
    for (int32_t v = 32641; v <= 32768; ++v) ASSERT_EQ(Magicterp(map.data(), v, 0, 0), 128 * map[255]) << v;
}

TEST(Magicterp, ReadsOneChannelOfAPalette) {
    uint8_t palette[256][4];
    std::mt19937 rng(6);
    for (auto& e : palette)
        for (uint8_t& b : e) b = uint8_t(rng());
    const uint8_t* bytes = &palette[0][0];
    for (int32_t k = 0; k < 256; ++k) {
        for (int32_t ch = 0; ch < 3; ++ch)
            ASSERT_EQ(Magicterp(bytes, 128 * k, ch, 1), 128 * palette[k][ch]) << k << " " << ch;
        // Without the flag, channel n reads the bytes from 4n on as one map.
        ASSERT_EQ(Magicterp(bytes, 128 * k, 1, 0), 128 * bytes[4 + k]);
    }
    // Values outside the range are clamped to the first and last palette entries.
    EXPECT_EQ(Magicterp(bytes, -1, 2, 1), 128 * palette[0][2]);
    EXPECT_EQ(Magicterp(bytes, 99999, 2, 1), 128 * palette[255][2]);
}

}  // namespace
