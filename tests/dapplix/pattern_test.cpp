// The pattern generator's hooks in-process: closed-form values,
// the depth classes, the row counters and the failure paths.
#include <cmath>
#include <memory>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "dapplix_support.h"
#include "effects/dapplix/DapplixFilter.h"
#include "support/doubles.h"

using namespace dapplixtest;

namespace {

// Identity maps (map frequency 0) make every channel the palette index.
void ClosedFormSettings(InProcess& run) {
    for (int32_t w = 95; w <= 112; ++w) run.W(w) = 0;
    run.W(95) = 50;
    run.W(101) = 20;
    run.W(104) = 20;
    run.W(127) = 0;
    run.W(128) = 50;
    run.W(130) = 1;
    run.W(48) = 0;
}

TEST(DapplixPattern, ClosedFormTable) {
    // Layer 1 weight 50, fx = fy = 2, s = 0.5: sin(±π/2) and sin(π/4) values.
    InProcess run(6, 6, plugInModeRGBColor, 8, 3);
    ClosedFormSettings(run);
    ASSERT_TRUE(run.Run());
    const int32_t want[6][6] = {
        {132, 138, 132, 122, 116, 122}, {138, 148, 138, 116, 106, 116}, {132, 138, 132, 122, 116, 122},
        {122, 116, 122, 132, 138, 132}, {116, 106, 116, 138, 148, 138}, {122, 116, 122, 132, 138, 132},
    };
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_EQ(run.image[size_t(y) * 18 + 3 * x + c], want[y][x]) << x << "," << y;
        }
}

TEST(DapplixPattern, AdditiveFormula) {
    InProcess run(6, 6, plugInModeRGBColor, 8, 3);
    ClosedFormSettings(run);
    run.W(112) = 1;
    ASSERT_TRUE(run.Run());
    // 0.25 (sin π/4 · 2 + …) at pixel (4, 4): index 142.
    EXPECT_EQ(run.image[4 * 18 + 3 * 4], 142);
}

TEST(DapplixPattern, DepthClassesScaleTheEntries) {
    struct Case {
        int16_t mode, depth, planes;
    };
    InProcess eight(9, 5, plugInModeRGBColor, 8, 3);
    ASSERT_TRUE(eight.Run());
    for (const Case& c : {Case{plugInModeRGB48, 16, 3}, Case{plugInModeRGB96, 32, 3}}) {
        InProcess run(9, 5, c.mode, c.depth, c.planes);
        ASSERT_TRUE(run.Run());
        for (size_t i = 0; i < eight.image.size(); ++i) {
            if (c.depth == 16) {
                const uint16_t v = reinterpret_cast<const uint16_t*>(run.image.data())[i];
                EXPECT_EQ(v, 128 * eight.image[i]);
                EXPECT_LE(v, 32640);
            } else {
                const float v = reinterpret_cast<const float*>(run.image.data())[i];
                EXPECT_EQ(v, eight.image[i] / 256.0f);
                EXPECT_LE(v, 0.99609375f);
            }
        }
    }
}

TEST(DapplixPattern, PalettePositions) {
    using namespace dapplix;
    TParameters p{};
    for (const WordSpec& w : DapplixWords()) p.w[w.word] = w.factory;
    // Every layer off: p = 0.5, index 127.
    for (int32_t n = 0; n < 3; ++n) p.w[95 + n] = 0;
    DapplixPattern pat = ReadPattern(p, 20, 10);
    EXPECT_EQ(PatternPosition(pat, 3, 7), 0.5f);
    EXPECT_EQ(PaletteIndex(0.5f), 127);
    EXPECT_EQ(PaletteIndex(1.0f), 255);
    EXPECT_EQ(PaletteIndex(0.0f), 0);
    EXPECT_EQ(PaletteIndex(1.2f), 50);  // 306 wraps
    EXPECT_EQ(PaletteIndex(-0.1f), (256 - 25) & 255);
    // A negative weight contributes nothing, even inverted.
    p.w[95] = -40;
    p.w[107] = 1;
    pat = ReadPattern(p, 20, 10);
    EXPECT_FALSE(pat.layerOn[0]);
    EXPECT_EQ(PatternPosition(pat, 3, 7), 0.5f);
    // Hardness 100: sign(m) × weight, so t is ±1/3 of the weight or 0.
    p.w[95] = 100;
    p.w[107] = 0;
    p.w[98] = 100;
    p.w[130] = 1;
    pat = ReadPattern(p, 20, 10);
    for (int32_t x = 0; x < 20; ++x) {
        const float v = PatternPosition(pat, x, 3);
        EXPECT_TRUE(v == (1.0f + float(1.0 * 0.3333333333333333)) * 0.5f ||
                    v == (1.0f - float(1.0 * 0.3333333333333333)) * 0.5f || v == 0.5f)
            << v;
    }
    // patternScale 0 and 100: factors 4 and 1/16.
    p.w[128] = 0;
    EXPECT_EQ(ReadPattern(p, 1, 1).scale, 4.0f);
    p.w[128] = 100;
    EXPECT_EQ(ReadPattern(p, 1, 1).scale, 0.0625f);
    // The overall hardness is capped at 0.99.
    p.w[111] = -500;
    EXPECT_EQ(ReadPattern(p, 1, 1).overallHardness, 0.99f);
}

TEST(DapplixPattern, MirrorMakesBothCentreLinesAxes) {
    InProcess run(64, 48, plugInModeRGBColor, 8, 3);
    run.W(110) = 1;
    run.W(130) = 1;
    run.W(48) = 0;
    ASSERT_TRUE(run.Run());
    size_t off = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const int32_t a = run.image[size_t(y) * 192 + 3 * x];
            off += a != run.image[size_t(y) * 192 + 3 * (63 - x)];
            off += a != run.image[size_t(47 - y) * 192 + 3 * x];
        }
    // Pixel centres are not exactly symmetric in single precision.
    EXPECT_LT(off, size_t(64 * 48 * 2 / 100));
}

TEST(DapplixPattern, AntialiasKeepsSlowPatternsAndBlursFastOnes) {
    // Identity maps make the palette a ramp. Where the pattern changes
    // slowly the blur level is 0 and the palette's bilinear sample at
    // 256p - 0.5 is within one step of the map entry trunc(255p); where it
    // changes fast the colour comes from a blurred level.
    auto render = [](int32_t frequency, int32_t scale, int32_t antialias) {
        auto r = std::make_unique<InProcess>(64, 32, plugInModeRGBColor, 8, 3);
        r->W(127) = 0;
        for (int32_t w = 101; w <= 106; ++w) r->W(w) = frequency;
        r->W(128) = scale;
        r->W(48) = antialias;
        EXPECT_TRUE(r->Run());
        return r;
    };
    auto slowOff = render(1, 100, 0), slowOn = render(1, 100, 1);
    int32_t worst = 0;
    for (size_t i = 0; i < slowOff->image.size(); ++i)
        worst = std::max(worst, std::abs(int(slowOn->image[i]) - int(slowOff->image[i])));
    EXPECT_LE(worst, 1);
    auto fastOff = render(200, 0, 0), fastOn = render(200, 0, 1);
    size_t differ = 0;
    for (size_t i = 0; i < fastOff->image.size(); ++i)
        differ += std::abs(int(fastOn->image[i]) - int(fastOff->image[i])) > 1;
    EXPECT_GT(differ, fastOff->image.size() / 8);
}

TEST(DapplixPattern, RowCountersAndProgress) {
    InProcess run(7, 4, plugInModeGrayScale, 8, 1);
    Word(&run.g, kWordInvocationMode) = kModeHostFiltering;
    CalcTemporaryDimensions(&run.g, &run.fr.filterRect, 1);
    PrerollManipulation(&run.g);
    EXPECT_EQ(run.g.progressTotal, 5);
    EXPECT_EQ(run.g.moreRows, 1);
    EXPECT_EQ(run.g.rowsSetUp, 1);
    for (int32_t k = 0; k < run.g.renderWidth + 2; ++k) EXPECT_EQ(run.g.rowBuffer[k], -1.0f);
    EXPECT_EQ(run.storage->maps.built, 0);
    EXPECT_TRUE(PyramidHoldsPixels(&run.storage->workPyramid));
    EXPECT_EQ(run.storage->workPyramid.lastLevel, 8);
    // Word 127 reaches the three map frequencies.
    EXPECT_EQ(run.W(113), run.W(127));
    EXPECT_EQ(run.W(117), run.W(127));
    EXPECT_EQ(run.W(121), run.W(127));
}

TEST(DapplixPattern, FailurePaths) {
    {
        // A null input or output buffer: -108, and the row still advances.
        InProcess run(5, 3, plugInModeRGBColor, 8, 3);
        CalcTemporaryDimensions(&run.g, &run.fr.filterRect, 1);
        PrerollManipulation(&run.g);
        run.fr.inData = nullptr;
        run.fr.outData = run.out.data();
        run.fr.outRect = Rect{0, 0, 1, 5};
        Manipulate1Line(&run.g);
        EXPECT_EQ(run.g.result, memFullErr);
        EXPECT_EQ(run.g.nextRow, 1);
        EXPECT_EQ(run.storage->maps.built, 0);
        DisposePyramidData(&run.storage->workPyramid);
    }
    {
        // A row of width 0 writes nothing and is no error.
        InProcess run(5, 3, plugInModeRGBColor, 8, 3);
        CalcTemporaryDimensions(&run.g, &run.fr.filterRect, 1);
        PrerollManipulation(&run.g);
        run.fr.inData = run.in.data();
        run.fr.outData = run.out.data();
        run.fr.outRect = Rect{0, 0, 1, 0};
        run.out.assign(run.out.size(), 77);
        Manipulate1Line(&run.g);
        EXPECT_EQ(run.g.result, noErr);
        EXPECT_EQ(run.out[0], 77);
        DisposePyramidData(&run.storage->workPyramid);
    }
    {
        // The row buffer cannot grow: the preroll ends the run, writes nothing.
        InProcess run(300, 3, plugInModeRGBColor, 8, 3);
        run.fr.inRect = Rect{0, 0, 1, 300};  // wants 304 floats
        std::free(run.g.rowBuffer);
        run.g.rowBuffer = static_cast<float*>(std::malloc(16));
        run.g.rowBufferBytes = 16;
        // The framework gives the small buffer back before it asks for more.
        run.g.rowBufferHostId = nullptr;
        MemoryFailAllocationAfter(1);
        PrerollManipulation(&run.g);
        MemoryFailAllocationAfter(0);
        EXPECT_NE(run.g.result, noErr);
        EXPECT_EQ(run.g.moreRows, 0);
        EXPECT_EQ(run.g.rowBuffer, nullptr);
    }
    {
        // The palette cannot be had: antialiased pixels take the maps' colours.
        InProcess plain(12, 6, plugInModeRGBColor, 8, 3);
        plain.W(48) = 0;
        ASSERT_TRUE(plain.Run());
        InProcess run(12, 6, plugInModeRGBColor, 8, 3);
        SetPyramidMemoryBudgetOverride(16);
        const bool ok = run.Run();
        SetPyramidMemoryBudgetOverride(0);
        ASSERT_TRUE(ok);
        EXPECT_EQ(run.image, plain.image);
    }
}

TEST(DapplixPattern, ExportRenderWritesThroughPixelOutput) {
    // Mode 2: the same pixels go into the export target pyramid, blended
    // with what it holds (here glue 1: replaced).
    InProcess final(37, 21, plugInModeRGBColor, 8, 3);
    ASSERT_TRUE(final.Run());
    InProcess run(37, 21, plugInModeRGBColor, 8, 3);
    PyramidDescriptor* target = &run.storage->exportPyramid;
    InitPyramidProcs(target, &run.g);
    ASSERT_TRUE(TryToAllocatePyramid_new(target, 37, 21, kPyrRGBA8Packed, 0));
    run.storage->exportTarget = target;
    ASSERT_TRUE(run.Run(kModeExportRendering));
    size_t bad = 0;
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            int32_t c[4];
            get_pyramid_sample_point4call(x, y, target, 0, &c[0], &c[1], &c[2], &c[3]);
            for (int32_t k = 0; k < 3; ++k) bad += c[k] != final.image[size_t(y) * final.rowBytes + 3 * x + k];
            bad += c[3] != 255;
        }
    EXPECT_EQ(bad, 0u);
    DisposePyramidData(target);
}

TEST(DapplixPattern, AbortEndsTheRunWithMinus128) {
    static int32_t polls = 0;
    InProcess run(4, 100, plugInModeRGBColor, 8, 3);
    run.fr.abortProc = +[]() -> Boolean { return ++polls >= 2; };
    EXPECT_FALSE(run.Run());
    EXPECT_EQ(run.g.result, userCanceledErr);
    // Every 32nd row asks the host: the second question came at row 63.
    EXPECT_EQ(polls, 2);
}

}  // namespace
