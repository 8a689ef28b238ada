// The circular median of a height field: per pixel, the median of the
// samples in a circular window, placed inside its histogram bin, as an
// unsigned 8.8 fixed-point height. A 256-bin histogram slides along the
// row, so the cost per pixel grows with the window's height, not its area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Filter/pyramids/pyramids.h"

// Half-widths of the window rows dy = -r .. r: trunc(sqrt((r + 0.4)² - dy²)).
std::vector<int32_t> MedianHalfWidths(int32_t radius);
// Samples in the window of radius r.
int32_t MedianWindowSize(int32_t radius);

// The fine bin of a sample: the byte itself for 8-bit heights; v >> 7 for
// 16-bit heights (0..32768), 32768 counted in the last bin.
inline uint8_t MedianBin8(int32_t v) { return uint8_t(v); }
inline uint8_t MedianBin16(int32_t v) { return uint8_t(v >= 32767 ? 255 : (v < 0 ? 0 : v >> 7)); }

// Medians of `rows` consecutive rows from a plane of bins: window row i of
// output row k is plane row k + i (plane + (k + i) × stride), whose byte at
// column x is at index x - left; every column from xFrom - r - 1 to xTo + r
// is present. Row k's columns xFrom .. xTo - 1 go to out[k × (xTo - xFrom) ..].
void MedianRowsFromBins(const uint8_t* plane, ptrdiff_t stride, int32_t left, const int32_t* halfWidths,
                        int32_t radius, int32_t rows, int32_t xFrom, int32_t xTo, uint16_t* out);

// Row y of `level` of the source's height channel (the fourth) into the
// one-channel 16-bit destination, columns xFrom .. xTo - 1. Radius 0 copies
// the whole level row (8-bit: v × 256; 16-bit: v × 2, 65535 above 32766);
// radius above 100 counts as 100.
void medianRowNew_Multidepth(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level, int32_t y,
                             int32_t radius, int32_t xFrom, int32_t xTo);
void screwy_median_process_row_8bit(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level,
                                    int32_t y, int32_t radius, int32_t xFrom, int32_t xTo, int32_t spare);
void screwy_median_process_row_16bit(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level,
                                     int32_t y, int32_t radius, int32_t xFrom, int32_t xTo, int32_t spare);

// The height of a source pixel (its fourth channel) as the median reads it:
// the byte for packed 8-bit pyramids; the 16-bit value for four 16-bit
// channels; the integer kept in the fourth float for float pyramids; the
// value itself for sources of heights alone (8-bit or 16-bit grey).
int32_t HeightSample(const PyramidDescriptor* source, int32_t level, int32_t x, int32_t y);
// Whether the source is read by the 8-bit variant.
inline bool HeightsAre8bit(const PyramidDescriptor* source) {
    return source->format == kPyrGrey8 || source->format == kPyrRGBA8Packed;
}
// count bins of row y (clamped) from column x0 on (clamped) into out.
void GatherHeightBins(const PyramidDescriptor* source, int32_t level, int32_t y, int32_t x0, int32_t count, uint8_t* out);
