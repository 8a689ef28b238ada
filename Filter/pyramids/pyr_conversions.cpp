/*
 * Converts float channel values to bytes, by a linear 255 scale or a square-root curve; both
 * truncate and keep results in 0 … 255, and NaN gives 0.
 */
#include "Filter/pyramids/pyr_conversions.h"

#include <algorithm>
#include <cmath>

#include "Filter/driver/numeric.h"

int32_t make8from32f(float x) {
    const float t = 255.0f * x;
    const int32_t v = TruncToInt32(t);
    return std::clamp(v, 0, 255);
}

int32_t make8from32f_for_little_previews(float x) {
    if (!(x >= 0.0f)) return 0;
    const float t = 255.0f * std::sqrt(std::min(x, 65535.0f));
    return std::min(TruncToInt32(t), 255);
}
