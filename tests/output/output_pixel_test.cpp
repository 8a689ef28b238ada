// Output_a_Pixel on a host row and on the dialog's proxy: the worked numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <cstring>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/driver/driver.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyramids.h"
#include "platform/mac/memory.h"
#include "support/in_process.h"

namespace {

// Each test fills the inherited fr record and g state through Document; SetUp builds the triangle
// wave table first and sets glue mode 1, which the cases below treat as normal mode, so a pixel is
// written from the colour alone unless a test changes the mode.
class OutputPixel : public testsupport::InProcess {
protected:
    void SetUp() override {
        InProcess::SetUp();
        MakeTriangleWave(&g);
        Word(&g, kWordGlueMode) = 1;
    }
    // A one-row document of w pixels.
    void Document(int16_t mode, int16_t depth, int16_t planes, bool alpha, int32_t w = 4, int32_t h = 1) {
        fr.imageMode = mode;
        fr.depth = depth;
        fr.planes = planes;
        fr.filterCase = alpha ? filterCaseEditableTransparencyNoSelection : filterCaseFlatImageNoSelection;
        // With alpha the layer count leaves out the last plane, so an RGBA document has 4 planes
        // and 3 layer planes.
        fr.outLayerPlanes = alpha ? int16_t(planes - 1) : planes;
        fr.inLoPlane = fr.outLoPlane = 0;
        fr.inHiPlane = fr.outHiPlane = int16_t(planes - 1);
        fr.outRect = fr.inRect = Rect{0, 0, int16_t(h), int16_t(w)};
        const int32_t bps = depth / 8;
        // Bytes per row are width × planes × bytes per sample: 4 pixels of 8-bit RGB take 12
        // bytes, and 4 pixels of 16-bit RGBA take 32.
        fr.inRowBytes = fr.outRowBytes = w * planes * bps;
        // Both buffers start zeroed, so any byte the call does not write still reads 0 when
        // checked.
        in.assign(size_t(fr.inRowBytes) * h, 0);
        out.assign(size_t(fr.outRowBytes) * h, 0);
        fr.inData = in.data();
        fr.outData = out.data();
        // Called only after fr's rectangles and row sizes are set, on the output rectangle.
        CalcTemporaryDimensions(&g, &fr.outRect, 1);
    }
    // Indexes in 16-bit samples rather than bytes, so element i lies at byte 2i.
    int32_t Out16(size_t i) const { return reinterpret_cast<const uint16_t*>(out.data())[i]; }
    float OutF(size_t i) const { return reinterpret_cast<const float*>(out.data())[i]; }

    std::vector<uint8_t> in, out;
};

TEST_F(OutputPixel, HostRowWorkedNumbers) {
    struct Case {
        const char* name;
        int16_t mode, depth, planes;
        bool alpha;
        float colour[4];
        std::vector<int32_t> expect;  // the pixel's elements
    };
    // The 8-bit colours are channel × 255 truncated: 0.5 gives 127 and 0.25 gives 63, while alpha
    // 0.5 is expected as 128. Grey white uses the weights of the clamping test: (77 + 150 + 28) ×
    // 255 >> 8 = 65025 >> 8 = 254, and on the 16-bit scale 255 × 32768 >> 8 = 32640.
    const Case cases[] = {
        {"8-bit RGB", plugInModeRGBColor, 8, 3, false, {0.5f, 0.25f, 1.0f, 1.0f}, {127, 63, 255}},
        {"8-bit alpha half", plugInModeRGBColor, 8, 4, true, {0.5f, 0.25f, 1.0f, 0.5f}, {127, 63, 255, 128}},
        {"8-bit alpha full", plugInModeRGBColor, 8, 4, true, {0.5f, 0.25f, 1.0f, 1.0f}, {127, 63, 255, 255}},
        {"16-bit alpha half", plugInModeRGB48, 16, 4, true, {0, 0, 0, 0.5f}, {0, 0, 0, int32_t(16384 * 1.007)}},
        {"8-bit grey white", plugInModeGrayScale, 8, 1, false, {1, 1, 1, 1}, {254}},
        {"16-bit grey white", plugInModeGray16, 16, 1, false, {1, 1, 1, 1}, {32640}},
        // (400, 0, 0): e = 145, t = 33; green and blue gain 16 each.
        {"8-bit spill one", plugInModeRGBColor, 8, 3, false, {400 / 255.0f, 0, 0, 1}, {255, 16, 16}},
        // (355, 355, 10): t = 46, blue becomes 56.
        {"8-bit spill two", plugInModeRGBColor, 8, 3, false, {355 / 255.0f, 355 / 255.0f, 10 / 255.0f, 1},
         {255, 255, 56}},
        // Red 32768+3000, green 32768-768, blue 32768-68: t = 703; blue overflows by 283, back to green.
        {"16-bit spill cascade", plugInModeRGB48, 16, 3, false,
         {35768 / 32768.0f, 32000 / 32768.0f, 32700 / 32768.0f, 1}, {32768, 32768 - 134, 32768}},
        // A negative alpha is written as 0, never wrapped (-128 would be 128).
        {"negative clamps", plugInModeRGBColor, 8, 4, true, {-0.5f, 0.5f, 0.0f, -0.5f}, {0, 127, 0, 0}},
        {"16-bit negative clamps", plugInModeRGB48, 16, 4, true, {-0.5f, 0.5f, 0.0f, -0.5f}, {0, 16384, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Document runs again for each case, so every case starts from zeroed buffers and its own
        // plane count.
        Document(c.mode, c.depth, c.planes, c.alpha);
        // Each case hands over a fresh copy, so it starts from its own colour whatever the call
        // does with the array.
        float colour[4] = {c.colour[0], c.colour[1], c.colour[2], c.colour[3]};
        Output_a_Pixel(1, 0, colour, &g);
        for (size_t k = 0; k < c.expect.size(); ++k) {
            // This counts elements, not bytes: in RGBA, pixel 1 is elements 4 to 7, and Out16
            // turns them into bytes 8 to 15 at 16 bits.
            const size_t i = size_t(c.planes) + k;  // pixel 1
            EXPECT_EQ(c.depth == 8 ? out[i] : Out16(i), c.expect[k]) << "element " << k;
        }
    }
}

TEST_F(OutputPixel, FloatDocumentsAreWrittenUnblended) {
    Document(plugInModeRGB96, 32, 4, true);
    Word(&g, kWordGlueMode) = 5;  // ignored at 32 bits
    float colour[4] = {1.5f, -0.25f, 1.0f, 1.5f};
    Output_a_Pixel(0, 0, colour, &g);
    EXPECT_EQ(OutF(0), 1.5f);
    EXPECT_EQ(OutF(1), -0.25f);
    EXPECT_EQ(OutF(2), 1.0f);
    EXPECT_EQ(OutF(3), 1.0f);
}

// The row is 4 pixels wide, so column −7 lands on pixel 0 and column 99 lands on pixel 3.
TEST_F(OutputPixel, ColumnsOutsideTheRowAreClamped) {
    Document(plugInModeGrayScale, 8, 1, false, 4);
    float a[4] = {0.2f, 0.2f, 0.2f, 1}, b[4] = {0.6f, 0.6f, 0.6f, 1};
    Output_a_Pixel(-7, 0, a, &g);
    Output_a_Pixel(99, 0, b, &g);
    // 0.2 × 255 = 51, and since the weights sum to 255 this gives 255 × 51 >> 8 = 13005 >> 8 = 50.
    EXPECT_EQ(out[0], (77 * 51 + 150 * 51 + 28 * 51) >> 8);
    // 0.6 × 255 = 153, which gives 39015 >> 8 = 152.
    EXPECT_EQ(out[3], (77 * 153 + 150 * 153 + 28 * 153) >> 8);
    // The pixels between the two ends are never written, so they keep the zero fill.
    EXPECT_EQ(out[1], 0);
}

TEST_F(OutputPixel, GlueBlendsWithTheSourceUnderThePixel) {
    struct Case {
        int32_t mode;
        float colour;
        uint8_t expect[3];
    };
    // Source (200, 100, 0) under pixel 1, (10, 20, 30) under pixel 0.
    const Case cases[] = {
        {1, 1.0f, {255, 255, 255}},  // normal
        {9, 1.0f, {199, 99, 0}},     // multiply: 255·s >> 8
        {5, 0.5f, {200, 127, 127}},  // lighten: max(127, s)
        {6, 0.5f, {127, 100, 0}},    // darken: min(127, s)
        {8, 1.0f, {55, 155, 255}},   // subtract: max(0, 255 − s)
    };
    // Traced from the source under pixel 1: multiply gives 255 × 200 >> 8 = 199 and 255 × 100 >> 8
    // = 99. Lighten keeps 200 over 127 but 127 over 100 and 0. Subtract gives 255 − 200 = 55 and
    // 255 − 100 = 155.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Document(plugInModeRGBColor, 8, 3, false);
        const uint8_t source[6] = {10, 20, 30, 200, 100, 0};
        // The source is written into the input buffer, 3 bytes per pixel. Pixel 0 gets values
        // unlike pixel 1's, so a blend that read the wrong pixel would show.
        std::copy(std::begin(source), std::end(source), in.begin());
        Word(&g, kWordGlueMode) = c.mode;
        float colour[4] = {c.colour, c.colour, c.colour, 1};
        Output_a_Pixel(1, 0, colour, &g);
        EXPECT_EQ(out[3], c.expect[0]);
        EXPECT_EQ(out[4], c.expect[1]);
        EXPECT_EQ(out[5], c.expect[2]);
    }
    // Modes out of range leave the colour alone.
    for (int32_t mode : {0, -3, 63, 1000}) {
        // The out-of-range modes run on the buffers left by the last case, and each one must
        // overwrite pixel 1's red with 127.
        Word(&g, kWordGlueMode) = mode;
        float c3[4] = {0.5f, 0.5f, 0.5f, 1};
        Output_a_Pixel(1, 0, c3, &g);
        EXPECT_EQ(out[3], 127);
    }
}

TEST_F(OutputPixel, DialogPreviewOverTheCheckerboard) {
    struct Case {
        const char* name;
        int16_t mode, depth;
        uint8_t mask;
        int32_t x, y;
        double expect;
    };
    // The effect colour is 0.5 everywhere: 127 at 8 bits, 16384 at 16 bits.
    const Case cases[] = {
        {"8-bit unselected light", plugInModeRGBColor, 8, 0, 0, 0, 255},
        {"8-bit unselected dark", plugInModeRGBColor, 8, 0, 8, 0, 204},
        {"8-bit selected", plugInModeRGBColor, 8, 255, 8, 0, 127},
        {"8-bit half: weight 129", plugInModeRGBColor, 8, 128, 0, 0, (255 * 127 + 129 * 127) >> 8},
        {"16-bit unselected light", plugInModeRGB48, 16, 0, 8, 8, (32640 * 255) >> 8},
        {"16-bit unselected dark", plugInModeRGB48, 16, 0, 0, 8, (26112 * 255) >> 8},
        {"16-bit selected", plugInModeRGB48, 16, 255, 0, 0, (16384 * 255) >> 8},
        {"float half", plugInModeRGB96, 32, 128, 8, 0, 0.5 * (128 / 255.0) + (1 - 128 / 255.0) * 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 16 × 16 document holds whole 8-pixel checker squares. By these cases, squares where
        // x/8 + y/8 is even are light and the others dark.
        Document(c.mode, c.depth, 3, false, 16, 16);
        // In preview mode the mask decides how much of the effect covers the checkerboard. Mask 0
        // shows the checker alone and 255 the effect alone.
        Word(&g, kWordInvocationMode) = kModeDialogPreview;
        std::vector<uint8_t> mask(16 * 16, c.mask);
        fr.haveMask = 1;
        fr.maskData = mask.data();
        fr.maskRowBytes = 16;
        // Mask rows 0 to 15 cover the whole document.
        g.maskFirstRow = 0;
        g.maskLastRow = 15;
        float colour[4] = {0.5f, 0.5f, 0.5f, 1};
        Output_a_Pixel(c.x, c.y, colour, &g);
        const size_t i = (size_t(c.y) * 16 + c.x) * 3;
        const double got = c.depth == 8 ? out[i] : c.depth == 16 ? Out16(i) : OutF(i);
        // Traced: the 8-bit half case is 127 × (255 + 129) >> 8 = 48768 >> 8 = 190, and at 16 bits
        // light is 32512, dark 26010 and selected 16320. The float case is about 0.6494. Integer
        // depths must match exactly, and the float depth within 1e-6.
        EXPECT_NEAR(got, c.expect, c.depth == 32 ? 1e-6 : 0);
    }
}

TEST_F(OutputPixel, FloatPreviewCoverageGoesToAlpha) {
    Document(plugInModeRGB96, 32, 4, true, 16, 16);
    Word(&g, kWordInvocationMode) = kModeDialogPreview;
    std::vector<uint8_t> mask(16 * 16, 200);
    fr.haveMask = 1;
    fr.maskData = mask.data();
    fr.maskRowBytes = 16;
    g.maskFirstRow = 0;
    g.maskLastRow = 15;
    float colour[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    Output_a_Pixel(0, 0, colour, &g);
    // The weight is the mask's 200/255 times the colour's alpha 0.5, about 0.392, and it is also
    // the alpha the test expects.
    const float w = 200.0f / 255.0f * 0.5f;
    EXPECT_FLOAT_EQ(OutF(3), w);
    // Red 1 over a background of 1 stays 1. Green 0 leaves only the background's share, 1 − w,
    // about 0.608.
    EXPECT_FLOAT_EQ(OutF(0), 1.0f * w + (1 - w) * 1.0f);
    EXPECT_FLOAT_EQ(OutF(1), (1 - w) * 1.0f);
}

TEST_F(OutputPixel, DepthsOutsideTheClassesWriteNothing) {
    Document(plugInModeRGBColor, 16, 3, false);  // an 8-bit mode with a 16-bit depth
    // 9 is a sentinel: every byte must still hold it afterwards.
    std::fill(out.begin(), out.end(), 9);
    float colour[4] = {1, 1, 1, 1};
    Output_a_Pixel(0, 0, colour, &g);
    EXPECT_EQ(std::count(out.begin(), out.end(), 9), std::ptrdiff_t(out.size()));
}

}  // namespace

namespace {

// Writes into an export pyramid rather than the host buffer. Target must run after Document and
// allocates into the single descriptor, so a test that needs a second target disposes the first
// one before that.
class OutputExport : public OutputPixel {
protected:
    void TearDown() override {
        // The pyramid is released before the base teardown runs.
        DisposePyramidData(&target);
        OutputPixel::TearDown();
    }
    void Target(int32_t format) {
        InitPyramidProcs(&target, &g);
        // An 8 × 4 pyramid, the same size as the 8 × 4 documents these tests build.
        ASSERT_TRUE(TryToAllocatePyramid_new(&target, 8, 4, format, 0));
        storage->exportTarget = &target;
        Word(&g, kWordInvocationMode) = kModeExportRendering;
    }
    PyramidDescriptor target{};
};

TEST_F(OutputExport, WritesTheTargetInItsFormatAfterBlendingWithIt) {
    // 8-bit document into packed RGBA8: the source comes from the target itself.
    Document(plugInModeRGBColor, 8, 3, false, 8, 4);
    Target(kPyrRGBA8Packed);
    set_pyramid_sample_point4(2, 3, &target, 0, 200, 100, 50, 255);
    Word(&g, kWordGlueMode) = 1;
    float white[4] = {1, 1, 1, 1};
    // In normal mode white replaces the stored (200, 100, 50) outright.
    Output_a_Pixel(2, 3, white, &g);
    int32_t c[4];
    get_pyramid_sample_pointColorcall(2, 3, &target, 0, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[3], 255);
    EXPECT_EQ(c[1], 255);
    EXPECT_EQ(c[2], 255);
    // Multiply reads the pixel already in the target, not a neighbour's:
    // 127 · (200, 100, 50) >> 8 over (2, 1), and 0 over the black (1, 1).
    set_pyramid_sample_point4(1, 1, &target, 0, 0, 0, 0, 255);
    set_pyramid_sample_point4(2, 1, &target, 0, 200, 100, 50, 255);
    Word(&g, kWordGlueMode) = 9;
    float a[4] = {0.5f, 0.5f, 0.5f, 1}, b[4] = {0.5f, 0.5f, 0.5f, 1};
    Output_a_Pixel(1, 1, a, &g);
    Output_a_Pixel(2, 1, b, &g);
    int32_t p[4], q[4];
    get_pyramid_sample_pointColorcall(1, 1, &target, 0, &p[0], &p[1], &p[2], &p[3]);
    get_pyramid_sample_pointColorcall(2, 1, &target, 0, &q[0], &q[1], &q[2], &q[3]);
    EXPECT_EQ(std::vector<int32_t>(p, p + 4), (std::vector<int32_t>{0, 0, 0, 255}));
    // Traced: 127 × 200 >> 8 = 25400 >> 8 = 99, 127 × 100 >> 8 = 49 and 127 × 50 >> 8 = 24. The
    // target's alpha stays 255.
    EXPECT_EQ(std::vector<int32_t>(q, q + 4), (std::vector<int32_t>{99, 49, 24, 255}));
}

TEST_F(OutputExport, SixteenBitIntoAnEightBitTargetIsReduced) {
    Document(plugInModeRGB48, 16, 4, true, 8, 4);
    Target(kPyrRGBA8Packed);
    // 32767 -> 255, 254 -> 1, alpha 32768 -> 255.
    float colour[4] = {32767 / 32768.0f, 254 / 32768.0f, 0, 1};
    Output_a_Pixel(0, 0, colour, &g);
    int32_t c[4];
    get_pyramid_sample_pointColorcall(0, 0, &target, 0, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 255);
}

TEST_F(OutputExport, DeepTargetsKeepTheDocumentsValues) {
    Document(plugInModeRGB48, 16, 3, false, 8, 4);
    Target(kPyrRGBA16);
    float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    Output_a_Pixel(7, 3, colour, &g);
    int32_t c[4];
    get_pyramid_sample_point64bitcall(7, 3, &target, 0, &c[0], &c[1], &c[2], &c[3]);
    // On the 16-bit scale: 0.5 × 32768 = 16384, 0.25 gives 8192, and 1 gives 32768, for alpha as
    // well.
    EXPECT_EQ(c[0], 16384);
    EXPECT_EQ(c[1], 8192);
    EXPECT_EQ(c[2], 32768);
    EXPECT_EQ(c[3], 32768);

    // Target allocates into the same descriptor, so the first pyramid is released before the float
    // target is made.
    DisposePyramidData(&target);
    // Grey: the final pass's grey in all three colour channels.
    Document(plugInModeGray32, 32, 1, false, 8, 4);
    Target(kPyrRGBAFloat);
    float f[4] = {1.5f, -0.25f, 0.5f, 2.0f};
    Output_a_Pixel(3, 2, f, &g);
    // The 128-bit reader returns float bits in int32 slots, which is why the checks bit_cast them
    // back to float.
    get_pyramid_sample_point128bitcall(3, 2, &target, 0, &c[0], &c[1], &c[2], &c[3]);
    // This is (115.5 − 37.5 + 14) / 255 = 92 / 255, about 0.3608. The colour's fourth value, 2.0,
    // is not what arrives: alpha reads 1.0.
    const float grey = (77 * 1.5f + 150 * -0.25f + 28 * 0.5f) * (1.0f / 255.0f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(c[0]), grey);
    EXPECT_EQ(c[1], c[0]);
    EXPECT_EQ(c[2], c[0]);
    EXPECT_EQ(std::bit_cast<float>(c[3]), 1.0f);

    // 8 and 16 bits alike: (77 × 204 + 150 × 102 + 28 × 51) >> 8 = 126 and,
    // on the 16-bit scale, (77 × 16384 + 150 × 8192 + 28 × 32768) >> 8 = 13312.
    struct Grey {
        int16_t mode;
        int32_t depth, format;
        float colour[4];
        int32_t grey, alpha;
    };
    const Grey greys[] = {
        {plugInModeGrayScale, 8, kPyrRGBA8Packed, {0.8f, 0.4f, 0.2f, 1}, 126, 255},
        {plugInModeGray16, 16, kPyrRGBA16, {0.5f, 0.25f, 1.0f, 1}, 13312, 32768},
    };
    for (const Grey& k : greys) {
        SCOPED_TRACE(k.depth);
        // Disposes the pyramid left by the previous pass, or the float target on the first pass.
        DisposePyramidData(&target);
        Document(k.mode, k.depth, 1, false, 8, 4);
        Target(k.format);
        Word(&g, kWordGlueMode) = 1;
        float colour[4];
        std::copy_n(k.colour, 4, colour);
        Output_a_Pixel(1, 1, colour, &g);
        get_pyramid_sample_pointColorcall(1, 1, &target, 0, &c[0], &c[1], &c[2], &c[3]);
        // The grey is copied into all three colour channels, with full alpha on each scale.
        EXPECT_EQ(std::vector<int32_t>(c, c + 4), (std::vector<int32_t>{k.grey, k.grey, k.grey, k.alpha}));
    }
}

}  // namespace
