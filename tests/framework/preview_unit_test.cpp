// Proxy geometry, the progressive drawing and the source preview, in-process
// on a record the test builds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "platform/mac/memory.h"
#include "support/in_process.h"

namespace {

// One call received by the host's display callback: the source rectangle, the destination row and
// column, the pixel map's mode and row bytes, and a copy of the first source row, so the test can
// check the bytes as converted for the host.
struct Drawn {
    VRect source;
    int32_t destRow, destColumn;
    int32_t imageMode, rowBytes;
    std::vector<uint8_t> firstRow;  // the first source row as the host received it
};

// The fixture plays the host: 8-bit RGB with 3 planes, samplingSupport 1 (the tests treat this as
// the ability to zoom), and the dialog preview mode. advanceState counts requests, and
// displayPixels records each drawing through the static active pointer.
class PreviewUnit : public testsupport::InProcess {
protected:
    void SetUp() override {
        InProcess::SetUp();
        fr.planes = 3;
        fr.imageMode = plugInModeRGBColor;
        fr.depth = 8;
        fr.advanceState = &Advance;
        fr.displayPixels = &Display;
        fr.samplingSupport = 1;
        fr.hostSig = FourCC("FLTH");
        Word(&g, kWordInvocationMode) = kModeDialogPreview;
        active = this;
    }
    void TearDown() override {
        InProcess::TearDown();
        active = nullptr;
    }
    static int16_t Advance() {
        active->advances++;
        return 0;
    }
    // src is in the map's coordinates, so the first row's address is found by subtracting the
    // map's top bound. The offset is computed in 64 bits.
    static int16_t Display(const PSPixelMap* map, const VRect* src, int32_t row, int32_t col, void*) {
        Drawn d{*src, row, col, map->imageMode, map->rowBytes, {}};
        const uint8_t* base = static_cast<const uint8_t*>(map->baseAddr) +
                              int64_t(src->top - map->bounds.top) * map->rowBytes;
        d.firstRow.assign(base, base + map->rowBytes);
        active->drawn.push_back(d);
        return 0;
    }
    int32_t advances = 0;
    std::vector<Drawn> drawn;
    static PreviewUnit* active;
};
PreviewUnit* PreviewUnit::active = nullptr;

// The area is the preview item inset by 4 on each side, so 308 by 408 gives 300 by 400 at (4,4). A
// smaller image shrinks the area to the image's size at the same corner, and an empty filter
// collapses it to a point.
TEST_F(PreviewUnit, FitScaleAndProxyArea) {
    struct Case {
        const char* name;
        Rect filter, item;
        bool canZoom;
        int32_t expectScale;
        Rect expectArea;
    };
    const Case cases[] = {
        // 1000 x 600 into 400 x 300: ceil(600/300) = 2, ceil(1000/400) = 3.
        {"large image", {0, 0, 600, 1000}, {0, 0, 308, 408}, true, 3, {4, 4, 304, 404}},
        // Smaller than the area: scale 1, the area shrinks to the image at its top-left.
        {"small image", {0, 0, 50, 100}, {0, 0, 308, 408}, true, 1, {4, 4, 54, 104}},
        {"host cannot zoom", {0, 0, 600, 1000}, {0, 0, 308, 408}, false, 1, {4, 4, 304, 404}},
        // An empty selection has nothing to fit.
        {"empty filter", {5, 5, 5, 5}, {0, 0, 308, 408}, true, 1, {4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fr.samplingSupport = c.canZoom ? 1 : 0;
        Rect item = c.item, area{};
        DetermineBiggestProxyRect(&g, &c.filter, &item, &area);
        EXPECT_EQ(std::memcmp(&area, &c.expectArea, sizeof(Rect)), 0)
            << area.top << "," << area.left << "," << area.bottom << "," << area.right;
        int32_t scale = 0;
        Rect scratch = area;
        // Besides returning the scale, CalcDefaultProxyScaleFactor divides the rectangle passed in
        // by that scale and stores the zoomable answer in g.defaultProxyScale.
        CalcDefaultProxyScaleFactor(&c.filter, &scratch, &scale, &g);
        EXPECT_EQ(scale, c.expectScale);
        // Only the large image checks the divided rectangle: 600/3 = 200 rows and 1000/3 = 333
        // columns, truncated by integer division.
        if (std::string(c.name) == "large image") {
            EXPECT_EQ(g.defaultProxyScale, 3);
            EXPECT_EQ(scratch.bottom, 200);  // the filter rectangle divided by 3
            EXPECT_EQ(scratch.right, 333);
        }
        // The host-cannot-zoom case runs right after the large image, so the stored default still
        // holds that case's 3.
        if (!c.canZoom) {
            EXPECT_EQ(g.defaultProxyScale, 3);  // kept, though 1 is answered
        }
    }
}

// At scale 2, the 400 by 600 filter divides to 200 by 300. The input rectangle starts at the
// filter's top-left divided by 2, (50,50), and the output rectangle places the same size at the
// filter's top-left. At scale 1, 400 by 600 exceeds the 300 by 400 area, so both are cut to that
// size.
TEST_F(PreviewUnit, ProxyRectanglesForScaleAndPan) {
    struct Case {
        const char* name;
        OSType sig;
        Rect filter;
        int32_t scale, panX, panY;
        Rect in, out, mask;
    };
    // When panned, the pan is divided by the scale (40/2 = 20 columns, 20/2 = 10 rows), which
    // moves the input's top-left to (60,70). The bottom and right stay at the scaled image's edge,
    // so the proxy shrinks to 190 by 280 instead of running past the image. For PSP8 at scale 2,
    // the mask is shifted back by the scaled filter origin (50,50). At scale 1 it equals the input
    // rectangle, as it does for other hosts.
    const Case cases[] = {
        {"scale 2, no pan", FourCC("FLTH"), {100, 100, 500, 700}, 2, 0, 0,
         {50, 50, 250, 350}, {100, 100, 300, 400}, {50, 50, 250, 350}},
        // The area (300 x 400) caps the proxy.
        {"scale 1 capped by the area", FourCC("FLTH"), {100, 100, 500, 700}, 1, 0, 0,
         {100, 100, 400, 500}, {100, 100, 400, 500}, {100, 100, 400, 500}},
        {"panned", FourCC("FLTH"), {100, 100, 500, 700}, 2, 40, 20,
         {60, 70, 250, 350}, {100, 100, 290, 380}, {60, 70, 250, 350}},
        // This host reads the mask rectangle relative to the filter rectangle.
        {"PSP8 at scale 2", FourCC("PSP8"), {100, 100, 500, 700}, 2, 0, 0,
         {50, 50, 250, 350}, {100, 100, 300, 400}, {0, 0, 200, 300}},
        {"PSP8 at scale 1", FourCC("PSP8"), {100, 100, 500, 700}, 1, 0, 0,
         {100, 100, 400, 500}, {100, 100, 400, 500}, {100, 100, 400, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fr.hostSig = c.sig;
        fr.filterRect = c.filter;
        g.proxyArea = Rect{4, 4, 304, 404};
        Word(&g, kWordPanX) = c.panX;
        Word(&g, kWordPanY) = c.panY;
        const int32_t before = advances;
        SetUpFilterRecordForProxy(&g, c.scale);
        // Each setup calls the host's advance callback exactly once.
        EXPECT_EQ(advances, before + 1);  // the host was asked for the proxy
        EXPECT_EQ(std::memcmp(&fr.inRect, &c.in, sizeof(Rect)), 0)
            << fr.inRect.top << "," << fr.inRect.left << "," << fr.inRect.bottom << "," << fr.inRect.right;
        EXPECT_EQ(std::memcmp(&fr.outRect, &c.out, sizeof(Rect)), 0)
            << fr.outRect.top << "," << fr.outRect.left << "," << fr.outRect.bottom << "," << fr.outRect.right;
        EXPECT_EQ(std::memcmp(&fr.maskRect, &c.mask, sizeof(Rect)), 0)
            << fr.maskRect.top << "," << fr.maskRect.left << "," << fr.maskRect.bottom << "," << fr.maskRect.right;
        // The rates are 16.16 fixed point, so scale 2 gives 0x20000. The render size always equals
        // the input rectangle's size.
        EXPECT_EQ(fr.inputRate, c.scale << 16);
        EXPECT_EQ(fr.maskRate, c.scale << 16);
        EXPECT_EQ(Word(&g, kWordProxyScale), c.scale);
        EXPECT_EQ(g.renderWidth, c.in.right - c.in.left);
        EXPECT_EQ(g.renderHeight, c.in.bottom - c.in.top);
    }
}

// The pan, in image pixels, is clamped to between 0 and (scaled size minus area) times scale. At
// scale 2: the width 1000/2 = 500 leaves 100 beyond the 400-wide area, which allows at most 200;
// the height 600/2 = 300 fills the area, so 0. At scale 3 the scaled image is smaller than the
// area, so both pans become 0.
TEST_F(PreviewUnit, PanStaysInsideTheImage) {
    fr.filterRect = Rect{0, 0, 600, 1000};
    g.proxyArea = Rect{4, 4, 304, 404};  // 400 x 300
    struct Case {
        int32_t scale, panX, panY, expectX, expectY;
    };
    for (const Case& c : {Case{2, 900, 50, 200, 0}, Case{1, -5, -1, 0, 0}, Case{1, 700, 400, 600, 300},
                          Case{3, 100, 100, 0, 0}}) {
        Word(&g, kWordPanX) = c.panX;
        Word(&g, kWordPanY) = c.panY;
        ClampProxyOffsets(&g, c.scale);
        EXPECT_EQ(Word(&g, kWordPanX), c.expectX) << c.scale << " " << c.panX;
        EXPECT_EQ(Word(&g, kWordPanY), c.expectY) << c.scale << " " << c.panY;
    }
}

TEST_F(PreviewUnit, ZoomKeepsTheCentrePointUnlessThatLeavesTheImage) {
    fr.filterRect = Rect{0, 0, 600, 1000};
    g.proxyArea = Rect{4, 4, 304, 404};
    // At scale 4 the proxy shows the whole image; its centre is (500, 300).
    Word(&g, kWordPanX) = Word(&g, kWordPanY) = 0;
    // Before each centring call, the proxy is set up at the scale that PreserveProxyCentering
    // takes as its first argument.
    SetUpFilterRecordForProxy(&g, 4);
    PreserveProxyCentering(&g, 4, 1);
    EXPECT_EQ(Word(&g, kWordPanX), 300);  // 500 - 400/2
    EXPECT_EQ(Word(&g, kWordPanY), 150);  // 300 - 300/2
    // Zooming out from the bottom-right corner would start left of the image: clamped to 0.
    Word(&g, kWordPanX) = 600;
    Word(&g, kWordPanY) = 300;
    SetUpFilterRecordForProxy(&g, 1);
    PreserveProxyCentering(&g, 1, 4);
    EXPECT_EQ(Word(&g, kWordPanX), 0);
    EXPECT_EQ(Word(&g, kWordPanY), 0);
}

// A proxy of 8-bit RGB pixels in a buffer the test owns.
struct ProxyBuffers {
    std::vector<uint8_t> in, out;
};

// Points the record's in and out data at zeroed vectors that the returned struct owns. All three
// rectangles become h rows by w columns at the origin, and the row bytes are w × planes × bytes
// per sample. Returning moves the vectors, which keeps their buffers, so the pointers stay valid
// as long as the caller keeps the result alive.
ProxyBuffers Proxy(FilterRecord& fr, int32_t w, int32_t h, int32_t planes, int32_t bytesPerSample) {
    ProxyBuffers b;
    fr.inRect = fr.outRect = fr.maskRect = Rect{0, 0, int16_t(h), int16_t(w)};
    fr.inLoPlane = fr.outLoPlane = 0;
    fr.inHiPlane = fr.outHiPlane = int16_t(planes - 1);
    fr.planes = int16_t(planes);
    fr.inRowBytes = fr.outRowBytes = w * planes * bytesPerSample;
    b.in.assign(size_t(fr.inRowBytes) * h, 0);
    b.out.assign(size_t(fr.outRowBytes) * h, 0);
    fr.inData = b.in.data();
    fr.outData = b.out.data();
    return b;
}

// With 250 rows, the loop draws two chunks: rows 0..99, then 99..199, each starting at the
// previous chunk's bottom. The last 50 rows are not drawn within the loop. The 250 by 100 proxy is
// centred in the item, and the second chunk lands 99 rows below the first.
TEST_F(PreviewUnit, ProgressiveCadenceAndPlacement) {
    fr.hostSig = FourCC("8BIM");
    ProxyBuffers b = Proxy(fr, 100, 250, 3, 1);
    g.previewItemBounds = Rect{10, 20, 318, 428};
    for (int32_t row = 0; row < 250; ++row) MaybeUpdateProgressivePreview(&g, row);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].source.top, 0);
    EXPECT_EQ(drawn[0].source.bottom, 99);
    EXPECT_EQ(drawn[1].source.top, 99);
    EXPECT_EQ(drawn[1].source.bottom, 199);
    // Centred in the item: 10 + (308 - 250) / 2 and 20 + (408 - 100) / 2.
    EXPECT_EQ(drawn[0].destRow, 39);
    EXPECT_EQ(drawn[1].destRow, 39 + 99);
    EXPECT_EQ(drawn[0].destColumn, 174);
    // Nothing outside a dialog preview.
    drawn.clear();
    // The progressive row counter is reset by hand so that the second run starts the same way as
    // the first.
    storage->progressivePreviewRow = 0;
    Word(&g, kWordInvocationMode) = kModeHostFiltering;
    for (int32_t row = 0; row < 250; ++row) MaybeUpdateProgressivePreview(&g, row);
    EXPECT_TRUE(drawn.empty());
}

// The 60 by 200 item around a 50 by 100 proxy leaves (60-50)/2 = 5 rows above and below, and
// (200-100)/2 = 50 columns on each side, so x = 70 is the proxy's first column. The margins turn
// white, while the proxy area and everything outside the item keep their original fill.
TEST_F(PreviewUnit, FirstDrawingPaintsTheMarginsWhite) {
    ProxyBuffers b = Proxy(fr, 100, 50, 3, 1);
    std::vector<uint32_t> pixels(500 * 400, 0xFF000000u);
    GrafPort port{pixels.data(), 500, 400, 500, 0};
    SetPort(&port);
    Rect item{10, 20, 70, 220};  // 60 x 200 for a 50 x 100 proxy
    Xarvox_core(&g, 0, nullptr, item, &port, &port);
    SetPort(nullptr);
    auto at = [&](int x, int y) { return pixels[size_t(y) * 500 + x]; };
    EXPECT_EQ(at(20, 10), 0xFFFFFFFFu);   // above the proxy (rows 10..14)
    EXPECT_EQ(at(20, 15), 0xFFFFFFFFu);   // left band
    EXPECT_EQ(at(70, 15), 0xFF000000u);   // where the proxy goes: untouched
    EXPECT_EQ(at(219, 69), 0xFFFFFFFFu);  // bottom-right corner band
    EXPECT_EQ(at(220, 69), 0xFF000000u);  // outside the item
    EXPECT_TRUE(drawn.empty());           // row 0 itself is drawn next time
    EXPECT_GE(port.flushCount, 1);
}

// 16-bit samples reach the host as 8-bit grayscale. 32768 >> 7 = 256 is capped to 255, 32767 gives
// 255, 128 gives 1 and 127 gives 0, and the row bytes drop from 8 to 4.
TEST_F(PreviewUnit, DeepPixelsReachTheHostAsBytes) {
    // 16-bit: v >> 7, at most 255.
    fr.imageMode = plugInModeGray16;
    fr.depth = 16;
    ProxyBuffers b = Proxy(fr, 4, 3, 1, 2);
    const uint16_t row1[4] = {32768, 32767, 128, 127};
    std::memcpy(b.in.data() + fr.inRowBytes, row1, sizeof row1);
    // The map's bounds cover the whole 3 by 4 proxy; src selects only row 1, whose values the test
    // wrote.
    PSPixelMap map{1, {0, 0, 3, 4}, plugInModeGray16, fr.inRowBytes, 1, 1, b.in.data(), nullptr, nullptr, 0, 0};
    VRect src{1, 0, 2, 4};
    MultiDepthDisplayPixels(&g, &map, &src, 0, 0, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].imageMode, plugInModeGrayScale);
    EXPECT_EQ(drawn[0].rowBytes, 4);
    EXPECT_EQ(drawn[0].firstRow, (std::vector<uint8_t>{255, 255, 1, 0}));

    // 32-bit: through make8from32f.
    drawn.clear();
    // Floats pass through make8from32f: 1.0 gives 255, 0.5 gives 127, -0.1 gives 0, and the 2.0
    // fill of the second pixel gives 255. The row bytes are 24 = 2 pixels × 3 floats × 4 bytes.
    fr.imageMode = plugInModeRGB96;
    fr.depth = 32;
    const float px[3] = {1.0f, 0.5f, -0.1f};
    std::vector<float> floats(6, 2.0f);
    std::memcpy(floats.data(), px, sizeof px);
    PSPixelMap fmap{1, {0, 0, 1, 2}, plugInModeRGB96, 24, 3, 1, floats.data(), nullptr, nullptr, 0, 0};
    VRect fsrc{0, 0, 1, 2};
    MultiDepthDisplayPixels(&g, &fmap, &fsrc, 0, 0, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].imageMode, plugInModeRGBColor);
    EXPECT_EQ(drawn[0].firstRow, (std::vector<uint8_t>{255, 127, 0, 255, 255, 255}));
}

// Outside the selection, the checkerboard uses 8-pixel squares, whose shade depends on whether
// column/8 + row/8 is odd (dark) or even (light): column 8, row 0 is dark (204), while column 8,
// row 8 and column 0, row 0 are light. 16-bit results carry the same 255/256 factor as the
// unmasked copy: 30000 × 255/256 = 29882 after rounding down. At half selection, the 0 source
// weighs 129 and the light square 127.
TEST_F(PreviewUnit, SourcePreviewWeightsAtEveryDepth) {
    struct Case {
        const char* name;
        int16_t mode, depth;
        bool mask;
        int32_t maskValue;
        double source;
        int32_t column, row;
        double expect;
    };
    const Case cases[] = {
        // Without a selection: 8 and 32 bits unchanged, 16 bits 255/256 rounded down.
        {"8-bit unselected-free copy", plugInModeRGBColor, 8, false, 0, 77, 3, 0, 77},
        {"16-bit copy", plugInModeRGB48, 16, false, 0, 30000, 3, 0, 29882},
        {"32-bit copy", plugInModeRGB96, 32, false, 0, 0.3, 3, 0, 0.3},
        // Outside the selection the checkerboard shows.
        {"8-bit dark square", plugInModeRGBColor, 8, true, 0, 77, 8, 0, 204},
        {"8-bit light square", plugInModeRGBColor, 8, true, 0, 77, 8, 8, 255},
        {"16-bit dark square", plugInModeRGB48, 16, true, 0, 100, 8, 0, 26112 * 255 / 256},
        {"32-bit light square", plugInModeRGB96, 32, true, 0, 0.3, 0, 0, 1.0},
        // Half selected: 8 bits weighs 128 + 1.
        {"8-bit half", plugInModeRGBColor, 8, true, 128, 0, 0, 0, (127 * 255) >> 8},
        {"16-bit half", plugInModeRGB48, 16, true, 128, 0, 0, 0, (127 * 32640) >> 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fr.imageMode = c.mode;
        fr.depth = c.depth;
        // bps is 1, 2 or 4 bytes for depth 8, 16 or 32, and the same buffers are read as uint8,
        // uint16 or float to match.
        const int32_t bps = c.depth / 8;
        ProxyBuffers b = Proxy(fr, 16, 16, 3, bps);
        std::vector<uint8_t> maskBytes(16 * 16, uint8_t(c.maskValue));
        fr.haveMask = c.mask;
        fr.maskData = c.mask ? maskBytes.data() : nullptr;
        fr.maskRowBytes = 16;
        // The temporary dimensions are calculated from the proxy's input rectangle before
        // DuplicateSource runs.
        CalcTemporaryDimensions(&g, &fr.inRect, 1);
        for (int32_t i = 0; i < 16 * 16 * 3; ++i) {
            if (bps == 1) b.in[i] = uint8_t(c.source);
            if (bps == 2) reinterpret_cast<uint16_t*>(b.in.data())[i] = uint16_t(c.source);
            if (bps == 4) reinterpret_cast<float*>(b.in.data())[i] = float(c.source);
        }
        DuplicateSource(&g);
        // The index (row × 16 + column) × 3 selects the first plane of the chosen pixel.
        const size_t i = (size_t(c.row) * 16 + c.column) * 3;
        double got = bps == 1 ? b.out[i]
                     : bps == 2 ? reinterpret_cast<uint16_t*>(b.out.data())[i]
                                : reinterpret_cast<float*>(b.out.data())[i];
        // Integer depths must match exactly; floats are allowed 1e-6.
        EXPECT_NEAR(got, c.expect, bps == 4 ? 1e-6 : 0.0);
    }
}

// With editable transparency and no selection, a fully transparent pixel lets the checkerboard
// through. Column 8, row 0 is a dark square (204), and the written alpha is 255.
TEST_F(PreviewUnit, SourcePreviewTransparencyAndLimits) {
    fr.filterCase = filterCaseEditableTransparencyNoSelection;
    fr.outTransparencyMask = 1;
    fr.inLayerPlanes = fr.outLayerPlanes = 3;
    ProxyBuffers b = Proxy(fr, 16, 2, 4, 1);
    CalcTemporaryDimensions(&g, &fr.inRect, 1);
    for (size_t i = 0; i < b.in.size(); i += 4) {
        b.in[i] = b.in[i + 1] = b.in[i + 2] = 10;
        b.in[i + 3] = 0;  // fully transparent
    }
    DuplicateSource(&g);
    EXPECT_EQ(b.out[8 * 4], 204);     // the checkerboard shows through
    EXPECT_EQ(b.out[8 * 4 + 3], 255);  // and the output is opaque

    // The mask lookup: rows outside the delivered mask rows and columns
    // beyond the render rectangle are unselected.
    std::vector<uint8_t> maskBytes(16 * 2, 200);
    fr.haveMask = 1;
    fr.maskData = maskBytes.data();
    fr.maskRowBytes = 16;
    g.maskFirstRow = 1;
    g.maskLastRow = 1;
    // The first argument is the column and the second the row. Rows outside
    // maskFirstRow..maskLastRow and columns outside 0..15 read 0. With no mask data, every
    // position reads 255.
    EXPECT_EQ(fetchMaskTruly_Always8(3, 0, &g), 0);
    EXPECT_EQ(fetchMaskTruly_Always8(3, 1, &g), 200);
    EXPECT_EQ(fetchMaskTruly_Always8(16, 1, &g), 0);
    EXPECT_EQ(fetchMaskTruly_Always8(-1, 1, &g), 0);
    fr.maskData = nullptr;
    EXPECT_EQ(fetchMaskTruly_Always8(3, 0, &g), 255);

    // Outside a dialog preview nothing is written.
    std::fill(b.out.begin(), b.out.end(), 7);
    Word(&g, kWordInvocationMode) = kModeHostFiltering;
    DuplicateSource(&g);
    EXPECT_EQ(std::count(b.out.begin(), b.out.end(), 7), std::ptrdiff_t(b.out.size()));
}

}  // namespace
