/*
 * Checks TruncToInt32 against a table: doubles are cut toward zero, values past either int32 limit
 * (±infinity too) clamp to that limit, and NaN of either sign gives 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Filter/driver/numeric.h"

namespace {

// Compiles only if TruncToInt32 can be evaluated at compile time; -2.75 gives -2, where flooring
// would give -3.
static_assert(TruncToInt32(-2.75) == -2, "usable in constant expressions");

TEST(TruncToInt32, TruncatesTowardZeroAndSaturates) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in;
        int32_t out;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.999, 0},
        {-0.999, 0},
        {2.9, 2},
        {-2.9, -2},
        {1e-310, 0},  // subnormal
        {12345678.5, 12345678},
        {2147483647.0, kMax},
        {2147483647.9, kMax},
        {2147483648.0, kMax},
        {1e300, kMax},
        {inf, kMax},
        {-2147483647.9, -2147483647},
        {-2147483648.0, kMin},
        {-2147483648.9, kMin},
        {-2147483649.0, kMin},
        {-1e300, kMin},
        {-inf, kMin},
        {nan, 0},
        {-nan, 0},
        {double(3.99f), 3},
    };
    // Streaming c.in names the input of any failing case.
    for (const Case& c : cases) EXPECT_EQ(TruncToInt32(c.in), c.out) << c.in;
}

}  // namespace
