// The 16-bit scale mapping between files (0..65535) and the host (0..32768),
// checked exhaustively.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "host/core/image.h"

namespace {

// 16384 is half the host scale; in file units it is exactly 32767.5, and the mapping rounds that
// half up to 32768.
TEST(Host16Mapping, EndpointsAndMidpoint) {
    EXPECT_EQ(fh::FileToHost16(0), 0);
    EXPECT_EQ(fh::FileToHost16(65535), 32768);
    EXPECT_EQ(fh::HostToFile16(0), 0);
    EXPECT_EQ(fh::HostToFile16(32768), 65535);
    EXPECT_EQ(fh::HostToFile16(16384), 32768);  // 32767.5 rounds up
}

TEST(Host16Mapping, FileToHostIsRoundedForEveryValue) {
    for (uint32_t v = 0; v <= 65535; ++v) {
        // The exact real value on the host scale; the test demands that FileToHost16 round it to
        // nearest, where lround takes halves up for non-negative values.
        const double exact = v * 32768.0 / 65535.0;
        const uint16_t h = fh::FileToHost16(uint16_t(v));
        ASSERT_LE(std::fabs(h - exact), 0.5) << "file value " << v;
        ASSERT_EQ(h, uint16_t(std::lround(exact))) << "file value " << v;
    }
}

TEST(Host16Mapping, HostToFileIsRoundedForEveryValue) {
    for (uint32_t v = 0; v <= 32768; ++v) {
        const double exact = v * 65535.0 / 32768.0;
        const uint16_t f = fh::HostToFile16(uint16_t(v));
        ASSERT_LE(std::fabs(f - exact), 0.5) << "host value " << v;
        // floor(exact + 0.5) is the reference rounding: nearest value, halves up.
        ASSERT_EQ(f, uint16_t(std::floor(exact + 0.5))) << "host value " << v;
    }
}

TEST(Host16Mapping, ValuesAboveFullSaturate) {
    // Host values past full scale (32768) all clamp to the file's full scale, 65535.
    for (uint32_t v = 32769; v <= 65535; ++v) ASSERT_EQ(fh::HostToFile16(uint16_t(v)), 65535) << v;
}

// Each host step is almost two file units, so rounding a host value out and back always lands on
// the value it started from.
TEST(Host16Mapping, HostToFileToHostIsExactForAll32769Values) {
    for (uint32_t v = 0; v <= 32768; ++v)
        ASSERT_EQ(fh::FileToHost16(fh::HostToFile16(uint16_t(v))), v) << "host value " << v;
}

// Strictly increasing means no two host values share a file value, so HostToFile16 hits exactly
// 32769 distinct file values.
TEST(Host16Mapping, HostToFileIsStrictlyIncreasing) {
    for (uint32_t v = 1; v <= 32768; ++v)
        ASSERT_GT(fh::HostToFile16(uint16_t(v)), fh::HostToFile16(uint16_t(v - 1))) << v;
}

// 65536 file values meet 32769 host values, so file->host->file cannot be
// the identity: exactly 65536 - 32769 = 32767 values change, and each by at
// most one step of the host scale (65535/32768 < 2, so by 1 file unit).
TEST(Host16Mapping, FileToHostToFileCannotBeExactButStaysWithinOneUnit) {
    int changed = 0;
    for (uint32_t v = 0; v <= 65535; ++v) {
        // A file value that HostToFile16 produces comes back unchanged by the round-trip test
        // above; every other file value comes back changed.
        const uint16_t back = fh::HostToFile16(fh::FileToHost16(uint16_t(v)));
        if (back != v) ++changed;
        ASSERT_LE(std::abs(int(back) - int(v)), 1) << "file value " << v;
    }
    // 65536 - 32769 = 32767 file values lie outside HostToFile16's image, and they are exactly the
    // ones that change.
    EXPECT_EQ(changed, 65536 - 32769);
}

TEST(Host16Mapping, FileToHostIsMonotonicAndOnto) {
    // Counts how many file values land on each host value 0..32768.
    std::vector<int> hits(32769, 0);
    uint16_t prev = 0;
    for (uint32_t v = 0; v <= 65535; ++v) {
        const uint16_t h = fh::FileToHost16(uint16_t(v));
        ASSERT_LE(h, 32768);
        // Never falling below the previous result proves the mapping is monotonic.
        ASSERT_GE(h, prev);
        prev = h;
        ++hits[h];
    }
    // Every host value must be hit at least once, so the mapping is onto.
    for (int h = 0; h <= 32768; ++h) ASSERT_GT(hits[size_t(h)], 0) << "host value " << h << " never produced";
}

}  // namespace
