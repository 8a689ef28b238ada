// The dialog preview's render path in-process: a zoomed, panned preview
// shows exactly the same crop of the preview of the whole level at that
// scale (its medians and heights all belong to the run), with a median
// radius above 0, with and without antialias; at scale 1 the whole-level
// preview is the final image.
#include "Filter/driver/preview.h"
#include "effects/kestrune/kestrune_words.h"
#include "export/export_rig.h"
#include "kestrune_support.h"

using namespace kestrune;

namespace {

int16_t Display(const PSPixelMap*, const VRect*, int32_t, int32_t, void*) { return noErr; }

struct Proxy {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int32_t x, int32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// One preview render: the preview item, the scale and the pan, as the
// dialog sets them up; the proxy as the plug-in painted it.
Proxy RenderPreview(exporttest::ExportRig& rig, const Rect& item, int32_t scale, int32_t panX, int32_t panY) {
    Globals* g = &rig.g;
    Word(g, kWordInvocationMode) = kModeDialogPreview;
    SetUpProxyForPreviewItem(g, item);
    Word(g, kWordPanX) = panX;
    Word(g, kWordPanY) = panY;
    SetUpFilterRecordForProxy(g, scale);
    DoPreviewFiltration(g);
    EXPECT_EQ(g->result, noErr);
    Proxy p;
    p.width = g->renderWidth;
    p.height = g->renderHeight;
    p.rgb.resize(size_t(p.width) * p.height * 3);
    for (int32_t y = 0; y < p.height; ++y)
        std::memcpy(&p.rgb[size_t(y) * p.width * 3],
                    static_cast<const uint8_t*>(rig.fr.outData) + int64_t(y) * rig.fr.outRowBytes, size_t(p.width) * 3);
    return p;
}

TEST(KestrunePreview, ZoomedPanEqualsTheCropOfTheWholeLevel) {
    const fh::Image doc = exporttest::Document(exporttest::Sample(), 300, 220, 3, 8);
    struct Case {
        int32_t scale, panX, panY, radius, antialias;
    };
    const Case cases[] = {
        {1, 93, 61, 6, 0},
        {2, 58, 42, 9, 0},
        {2, 70, 50, 9, 1},
        {2, 101, 67, 9, 1},  // up to the right edge
        {3, 51, 36, 7, 1},
        {4, 9, 7, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " radius " + std::to_string(c.radius) + " antialias " +
                     std::to_string(c.antialias));
        exporttest::ExportRig rig(doc);
        rig.fr.displayPixels = &Display;
        ASSERT_TRUE(rig.Open());
        Word(&rig.g, kWordGlueMode) = 12;
        Word(&rig.g, kWordSmoothingRadius) = c.radius;
        Word(&rig.g, kWordAntialias) = c.antialias;
        Word(&rig.g, kWordFold) = 80;
        // First (nothing of the whole level computed yet) a preview item much
        // smaller than the image: the proxy shows a window into it from the pan on.
        const Proxy zoomed = RenderPreview(rig, Rect{0, 0, 58, 74}, c.scale, c.panX * c.scale, c.panY * c.scale);
        const Proxy whole = RenderPreview(rig, Rect{0, 0, 600, 800}, c.scale, 0, 0);
        ASSERT_EQ(whole.width, doc.width / c.scale);
        ASSERT_GT(zoomed.width, 20);
        ASSERT_LE(zoomed.width + c.panX, whole.width);
        ASSERT_LE(zoomed.height + c.panY, whole.height);
        size_t bad = 0;
        for (int32_t y = 0; y < zoomed.height; ++y)
            for (int32_t x = 0; x < zoomed.width; ++x)
                bad += std::memcmp(zoomed.at(x, y), whole.at(x + c.panX, y + c.panY), 3) != 0;
        EXPECT_EQ(bad, 0u);
        if (c.scale == 1) {
            // The whole level at scale 1 is the final image.
            const fh::Image final = rig.FinalPass();
            size_t differ = 0;
            for (int32_t y = 0; y < whole.height; ++y)
                differ += std::memcmp(final.row(y), whole.at(0, y), size_t(whole.width) * 3) != 0;
            EXPECT_EQ(differ, 0u);
        }
    }
}

}  // namespace

namespace {

// Medians are kept while source, radius, rectangle and level stay: a
// preview that changes only the light, depth or fold paints its rows at
// once (progress total = rows); anything else filters again (one median
// row per work-rectangle row, three times for the colour source).
TEST(KestrunePreview, MediansAreReusedOnlyWhileTheirKeyHolds) {
    const fh::Image doc = exporttest::Document(exporttest::Sample(), 200, 150, 3, 8);
    exporttest::ExportRig rig(doc);
    rig.fr.displayPixels = &Display;
    ASSERT_TRUE(rig.Open());
    Globals* g = &rig.g;
    Word(g, kWordSmoothingRadius) = 4;
    const Rect item{0, 0, 400, 500};
    const Proxy first = RenderPreview(rig, item, 1, 0, 0);
    const int32_t rows = g->renderHeight;
    ASSERT_EQ(rows, 150);
    EXPECT_EQ(g->progressTotal, rows + rows);  // the level's rows, then the output rows
    struct Step {
        const char* change;
        int32_t word, value;
        int32_t total;  // in rows
    };
    const Step steps[] = {
        {"light angle", kWordLightAngle, 200, rows},
        {"elevation", kWordLightElevation, 60, rows},
        {"depth", kWordReliefDepth, 70, rows},
        {"fold", kWordFold, 10, rows},
        {"antialias (whole level)", kWordAntialias, 1, rows},
        {"radius", kWordSmoothingRadius, 5, 2 * rows},
        {"source", kWordHeightSource, kSourceRed, 2 * rows},
        {"colour source", kWordHeightSource, kSourceColour, 4 * rows},
        {"nothing", kWordGlueMode, 12, rows},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.change);
        Word(g, s.word) = s.value;
        RenderPreview(rig, item, 1, 0, 0);
        EXPECT_EQ(g->progressTotal, s.total);
    }
    // A zoomed preview filters its own rectangle again.
    RenderPreview(rig, Rect{0, 0, 58, 74}, 1, 40, 30);
    EXPECT_GT(g->progressTotal, g->renderHeight);
    (void)first;
}

}  // namespace
