#include "effects/kestrune/medians.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "effects/kestrune/kestrune_pyramids.h"

std::vector<int32_t> MedianHalfWidths(int32_t radius) {
    std::vector<int32_t> w(size_t(2 * radius + 1));
    const double reach = (double(radius) + 0.4) * (double(radius) + 0.4);
    for (int32_t dy = -radius; dy <= radius; ++dy)
        w[size_t(dy + radius)] = TruncToInt32(std::sqrt(reach - double(dy) * double(dy)));
    return w;
}

int32_t MedianWindowSize(int32_t radius) {
    int32_t s = 0;
    for (int32_t w : MedianHalfWidths(radius)) s += 2 * w + 1;
    return s;
}

void MedianRowFromBins(const uint8_t* const* rows, int32_t left, const int32_t* halfWidths, int32_t radius,
                       int32_t xFrom, int32_t xTo, uint16_t* out) {
    if (xTo <= xFrom) return;
    int32_t fine[256] = {};
    int32_t coarse[16] = {};
    const int32_t n = 2 * radius + 1;
    int32_t s = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* r = rows[i] - left;
        for (int32_t x = xFrom - halfWidths[i]; x <= xFrom + halfWidths[i]; ++x) {
            fine[r[x]]++;
            coarse[r[x] >> 4]++;
            ++s;
        }
    }
    const int32_t e = s / 2;
    for (int32_t x = xFrom; x < xTo; ++x) {
        // The bin of the e-th smallest sample: coarse bins first, then the
        // fine bins of the coarse bin that reaches e.
        int32_t sum = 0, c = 0;
        for (;; ++c) {
            sum += coarse[c];
            if (sum >= e) break;
        }
        sum -= coarse[c];
        int32_t b = 16 * c;
        for (;; ++b) {
            sum += fine[b];
            if (sum >= e) break;
        }
        const float g = float(fine[b]);
        const float below = float(sum) - g;
        const float above = float(s) - g - below;
        const float fraction = g > 0.0f ? (g + above - below) / (2.0f * g) * 256.0f : 0.0f;
        out[x - xFrom] = uint16_t(b * 256 + int32_t(fraction));

        if (x + 1 == xTo) break;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* r = rows[i] - left;
            const uint8_t gone = r[x - halfWidths[i]];
            const uint8_t come = r[x + halfWidths[i] + 1];
            fine[gone]--;
            coarse[gone >> 4]--;
            fine[come]++;
            coarse[come >> 4]++;
        }
    }
}

int32_t HeightSample(const PyramidDescriptor* source, int32_t level, int32_t x, int32_t y) {
    const uint8_t* p = PyrClampedAddress(source, level, x, y);
    switch (source->format) {
        case kPyrGrey8: return *p;
        case kPyrRGBA8Packed: return int32_t(PyrLoad<uint32_t>(p) & 255u);
        case kPyrRGBAFloat: return TruncToInt32(PyrLoad<float>(p + 12));
        case kPyrRGBA16: return PyrLoad<uint16_t>(p + 6);
        default: return 0;
    }
}

void GatherHeightBins(const PyramidDescriptor* source, int32_t level, int32_t y, int32_t x0, int32_t count,
                      uint8_t* out) {
    const bool eight = HeightsAre8bit(source);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = HeightSample(source, level, x0 + i, y);
        out[i] = eight ? MedianBin8(v) : MedianBin16(v);
    }
}

namespace {

// The window rows of row y, gathered with clamped reads, then the kernel.
void FilterRow(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level, int32_t y, int32_t radius,
               int32_t xFrom, int32_t xTo) {
    if (xTo <= xFrom || !PyramidHoldsPixels(source) || level < 0 || level > source->lastLevel) return;
    const std::vector<int32_t> w = MedianHalfWidths(radius);
    const int32_t left = xFrom - radius - 1;
    const int32_t width = xTo + radius - left + 1;
    const int32_t n = 2 * radius + 1;
    std::vector<uint8_t> bins(size_t(width) * size_t(n));
    std::vector<const uint8_t*> rows(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* r = bins.data() + size_t(i) * size_t(width);
        GatherHeightBins(source, level, y - radius + i, left, width, r);
        rows[size_t(i)] = r;
    }
    std::vector<uint16_t> out(size_t(xTo - xFrom));
    MedianRowFromBins(rows.data(), left, w.data(), radius, xFrom, xTo, out.data());
    for (int32_t x = xFrom; x < xTo; ++x) set_pyramid_sample_point2(x, y, destination, level, out[size_t(x - xFrom)]);
}

}  // namespace

void screwy_median_process_row_8bit(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level,
                                    int32_t y, int32_t radius, int32_t xFrom, int32_t xTo, int32_t) {
    FilterRow(source, destination, level, y, radius, xFrom, xTo);
}

void screwy_median_process_row_16bit(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level,
                                     int32_t y, int32_t radius, int32_t xFrom, int32_t xTo, int32_t) {
    FilterRow(source, destination, level, y, radius, xFrom, xTo);
}

void medianRowNew_Multidepth(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level, int32_t y,
                             int32_t radius, int32_t xFrom, int32_t xTo) {
    if (!source || !destination) return;
    radius = std::min(radius, int32_t(100));
    if (radius > 0) {
        if (HeightsAre8bit(source))
            screwy_median_process_row_8bit(source, destination, level, y, radius, xFrom, xTo, 0);
        else
            screwy_median_process_row_16bit(source, destination, level, y, radius, xFrom, xTo, 0);
        return;
    }
    if (level < 0 || !PyramidHoldsPixels(source) || !PyramidHoldsPixels(destination)) return;
    const int32_t h = std::min({level, source->lastLevel, destination->lastLevel});
    const bool eight = HeightsAre8bit(source);
    for (int32_t x = 0; x < source->levelWidth[h]; ++x) {
        const int32_t v = HeightSample(source, h, x, y);
        set_pyramid_sample_point2(x, y, destination, h, eight ? v * 256 : (v > 32766 ? 65535 : v * 2));
    }
}
