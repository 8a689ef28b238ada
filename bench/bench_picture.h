// The benches' picture: RGB, 24 megapixels at 3:2, or as many as
// GIMBALUX_BENCH_MEGAPIXELS asks for.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "host/core/image.h"

namespace benchpicture {

// The picture at `depth` bits, its samples for the bench to fill.
inline fh::Image Allocated(int32_t depth) {
    double mp = 24.0;
    if (const char* v = std::getenv("GIMBALUX_BENCH_MEGAPIXELS")) mp = std::max(0.01, std::atof(v));
    const int32_t w = int32_t(std::lround(std::sqrt(mp * 1e6 * 1.5))), h = int32_t(std::lround(mp * 1e6 / w));
    fh::Image img;
    img.allocate(w, h, 3, depth);
    return img;
}

}  // namespace benchpicture
