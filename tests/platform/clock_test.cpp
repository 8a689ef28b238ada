// The real clock, in a program that never fixes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "Filter/driver/bdelloid.h"
#include "platform/mac/clock.h"

namespace {

TEST(RealClock, AgreesWithTheSystemTime) {
    const int64_t unix_before = time(nullptr);
    const double abs_now = CFAbsoluteTimeGetCurrent();
    const uint32_t mac_now = MacEpochSeconds();
    const int64_t unix_after = time(nullptr);
    // 1970 is 978307200 s before 2001 and 2082844800 s after 1904.
    EXPECT_GE(abs_now, double(unix_before - 978307200) - 1);
    EXPECT_LE(abs_now, double(unix_after - 978307200) + 1);
    EXPECT_GE(int64_t(mac_now), unix_before + 2082844800 - 1);
    EXPECT_LE(int64_t(mac_now), unix_after + 2082844800 + 1);
}

}  // namespace
