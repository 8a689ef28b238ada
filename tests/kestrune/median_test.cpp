// The circular median against an independent numpy/scipy computation of
// the same definition (tests/tools/kestrune_median_reference.py), bit for
// bit at 8 and 16 bits over whole small levels, every border included; the
// window table; the closed-form cases.
#include <algorithm>
#include <random>
#include <string>

#include "Filter/pyramids/pyr_accessors.h"
#include "effects/kestrune/kestrune_pyramids.h"
#include "effects/kestrune/medians.h"
#include "kestrune_support.h"

using namespace kestrunetest;

namespace {

// A source pyramid whose height channel holds `heights` (w × h), and a
// median pyramid of the same size.
struct MedianRig {
    MedianRig(int32_t w, int32_t h, bool eightBit, const std::vector<uint16_t>& heights) : w(w), h(h) {
        InitPyramidProcs(&source, &bare.g);
        InitPyramidProcs(&medians, &bare.g);
        EXPECT_TRUE(TryToAllocatePyramid_2006(&source, w, h, eightBit ? kPyrRGBA8Packed : kPyrRGBA16, 0));
        EXPECT_TRUE(TryToAllocatePyramid_2006(&medians, w, h, kPyrGrey16Unscaled, 0));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t v = heights[size_t(y * w + x)];
                // Colour channels that are not the height, to show they are not read.
                if (eightBit)
                    set_pyramid_sample_point4(x, y, &source, 0, 17, 99, 200, v);
                else
                    set_pyramid_sample_point64bit(x, y, &source, 0, 17, 99, 200, v);
            }
    }
    ~MedianRig() {
        DisposePyramidData(&source);
        DisposePyramidData(&medians);
    }
    std::vector<uint16_t> Filter(int32_t radius, int32_t xFrom = 0, int32_t xTo = -1) {
        if (xTo < 0) xTo = w;
        for (int32_t y = 0; y < h; ++y) medianRowNew_Multidepth(&source, &medians, 0, y, radius, xFrom, xTo);
        std::vector<uint16_t> out(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) out[size_t(y * w + x)] = uint16_t(get_pyramid_sample_point2(x, y, &medians, 0));
        return out;
    }
    Bare bare;
    PyramidDescriptor source, medians;
    int32_t w, h;
};

std::vector<uint16_t> Fixture(const char* kind, int32_t w, int32_t h, int32_t depth, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t top = depth == 8 ? 255 : 32768;
    std::vector<uint16_t> v(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t s;
            if (std::string(kind) == "noise") {
                s = int32_t(rng() % uint32_t(top + 1));
            } else if (std::string(kind) == "bin-edges") {
                // Beside the edges of the 16-bit bins (multiples of 128) and at the top.
                const int32_t v = int32_t(rng() % 257u) * 128 + int32_t(rng() % 3u) - 1;
                s = std::clamp(depth == 8 ? v >> 7 : v, 0, top);
            } else if (std::string(kind) == "two-level") {
                s = (x * 3 + y * 2) % 23 < 11 ? top / 5 : top - top / 7;
            } else {
                // A ramp with noise and pure white patches (16-bit: 32768).
                s = std::min(top, (x * top) / w + int32_t(rng() % 9));
                if ((x / 5 + y / 4) % 7 == 0) s = top;
            }
            v[size_t(y * w + x)] = uint16_t(s);
        }
    return v;
}

TEST(KestruneMedian, MatchesTheScipyReferenceBitForBit) {
    // Odd sizes smaller than the largest window: every pixel sees a border.
    constexpr int32_t W = 45, H = 37;
    for (int32_t depth : {8, 16}) {
        for (const char* kind : {"noise", "two-level", "ramp", "bin-edges"}) {
            const std::vector<uint16_t> heights = Fixture(kind, W, H, depth, 7u + uint32_t(depth));
            MedianRig rig(W, H, depth == 8, heights);
            const std::string in = Scratch(std::string("median-") + kind + std::to_string(depth) + ".u16");
            WriteRaw(in, heights);
            ASSERT_EQ(RunPython("kestrune_median_reference.py", in + " " + std::to_string(W) + " " +
                                                                    std::to_string(H) + " " + std::to_string(depth) +
                                                                    " 1,2,3,7,12,20 " + in),
                      0);
            for (int32_t r : {1, 2, 3, 7, 12, 20}) {
                SCOPED_TRACE(std::string(kind) + " depth " + std::to_string(depth) + " radius " + std::to_string(r));
                const std::vector<uint16_t> want = ReadRaw<uint16_t>(in + ".r" + std::to_string(r));
                const std::vector<uint16_t> got = rig.Filter(r);
                ASSERT_EQ(want.size(), got.size());
                size_t bad = 0, first = want.size();
                for (size_t i = 0; i < want.size(); ++i)
                    if (want[i] != got[i]) bad++, first = std::min(first, i);
                EXPECT_EQ(bad, 0u) << "first at x " << first % W << " y " << first / W << ": " << got[first]
                                   << " want " << want[first];
            }
        }
    }
}

TEST(KestruneMedian, WindowTable) {
    EXPECT_EQ(MedianHalfWidths(1), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(MedianHalfWidths(2), (std::vector<int32_t>{1, 2, 2, 2, 1}));
    EXPECT_EQ(MedianHalfWidths(3), (std::vector<int32_t>{1, 2, 3, 3, 3, 2, 1}));
    EXPECT_EQ(MedianWindowSize(1), 5);
    EXPECT_EQ(MedianWindowSize(2), 21);
    EXPECT_EQ(MedianWindowSize(3), 37);
    EXPECT_EQ(MedianWindowSize(100), 31649);
}

TEST(KestruneMedian, ClosedFormCases) {
    // A uniform area: v × 256 + 128.
    for (int32_t v : {0, 77, 255}) {
        MedianRig rig(9, 7, true, std::vector<uint16_t>(63, uint16_t(v)));
        for (uint16_t m : rig.Filter(2)) ASSERT_EQ(m, v * 256 + 128);
    }
    // The plus-shaped window 0, 0, 100, 200, 200 (centre 100): bin 0 with
    // g 2, below 0, above 3, so 320.
    {
        std::vector<uint16_t> h(9, 50);
        h[1] = 0, h[3] = 0, h[4] = 100, h[5] = 200, h[7] = 200;
        MedianRig rig(3, 3, true, h);
        EXPECT_EQ(rig.Filter(1)[4], 320);
    }
    // Radius 0 copies; 16-bit 32767 and 32768 give 65535.
    {
        MedianRig rig(4, 1, true, {200, 0, 1, 255});
        EXPECT_EQ(rig.Filter(0), (std::vector<uint16_t>{51200, 0, 256, 65280}));
        MedianRig deep(4, 1, false, {16384, 32766, 32767, 32768});
        EXPECT_EQ(deep.Filter(0), (std::vector<uint16_t>{32768, 65532, 65535, 65535}));
    }
    // Radius 250 filters with radius 100; only xFrom .. xTo - 1 are written.
    {
        const std::vector<uint16_t> h = Fixture("noise", 12, 6, 8, 3);
        MedianRig a(12, 6, true, h), b(12, 6, true, h);
        EXPECT_EQ(a.Filter(250), b.Filter(100));
        MedianRig part(12, 6, true, h);
        const std::vector<uint16_t> some = part.Filter(3, 4, 9);
        const std::vector<uint16_t> all = b.Filter(3);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                const size_t i = size_t(y * 12 + x);
                EXPECT_EQ(some[i], x >= 4 && x < 9 ? all[i] : 0) << x << "," << y;
            }
    }
    // 16-bit white (32768) lands in the last bin: a white area gives 255 × 256 + 128.
    {
        MedianRig rig(5, 5, false, std::vector<uint16_t>(25, 32768));
        for (uint16_t m : rig.Filter(2)) ASSERT_EQ(m, 255 * 256 + 128);
    }
}

// The e-th smallest of the window's bins by sorting, with the counts under
// and in its bin: the definition, without any histogram.
uint16_t BruteMedian(const std::vector<uint8_t>& plane, int32_t stride, int32_t left, int32_t radius, int32_t row,
                     int32_t x) {
    const std::vector<int32_t> w = MedianHalfWidths(radius);
    std::vector<uint8_t> window;
    for (int32_t i = 0; i <= 2 * radius; ++i)
        for (int32_t c = x - w[size_t(i)]; c <= x + w[size_t(i)]; ++c)
            window.push_back(plane[size_t((row + i) * stride + (c - left))]);
    std::sort(window.begin(), window.end());
    const int32_t s = int32_t(window.size()), e = s / 2;
    const uint8_t b = window[size_t(e - 1)];
    const int32_t under = int32_t(std::lower_bound(window.begin(), window.end(), b) - window.begin());
    const int32_t in = int32_t(std::upper_bound(window.begin(), window.end(), b) - window.begin()) - under;
    const float g = float(in), lower = float(under), above = float(s) - g - lower;
    return uint16_t(b * 256 + int32_t((g + above - lower) / (2.0f * g) * 256.0f));
}

// Bins whose medians jump across the whole range from one column to the
// next, sit on one value, or wander: the bin walk's long and short paths.
uint8_t PlaneBin(const char* kind, int32_t x, int32_t y, std::mt19937& rng) {
    const std::string k(kind);
    if (k == "stripes") return (x & 1) ? 255 : 0;
    if (k == "halves") return x < 9 ? uint8_t(1 + y % 2) : uint8_t(254 - y % 3);
    if (k == "flat") return 128;
    if (k == "edges") {
        // Only values beside a 16-bit bin edge's neighbours and the ends.
        static constexpr uint8_t near[] = {0, 1, 127, 128, 254, 255};
        return near[rng() % 6];
    }
    return uint8_t(rng());
}

TEST(KestruneMedian, RowsFromBinsMatchSortingTheWindow) {
    for (int32_t radius : {1, 2, 5, 20, 33, 100}) {
        for (int32_t width : {1, 2, 3, 13, 70}) {
            for (const char* kind : {"noise", "stripes", "halves", "flat", "edges"}) {
                // Pairs and an odd row; a window start left of column 0.
                const int32_t rows = width == 70 && radius == 100 ? 2 : 3 + (width % 3);
                const int32_t xFrom = -4, xTo = xFrom + width;
                const int32_t left = xFrom - radius - 1, stride = xTo + radius - left + 1;
                std::mt19937 rng(uint32_t(radius * 131 + width));
                std::vector<uint8_t> plane(size_t(stride) * size_t(rows + 2 * radius));
                for (int32_t y = 0; y < rows + 2 * radius; ++y)
                    for (int32_t x = 0; x < stride; ++x) plane[size_t(y * stride + x)] = PlaneBin(kind, x, y, rng);
                std::vector<uint16_t> out(size_t(rows) * size_t(width), 0xBEEF);
                const std::vector<int32_t> w = MedianHalfWidths(radius);
                MedianRowsFromBins(plane.data(), stride, left, w.data(), radius, rows, xFrom, xTo, out.data());
                for (int32_t k = 0; k < rows; ++k)
                    for (int32_t x = xFrom; x < xTo; ++x)
                        ASSERT_EQ(out[size_t(k * width + (x - xFrom))], BruteMedian(plane, stride, left, radius, k, x))
                            << kind << " radius " << radius << " width " << width << " row " << k << " x " << x;
            }
        }
    }
}

TEST(KestruneMedian, RunsGoIntoTheTilesAsPointByPoint) {
    // Three tiles across; runs that cross tile edges, start left of the
    // level or end past it.
    constexpr int32_t W = 1100, H = 3;
    Bare bare;
    PyramidDescriptor a, b;
    InitPyramidProcs(&a, &bare.g);
    InitPyramidProcs(&b, &bare.g);
    ASSERT_TRUE(TryToAllocatePyramid_2006(&a, W, H, kPyrGrey16Unscaled, 0));
    ASSERT_TRUE(TryToAllocatePyramid_2006(&b, W, H, kPyrGrey16Unscaled, 0));
    std::vector<uint16_t> values(1300);
    for (size_t i = 0; i < values.size(); ++i) values[i] = uint16_t(i * 37 + 5);
    const int32_t runs[][3] = {{0, 0, W}, {1, 500, 1030}, {2, -7, 3}, {2, 1020, 1200}, {1, 511, 512}, {0, 600, 600}};
    for (const auto& r : runs) {
        SetMedianRun(&a, 0, r[0], r[1], r[2], values.data());
        for (int32_t x = r[1]; x < r[2]; ++x) set_pyramid_sample_point2(x, r[0], &b, 0, values[size_t(x - r[1])]);
    }
    SetMedianRun(&a, 0, H, 0, 10, values.data());  // below the level: nothing
    SetMedianRun(&a, 1, 1, 0, 550, values.data());  // a smaller level
    for (int32_t x = 0; x < 550; ++x) set_pyramid_sample_point2(x, 1, &b, 1, values[size_t(x)]);
    for (int32_t L : {0, 1})
        for (int32_t y = 0; y < b.levelHeight[L]; ++y)
            for (int32_t x = 0; x < b.levelWidth[L]; ++x)
                ASSERT_EQ(get_pyramid_sample_point2(x, y, &a, L), get_pyramid_sample_point2(x, y, &b, L))
                    << "level " << L << " " << x << "," << y;
    DisposePyramidData(&a);
    DisposePyramidData(&b);
}

}  // namespace
