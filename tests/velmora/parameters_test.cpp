// The engine words derived from the settings, with their bounds, and a
// sweep of every setting over values a script or a file may carry: no
// crash, no undefined behaviour (the sanitizer build runs it), a defined
// result.
#include <gtest/gtest.h>

#include <climits>

#include "velmora_rig.h"

namespace {

using namespace velmora;
using velmoratest::Rig;

// Snapshot of the engine words and bytes that PrerollManipulation leaves in the globals; Derive
// fills one field per word it reads back.
struct Engine {
    int32_t width, channel, style, shape, angle, strength;
    uint8_t useX, useY, palette, b409;
    int32_t w103;
};

// Each call grabs the default settings first, so nothing set by an earlier call on the same Rig
// carries over; the given words are applied in order, then the proxy scale, before
// PrerollManipulation derives the engine words.
Engine Derive(Rig& r, const std::vector<std::pair<int32_t, int32_t>>& words, int32_t scale = 1) {
    GrabDefaultSettings(&r.rig.g);
    for (auto [w, v] : words) r.Set(w, v);
    r.Set(kWordProxyScale, scale);
    PrerollManipulation(&r.rig.g);
    const Globals* g = &r.rig.g;
    return Engine{Word(g, kWordEngineWidth),  Word(g, kWordEngineChannel), Word(g, kWordStyleIndex),
                  Word(g, kWordEngineShape),  Word(g, kWordEngineAngle),   Word(g, kWordEngineStrength),
                  ParamByte(g, kByteUseHorizontal), ParamByte(g, kByteUseVertical),
                  ParamByte(g, kByteEngineColourPalette), ParamByte(g, kByteEngine409), Word(g, kWordEngine103)};
}

TEST(EngineWords, DerivedFromTheSettingsWithinBounds) {
    Rig r(velmoratest::Picture(8, 8, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    const Engine factory = Derive(r, {});
    EXPECT_EQ(factory.width, 20);
    EXPECT_EQ(factory.style, 2);
    EXPECT_EQ(factory.channel, 0);
    EXPECT_EQ(factory.angle, 45);
    EXPECT_EQ(factory.strength, 80);
    EXPECT_EQ(factory.useX + factory.useY, 2);
    EXPECT_EQ(factory.b409, 1);
    EXPECT_EQ(factory.w103, 2);

    // Width 0 and 1 both give 1; 7 at proxy scale 4 gives 1 and 20 at scale 3 gives 6, which fits
    // the width being divided by the scale, truncated, with a floor of 1.
    EXPECT_EQ(Derive(r, {{kWordEdgeWidth, 0}}).width, 1);
    EXPECT_EQ(Derive(r, {{kWordEdgeWidth, 1}}).width, 1);
    EXPECT_EQ(Derive(r, {{kWordEdgeWidth, 7}}, 4).width, 1);
    EXPECT_EQ(Derive(r, {{kWordEdgeWidth, 20}}, 3).width, 6);

    // useX * 10 + useY packs both flags into one number: 10 is x alone, 1 is y alone, 11 is both.
    const Engine x = Derive(r, {{kWordGradientAxes, 1}}), y = Derive(r, {{kWordGradientAxes, 2}});
    EXPECT_EQ(x.useX * 10 + x.useY, 10);
    EXPECT_EQ(y.useX * 10 + y.useY, 1);
    for (int32_t bad : {0, 4, -3, INT_MIN}) {
        const Engine e = Derive(r, {{kWordGradientAxes, bad}});
        EXPECT_EQ(e.useX * 10 + e.useY, 11) << "axes " << bad << " take the factory value";
    }
    // Source channels 1 to 4 become 0 to 3; out-of-range values fall back to 0.
    for (int32_t bad : {0, 5, INT_MAX}) EXPECT_EQ(Derive(r, {{kWordSourceChannel, bad}}).channel, 0);
    EXPECT_EQ(Derive(r, {{kWordSourceChannel, 4}}).channel, 3);
    // Shapes 1 to 6 become 0 to 5; anything else gives 0.
    for (int32_t bad : {0, 7, -1}) EXPECT_EQ(Derive(r, {{kWordOrientationShape, bad}}).shape, 0);
    EXPECT_EQ(Derive(r, {{kWordOrientationShape, 6}}).shape, 5);

    // Strength is clamped to 0..100.
    const std::pair<int32_t, int32_t> strengths[] = {{-50, 0}, {0, 0}, {55, 55}, {100, 100}, {1761, 100}, {INT_MIN, 0}};
    for (auto [in, out] : strengths) EXPECT_EQ(Derive(r, {{kWordEdgeStrength, in}}).strength, out) << in;
    // Angles wrap into 0..359 with negatives brought up: -181 gives 179, 725 gives 5, and INT_MIN
    // (remainder -128) gives 232.
    const std::pair<int32_t, int32_t> angles[] = {{0, 0}, {359, 359}, {360, 0}, {-181, 179}, {725, 5}, {INT_MIN, 232}};
    for (auto [in, out] : angles) EXPECT_EQ(Derive(r, {{kWordOrientationAngle, in}}).angle, out) << in;
    // Styles 1 to 13 become indices 0 to 12; anything else gives -1.
    const std::pair<int32_t, int32_t> styles[] = {{1, 0}, {13, 12}, {0, -1}, {14, -1}, {INT_MIN, -1}, {INT_MAX, -1}};
    for (auto [in, out] : styles) EXPECT_EQ(Derive(r, {{kWordStyleChoice, in}}).style, out) << in;
    const std::pair<int32_t, int32_t> spares[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {6, 0}};
    for (auto [in, out] : spares) EXPECT_EQ(Derive(r, {{kWordSpareChoice, in}}).w103, out) << in;
    EXPECT_EQ(Derive(r, {{kWordSpareChoice, 1}}).b409, 0);
    // 257 gives 1, which fits only the low byte being kept.
    EXPECT_EQ(Derive(r, {{kWordColourPalette, 257}}).palette, 1);
    // The stored settings stay as they came.
    Derive(r, {{kWordEdgeStrength, -50}, {kWordStyleChoice, 99}});
    // Deriving leaves the stored setting words as set, even when they are out of range.
    EXPECT_EQ(Word(&r.rig.g, kWordEdgeStrength), -50);
    EXPECT_EQ(Word(&r.rig.g, kWordStyleChoice), 99);
}

TEST(EngineWords, EveryWordAtEveryExtremeRendersSafely) {
    const int32_t words[] = {kWordStyleChoice,      kWordEdgeWidth,        kWordEdgeStrength, kWordGradientAxes,
                             kWordSourceChannel,    kWordColourPalette,    kWordSpareChoice,  kWordOrientationShape,
                             kWordOrientationAngle, kWordSmoothOrientation, kWordInvertValues, kWordGlueMode};
    // Values sit at the edges of the settings' ranges and at both integer extremes.
    const int32_t values[] = {INT_MIN, -361, -1, 0, 5, 14, 101, 360, INT_MAX};
    const fh::Image rgb = velmoratest::Picture(70, 60, 3, 8), grey16 = velmoratest::Picture(70, 60, 1, 16);
    for (int32_t base : {1, 8}) {
        for (int32_t word : words) {
            for (int32_t value : values) {
                SCOPED_TRACE(testing::Message() << "style " << base << " word " << word << " = " << value);
                // The low bit of value ^ word switches between the grey 16-bit and the RGB 8-bit
                // picture, so each word meets both depths across the sweep.
                Rig r((value ^ word) & 1 ? grey16 : rgb, nullptr);
                ASSERT_TRUE(r.Open());
                r.Set(kWordStyleChoice, base);
                r.Set(word, value);
                // Starting at -1 means a render that never writes its result fails the noErr
                // check.
                int16_t result = -1;
                const std::vector<int32_t> layer = r.ExportLayer(&result);
                EXPECT_EQ(result, noErr);
                // The final pass runs after the export and must also end with noErr.
                r.rig.FinalPass();
                EXPECT_EQ(r.rig.g.result, noErr);
            }
        }
    }
}

}  // namespace
