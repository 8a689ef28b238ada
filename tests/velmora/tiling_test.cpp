// The tiled final run against the single-tile render of the export, bit for
// bit, for every style; the export's pre-fill and its refusal of a
// tile that cannot be had; the tile pyramid that cannot be had in the final
// run.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Filter/export/rendercore.h"
#include "velmora_rig.h"

namespace {

using namespace velmora;
using velmoratest::Rig;

int32_t SampleOf(const fh::Image& img, int32_t x, int32_t y, int32_t c) {
    const size_t i = (size_t(y) * img.width + x) * img.channels + c;
    if (img.depth == 8) return img.data[i];
    if (img.depth == 16) return reinterpret_cast<const uint16_t*>(img.data.data())[i];
    return std::bit_cast<int32_t>(reinterpret_cast<const float*>(img.data.data())[i]);
}

// Counts the samples of the final run's output inside the selection that
// differ from the export layer (colour planes, and alpha where there is one).
int32_t Differences(const fh::Image& out, const std::vector<int32_t>& layer, const Rect& sel) {
    const int32_t w = sel.right - sel.left;
    const bool grey = out.channels <= 2;
    int32_t differ = 0;
    for (int32_t y = sel.top; y < sel.bottom; ++y)
        for (int32_t x = sel.left; x < sel.right; ++x) {
            const int32_t* e = &layer[(size_t(y - sel.top) * w + (x - sel.left)) * 4];
            const int32_t colours = grey ? 1 : 3;
            for (int32_t c = 0; c < colours; ++c) differ += SampleOf(out, x, y, c) != e[c];
            if (out.hasAlpha()) differ += SampleOf(out, x, y, colours) != e[3];
        }
    return differ;
}

struct Document {
    const char* name;
    int32_t channels, depth;
};

// An image of more than four tiles; the selection starts off the tile grid
// and its height is a multiple of the tile side (an extra, empty tile row).
constexpr Rect kSelection{37, 53, 37 + 512, 53 + 547};

void ExpectTiledEqualsSingleTile(const Document& d, int32_t style, int32_t width, int32_t glue = 1,
                                 int32_t strength = 80) {
    SCOPED_TRACE(testing::Message() << d.name << " style " << style << " width " << width << " glue " << glue);
    const fh::Image doc = velmoratest::Picture(620, 580, d.channels, d.depth, uint32_t(style * 31 + width));
    Rig r(doc, &kSelection);
    ASSERT_TRUE(r.Open());
    r.Set(kWordStyleChoice, style);
    r.Set(kWordEdgeWidth, width);
    r.Set(kWordEdgeStrength, strength);
    r.Set(kWordGlueMode, glue);
    int16_t result = -1;
    const std::vector<int32_t> layer = r.ExportLayer(&result);
    ASSERT_EQ(result, noErr);
    ASSERT_FALSE(layer.empty());
    const fh::Image out = r.rig.FinalPass();
    EXPECT_EQ(r.rig.g.result, noErr);
    EXPECT_EQ(Differences(out, layer, kSelection), 0);
    // Something was drawn: the result is not the source.
    EXPECT_NE(out.data, doc.data);
}

TEST(Tiling, FinalRunEqualsSingleTileForEveryStyle) {
    const Document docs[] = {{"rgb8", 3, 8}, {"grey16", 1, 16}};
    for (const Document& d : docs)
        for (int32_t style : velmoratest::AllStyles()) ExpectTiledEqualsSingleTile(d, style, 60);
}

TEST(Tiling, FinalRunEqualsSingleTileAtEveryDepthAndWidth) {
    const Document docs[] = {{"grey8", 1, 8},  {"rgba8", 4, 8},  {"rgb16", 3, 16},
                             {"greya16", 2, 16}, {"rgb32", 3, 32}, {"grey32", 1, 32}};
    for (const Document& d : docs) ExpectTiledEqualsSingleTile(d, 6, 20);
    for (int32_t width : {1, 7, 20, 100}) {
        ExpectTiledEqualsSingleTile({"rgb8", 3, 8}, 1, width, 1, 30);
        ExpectTiledEqualsSingleTile({"rgb16", 3, 16}, 13, width);
        // Unsaturated at 16 bits: the farthest taps of the widest kernels show.
        ExpectTiledEqualsSingleTile({"rgb16", 3, 16}, 1, width, 1, 5);
    }
    // A glue mode that reads the source under each pixel ("overlay").
    ExpectTiledEqualsSingleTile({"rgb8", 3, 8}, 8, 20, 12);
    ExpectTiledEqualsSingleTile({"rgb16", 3, 16}, 8, 20, 12);
}

// The line styles plot across tile borders into one canvas and combine by
// maximum: the tile order cannot show. Strength 30 gives scribble strokes
// on flat ground too.
TEST(Tiling, LineStylesAndOrientationStylesAtEveryDepth) {
    const Document docs[] = {{"grey8", 1, 8}, {"rgba8", 4, 8}, {"rgb16", 3, 16}, {"greya16", 2, 16}};
    for (const Document& d : docs)
        for (int32_t style : {2, 3, 4, 5}) ExpectTiledEqualsSingleTile(d, style, 20, 1, 30);
    ExpectTiledEqualsSingleTile({"rgb8", 3, 8}, 3, 100);
    ExpectTiledEqualsSingleTile({"rgb16", 3, 16}, 5, 1, 12);
}

TEST(Tiling, ExportOfAStyleOutsideTheTableHoldsTheSource) {
    const fh::Image doc = velmoratest::Picture(300, 200, 3, 8);
    const Rect all{0, 0, 200, 300};
    for (int32_t style : {0, 14, -7}) {
        SCOPED_TRACE(style);
        Rig r(doc, &all);
        ASSERT_TRUE(r.Open());
        r.Set(kWordStyleChoice, style);
        int16_t result = -1;
        const std::vector<int32_t> layer = r.ExportLayer(&result);
        ASSERT_EQ(result, noErr);
        int32_t differ = 0;
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 300; ++x)
                for (int32_t c = 0; c < 3; ++c) differ += layer[(size_t(y) * 300 + x) * 4 + c] != SampleOf(doc, x, y, c);
        EXPECT_EQ(differ, 0);
    }
}

TEST(Tiling, ExportWhoseTileCannotBeHadIsRefusedAndWritesNoFile) {
    const fh::Image doc = velmoratest::Picture(400, 300, 3, 16);
    Rig r(doc, nullptr);
    ASSERT_TRUE(r.Open());
    r.Set(kWordStyleChoice, 1);
    // The host refuses every buffer from the first export request on.
    exporttest::Buffers::refuseFrom = exporttest::Buffers::requests + 1;
    exporttest::Folder folder("velmora-export");
    const std::string psd = folder.path + "/refused.psd";
    unsigned char cancelled = 0;
    const int32_t advanceBefore = r.rig.advanceCalls;
    EXPECT_EQ(r.rig.Export(psd, kImageFileLayered, &cancelled), kExportNothingWritten);
    EXPECT_FALSE(exporttest::Exists(psd));
    EXPECT_EQ(exporttest::Buffers::live - 3, 0) << "only the work memory of Start is held";
    // The source was read for the pre-fill, but no tile was asked for.
    EXPECT_EQ(r.rig.advanceCalls - advanceBefore, 300);
    exporttest::Buffers::refuseFrom = 0;
}

TEST(Tiling, TilePyramidThatCannotBeHadEndsTheFinalRun) {
    const fh::Image doc = velmoratest::Picture(600, 300, 3, 8);
    Rig r(doc, nullptr);
    ASSERT_TRUE(r.Open());
    r.Set(kWordStyleChoice, 1);
    // Room for the line canvas, none for a 338 x 338 tile pyramid beside it.
    SetPyramidMemoryBudgetOverride(PyramidByteCount(600, 300, 1) + 100000);
    Word(&r.rig.g, kWordInvocationMode) = kModeHostFiltering;
    CommenceLineByLine(&r.rig.g);
    SetPyramidMemoryBudgetOverride(0);
    EXPECT_EQ(r.rig.g.result, memFullErr);
    EXPECT_EQ(r.rig.advanceCalls, 0);
    DoShutDown(&r.rig.g);
    KillRects(&r.rig.g);
    EXPECT_EQ(exporttest::Buffers::live, 0);
}

TEST(Tiling, DialogPreviewAtFullSizeEqualsTheFinalRun) {
    // Without a selection every preview pixel is the rendered colour itself.
    const fh::Image doc = velmoratest::Picture(400, 300, 3, 8);
    for (int32_t style : {1, 2, 3, 4, 5, 6, 9}) {
        SCOPED_TRACE(style);
        Rig r(doc, nullptr);
        ASSERT_TRUE(r.Open());
        r.Set(kWordStyleChoice, style);
        FilterRecord& fr = r.rig.fr;
        Word(&r.rig.g, kWordInvocationMode) = kModeDialogPreview;
        CalcTemporaryDimensions(&r.rig.g, &fr.filterRect, 1);
        fr.inRect = fr.outRect = fr.filterRect;
        CommenceMonolithic(&r.rig.g);
        ASSERT_EQ(r.rig.g.result, noErr);
        // Restoring the dialog's proxy asks the host again, which takes the preview in.
        const std::vector<uint8_t> preview = r.rig.output.data;
        EXPECT_NE(preview, doc.data);
        Word(&r.rig.g, kWordInvocationMode) = kModeHostFiltering;
        const fh::Image out = r.rig.FinalPass();
        EXPECT_EQ(preview, out.data);
    }
}

}  // namespace
