// The integer entry of pixel output that the renderers use: the grey step,
// the 16-bit range, the layer's alpha, the preview over the checkerboard and
// the export's reduction of 16-bit colours into an 8-bit picture.
#include <gtest/gtest.h>

#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "support/in_process.h"

namespace {

class IntegerEntry : public testsupport::InProcess {
protected:
    // Sets up a document 4 pixels wide and 2 rows tall; with transparency the layer plane count
    // leaves out the alpha plane. The output buffer holds two rows of zeroes, and the glue mode
    // and host filtering are fixed for every test.
    void Document(int16_t mode, int16_t depth, int16_t planes, bool transparency = false) {
        fr.imageMode = mode;
        fr.depth = depth;
        fr.planes = planes;
        fr.filterCase = transparency ? filterCaseEditableTransparencyNoSelection : filterCaseFlatImageNoSelection;
        fr.outLayerPlanes = int16_t(transparency ? planes - 1 : planes);
        fr.outRect = Rect{0, 0, 2, 4};
        const int32_t bps = depth == 16 ? 2 : 1;
        fr.outRowBytes = 4 * planes * bps;
        buffer.assign(size_t(fr.outRowBytes) * 2, 0);
        fr.outData = buffer.data();
        Word(&g, kWordGlueMode) = 1;
        Word(&g, kWordInvocationMode) = kModeHostFiltering;
    }
    // Writes colour v (all three channels) with alpha a at pixel (x, y).
    void Put(int32_t x, int32_t y, int32_t v, int32_t a) {
        // The same value goes into all three colour channels.
        int32_t c[3] = {v, v, v};
        const int32_t s[3] = {0, 0, 0};
        Output_an_Integer_Pixel(x, y, c, a, s, &g);
    }
    // Reads the i-th 16-bit sample of the output buffer, counting across rows.
    uint16_t At16(size_t i) const { return reinterpret_cast<const uint16_t*>(buffer.data())[i]; }
    std::vector<uint8_t> buffer;
};

TEST_F(IntegerEntry, GreyStepAndRangesOfTheHostWrite) {
    Document(plugInModeGrayScale, 8, 1);
    Put(0, 0, 255, 255);
    Put(1, 0, 1, 255);
    Put(3, 1, 200, 255);  // row 1 lies one row step further
    // At 8-bit grey each value is written one lower: 255 as 254, 1 as 0, 200 as 199.
    EXPECT_EQ(buffer[0], 254);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[4 + 3], 199);

    Document(plugInModeRGB48, 16, 3);
    Put(0, 0, 32640, 32768);
    Put(1, 1, 128, 32768);
    EXPECT_EQ(At16(0), 32640);
    EXPECT_EQ(At16(2), 32640);
    // Rows are 4 * 3 * 2 = 24 bytes, or 12 samples, so the first sample of pixel (1, 1) is number
    // 12 + 3.
    EXPECT_EQ(At16(12 + 3), 128);

    Document(plugInModeGray16, 16, 1);
    Put(0, 0, 32640, 32768);
    // At 16-bit grey the same 32640 is written 128 lower, as 32512.
    EXPECT_EQ(At16(0), 32512);
}

TEST_F(IntegerEntry, AlphaOfLayersWithTransparency) {
    Document(plugInModeRGBColor, 8, 4, true);
    Put(0, 0, 10, 77);
    // The layer's fourth byte is alpha, written as given.
    EXPECT_EQ(buffer[3], 77);
    Put(1, 0, 0, 0);  // an empty pixel: black, transparent
    EXPECT_EQ(buffer[4 + 3], 0);
}

TEST_F(IntegerEntry, PreviewOutsideTheSelectionShowsTheCheckerboard) {
    Document(plugInModeRGBColor, 8, 3);
    fr.outRect = Rect{0, 0, 16, 16};
    fr.outRowBytes = 16 * 3;
    buffer.assign(size_t(16) * 16 * 3, 0);
    fr.outData = buffer.data();
    Word(&g, kWordInvocationMode) = kModeDialogPreview;
    g.firstRow = 0, g.lastRow = 15, g.lastColumn = 15;
    // An all-zero mask selects nothing, so in the preview every pixel shows the checkerboard
    // instead of the colour put.
    static uint8_t mask[16 * 16] = {};  // nothing selected
    fr.haveMask = 1;
    fr.maskData = mask;
    fr.maskRowBytes = 16;
    g.maskFirstRow = 0, g.maskLastRow = 15;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) Put(x, y, 100, 255);
    // Pixels (0, 0) and (9, 9) come out at 255 and pixel (8, 0) at 204, which matches squares 8
    // pixels on a side.
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(buffer[(0 * 16 + 8) * 3], 204);
    EXPECT_EQ(buffer[(9 * 16 + 9) * 3], 255);
}

TEST_F(IntegerEntry, ExportReducesSixteenBitColoursIntoAnEightBitPicture) {
    Document(plugInModeRGB48, 16, 3);
    PyramidDescriptor target{};
    InitPyramidProcs(&target, &g);
    // The export target is a 4 by 1 packed RGBA 8-bit pyramid.
    ASSERT_TRUE(TryToAllocatePyramid_2006(&target, 4, 1, kPyrRGBA8Packed, 0));
    storage->exportTarget = &target;
    Word(&g, kWordInvocationMode) = kModeExportRendering;
    const int32_t values[] = {32768, 32767, 32766, 255};
    for (int32_t x = 0; x < 4; ++x) Put(x, 0, values[x], 32768);
    // 32768, 32767 and 32766 all reduce to 255 and 255 to 2; alpha 32768 reduces to 255.
    const int32_t expected[] = {255, 255, 255, 2};
    for (int32_t x = 0; x < 4; ++x) {
        int32_t c[4];
        get_pyramid_sample_point4call(x, 0, &target, 0, &c[0], &c[1], &c[2], &c[3]);
        EXPECT_EQ(c[0], expected[x]) << x;
        EXPECT_EQ(c[3], 255);
    }
    DisposePyramidData(&target);
}

}  // namespace
