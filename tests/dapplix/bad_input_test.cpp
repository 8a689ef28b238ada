// Words from outside (scripts, settings files) are stored as they come and
// may be anything: every product word, and the framework words the pattern
// reads as multipliers, swept over extreme values through the row hooks at
// every depth, antialias on and off. Under the sanitizer build any undefined
// behaviour stops the test; here every run must end normally.
#include <climits>
#include <cmath>

#include "dapplix_support.h"
#include "effects/dapplix/DapplixFilter.h"

using namespace dapplixtest;

namespace {

constexpr int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -1000000, -101, -1, 0, 1, 101, 1000000, INT32_MAX};

std::vector<int32_t> SweptWords() {
    std::vector<int32_t> words;
    for (const dapplix::WordSpec& w : dapplix::DapplixWords()) words.push_back(w.word);
    words.push_back(125);
    words.push_back(126);
    words.push_back(kWordProxyScale);
    words.push_back(kWordPanX);
    words.push_back(kWordPanY);
    return words;
}

struct Doc {
    int16_t mode, depth, planes;
};

TEST(DapplixBadInputForSanitizers, EveryWordAtExtremeValuesRunsToTheEnd) {
    size_t runs = 0;
    for (const Doc d : {Doc{plugInModeRGBColor, 8, 3}, Doc{plugInModeGray16, 16, 1}, Doc{plugInModeRGB96, 32, 3}}) {
        for (int32_t antialias : {0, 1}) {
            for (int32_t word : SweptWords()) {
                for (int32_t value : kExtremes) {
                    SCOPED_TRACE(::testing::Message() << "depth " << d.depth << " antialias " << antialias << " word "
                                                      << word << " = " << value);
                    InProcess run(9, 5, d.mode, d.depth, d.planes);
                    run.W(48) = antialias;
                    run.W(word) = value;
                    // Word 71 and the pan words are set by the driver for a
                    // final pass; a preview reads them as they are.
                    const bool framework = word == kWordProxyScale || word == kWordPanX || word == kWordPanY;
                    if (framework) {
                        CalcTemporaryDimensions(&run.g, &run.fr.filterRect, 1);
                        run.fr.inData = run.in.data();
                        run.fr.outData = run.out.data();
                        PrerollManipulation(&run.g);
                        ASSERT_EQ(run.g.result, noErr);
                        run.W(word) = value;
                        for (int32_t row = 0; row < 5 && run.g.moreRows; ++row) {
                            run.fr.outRect = Rect{int16_t(row), 0, int16_t(row + 1), 9};
                            Manipulate1Line(&run.g);
                        }
                        EXPECT_EQ(run.g.result, noErr);
                        DisposePyramidData(&run.storage->workPyramid);
                    } else {
                        EXPECT_TRUE(run.Run());
                        // Stored as it came (113, 117, 121 follow 127).
                        if (word != 113 && word != 117 && word != 121) {
                            EXPECT_EQ(run.W(word), value);
                        }
                    }
                    ++runs;
                }
            }
        }
    }
    EXPECT_GT(runs, 1000u);
}

// All words extreme at once, in a few patterns, and the pattern kernel on
// positions at the ends of the integer range.
TEST(DapplixBadInputForSanitizers, AllWordsAtOnceAndExtremePositions) {
    for (int32_t value : kExtremes) {
        for (int32_t antialias : {0, 1}) {
            InProcess run(6, 4, plugInModeRGBColor, 8, 3);
            for (const dapplix::WordSpec& w : dapplix::DapplixWords()) run.W(w.word) = value;
            run.W(48) = antialias;
            run.W(130) = 2 + (value & 3) % 3;  // a folding symmetry, with every other word extreme
            EXPECT_TRUE(run.Run()) << value;
        }
    }
    TParameters p{};
    for (const dapplix::WordSpec& w : dapplix::DapplixWords()) p.w[w.word] = w.factory;
    const dapplix::DapplixPattern pat = dapplix::ReadPattern(p, 100, 50);
    for (int32_t x : {INT32_MIN, -1, 0, INT32_MAX})
        for (int32_t y : {INT32_MIN, 0, INT32_MAX}) {
            const float v = dapplix::PatternPosition(pat, x, y);
            (void)dapplix::PaletteIndex(v);
        }
    EXPECT_EQ(dapplix::FullImagePosition(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(dapplix::FullImagePosition(INT32_MIN, INT32_MAX, INT32_MIN), INT32_MIN);
    EXPECT_EQ(dapplix::PaletteIndex(NAN), 0);
    EXPECT_EQ(dapplix::PaletteIndex(INFINITY), 255);
    EXPECT_EQ(dapplix::AntialiasLevel(INFINITY, 0.0f, -1.0f, 8), 8.0f);
    EXPECT_EQ(dapplix::AntialiasLevel(NAN, 0.0f, 0.5f, 8), 0.0f);
}

}  // namespace
