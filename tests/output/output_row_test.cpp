// The row forms against the pixel forms: Glue_a_Row against Glue_a_Pixel
// for every mode and both scales, channels in and out of range; and
// Output_a_Row over a row longer than its working run, in each invocation
// mode, against Output_a_Pixel pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/driver/driver.h"
#include "Filter/output/glue_cases.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyramids.h"
#include "support/in_process.h"

namespace {

TEST(GlueRow, EveryModeGivesThePixelFormsResult) {
    std::mt19937 rng(27);
    int32_t triangle[256];
    // The table rises by 2 up to entry 127 (254) and then falls: 128 gives 255 and 255 gives 1.
    for (int32_t i = 0; i < 256; ++i) triangle[i] = i <= 127 ? 2 * i : 511 - 2 * i;
    // The two scales are 8-bit (255) and 16-bit (32768).
    for (int32_t m : {255, 32768}) {
        constexpr int32_t n = 3000;
        // Mostly in range, with the ends and some values beyond them.
        std::uniform_int_distribution<int32_t> in(0, m), wide(-m / 4, m + m / 4);
        std::vector<int32_t> cs(3 * n), ss(3 * n);
        for (int32_t i = 0; i < 3 * n; ++i) {
            // Every 7th element is drawn from the wide range, and otherwise every 11th is an end
            // (0 at even i, m at odd i). The sources use 5 and 13, so the two patterns fall on
            // different elements.
            cs[size_t(i)] = i % 7 == 0 ? wide(rng) : i % 11 == 0 ? m * (i % 2) : in(rng);
            ss[size_t(i)] = i % 5 == 0 ? wide(rng) : i % 13 == 0 ? m * (i % 2) : in(rng);
        }
        // Covers one mode below the first and one past the last, as well as every real mode.
        for (int32_t mode = -1; mode <= kLastGlueMode + 1; ++mode) {
            SCOPED_TRACE("max " + std::to_string(m) + " mode " + std::to_string(mode));
            // The row form and the pixel form start from the same copy and blend it in place.
            std::vector<int32_t> row = cs, pixel = cs;
            Glue_a_Row(mode, m, reinterpret_cast<int32_t(*)[3]>(row.data()),
                       reinterpret_cast<const int32_t(*)[3]>(ss.data()), n, triangle);
            for (int32_t i = 0; i < n; ++i) Glue_a_Pixel(mode, m, &pixel[size_t(3 * i)], &ss[size_t(3 * i)], triangle);
            // The whole vectors are compared, so a difference in any channel of any pixel fails
            // the test.
            EXPECT_EQ(row, pixel);
        }
    }
}

// A mode said to blend channel by channel: each channel of the result is
// the same whatever the other two channels of c and s hold. A mode said to
// cross channels: some pixel shows it.
TEST(GlueRow, PerChannelModesReadNoOtherChannel) {
    std::mt19937 rng(62);
    int32_t triangle[256];
    for (int32_t i = 0; i < 256; ++i) triangle[i] = i <= 127 ? 2 * i : 511 - 2 * i;
    for (int32_t m : {255, 32768}) {
        std::uniform_int_distribution<int32_t> in(0, m);
        for (int32_t mode = -1; mode <= kLastGlueMode + 1; ++mode) {
            SCOPED_TRACE("max " + std::to_string(m) + " mode " + std::to_string(mode));
            bool crossed = false;
            // A mode that crosses channels stops as soon as it has shown this, while a per-channel
            // mode runs all 4000 trials.
            for (int32_t trial = 0; trial < 4000 && !(crossed && !GlueIsPerChannel(mode)); ++trial) {
                int32_t c[3], s[3];
                for (int32_t k = 0; k < 3; ++k) {
                    // The first 16 trials use only the ends: bit 0 of trial picks c and bit 1
                    // picks s, the same in all three channels. For example, trial 2 gives c = 0
                    // and s = m.
                    c[k] = trial < 16 ? (trial & 1) * m : in(rng);
                    s[k] = trial < 16 ? (trial >> 1 & 1) * m : in(rng);
                }
                // Channel k is held equal in both pixels while their other channels are redrawn,
                // so any difference in k can only come from those other channels.
                const int32_t k = trial % 3;
                int32_t c2[3] = {in(rng), in(rng), in(rng)}, s2[3] = {in(rng), in(rng), in(rng)};
                c2[k] = c[k];
                s2[k] = s[k];
                Glue_a_Pixel(mode, m, c, s, triangle);
                Glue_a_Pixel(mode, m, c2, s2, triangle);
                if (c[k] != c2[k]) {
                    crossed = true;
                    ASSERT_FALSE(GlueIsPerChannel(mode)) << "channel " << k << " changed with the others";
                }
            }
            // A per-channel mode must never cross, and every other mode must cross within the
            // trials.
            EXPECT_EQ(crossed, !GlueIsPerChannel(mode));
        }
    }
}

class OutputRow : public testsupport::InProcess {
protected:
    // Each row is 600 pixels wide. Row 1 is the one written; rows 0 and 2 keep the zero fill.
    static constexpr int32_t kW = 600, kH = 3;  // wider than the run the row form works in

    void Document(int16_t mode, int16_t depth, int16_t planes, bool alpha) {
        fr.imageMode = mode;
        fr.depth = depth;
        fr.planes = planes;
        fr.filterCase = alpha ? filterCaseEditableTransparencyNoSelection : filterCaseFlatImageNoSelection;
        fr.outLayerPlanes = alpha ? int16_t(planes - 1) : planes;
        fr.inLoPlane = fr.outLoPlane = 0;
        fr.inHiPlane = fr.outHiPlane = int16_t(planes - 1);
        fr.outRect = fr.inRect = Rect{0, 0, int16_t(kH), int16_t(kW)};
        fr.inRowBytes = fr.outRowBytes = kW * planes * (depth / 8);
        // The fixed seed makes every Document call produce the same input and colours.
        std::mt19937 rng(5);
        in.resize(size_t(fr.inRowBytes) * kH);
        for (auto& b : in) b = uint8_t(rng());
        if (depth == 16)
            for (size_t i = 0; i < in.size() / 2; ++i) reinterpret_cast<uint16_t*>(in.data())[i] &= 0x7FFF;
        if (depth == 32)
            for (size_t i = 0; i < in.size() / 4; ++i) reinterpret_cast<float*>(in.data())[i] = float(i % 97) / 96.0f;
        fr.inData = in.data();
        CalcTemporaryDimensions(&g, &fr.outRect, 1);
        colours.resize(size_t(kW) * 4);
        // Colours from −0.1 to 1.3, so some channels fall outside the range and get clamped.
        std::uniform_real_distribution<float> u(-0.1f, 1.3f);
        for (float& c : colours) c = u(rng);
    }

    // The whole row once through each form; the host's buffer (or the
    // export target's row 1) as bytes.
    std::vector<uint8_t> Render(bool asRow) {
        // Each render gets a fresh zeroed buffer, so the second render never sees the first one's
        // bytes.
        out.assign(size_t(fr.outRowBytes) * kH, 0);
        fr.outData = out.data();
        if (storage->exportTarget) {
            // The target is rebuilt and its row 1 refilled with the same pattern, so both forms
            // blend over identical pixels. The format follows the depth: 8-bit packed or 16-bit.
            DisposePyramidData(&target);
            InitPyramidProcs(&target, &g);
            EXPECT_TRUE(TryToAllocatePyramid_new(&target, kW, kH, fr.depth == 8 ? kPyrRGBA8Packed : kPyrRGBA16, 0));
            for (int32_t x = 0; x < kW; ++x)
                set_pyramid_sample_point4(x, 1, &target, 0, x & 255, (3 * x) & 255, (7 * x) & 255, 255);
        }
        // Both forms work on their own copy of the same colours, and the copy is kept in scaled
        // afterwards.
        std::vector<float> c = colours;
        if (asRow) {
            // One call of the row form over the whole of row 1, compared with kW calls of the
            // pixel form.
            Output_a_Row(0, kW, 1, c.data(), &g);
        } else {
            for (int32_t x = 0; x < kW; ++x) Output_a_Pixel(x, 1, &c[size_t(4 * x)], &g);
        }
        // The colours are scaled in place by both.
        scaled.push_back(c);
        if (!storage->exportTarget) return out;
        std::vector<uint8_t> bytes;
        for (int32_t x = 0; x < kW; ++x) {
            int32_t p[4];
            get_pyramid_sample_pointColorcall(x, 1, &target, 0, &p[0], &p[1], &p[2], &p[3]);
            // Each channel is stored low byte then high byte, so 16-bit values are compared in
            // full.
            for (int32_t v : p) bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
        }
        return bytes;
    }

    void TearDown() override {
        DisposePyramidData(&target);
        InProcess::TearDown();
    }

    std::vector<uint8_t> in, out;
    std::vector<float> colours;
    std::vector<std::vector<float>> scaled;
    PyramidDescriptor target{};
};

TEST_F(OutputRow, EveryPixelAsThePixelFormWritesIt) {
    MakeTriangleWave(&g);
    struct Doc {
        const char* name;
        int16_t mode, depth, planes;
        bool alpha;
    };
    const Doc docs[] = {
        {"rgb8", plugInModeRGBColor, 8, 3, false}, {"rgba8", plugInModeRGBColor, 8, 4, true},
        {"grey8", plugInModeGrayScale, 8, 1, false}, {"rgb16", plugInModeRGB48, 16, 3, false},
        {"greya16", plugInModeGray16, 16, 2, true}, {"rgb32", plugInModeRGB96, 32, 3, false},
    };
    std::vector<uint8_t> mask(size_t(kW) * kH, 0);
    // The mask value i × 37 wraps modulo 256, so coverage varies along the row: for example, i = 7
    // gives 259, which becomes 3.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i * 37);
    for (const Doc& d : docs) {
        for (int32_t invocation : {kModeHostFiltering, kModeDialogPreview, kModeExportRendering}) {
            // Float documents are never rendered into an export target here.
            if (invocation == kModeExportRendering && d.depth == 32) continue;
            for (int32_t glue : {1, 2, 9, 14, 26, 31, 12, 15, 59}) {
                SCOPED_TRACE(std::string(d.name) + " invocation " + std::to_string(invocation) + " glue " +
                             std::to_string(glue));
                Document(d.mode, d.depth, d.planes, d.alpha);
                Word(&g, kWordInvocationMode) = invocation;
                Word(&g, kWordGlueMode) = glue;
                // The mask is used only in preview; the other modes run without it.
                fr.haveMask = invocation == kModeDialogPreview;
                fr.maskData = mask.data();
                fr.maskRowBytes = kW;
                g.maskFirstRow = 0;
                g.maskLastRow = kH - 1;
                // With no export target, Render returns the host buffer itself.
                storage->exportTarget = invocation == kModeExportRendering ? &target : nullptr;
                // Emptied first, so scaled[0] and scaled[1] come from this pass's row render and
                // pixel render.
                scaled.clear();
                const std::vector<uint8_t> row = Render(true), pixels = Render(false);
                EXPECT_EQ(row, pixels);
                EXPECT_EQ(scaled[0], scaled[1]);
                // Something was written.
                EXPECT_NE(std::count(row.begin(), row.end(), 0), std::ptrdiff_t(row.size()));
            }
        }
    }
}

}  // namespace
