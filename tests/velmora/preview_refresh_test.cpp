// Dialog refreshes keep the tile input and its derivatives between renders:
// after every change of a setting, of the picture or of the area shown,
// the refreshed preview equals the preview of a fresh dialog opened on the
// new state, and the final run after the refreshes equals a fresh one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "velmora_rig.h"

namespace {

using namespace velmora;
using velmoratest::Rig;

// One preview render of the area as the dialog asks for it; the output
// starts from the picture each time, as a proxy handed out afresh does.
std::vector<uint8_t> Preview(Rig& r, const Rect& area) {
    FilterRecord& fr = r.rig.fr;
    r.rig.output = r.rig.image;
    Word(&r.rig.g, kWordInvocationMode) = kModeDialogPreview;
    CalcTemporaryDimensions(&r.rig.g, &fr.filterRect, 1);
    fr.inRect = fr.outRect = area;
    CommenceMonolithic(&r.rig.g);
    EXPECT_EQ(r.rig.g.result, noErr);
    return r.rig.output.data;
}

using Settings = std::vector<std::pair<int32_t, int32_t>>;

void Apply(Rig& r, const Settings& s) {
    for (auto [word, value] : s) r.Set(word, value);
}

struct Change {
    const char* name;
    Settings base, changed;  // settings of the first render, then those changed for the second
    bool newPicture = false;  // the picture's pixels change too (same size)
    bool moved = false;       // the second render shows another area
    bool greyAlike = false;   // a grey picture renders the same either way
};

struct Document {
    const char* name;
    int32_t channels, depth;
};

TEST(PreviewRefresh, AfterEachChangeEqualsAFreshDialogAndTheFinalRunIsUntouched) {
    const Settings thinSoft = {{kWordStyleChoice, 3}}, chrome = {{kWordStyleChoice, 4}},
                   blurry = {{kWordStyleChoice, 1}}, scribble = {{kWordStyleChoice, 5}};
    // Every setting that feeds a kept stage (the copy-in: the picture, the
    // area; the derivatives: width and channel), and renderer settings
    // that must reuse them.
    const std::vector<Change> changes = {
        {"width, thin/soft", thinSoft, {{kWordEdgeWidth, 45}}},
        {"width, blurry", blurry, {{kWordEdgeWidth, 7}}},
        {"channel, chrome", chrome, {{kWordSourceChannel, 3}}, false, false, true},
        {"channel, scribble", scribble, {{kWordSourceChannel, 2}}, false, false, true},
        {"strength, thin/soft", thinSoft, {{kWordEdgeStrength, 35}}},
        {"strength, scribble", scribble, {{kWordEdgeStrength, 40}}},
        {"axes, blurry", blurry, {{kWordGradientAxes, 1}}},
        {"angle and shape, chrome", chrome, {{kWordOrientationAngle, 200}, {kWordOrientationShape, 4}}},
        {"palette, invert and glue, thin/soft", thinSoft,
         {{kWordColourPalette, 1}, {kWordInvertValues, 1}, {kWordGlueMode, 5}}},
        {"smooth off, chrome", chrome, {{kWordSmoothOrientation, 0}}},
        {"style, thin/soft to chrome", thinSoft, chrome},
        {"style, chrome to scribble", chrome, scribble},
        {"picture, thin/soft", thinSoft, {}, true},
        {"picture, chrome", chrome, {}, true},
        {"area, scribble", scribble, {}, false, true},
        {"area, blurry", blurry, {}, false, true},
    };
    constexpr int32_t kW = 300, kH = 220;
    const Rect whole{0, 0, kH, kW}, part{30, 50, 30 + 150, 50 + 190};
    for (const Document d : {Document{"RGB 8-bit", 3, 8}, Document{"grey 16-bit", 1, 16}}) {
        const fh::Image first = velmoratest::Picture(kW, kH, d.channels, d.depth, 3);
        const fh::Image second = velmoratest::Picture(kW, kH, d.channels, d.depth, 4);
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.name);
            const fh::Image& picture = c.newPicture ? second : first;
            const Rect& area = c.moved ? part : whole;
            std::vector<uint8_t> fresh, firstRender, refreshed;
            fh::Image freshFinal, refreshedFinal;
            {
                Rig r(picture, nullptr);
                ASSERT_TRUE(r.Open());
                Apply(r, c.base);
                Apply(r, c.changed);
                fresh = Preview(r, area);
                freshFinal = r.rig.FinalPass();
            }
            {
                Rig r(first, nullptr);
                ASSERT_TRUE(r.Open());
                Apply(r, c.base);
                firstRender = Preview(r, whole);
                // The same state again: nothing to work out afresh, the same image.
                EXPECT_TRUE(Preview(r, whole) == firstRender);
                Apply(r, c.changed);
                r.rig.image = picture;
                refreshed = Preview(r, area);
                refreshedFinal = r.rig.FinalPass();
            }
            EXPECT_TRUE(refreshed == fresh);
            EXPECT_TRUE(refreshedFinal.data == freshFinal.data);
            // Each change shows: the comparison is not of two unchanged previews.
            if (!c.moved && !(c.greyAlike && d.channels == 1)) {
                EXPECT_FALSE(refreshed == firstRender);
            }
        }
    }
}

}  // namespace
