// The thirteen styles side by side (the contact sheet of the README); the
// line canvas bound to the run's own Globals and a canvas that cannot be
// had; settings outside their ranges through the host; flat pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Filter/export/rendercore.h"
#include "effects/velmora/velmora_state.h"
#include "velmora_rig.h"

namespace {

using namespace velmora;
using namespace velmoratest;

fh::Image Crop(const fh::Image& src, int32_t left, int32_t top, int32_t w, int32_t h) {
    fh::Image out;
    out.allocate(w, h, src.channels, src.depth);
    const size_t px = size_t(src.channels) * (src.depth / 8);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(src.data.data() + ((size_t(top + y) * src.width + left) * px), size_t(w) * px,
                    out.data.data() + size_t(y) * w * px);
    return out;
}

// The photograph, then styles 1 to 13, seven to a row.
TEST(LineStyles, ContactSheetOfAllThirteenStyles) {
    fh::Image photo;
    ASSERT_TRUE(fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", photo).ok);
    ASSERT_GE(photo.width, 400);
    ASSERT_EQ(photo.depth, 8);
    fh::Image rgb;
    rgb.allocate(photo.width, photo.height, 3, 8);
    for (size_t p = 0; p < size_t(photo.width) * photo.height; ++p)
        for (int32_t c = 0; c < 3; ++c) rgb.data[p * 3 + c] = photo.data[p * photo.channels + (photo.channels >= 3 ? c : 0)];
    const int32_t side = 256;
    const fh::Image cell = Crop(rgb, (rgb.width - side) / 2 - 40, std::max(0, rgb.height / 2 - side / 2 - 120), side,
                                side);
    fh::Image sheet;
    const int32_t columns = 7, gap = 4;
    sheet.allocate(columns * side + (columns - 1) * gap, 2 * side + gap, 3, 8);
    std::fill(sheet.data.begin(), sheet.data.end(), uint8_t(255));
    auto place = [&](const fh::Image& img, int32_t index) {
        const int32_t x0 = (index % columns) * (side + gap), y0 = (index / columns) * (side + gap);
        for (int32_t y = 0; y < side; ++y)
            std::copy_n(img.data.data() + size_t(y) * side * 3, size_t(side) * 3,
                        sheet.data.data() + (size_t(y0 + y) * sheet.width + x0) * 3);
    };
    place(cell, 0);
    auto plugin = LoadVelmora();
    ASSERT_TRUE(plugin);
    std::vector<std::vector<uint8_t>> results;
    for (int32_t style : AllStyles()) {
        SCOPED_TRACE(style);
        fh::Image out;
        const fh::RunResult rr = RunWithWords(*plugin, {{kWordStyleChoice, style}}, cell, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        place(out, style);
        results.push_back(out.data);
    }
    // Thirteen different pictures.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(std::unique(results.begin(), results.end()), results.end());
    EXPECT_TRUE(fh::WriteImage(Artifact("velmora-contact-sheet.png"), sheet).ok);
}

// The host may hand every call a record and globals at other addresses: the
// canvas is bound to the call's own before it is allocated.
TEST(LineStyles, LineCanvasIsBoundToTheCallsGlobals) {
    const fh::Image doc = Picture(300, 200, 3, 8);
    Rig r(doc, nullptr);
    ASSERT_TRUE(r.Open());
    r.Set(kWordStyleChoice, 3);
    MaybeAllocatePyramids(&r.rig.g);
    ASSERT_EQ(r.rig.g.result, noErr);
    Globals moved = r.rig.g;
    FilterRecord movedRecord = r.rig.fr;
    BufferProcs movedProcs = *r.rig.fr.bufferProcs;
    movedRecord.bufferProcs = &movedProcs;
    moved.filterRecord = &movedRecord;
    MaybeAllocatePyramids(&moved);
    ASSERT_EQ(moved.result, noErr);
    const VelmoraState* s = ExistingState(&moved);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lineCanvas.globals, &moved);
    EXPECT_EQ(s->lineCanvas.bufferProcs, &movedProcs);
    EXPECT_TRUE(PyramidHoldsPixels(&s->lineCanvas));
    EXPECT_EQ(s->lineCanvas.levelWidth[0], 300);
    EXPECT_EQ(s->lineCanvas.levelHeight[0], 200);
    // Back to the first: the run ends with everything given back.
    MaybeAllocatePyramids(&r.rig.g);
    EXPECT_EQ(ExistingState(&r.rig.g)->lineCanvas.globals, &r.rig.g);
    const fh::Image out = r.rig.FinalPass();
    EXPECT_EQ(r.rig.g.result, noErr);
    EXPECT_NE(out.data, doc.data);
    EXPECT_EQ(exporttest::Buffers::live, 0);
    // And it draws what a run that never moved draws.
    Rig plain(doc, nullptr);
    ASSERT_TRUE(plain.Open());
    plain.Set(kWordStyleChoice, 3);
    const fh::Image want = plain.rig.FinalPass();
    EXPECT_EQ(plain.rig.g.result, noErr);
    EXPECT_TRUE(out.data == want.data);
}

TEST(LineStyles, HostHandingANewRecordToEveryCall) {
    auto plugin = LoadVelmora();
    const fh::Image src = Picture(300, 280, 3, 8);
    for (int32_t style : {3, 5}) {
        SCOPED_TRACE(style);
        fh::Image a, b;
        ASSERT_TRUE(RunWithWords(*plugin, {{kWordStyleChoice, style}}, src, a).ok);
        fh::HostOptions o;
        o.newRecordEachCall = true;
        const fh::RunResult rr = RunWithWords(*plugin, {{kWordStyleChoice, style}}, src, b, nullptr, o);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_TRUE(SameBytes(a, b));
        EXPECT_FALSE(SameBytes(a, src));
    }
}

TEST(LineStyles, RefusedCanvasEndsTheRunCleanly) {
    const fh::Image doc = Picture(600, 300, 3, 8);
    for (int32_t style : {3, 5, 1}) {
        SCOPED_TRACE(style);
        Rig r(doc, nullptr);
        ASSERT_TRUE(r.Open());
        r.Set(kWordStyleChoice, style);
        // No memory for a canvas of the picture's size (a refused host
        // buffer alone is replaced from the process's own memory).
        SetPyramidMemoryBudgetOverride(PyramidByteCount(600, 300, 1) - 1);
        Word(&r.rig.g, kWordInvocationMode) = kModeHostFiltering;
        CommenceLineByLine(&r.rig.g);
        SetPyramidMemoryBudgetOverride(0);
        EXPECT_EQ(r.rig.g.result, 999);
        EXPECT_EQ(r.rig.advanceCalls, 0) << "no tile is asked for";
        DoShutDown(&r.rig.g);
        KillRects(&r.rig.g);
        EXPECT_EQ(exporttest::Buffers::live, 0);
    }
    // Through the host: every refused buffer of a thin/soft run, the
    // canvas's among them.
    const fh::Image src = Picture(280, 270, 3, 8);
    for (int32_t style : {3}) {
        int32_t requests = 0;
        {
            auto plugin = LoadVelmora();
            fh::Image out;
            fh::FilterHost host;
            ASSERT_TRUE(RunWithWords(*plugin, {{kWordStyleChoice, style}}, src, out).ok);
            fh::FilterHost counting;
            ASSERT_TRUE(counting.Run(*plugin, src, nullptr, out).ok);
            for (const fh::TraceEvent& e : counting.trace()) requests += e.kind == "buffer";
        }
        ASSERT_GT(requests, 5);
        fh::Image normal;
        {
            auto plugin = LoadVelmora();
            ASSERT_TRUE(RunWithWords(*plugin, {{kWordStyleChoice, style}}, src, normal).ok);
        }
        for (int32_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(testing::Message() << "style " << style << " buffer " << n);
            auto plugin = LoadVelmora();
            fh::HostOptions o;
            o.failBufferAt = n;
            fh::Image out;
            const fh::RunResult rr = RunWithWords(*plugin, {{kWordStyleChoice, style}}, src, out, nullptr, o);
            EXPECT_EQ(rr.liveBuffers, 0);
            // A refused buffer that the run works around gives the same picture.
            if (rr.ok) {
                EXPECT_TRUE(out.data == normal.data);
            }
            if (!rr.ok) {
                EXPECT_TRUE(rr.result == memFullErr || rr.result == 999 || rr.result == 1)
                    << rr.result;
            }
        }
    }
}

// Settings from scripts and files are stored as they come; the render takes
// them into their ranges: angles turn by whole turns, an unknown shape is
// the factory one.
TEST(LineStyles, SettingsOutsideTheirRangesRenderAsTheirEquivalents) {
    auto plugin = LoadVelmora();
    const fh::Image src = Picture(300, 280, 3, 16);
    struct Case {
        int32_t style, angle, shape, sameAngle, sameShape;
    };
    const Case cases[] = {{4, -190, 2, 170, 2},  {4, -1000, 6, 80, 6},   {4, 370, 3, 10, 3},  {4, 100000, 4, 280, 4},
                          {4, 45, 0, 45, 1},     {4, 45, 7, 45, 1},      {4, 45, -5, 45, 1},  {5, -190, 1, 170, 1},
                          {5, 725, 1, 5, 1},     {5, -32768, 1, 352, 1}, {3, -400, 9, 320, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " angle " << c.angle << " shape " << c.shape);
        fh::Image a, b;
        const fh::RunResult ra = RunWithWords(
            *plugin, {{kWordStyleChoice, c.style}, {kWordOrientationAngle, c.angle}, {kWordOrientationShape, c.shape}},
            src, a);
        ASSERT_TRUE(ra.ok) << ra.message;
        EXPECT_EQ(ra.liveBuffers, 0);
        const fh::RunResult rb = RunWithWords(*plugin,
                                              {{kWordStyleChoice, c.style},
                                               {kWordOrientationAngle, c.sameAngle},
                                               {kWordOrientationShape, c.sameShape}},
                                              src, b);
        ASSERT_TRUE(rb.ok) << rb.message;
        EXPECT_TRUE(SameBytes(a, b));
    }
}

// A flat picture has no gradient anywhere: thin/hard and thin/soft draw
// palette entry 0 everywhere, chrome the map's entry 180 (with the angle
// control at 180 and shape 5 at strength 50: trunc(127.5 x 0.75) = 95).
TEST(LineStyles, FlatPictures) {
    auto plugin = LoadVelmora();
    for (int32_t depth : {8, 16}) {
        fh::Image flat;
        flat.allocate(300, 270, 3, depth);
        for (size_t i = 0; i < size_t(300) * 270 * 3; ++i) {
            if (depth == 8) flat.data[i] = 120;
            else reinterpret_cast<uint16_t*>(flat.data.data())[i] = 15000;
        }
        auto expectAll = [&](const fh::Image& out, int32_t v) {
            int32_t differ = 0;
            for (size_t i = 0; i < size_t(300) * 270 * 3; ++i)
                differ += (depth == 8 ? out.data[i] : reinterpret_cast<const uint16_t*>(out.data.data())[i]) != v;
            EXPECT_EQ(differ, 0);
        };
        for (int32_t style : {2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, style " << style);
            fh::Image out;
            // Scribble at gain 0 draws any piece of line with the full stroke: there is none.
            const fh::RunResult rr =
                RunWithWords(*plugin, {{kWordStyleChoice, style}, {kWordEdgeStrength, 0}}, flat, out);
            ASSERT_TRUE(rr.ok) << rr.message;
            expectAll(out, 0);
        }
        SCOPED_TRACE(testing::Message() << depth << " bits, chrome");
        fh::Image out;
        ASSERT_TRUE(RunWithWords(*plugin,
                                 {{kWordStyleChoice, 4},
                                  {kWordEdgeStrength, 50},
                                  {kWordOrientationAngle, 180},
                                  {kWordOrientationShape, 6}},
                                 flat, out)
                        .ok);
        // 16 bits: 128 x 95 read from the grey palette.
        expectAll(out, depth == 8 ? 95 : 95 * 128);
    }
}

// A ramp darkening to the right has dx < 0 and dy = +0 at every pixel:
// chrome reads the map's last entry, 360, which for shape 5 at strength 50
// is trunc(127.5 x 0.75 x 2) = 191 (a gradient up or down would read near
// the quarter entries, a flat one entry 180, 95).
TEST(LineStyles, ChromeOfARampReadsTheLastMapEntry) {
    auto plugin = LoadVelmora();
    constexpr int32_t W = 220, H = 160, kMargin = 40;
    for (int32_t depth : {8, 16}) {
        SCOPED_TRACE(testing::Message() << depth << " bits");
        fh::Image ramp;
        ramp.allocate(W, H, 3, depth);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    const size_t i = (size_t(y) * W + x) * 3 + c;
                    if (depth == 8)
                        ramp.data[i] = uint8_t(250 - x);
                    else
                        reinterpret_cast<uint16_t*>(ramp.data.data())[i] = uint16_t((250 - x) * 128);
                }
        fh::Image out;
        const fh::RunResult rr = RunWithWords(*plugin,
                                              {{kWordStyleChoice, 4},
                                               {kWordEdgeStrength, 50},
                                               {kWordOrientationAngle, 180},
                                               {kWordOrientationShape, 6}},
                                              ramp, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        const int32_t want = depth == 8 ? 191 : 191 * 128;
        int32_t differ = 0, first = -1;
        for (int32_t y = kMargin; y < H - kMargin; ++y)
            for (int32_t x = kMargin; x < W - kMargin; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    const size_t i = (size_t(y) * W + x) * 3 + c;
                    const int32_t v = depth == 8 ? out.data[i] : reinterpret_cast<const uint16_t*>(out.data.data())[i];
                    if (v != want && first < 0) first = v;
                    differ += v != want;
                }
        EXPECT_EQ(differ, 0) << "first " << first;
    }
}

}  // namespace
