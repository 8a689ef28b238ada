// The one float-to-integer conversion. A plain cast of NaN or of a value out
// of range is undefined behaviour; here it truncates toward zero and
// saturates, NaN giving 0.
#pragma once

#include <cstdint>
#include <limits>

constexpr int32_t TruncToInt32(double d) {
    if (d != d) return 0;
    if (d >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}
