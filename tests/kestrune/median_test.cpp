// The circular median against an independent numpy/scipy computation of
// the same definition (tests/tools/kestrune_median_reference.py), bit for
// bit at 8 and 16 bits over whole small levels, every border included; the
// window table; the closed-form cases.
#include <random>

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
        for (const char* kind : {"noise", "two-level", "ramp"}) {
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

}  // namespace
