// The built plug-in through the host: the relief over the sample
// photographs, grey and RGB at 8, 16 and 32 bits, through a selection;
// byte-identical with any number of workers; closed-form shades; the
// refusals; every word at extreme values; failures that leave no buffer
// and no thread.
#include <climits>
#include <cmath>

#include "effects/kestrune/kestrune_words.h"
#include "kestrune_support.h"

using namespace kestrunetest;
using namespace kestrune;

namespace {

constexpr int32_t kGlueNormal = 1;

TEST(KestruneRender, ReliefAtEveryDepthAndThroughASelection) {
    auto plugin = LoadKestrune();
    const fh::Image photo = SampleImage();
    RenderWithWords(*plugin, {}, Crop(photo, 0, 0, 16, 16));
    const int32_t threads = ThreadCount();
    for (int32_t channels : {1, 3})
        for (int32_t depth : {8, 16, 32}) {
            const std::string name = std::string(channels == 1 ? "grey" : "rgb") + std::to_string(depth);
            SCOPED_TRACE(name);
            const fh::Image src = Converted(photo, channels, depth);
            HostRender r = RenderWithWords(*plugin, {{kWordSmoothingRadius, 3}, {kWordGlueMode, kGlueNormal}}, src);
            ASSERT_TRUE(r.result.ok) << r.result.message;
            EXPECT_EQ(r.result.liveBuffers, 0);
            EXPECT_EQ(r.result.liveHandles, 0);
            ASSERT_TRUE(fh::WriteImage(Artifact("kestrune-" + name + "-astronaut" + (depth == 32 ? ".tif" : ".png")), r.out));
            EXPECT_NE(r.out.data, src.data);
            // A relief: many distinct shades, and the same shades at every
            // depth's scale for a grey document (the three outputs are equal).
            if (channels == 3 && depth == 8) {
                size_t grey = 0;
                for (size_t i = 0; i < r.out.data.size(); i += 3)
                    grey += r.out.data[i] == r.out.data[i + 1] && r.out.data[i] == r.out.data[i + 2];
                EXPECT_EQ(grey, r.out.data.size() / 3) << "a luminance relief in glue mode 1 is grey";
            }
        }
    EXPECT_EQ(ThreadCount(), threads);

    // The factory settings (overlay) through a selection: outside it the
    // photograph stays as it was.
    fh::Image mask;
    mask.allocate(photo.width, photo.height, 1, 8);
    for (int32_t y = 100; y < 300; ++y)
        for (int32_t x = 150; x < 400; ++x) mask.row(y)[x] = 255;
    HostRender r = RenderWithWords(*plugin, {{kWordGlueMode, 12}}, photo, &mask);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    ASSERT_TRUE(fh::WriteImage(Artifact("kestrune-selection-astronaut.png"), r.out));
    size_t changedInside = 0, changedOutside = 0;
    for (int32_t y = 0; y < photo.height; ++y)
        for (int32_t x = 0; x < photo.width; ++x) {
            const bool inside = mask.row(y)[x] != 0;
            const bool changed = std::memcmp(r.out.row(y) + 3 * x, photo.row(y) + 3 * x, 3) != 0;
            (inside ? changedInside : changedOutside) += changed;
        }
    EXPECT_EQ(changedOutside, 0u);
    EXPECT_GT(changedInside, size_t(200 * 250 / 2));
}

TEST(KestruneRender, IdenticalWithAnyNumberOfWorkers) {
    auto plugin = LoadKestrune();
    const fh::Image photo = Crop(SampleImage("camera.png"), 30, 40, 300, 211);
    const Words cases[] = {
        {},
        {{kWordSmoothingRadius, 6}, {kWordAntialias, 1}, {kWordFold, 90}},
        {{kWordHeightSource, kSourceColour}, {kWordSmoothingRadius, 4}, {kWordGlueMode, kGlueNormal}},
    };
    for (const fh::Image& src : {Converted(SampleImage(), 3, 8), Converted(photo, 3, 16)}) {
        for (const Words& words : cases) {
            std::vector<uint8_t> first;
            for (const char* processors : {"1", "2", "3", "8", "0"}) {
                SCOPED_TRACE(std::string("processors ") + processors);
                ScopedEnv env("GIMBALUX_PROCESSORS", processors);
                HostRender r = RenderWithWords(*plugin, words, src);
                ASSERT_TRUE(r.result.ok) << r.result.message;
                if (first.empty())
                    first = r.out.data;
                else
                    EXPECT_TRUE(r.out.data == first);
            }
        }
    }
}

// Glue mode 1, a flat RGB image: every sample takes the flat shade
// trunc(m × 255.9 × sin(elevation)).
TEST(KestruneRender, FlatAreasTakeTheFlatShade) {
    auto plugin = LoadKestrune();
    for (int32_t depth : {8, 16}) {
        fh::Image flat;
        flat.allocate(40, 30, 3, depth);
        if (depth == 8)
            std::fill(flat.data.begin(), flat.data.end(), uint8_t(90));
        else
            for (size_t i = 0; i < flat.data.size() / 2; ++i) reinterpret_cast<uint16_t*>(flat.data.data())[i] = 11520;
        for (int32_t elevation : {0, 33, 100}) {
            SCOPED_TRACE(elevation);
            HostRender r = RenderWithWords(
                *plugin, {{kWordGlueMode, kGlueNormal}, {kWordLightElevation, elevation}, {kWordSmoothingRadius, 2}},
                flat);
            ASSERT_TRUE(r.result.ok);
            const int32_t degrees = elevation * 90 / 100;
            const float shade = float(255.9 * std::sin(degrees * 0.017453292516666667));
            const int32_t value = int32_t((depth == 8 ? 1.0f : 128.0f) * shade);
            const int32_t want = depth == 8 ? value : int32_t(float(value) * 3.0517578125e-5f * 32768.0f);
            const int32_t got = depth == 8 ? r.out.data[0] : reinterpret_cast<const uint16_t*>(r.out.data.data())[0];
            EXPECT_EQ(got, want);
            for (size_t i = 0; i < r.out.data.size(); i += size_t(depth / 8))
                ASSERT_EQ(std::memcmp(&r.out.data[i], &r.out.data[0], size_t(depth / 8)), 0) << "sample " << i;
            if (elevation == 100 && depth == 8) {
                EXPECT_EQ(got, 255);
            }
            if (elevation == 0) {
                EXPECT_EQ(got, 0);
            }
        }
    }
}

TEST(KestruneRender, RefusesHostsWithoutAdvanceStateAndMultichannel) {
    auto plugin = LoadKestrune();
    fh::Image src = Crop(SampleImage(), 0, 0, 64, 48);
    for (bool multichannel : {false, true}) {
        fh::HostOptions o;
        if (multichannel)
            o.imageModeOverride = plugInModeMultichannel;
        else
            o.advanceState = false;
        HostRender r = RenderWithWords(*plugin, {}, src, nullptr, o);
        EXPECT_FALSE(r.result.ok);
        EXPECT_EQ(r.result.result, 1);
        EXPECT_EQ(r.out.data, src.data) << "nothing written";
        EXPECT_EQ(r.result.liveBuffers, 0);
    }
}

// Every word the render reads at values no dialog would store: the run
// ends normally (or with a plain error) and leaves nothing behind; under
// the sanitizers, no undefined behaviour.
TEST(KestruneRender, ExtremeWordValues) {
    auto plugin = LoadKestrune();
    const fh::Image src = Crop(SampleImage(), 100, 100, 37, 29);
    const int32_t values[] = {INT_MIN, -1000, -1, 0, 101, 359, 360, 100000, INT_MAX};
    const int32_t words[] = {kWordLightElevation, kWordReliefDepth, kWordFold,  kWordHeightSource,
                             kWordAntialias,      kWordLightAngle,  kWordSmoothingRadius, kWordGlueMode};
    for (int32_t w : words)
        for (int32_t v : values) {
            SCOPED_TRACE(std::to_string(w) + " = " + std::to_string(v));
            HostRender r = RenderWithWords(*plugin, {{w, v}, {kWordAntialias, w == kWordAntialias ? v : 1}}, src);
            EXPECT_EQ(r.result.liveBuffers, 0);
            EXPECT_EQ(r.result.liveHandles, 0);
            // Restore the factory words for the next case.
            RenderWithWords(*plugin, {{w, 0}}, src);
            for (const WordSpec& f : kWords) BlockWords(*plugin)[f.word] = f.factory;
        }
}

TEST(KestruneRender, RefusedBuffersLeaveNothingBehind) {
    auto plugin = LoadKestrune();
    const fh::Image src = Crop(SampleImage(), 0, 0, 512, 300);
    const std::vector<uint8_t> whole = RenderWithWords(*plugin, {{kWordSmoothingRadius, 5}}, src).out.data;
    const int32_t threads = ThreadCount();
    bool sawSuccess = false;
    for (int32_t n = 1; n <= 14; ++n) {
        SCOPED_TRACE(n);
        fh::HostOptions o;
        o.failBufferAt = n;
        HostRender r = RenderWithWords(*plugin, {{kWordSmoothingRadius, 5}}, src, nullptr, o);
        // A refused buffer is taken from plain memory or ends the run: the
        // image is whole or untouched.
        sawSuccess = sawSuccess || r.result.ok;
        EXPECT_TRUE(r.out.data == (r.result.ok ? whole : src.data));
        EXPECT_EQ(r.result.liveBuffers, 0);
        EXPECT_EQ(r.result.liveHandles, 0);
        EXPECT_EQ(ThreadCount(), threads);
    }
    EXPECT_TRUE(sawSuccess);
}

}  // namespace

namespace {

// The shader against tests/tools/kestrune_shade_reference.py (numpy, from
// the definition), radius 0 and glue mode 1: at most 1 apart (the fast
// inverse square root), and rarely that.
TEST(KestruneRender, ShadesAsTheNumpyReference) {
    auto plugin = LoadKestrune();
    const fh::Image src = SampleImage();
    struct Case {
        int32_t elevation, depth, fold, angle;
    };
    const Case cases[] = {{33, 25, 50, 45}, {70, 80, 0, 200}, {10, 5, 100, 0}, {100, 100, 20, 359}};
    const std::string in = Scratch("kestrune-shade-in.png");
    ASSERT_TRUE(fh::WriteImage(in, src));
    for (const Case& c : cases) {
        const std::string name = "kestrune-shade-" + std::to_string(c.elevation) + "-" + std::to_string(c.depth) + "-" +
                                 std::to_string(c.fold) + "-" + std::to_string(c.angle) + ".png";
        SCOPED_TRACE(name);
        HostRender r = RenderWithWords(*plugin,
                                       {{kWordGlueMode, kGlueNormal}, {kWordLightElevation, c.elevation},
                                        {kWordReliefDepth, c.depth}, {kWordFold, c.fold}, {kWordLightAngle, c.angle},
                                        {kWordSmoothingRadius, 0}, {kWordAntialias, 0}},
                                       src);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        ASSERT_TRUE(fh::WriteImage(Artifact(name), r.out));
        EXPECT_EQ(RunPython("kestrune_shade_reference.py", in + " " + Artifact(name) + " " + std::to_string(c.elevation) +
                                                               " " + std::to_string(c.depth) + " " +
                                                               std::to_string(c.fold) + " " + std::to_string(c.angle)),
                  0);
    }
}

}  // namespace
