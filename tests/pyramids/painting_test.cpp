// Filling level 0 from the host's rows, masks into alpha, solid colours and
// pictures.
#include <bit>

#include "Filter/pyramids/pyr_painting.h"
#include "platform/mac/picture.h"
#include "pyr_support.h"

namespace pyrtest {
namespace {

// A document held in memory: interleaved samples, rows served on request.
struct FakeDocument {
    // Advance is installed as a plain function pointer with no context. It therefore finds the
    // document and the record through these statics, which Document sets.
    static inline FakeDocument* active = nullptr;
    static inline FilterRecord* record = nullptr;
    int32_t width = 0, height = 0, samples = 0, bytesPerSample = 1;
    std::vector<uint8_t> data;
    int32_t calls = 0, failAtCall = 0;
    // Imitates the host's advance call. It counts the call, fails with -37 on call failAtCall, and
    // otherwise points inData at inRect's top-left corner. With 530 pixels of 4 one-byte samples,
    // rowBytes is 2120, and inRect top 3, left 3 starts at 3 * 2120 + 12.
    static int16_t Advance() {
        FakeDocument* d = active;
        ++d->calls;
        // A failAtCall of 0 never matches, since calls starts at 1 after the increment.
        if (d->failAtCall && d->calls == d->failAtCall) return -37;
        FilterRecord* fr = record;
        const size_t rowBytes = size_t(d->width) * d->samples * d->bytesPerSample;
        fr->inRowBytes = int32_t(rowBytes);
        fr->inData = d->data.data() + size_t(fr->inRect.top) * rowBytes +
                     size_t(fr->inRect.left) * d->samples * d->bytesPerSample;
        return 0;
    }
};

class Painting : public PyrTest {
protected:
    // Each sample is (x * 7 + y * 13 + s * 50) % 256, stored at the depth. 8-bit keeps it as is,
    // 16-bit multiplies by 128 (255 becomes 32640), and 32-bit divides by 255. filterRect, in top,
    // left, bottom, right order, covers the whole document, and the last plane is counted as the
    // layer's extra plane.
    void Document(int32_t w, int32_t h, int16_t mode, int16_t depth, int32_t samples, int16_t filterCase) {
        doc.width = w;
        doc.height = h;
        doc.samples = samples;
        doc.bytesPerSample = depth / 8;
        doc.data.resize(size_t(w) * h * samples * doc.bytesPerSample);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t s = 0; s < samples; ++s) {
                    const int32_t v = (x * 7 + y * 13 + s * 50) % 256;
                    const size_t i = (size_t(y) * w + x) * samples + s;
                    if (depth == 8) doc.data[i] = uint8_t(v);
                    if (depth == 16) PyrStore<uint16_t>(doc.data.data() + 2 * i, uint16_t(v * 128));
                    if (depth == 32) PyrStore<float>(doc.data.data() + 4 * i, float(v) / 255.0f);
                }
        fr.imageMode = mode;
        fr.depth = depth;
        fr.planes = int16_t(samples);
        fr.inLoPlane = 0;
        fr.inHiPlane = int16_t(samples - 1);
        fr.filterCase = filterCase;
        fr.inLayerPlanes = int16_t(samples - 1);
        fr.filterRect = Rect{0, 0, int16_t(h), int16_t(w)};
        g.savedFilterRect = fr.filterRect;
        fr.advanceState = &FakeDocument::Advance;
        FakeDocument::active = &doc;
        FakeDocument::record = &fr;
    }
    // Returns the 8-bit value a sample was built from, before scaling to the depth.
    int32_t Sample(int32_t x, int32_t y, int32_t s) const { return (x * 7 + y * 13 + s * 50) % 256; }
    FakeDocument doc;
};

TEST_F(Painting, FillLoadsEveryRowInTheDocumentsFormat) {
    struct Case { const char* name; int16_t mode, depth; int32_t samples; int16_t filterCase; int32_t format; };
    const Case cases[] = {
        {"grey 8", plugInModeGrayScale, 8, 1, filterCaseFlatImageNoSelection, kPyrRGBA8Packed},
        {"rgb 8 layer", plugInModeRGBColor, 8, 4, filterCaseEditableTransparencyNoSelection, kPyrRGBA8Packed},
        {"rgb 8 flat", plugInModeRGBColor, 8, 3, filterCaseFlatImageWithSelection, kPyrRGBA8Packed},
        {"grey 16 layer", plugInModeGray16, 16, 2, filterCaseEditableTransparencyWithSelection, kPyrRGBA16},
        {"rgb 16", plugInModeRGB48, 16, 3, filterCaseFlatImageNoSelection, kPyrRGBA16},
        {"rgb 32 layer", plugInModeRGB96, 32, 4, filterCaseEditableTransparencyNoSelection, kPyrRGBAFloat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document(530, 9, c.mode, c.depth, c.samples, c.filterCase);
        ScopedPyramid p(&g);
        ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 530, 9, c.format, 0), 1);
        // inRect and nextRow are set to marker values so the test can check that Fill puts them
        // back.
        fr.inRect = Rect{3, 3, 4, 4};
        g.nextRow = 77;
        Fill_a_Pyramid(p.get(), &g);
        // One advance per row of the 9-row document.
        EXPECT_EQ(doc.calls, 9);
        EXPECT_EQ(g.result, 0);
        EXPECT_EQ(fr.inRect.top, 3);  // the host rectangles are restored
        EXPECT_EQ(g.nextRow, 77);
        const bool rgb = c.samples >= 3;
        // Cases with a filterCase of 4 or more take alpha from the last sample. The others expect
        // full opacity in the depth's units: 255, 32768 or 1.0.
        const bool layered = c.filterCase >= 4;
        // Each channel in the stored units of the document's depth.
        auto stored = [&](int32_t v) -> double {
            return c.depth == 8 ? v : c.depth == 16 ? v * 128 : double(float(v) / 255.0f);
        };
        const double full = c.depth == 8 ? 255 : c.depth == 16 ? 32768 : 1;
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 530; x += 3) {
                int32_t got[4];
                get_pyramid_sample_pointColorcall(x, y, p.get(), 0, &got[0], &got[1], &got[2], &got[3]);
                const double want[4] = {stored(Sample(x, y, 0)), stored(Sample(x, y, rgb ? 1 : 0)),
                                        stored(Sample(x, y, rgb ? 2 : 0)),
                                        layered ? stored(Sample(x, y, c.samples - 1)) : full};
                for (int k = 0; k < 4; ++k) {
                    // For float pyramids the getter hands back the float's bits in an int32, so
                    // they are reinterpreted before comparing.
                    const double value = c.depth == 32 ? double(std::bit_cast<float>(got[k])) : got[k];
                    ASSERT_EQ(value, want[k]) << x << "," << y << " ch " << k;
                }
            }
        // The document persists across cases, so its call count is reset.
        doc.calls = 0;
    }
}

// A 16-bit document into an 8-bit pyramid, and an 8-bit document into a 16-bit pyramid. Both
// copies are expected to leave the zeroed level untouched.
TEST_F(Painting, RowCopyLeavesMismatchedFormatsAlone) {
    Document(20, 4, plugInModeRGB48, 16, 3, filterCaseFlatImageNoSelection);
    ScopedPyramid p3(&g), p4(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p3.get(), 20, 4, kPyrRGBA8Packed, 0), 1);
    fr.inRect = Rect{1, 0, 2, 20};
    FakeDocument::Advance();
    CopyInRectLineToPyramids32bit_or_64bit_using_ptr(p3.get(), 1, &g);
    EXPECT_EQ(LevelBytes(p3.get(), 0), std::vector<uint8_t>(20 * 4 * 4, 0));
    Document(20, 4, plugInModeRGBColor, 8, 3, filterCaseFlatImageNoSelection);
    ASSERT_EQ(TryToAllocatePyramid_new(p4.get(), 20, 4, kPyrRGBA16, 0), 1);
    FakeDocument::Advance();
    CopyInRectLineToPyramids32bit_or_64bit_using_ptr(p4.get(), 1, &g);
    EXPECT_EQ(LevelBytes(p4.get(), 0), std::vector<uint8_t>(20 * 4 * 8, 0));
}

TEST_F(Painting, RowCopyNeverWritesPastTheLevel) {
    // The host's row is wider than the pyramid, and a row past the bottom is asked for.
    Document(600, 4, plugInModeRGBColor, 8, 3, filterCaseFlatImageNoSelection);
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 513, 2, kPyrRGBA8Packed, 0), 1);
    // Row 1 of the host is 600 pixels wide, wider than the 513-pixel pyramid.
    fr.inRect = Rect{1, 0, 2, 600};
    FakeDocument::Advance();
    CopyInRectLineToPyramids32bit_or_64bit_using_ptr(p.get(), 1, &g);  // ASan watches
    // Row 2 is past the bottom of a 2-row pyramid and -1 is before the top; neither call may write
    // anything.
    CopyInRectLineToPyramids32bit_or_64bit_using_ptr(p.get(), 2, &g);
    CopyInRectLineToPyramids32bit_or_64bit_using_ptr(p.get(), -1, &g);
    int32_t c[4];
    // The last column, 512, of row 1 holds the host's value, so the copy stops at the level's
    // width rather than skipping the row.
    get_pyramid_sample_point4call(512, 1, p.get(), 0, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[0], Sample(512, 1, 0));
    EXPECT_EQ(c[3], 255);
}

TEST_F(Painting, FillRefusalsAndHostErrors) {
    Document(40, 12, plugInModeRGBColor, 8, 3, filterCaseFlatImageNoSelection);
    ScopedPyramid narrow(&g), grey(&g), p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(narrow.get(), 39, 12, kPyrRGBA8Packed, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(grey.get(), 40, 12, kPyrGrey8, 0), 1);
    // A pyramid one pixel narrower than the document, and a grey pyramid, are both refused before
    // any row is requested.
    Fill_a_Pyramid(narrow.get(), &g);
    Fill_a_Pyramid(grey.get(), &g);
    EXPECT_EQ(doc.calls, 0);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 40, 12, kPyrRGBA8Packed, 0), 1);
    // Rows count from 0, so the sixth advance call is row 5. Rows 0 … 4 get alpha 255, and later
    // rows keep the 0 of the fresh allocation.
    doc.failAtCall = 6;  // row 5
    g.moreRows = true;
    Fill_a_Pyramid(p.get(), &g);
    EXPECT_EQ(g.result, -37);
    EXPECT_FALSE(g.moreRows);
    for (int32_t y = 0; y < 12; ++y) {
        int32_t c[4];
        get_pyramid_sample_point4call(10, y, p.get(), 0, &c[0], &c[1], &c[2], &c[3]);
        EXPECT_EQ(c[3], y < 5 ? 255 : 0) << y;
    }
}

TEST_F(Painting, GreyIntoAlpha) {
    ScopedPyramid grey(&g), rgba(&g), small(&g), rgba16(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(grey.get(), 128, 128, kPyrGrey8, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(rgba.get(), 128, 128, kPyrRGBA8Packed, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(small.get(), 100, 100, kPyrGrey8, 0), 1);
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            set_pyramid_sample_point1(x, y, grey.get(), 0, uint8_t(x + y));
            set_pyramid_sample_point1(x, y, small.get(), 0, uint8_t(255 - x));
            set_pyramid_sample_point4(x, y, rgba.get(), 0, x, y, 33, 44);
        }
    Copy1ToAlpha4(grey.get(), rgba.get(), 0);  // tile by tile
    for (int32_t y = 0; y < 128; y += 9)
        for (int32_t x = 0; x < 128; x += 7) {
            int32_t c[4];
            get_pyramid_sample_point4call(x, y, rgba.get(), 0, &c[0], &c[1], &c[2], &c[3]);
            EXPECT_EQ(c[0] * 1000000 + c[1] * 1000 + c[2], x * 1000000 + y * 1000 + 33);
            EXPECT_EQ(c[3], (x + y) & 255);
        }
    // Pixel (99, 99) takes 255 - 99 = 156. Pixel (100, 5) is outside the 100 × 100 and keeps its
    // earlier alpha, 100 + 5 = 105.
    Copy1ToAlpha4(small.get(), rgba.get(), 0);  // pixel by pixel, the top-left 100 × 100
    int32_t c[4];
    get_pyramid_sample_point4call(99, 99, rgba.get(), 0, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[3], 156);
    get_pyramid_sample_point4call(100, 5, rgba.get(), 0, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[3], 105);
    const auto before = LevelBytes(rgba.get(), 0);
    // Swapped arguments, and a 16-bit target, are both expected to change nothing.
    Copy1ToAlpha4(rgba.get(), grey.get(), 0);  // the wrong way round
    ASSERT_EQ(TryToAllocatePyramid_new(rgba16.get(), 128, 128, kPyrRGBA16, 0), 1);
    Copy1ToAlpha4(grey.get(), rgba16.get(), 0);
    EXPECT_EQ(LevelBytes(rgba.get(), 0), before);
    EXPECT_EQ(LevelBytes(rgba16.get(), 0), std::vector<uint8_t>(128 * 128 * 8, 0));
}

TEST_F(Painting, SolidColours) {
    ScopedPyramid p(&g), q(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 600, 3, kPyrRGBA8Packed, 0), 1);
    // Level 1 is painted with the four values 1, 2, 3, 4, and level 0 with zeros. The weighted sum
    // below reads back 1, 2, 3, 4 as 4321.
    PaintLevelSolidColor(p.get(), 1, 1, 2, 3, 4);
    PaintLevelSolidColor(p.get(), 0, 0, 0, 0, 0);
    EXPECT_EQ(LevelBytes(p.get(), 0), std::vector<uint8_t>(600 * 3 * 4, 0));
    int32_t c[4];
    get_pyramid_sample_point4call(299, 1, p.get(), 1, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[0] + c[1] * 10 + c[2] * 100 + c[3] * 1000, 4321);
    ASSERT_EQ(TryToAllocatePyramid_new(q.get(), 5, 5, kPyrRGBA16, 0), 1);
    // A 16-bit level takes 32768, the full value used for 16-bit documents.
    PaintLevelSolidColor(q.get(), 0, 32768, 1, 2, 3);
    get_pyramid_sample_point64bitcall(4, 4, q.get(), 0, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[0], 32768);
    EXPECT_EQ(c[3], 3);
}

TEST_F(Painting, PicturesOfLevels) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 6, 4, kPyrRGBA8Packed, 0), 1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) set_pyramid_sample_point4(x, y, p.get(), 0, 255, x * 40, y, 0);
    paint_mipmap_of_pyramid(p.get());
    // The picture's frame matches the level's size, and each pixel's 8-bit channels are stored as
    // value × 256.
    PicHandle pic = MakePictFromPyr(p.get(), 0);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ((*pic)->picFrame.right, 6);
    EXPECT_EQ((*pic)->picFrame.bottom, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const RGBColor* c = PicturePixel(pic, x, y);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->red, 65280);  // 255 × 256, not 65535
            EXPECT_EQ(c->green, x * 40 * 256);
            EXPECT_EQ(c->blue, y * 256);
        }
    // A pixel outside the frame gives nullptr.
    EXPECT_EQ(PicturePixel(pic, 6, 0), nullptr);
    PicHandle small = MakePictFromPyr(p.get(), 1);
    ASSERT_NE(small, nullptr);
    // Level 1 of a 6-wide level 0 is 4 wide.
    EXPECT_EQ((*small)->picFrame.right, 4);
    PicHandle none = MakePictFromPyr(p.get(), p->lastLevel + 1);  // an empty frame, nothing drawn
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(PicturePixel(none, 0, 0), nullptr);
    // Each picture that MakePictFromPyr returns is released, the empty one included.
    KillPicture(pic);
    KillPicture(small);
    KillPicture(none);
}

}  // namespace
}  // namespace pyrtest
