/*
 * Median-smooths a height field with a round window. Heights are read from any source format and
 * reduced to 8-bit bins row by row. Per-row 256-bin histograms then slide along each row and yield
 * 16-bit medians with a within-bin fraction. MedianRowsFromBins works on a prepared bin plane, two
 * rows at a time. medianRowNew_Multidepth is the one-row entry: it gathers its own plane through
 * FilterRow and writes the result with SetMedianRun, or at radius 0 copies the heights rescaled to
 * 16 bits.
 */
#include "effects/kestrune/medians.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "effects/kestrune/kestrune_pyramids.h"

// Half-width of each window row dy is trunc(√((r + 0.4)² − dy²)). For r = 2 the reach is 5.76,
// giving half-widths 1, 2, 2, 2, 1; r = 0 gives a single 0.
std::vector<int32_t> MedianHalfWidths(int32_t radius) {
    std::vector<int32_t> w(size_t(2 * radius + 1));
    const double reach = (double(radius) + 0.4) * (double(radius) + 0.4);
    for (int32_t dy = -radius; dy <= radius; ++dy)
        w[size_t(dy + radius)] = TruncToInt32(std::sqrt(reach - double(dy) * double(dy)));
    return w;
}

// Samples in the window: r = 2 gives 3 + 5 + 5 + 5 + 3 = 21.
int32_t MedianWindowSize(int32_t radius) {
    int32_t s = 0;
    for (int32_t w : MedianHalfWidths(radius)) s += 2 * w + 1;
    return s;
}

namespace {

// K rows at once, each with its own 256-bin histogram: row k of the output
// reads window rows k .. k + 2r of the plane, so every window edge of row
// k + 1 lies one plane row below that of row k and the edge offsets are
// shared. Instead of a prefix sum per pixel, each histogram keeps the bin m
// it found last, the count of samples below it, and a table of which bins
// lie below it; the edge samples move that count by table look-ups, and m
// walks to the new median's bin, mostly a step or two.
template <int K>
void SlideRows(const uint8_t* plane, ptrdiff_t stride, int32_t left, const int32_t* halfWidths, int32_t radius,
               int32_t xFrom, int32_t xTo, uint16_t* out, ptrdiff_t outStride) {
    const int32_t n = 2 * radius + 1;
    // fine[k] counts each bin's samples in row k's window; under[k][j] stays 1 exactly for the
    // bins below m[k].
    int32_t fine[K][256] = {};
    int32_t under[K][256] = {};  // 1 for the bins below m
    // Offsets of the samples leaving and entering each window row from the
    // column the window leaves.
    std::vector<ptrdiff_t> edge(size_t(2 * n));
    int32_t s = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Relative to column x of the window's first row, the leaving sample is column x − w and
        // the entering one is x + w + 1.
        edge[size_t(2 * i)] = ptrdiff_t(i) * stride - halfWidths[i];
        edge[size_t(2 * i + 1)] = ptrdiff_t(i) * stride + halfWidths[i] + 1;
        s += 2 * halfWidths[i] + 1;
        for (int32_t k = 0; k < K; ++k) {
            // With this base, r[x] reads plane column x, where column left is the plane's first;
            // the first window is counted whole at xFrom.
            const uint8_t* r = plane + ptrdiff_t(i + k) * stride - left;
            for (int32_t x = xFrom - halfWidths[i]; x <= xFrom + halfWidths[i]; ++x) fine[k][r[x]]++;
        }
    }
    // s is a sum of odd counts over an odd number of rows, so it is odd and e = (s − 1)/2. For s =
    // 21, e = 10, and b is the bin holding the tenth smallest sample.
    const int32_t e = s / 2;
    // The median's bin b is the one with below(b) < e <= below(b) + fine[b].
    int32_t m[K] = {}, below[K] = {};
    const ptrdiff_t* const edges = edge.data();
    for (int32_t x = xFrom;; ++x) {
        for (int32_t k = 0; k < K; ++k) {
            int32_t b = m[k], c = below[k];
            const int32_t* f = fine[k];
            int32_t* u = under[k];
            // Walks down while too many samples lie below m, clearing under as bins leave. When e
            // ≥ 1 (radius ≥ 1), below(0) = 0 stops the walk at bin 0 at the latest.
            while (c >= e) {
                c -= f[--b];
                u[b] = 0;
            }
            // Walks up until bin b reaches the e-th sample; afterwards f[b] ≥ e − c > 0, so g is
            // positive.
            while (c + f[b] < e) {
                c += f[b];
                u[b++] = 1;
            }
            m[k] = b;
            below[k] = c;
            const int32_t sum = c + f[b];
            const float g = float(f[b]);
            const float lower = float(sum) - g;
            const float above = float(s) - g - lower;
            // Position within the bin comes from the counts on each side: (g + above − lower)/(2g)
            // × 256. With lower 8, g 4 and above 9 (s = 21) this gives 5/8 × 256 = 160, so the
            // output is b × 256 + 160; equal sides give 128.
            const float fraction = g > 0.0f ? (g + above - lower) / (2.0f * g) * 256.0f : 0.0f;
            out[ptrdiff_t(k) * outStride + (x - xFrom)] = uint16_t(b * 256 + int32_t(fraction));
        }
        // Stops after the last column's output and before sliding past it, so no window beyond xTo
        // − 1 is read.
        if (x + 1 == xTo) break;
        const uint8_t* q = plane + (x - left);
        if constexpr (K == 1) {
            int32_t d = 0;
            for (int32_t i = 0; i < 2 * n; i += 2) {
                const uint8_t gone = q[edges[i]], come = q[edges[i + 1]];
                fine[0][gone]--;
                fine[0][come]++;
                // below moves by the entering samples under m minus the leaving ones; under
                // changes only during the next walk.
                d += under[0][come] - under[0][gone];
            }
            below[0] += d;
        } else {
            // The second output row's window lies one plane row lower, so the same edge offsets
            // read from q1.
            const uint8_t* q1 = q + stride;
            int32_t d0 = 0, d1 = 0;
            for (int32_t i = 0; i < 2 * n; i += 2) {
                const ptrdiff_t a = edges[i], c = edges[i + 1];
                const uint8_t gone0 = q[a], come0 = q[c], gone1 = q1[a], come1 = q1[c];
                fine[0][gone0]--;
                fine[0][come0]++;
                fine[1][gone1]--;
                fine[1][come1]++;
                d0 += under[0][come0] - under[0][gone0];
                d1 += under[1][come1] - under[1][gone1];
            }
            below[0] += d0;
            below[1] += d1;
        }
    }
}

}  // namespace

// Output row k needs plane rows k … k + 2r, so the plane holds rows + 2r rows. Rows go in pairs
// with an odd last one alone: rows = 5 makes pairs at 0 and 2 and a single at 4. Output rows are
// packed xTo − xFrom apart.
void MedianRowsFromBins(const uint8_t* plane, ptrdiff_t stride, int32_t left, const int32_t* halfWidths,
                        int32_t radius, int32_t rows, int32_t xFrom, int32_t xTo, uint16_t* out) {
    if (xTo <= xFrom || rows <= 0) return;
    const ptrdiff_t width = xTo - xFrom;
    int32_t k = 0;
    for (; k + 2 <= rows; k += 2)
        SlideRows<2>(plane + ptrdiff_t(k) * stride, stride, left, halfWidths, radius, xFrom, xTo, out + k * width,
                     width);
    if (k < rows)
        SlideRows<1>(plane + ptrdiff_t(k) * stride, stride, left, halfWidths, radius, xFrom, xTo, out + k * width,
                     width);
}

// Takes the one value each format keeps as the height: the packed word's low byte, the fourth
// float (offset 12, truncated), the fourth 16-bit channel (offset 6), or the grey value. Any other
// format reads 0.
int32_t HeightSample(const PyramidDescriptor* source, int32_t level, int32_t x, int32_t y) {
    const uint8_t* p = PyrClampedAddress(source, level, x, y);
    switch (source->format) {
        case kPyrGrey8: return *p;
        case kPyrRGBA8Packed: return int32_t(PyrLoad<uint32_t>(p) & 255u);
        case kPyrRGBAFloat: return TruncToInt32(PyrLoad<float>(p + 12));
        case kPyrRGBA16: return PyrLoad<uint16_t>(p + 6);
        case kPyrGrey16Unscaled: return PyrLoad<uint16_t>(p);
        default: return 0;
    }
}

namespace {

template <class Bin>
void BinRun(const uint8_t* p, int32_t bytesPerPixel, int32_t format, int32_t count, uint8_t* out, Bin bin) {
    switch (format) {
        case kPyrGrey8:
            for (int32_t i = 0; i < count; ++i, p += bytesPerPixel) out[i] = bin(*p);
            break;
        case kPyrRGBA8Packed:
            for (int32_t i = 0; i < count; ++i, p += bytesPerPixel) out[i] = bin(int32_t(PyrLoad<uint32_t>(p) & 255u));
            break;
        case kPyrRGBAFloat:
            for (int32_t i = 0; i < count; ++i, p += bytesPerPixel) out[i] = bin(TruncToInt32(PyrLoad<float>(p + 12)));
            break;
        case kPyrRGBA16:
            for (int32_t i = 0; i < count; ++i, p += bytesPerPixel) out[i] = bin(PyrLoad<uint16_t>(p + 6));
            break;
        case kPyrGrey16Unscaled:
            for (int32_t i = 0; i < count; ++i, p += bytesPerPixel) out[i] = bin(PyrLoad<uint16_t>(p));
            break;
        default:
            for (int32_t i = 0; i < count; ++i) out[i] = bin(0);
            break;
    }
}

}  // namespace

void GatherHeightBins(const PyramidDescriptor* source, int32_t level, int32_t y, int32_t x0, int32_t count,
                      uint8_t* out) {
    const bool eight = HeightsAre8bit(source);
    auto bin = [eight](int32_t v) { return eight ? MedianBin8(v) : MedianBin16(v); };
    // Columns beyond the level repeat its edge; those inside are read a tile's
    // run at a time.
    const int32_t from = std::clamp(x0, 0, source->levelWidth[level]);
    // to is at least from, so a span entirely off the level leaves the middle loop empty.
    const int32_t to = std::clamp(x0 + count, from, source->levelWidth[level]);
    // Columns left of 0 are read through HeightSample.
    for (int32_t x = x0; x < std::min(from, x0 + count); ++x) out[x - x0] = bin(HeightSample(source, level, x, y));
    // The direct tile reads clamp the row here, since they bypass HeightSample.
    const int32_t row = std::clamp(y, 0, source->levelMaxY[level]);
    for (int32_t x = from; x < to;) {
        // (x | kPyramidTileMask) + 1 is the first column past x's tile, so no run crosses a tile
        // boundary.
        const int32_t end = std::min(to, (x | kPyramidTileMask) + 1);
        BinRun(PyrPixelAddress(source, level, x, row), source->bytesPerPixel, source->format, end - x, out + (x - x0),
               bin);
        x = end;
    }
    // Columns at or past the level's width are read through HeightSample.
    for (int32_t x = std::max(to, x0); x < x0 + count; ++x) out[x - x0] = bin(HeightSample(source, level, x, y));
}

namespace {

// The window rows of row y, gathered with clamped reads, then the kernel.
void FilterRow(PyramidDescriptor* source, PyramidDescriptor* destination, int32_t level, int32_t y, int32_t radius,
               int32_t xFrom, int32_t xTo) {
    // Returns without writing for an empty span, a source with no pixels, or a level the source
    // lacks.
    if (xTo <= xFrom || !PyramidHoldsPixels(source) || level < 0 || level > source->lastLevel) return;
    const std::vector<int32_t> w = MedianHalfWidths(radius);
    // Adds one spare column on each side of what the slide reads. With radius 2 and columns 10 …
    // 19, left is 7 and width 16, giving plane columns 7 … 22, of which 8 … 21 are read.
    const int32_t left = xFrom - radius - 1;
    const int32_t width = xTo + radius - left + 1;
    const int32_t n = 2 * radius + 1;
    std::vector<uint8_t> bins(size_t(width) * size_t(n));
    // Fills plane rows y − r … y + r; rows beyond the level come from clamped reads.
    for (int32_t i = 0; i < n; ++i)
        GatherHeightBins(source, level, y - radius + i, left, width, bins.data() + size_t(i) * size_t(width));
    std::vector<uint16_t> out(size_t(xTo - xFrom));
    MedianRowsFromBins(bins.data(), width, left, w.data(), radius, 1, xFrom, xTo, out.data());
    SetMedianRun(destination, level, y, xFrom, xTo, out.data());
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
    // Radius is capped at 100. Any positive radius goes through the median, even for a level past
    // the source's last, where FilterRow writes nothing.
    radius = std::min(radius, int32_t(100));
    if (radius > 0) {
        if (HeightsAre8bit(source))
            screwy_median_process_row_8bit(source, destination, level, y, radius, xFrom, xTo, 0);
        else
            screwy_median_process_row_16bit(source, destination, level, y, radius, xFrom, xTo, 0);
        return;
    }
    // A radius of 0 or less copies the whole row of level h, the smallest of level and both last
    // levels, ignoring xFrom and xTo.
    if (level < 0 || !PyramidHoldsPixels(source) || !PyramidHoldsPixels(destination)) return;
    const int32_t h = std::min({level, source->lastLevel, destination->lastLevel});
    const bool eight = HeightsAre8bit(source);
    for (int32_t x = 0; x < source->levelWidth[h]; ++x) {
        const int32_t v = HeightSample(source, h, x, y);
        // Rescales to the 0 … 65535 scale the median path writes: 8-bit 200 gives 51200, 16-bit
        // 16384 gives 32768, and 32767 and 32768 both give 65535.
        set_pyramid_sample_point2(x, y, destination, h, eight ? v * 256 : (v > 32766 ? 65535 : v * 2));
    }
}
