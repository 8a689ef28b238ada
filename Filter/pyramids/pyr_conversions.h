// Float channel values to bytes.
#pragma once

#include <cstdint>

// 255 × x truncated, limited to 0 … 255; NaN gives 0.
int32_t make8from32f(float x);
// A square-root curve that brightens dark values for the small previews of
// float documents: 255 × √min(x, 65535) truncated, limited to 0 … 255.
int32_t make8from32f_for_little_previews(float x);
