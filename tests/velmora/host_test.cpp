// Velmora through the host: every style over the sample photographs at 8,
// 16 and 32 bits, grey and RGB, through a selection; styles outside the
// table render nothing; hosts without the callbacks it needs are refused; aborts,
// refused buffers and failed advances end a run with a defined result and
// nothing held; the command line runs each style from a scripting
// descriptor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "velmora_support.h"

namespace {

using namespace velmora;
using namespace velmoratest;

fh::Image Photo(const char* name, int32_t channels, int32_t depth) {
    fh::Image rgb;
    const fh::IoStatus st = fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/" + name, rgb);
    EXPECT_TRUE(st.ok) << st.message;
    fh::Image img;
    img.allocate(rgb.width, rgb.height, channels, depth);
    const size_t n = size_t(rgb.width) * rgb.height;
    for (size_t p = 0; p < n; ++p)
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t v = rgb.data[p * rgb.channels + (rgb.channels >= 3 && channels == 3 ? c : 0)];
            const size_t i = p * channels + c;
            if (depth == 8) img.data[i] = uint8_t(v);
            else if (depth == 16) reinterpret_cast<uint16_t*>(img.data.data())[i] = uint16_t((v * 32768 + 127) / 255);
            else reinterpret_cast<float*>(img.data.data())[i] = float(v) / 255.0f;
        }
    return img;
}

int32_t ChangedSamples(const fh::Image& a, const fh::Image& b) {
    int32_t n = 0;
    for (size_t i = 0; i < a.data.size(); ++i) n += a.data[i] != b.data[i];
    return n;
}

TEST(VelmoraHost, EveryStyleAtEveryDepthGreyAndRGB) {
    struct Doc {
        const char* name;
        int32_t channels, depth;
    };
    const Doc docs[] = {{"rgb8", 3, 8}, {"grey8", 1, 8}, {"rgb16", 3, 16}, {"grey16", 1, 16},
                        {"rgb32", 3, 32}, {"grey32", 1, 32}};
    auto plugin = LoadVelmora();
    ASSERT_TRUE(plugin);
    // The photograph is grey: the grey document's picture is the luma of
    // the RGB document's, (77 R + 150 G + 28 B) >> 8 (floats: the same sum
    // times 1/255 in single precision).
    std::map<std::pair<int32_t, int32_t>, fh::Image> rgbOut;
    for (const Doc& d : docs) {
        const fh::Image src = Photo("camera.png", d.channels, d.depth);
        for (int32_t style : AllStyles()) {
            SCOPED_TRACE(testing::Message() << d.name << " style " << style);
            fh::Image out;
            const fh::RunResult rr = RunWithWords(*plugin, {{kWordStyleChoice, style}}, src, out);
            ASSERT_TRUE(rr.ok) << rr.message;
            EXPECT_EQ(rr.result, noErr);
            EXPECT_EQ(rr.liveBuffers, 0);
            EXPECT_EQ(rr.continueCalls, 0) << "the whole result is written during Start";
            // Most of the picture is drawn anew.
            EXPECT_GT(ChangedSamples(out, src), int32_t(src.data.size() / 4));
            if (d.channels == 3) {
                rgbOut[{d.depth, style}] = out;
            } else {
                const fh::Image& rgb = rgbOut[{d.depth, style}];
                const size_t bytes = size_t(d.depth / 8), n = size_t(out.width) * out.height;
                ASSERT_EQ(rgb.data.size(), n * 3 * bytes);
                size_t differ = 0;
                for (size_t p = 0; p < n; ++p) {
                    if (d.depth == 32) {
                        const float* c = reinterpret_cast<const float*>(rgb.data.data()) + p * 3;
                        const float want = (77.0f * c[0] + 150.0f * c[1] + 28.0f * c[2]) * (1.0f / 255.0f);
                        differ += reinterpret_cast<const float*>(out.data.data())[p] != want;
                    } else {
                        int32_t c[3], got;
                        for (size_t k = 0; k < 3; ++k)
                            c[k] = d.depth == 8 ? rgb.data[p * 3 + k]
                                                : reinterpret_cast<const uint16_t*>(rgb.data.data())[p * 3 + k];
                        got = d.depth == 8 ? out.data[p] : reinterpret_cast<const uint16_t*>(out.data.data())[p];
                        differ += got != ((77 * c[0] + 150 * c[1] + 28 * c[2]) >> 8);
                    }
                }
                EXPECT_EQ(differ, 0u);
            }
            if (d.depth == 8 && (style == 1 || style == 7 || style == 13)) {
                const std::string path = Artifact(std::string("velmora-style") + std::to_string(style) + "-" +
                                                  d.name + ".png");
                EXPECT_TRUE(fh::WriteImage(path, out).ok);
            }
        }
    }
}

TEST(VelmoraHost, SelectionLimitsTheEffect) {
    auto plugin = LoadVelmora();
    const fh::Image src = Photo("astronaut.png", 3, 8);
    fh::Image mask;
    mask.allocate(src.width, src.height, 1, 8);
    // A disc off the tile grid.
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x)
            mask.row(y)[x] = (x - 300) * (x - 300) + (y - 170) * (y - 170) < 120 * 120 ? 255 : 0;
    fh::Image out;
    const fh::RunResult rr = RunWithWords(*plugin, {{kWordStyleChoice, 1}}, src, out, &mask);
    ASSERT_TRUE(rr.ok) << rr.message;
    EXPECT_TRUE(fh::WriteImage(Artifact("velmora-style1-selection.png"), out).ok);
    int32_t outsideChanged = 0, insideChanged = 0;
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * src.width + x) * 3 + c;
                (mask.row(y)[x] ? insideChanged : outsideChanged) += out.data[i] != src.data[i];
            }
    EXPECT_EQ(outsideChanged, 0);
    EXPECT_GT(insideChanged, 120 * 120);
}

TEST(VelmoraHost, StylesOutsideTheTableRenderNothing) {
    auto plugin = LoadVelmora();
    const fh::Image src = Picture(300, 280, 3, 8);
    for (int32_t style : {0, 14, -1, 1000}) {
        SCOPED_TRACE(style);
        fh::Image out;
        const fh::RunResult rr = RunWithWords(*plugin, {{kWordStyleChoice, style}}, src, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_TRUE(SameBytes(out, src));
    }
}

TEST(VelmoraHost, HostsWithoutAdvanceStateOrDisplayPixelsAreRefused) {
    const fh::Image src = Picture(64, 48, 3, 8);
    for (int32_t which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "no advance-state" : "no display-pixels");
        auto plugin = LoadVelmora();
        fh::HostOptions o;
        (which == 0 ? o.advanceState : o.displayPixels) = false;
        fh::Image out;
        ::testing::internal::CaptureStderr();
        const fh::RunResult rr = RunWithWords(*plugin, {{kWordStyleChoice, 1}}, src, out, nullptr, o);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("alert \"bad api\""), std::string::npos) << said;
        EXPECT_FALSE(rr.ok);
        EXPECT_EQ(rr.result, 1);
        EXPECT_EQ(rr.advanceCalls, 0);
        EXPECT_EQ(rr.continueCalls, 0);
        EXPECT_EQ(rr.liveBuffers, 0);
    }
}

struct Outcome {
    fh::RunResult rr;
    std::vector<std::pair<int32_t, int32_t>> progress;
    fh::Image out;
};

Outcome RunTraced(int32_t style, const fh::Image& src, fh::HostOptions o) {
    auto plugin = LoadVelmora();
    fh::Image out;
    Outcome oc;
    if (!plugin->parameters) {
        fh::FilterHost first;
        fh::Image tiny, ignored;
        tiny.allocate(2, 2, 3, 8);
        first.Run(*plugin, tiny, nullptr, ignored);
    }
    BlockWords(*plugin)[kWordStyleChoice] = style;
    fh::FilterHost host(o);
    oc.rr = host.Run(*plugin, src, nullptr, out);
    for (const fh::TraceEvent& e : host.trace())
        if (e.kind == "progress") oc.progress.emplace_back(e.a, e.b);
    oc.out = std::move(out);
    return oc;
}

// A host without the buffer suite: the work memory comes from plain memory
// and the image is the one a host with the suite gets, for one tile and for
// several, for every kind of renderer (blurry, chrome, scribble, Hessian).
TEST(VelmoraHost, WithoutTheBufferSuiteTheImageIsTheSame) {
    struct Case {
        const char* name;
        int32_t w, h, channels, depth, style;
    };
    const Case cases[] = {
        {"one tile, blurry", 120, 90, 3, 8, 1},       {"3 x 3 tiles, blurry", 600, 512, 3, 8, 1},
        {"2 x 2 tiles, chrome", 280, 270, 3, 16, 4},   {"2 x 2 tiles, scribble", 280, 270, 1, 8, 5},
        {"2 x 2 tiles, Hessian", 280, 270, 3, 32, 13},
    };
    auto plugin = LoadVelmora();
    ASSERT_TRUE(plugin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fh::Image src = Picture(c.w, c.h, c.channels, c.depth);
        fh::Image withSuite, without;
        const fh::RunResult a = RunWithWords(*plugin, {{kWordStyleChoice, c.style}}, src, withSuite);
        ASSERT_TRUE(a.ok) << a.message;
        fh::HostOptions o;
        o.bufferSuite = false;
        const fh::RunResult b = RunWithWords(*plugin, {{kWordStyleChoice, c.style}}, src, without, nullptr, o);
        ASSERT_TRUE(b.ok) << b.message;
        EXPECT_EQ(b.result, noErr);
        EXPECT_EQ(b.liveBuffers, 0);
        EXPECT_GT(ChangedSamples(without, src), 0);
        EXPECT_TRUE(SameBytes(without, withSuite));
    }
}

TEST(VelmoraHost, ProgressCountsTilesAndAnAbortEndsTheRun) {
    // 600 x 512: 3 x 3 tiles, the last tile row empty.
    const fh::Image src = Picture(600, 512, 3, 8);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t k = 0; k <= 9; ++k) expected.emplace_back(k, 9);
    // Every tile counted once and in order, on one worker or several; one
    // strip a tile row. Aborted once the second tile row has been handed
    // out: none of its tiles is rendered and no further strip is asked for.
    for (const char* processors : {"1", "3", "8"}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        effecttest::ScopedEnv env("GIMBALUX_PROCESSORS", processors);
        Outcome whole = RunTraced(1, src, {});
        ASSERT_TRUE(whole.rr.ok) << whole.rr.message;
        EXPECT_EQ(whole.progress, expected);
        EXPECT_EQ(whole.rr.advanceCalls, 3);

        fh::HostOptions o;
        o.abortAtRow = 256;
        Outcome aborted = RunTraced(1, src, o);
        EXPECT_FALSE(aborted.rr.ok);
        EXPECT_EQ(aborted.rr.result, userCanceledErr);
        EXPECT_EQ(aborted.rr.advanceCalls, 2);
        ASSERT_FALSE(aborted.progress.empty());
        EXPECT_EQ(aborted.progress.back(), std::make_pair(3, 9));
        EXPECT_EQ(aborted.rr.liveBuffers, 0);
    }
}

TEST(VelmoraHost, EveryRefusedBufferOrFailedAdvanceEndsCleanly) {
    const fh::Image src = Picture(280, 270, 3, 16);  // 2 x 2 tiles
    // On one processor and on three (two tile workers, the second one's
    // memory optional: without it the run has one worker and the same picture).
    int32_t requestsOnOne = 0;
    for (const char* processors : {"1", "3"}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        effecttest::ScopedEnv env("GIMBALUX_PROCESSORS", processors);
        // How many buffers a whole run asks for.
        int32_t requests = 0;
        {
            auto plugin = LoadVelmora();
            fh::Image out;
            fh::FilterHost first;
            fh::Image tiny, ignored;
            tiny.allocate(2, 2, 3, 8);
            first.Run(*plugin, tiny, nullptr, ignored);
            BlockWords(*plugin)[kWordStyleChoice] = 7;
            fh::FilterHost host;
            ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
            for (const fh::TraceEvent& e : host.trace()) requests += e.kind == "buffer";
        }
        ASSERT_GT(requests, 10);
        if (requestsOnOne == 0) {
            requestsOnOne = requests;
        } else {
            EXPECT_GT(requests, requestsOnOne) << "the second worker has buffers of its own";
        }
        const Outcome normal = RunTraced(7, src, {});
        ASSERT_TRUE(normal.rr.ok) << normal.rr.message;
        int32_t workedAround = 0;
        for (int32_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(testing::Message() << "buffer " << n);
            fh::HostOptions o;
            o.failBufferAt = n;
            const Outcome oc = RunTraced(7, src, o);
            EXPECT_EQ(oc.rr.liveBuffers, 0);
            // A refused buffer that the run works around gives the same picture.
            if (oc.rr.ok) {
                ++workedAround;
                EXPECT_TRUE(oc.out.data == normal.out.data);
            }
            // Nothing was cancelled: a failure keeps its own code.
            if (!oc.rr.ok) {
                EXPECT_TRUE(oc.rr.result == memFullErr || oc.rr.result == 1) << oc.rr.result;
            }
        }
        if (requests > requestsOnOne) {
            EXPECT_GT(workedAround, 0);
        }
    }
    // A failed advance ends the run with the host's own code, in the one
    // pass of style 7 (two strips) and in either pass of the line styles (3,
    // 5), whose merge pass does not run after a failed filter pass.
    for (int32_t style : {7, 3, 5}) {
        for (int32_t n = 1; n <= (style == 7 ? 2 : 4); ++n) {
            SCOPED_TRACE(testing::Message() << "style " << style << " advance " << n);
            fh::HostOptions o;
            o.failAdvanceAt = n;
            const Outcome oc = RunTraced(style, src, o);
            EXPECT_FALSE(oc.rr.ok);
            EXPECT_EQ(oc.rr.result, memFullErr);
            EXPECT_EQ(oc.rr.advanceCalls, n);
            EXPECT_EQ(oc.rr.liveBuffers, 0);
        }
    }
}

TEST(VelmoraHost, CommandLineRendersEachStyleFromADescriptor) {
    if (access(FILTERHOST_EXE, X_OK) != 0) GTEST_SKIP() << "no filterhost";
    // The photograph as it comes (RGB, 8 bits) and as a 16-bit grey file.
    const std::string rgb8 = std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png";
    const std::string grey16 = Scratch("velmora-astronaut-grey16.png");
    ASSERT_TRUE(fh::WriteImage(grey16, Photo("astronaut.png", 1, 16)).ok);
    for (const std::string& in : {rgb8, grey16}) {
        fh::Image source;
        ASSERT_TRUE(fh::ReadImage(in, source).ok);
        for (int32_t style : AllStyles()) {
            SCOPED_TRACE(testing::Message() << in << " style " << style);
            const std::string json = Scratch("velmora-style" + std::to_string(style) + ".json");
            char value[8];
            std::snprintf(value, sizeof value, "QD%02d", style);
            std::ofstream(json) << "{\"items\": [\n  {\"key\": \"QDky\", \"type\": \"enum\", \"enumType\": \"QDty\", "
                                   "\"value\": \""
                                << value << "\"},\n  {\"key\": \"0003\", \"type\": \"long\", \"value\": 60}\n]}\n";
            const std::string out = Artifact("velmora-cli-style" + std::to_string(style) +
                                             (in == rgb8 ? "" : "-grey16") + ".png");
            std::remove(out.c_str());
            const std::string cmd = std::string(FILTERHOST_EXE) + " --plugin " + std::string(Velmora_PLUGIN) +
                                    " --descriptor " + json + " " + in + " " + out;
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            fh::Image a;
            ASSERT_TRUE(fh::ReadImage(out, a).ok);
            EXPECT_EQ(a.width, source.width);
            EXPECT_EQ(a.channels, source.channels);
            EXPECT_EQ(a.depth, source.depth);
            EXPECT_GT(ChangedSamples(a, source), int32_t(source.data.size() / 4));
            // The descriptor's settings, and only they, reached the render:
            // the picture is the one the plug-in draws in process with them.
            auto plugin = LoadVelmora();
            fh::Image direct;
            ASSERT_TRUE(
                RunWithWords(*plugin, {{kWordStyleChoice, style}, {kWordEdgeStrength, 60}}, source, direct).ok);
            EXPECT_TRUE(a.data == direct.data) << ChangedSamples(a, direct) << " samples differ";
        }
    }
}

}  // namespace

namespace {

// Floating-point documents are worked on the 16-bit scale: a float picture
// whose values are k / 32768 renders as the 16-bit picture of the values k,
// written back as unit values.
TEST(VelmoraHost, FloatDocumentsRenderAsSixteenBitOnes) {
    auto plugin = LoadVelmora();
    for (int32_t channels : {1, 3}) {
        const fh::Image sixteen = Picture(300, 270, channels, 16);
        fh::Image floats;
        floats.allocate(sixteen.width, sixteen.height, channels, 32);
        const size_t n = size_t(sixteen.width) * sixteen.height * channels;
        for (size_t i = 0; i < n; ++i)
            reinterpret_cast<float*>(floats.data.data())[i] =
                float(reinterpret_cast<const uint16_t*>(sixteen.data.data())[i]) / 32768.0f;
        for (int32_t style : {1, 6, 12}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, style " << style);
            fh::Image a, b;
            ASSERT_TRUE(RunWithWords(*plugin, {{kWordStyleChoice, style}}, sixteen, a).ok);
            ASSERT_TRUE(RunWithWords(*plugin, {{kWordStyleChoice, style}}, floats, b).ok);
            int32_t differ = 0;
            for (size_t i = 0; i < n; ++i) {
                const int32_t k = reinterpret_cast<const uint16_t*>(a.data.data())[i];
                const float f = reinterpret_cast<const float*>(b.data.data())[i];
                // Grey documents fold the colour with weights over 255 here, in
                // integers over 256 at 16 bits: 32640 against 32512.
                differ += channels == 3 ? f != float(k) / 32768.0f
                                        : std::fabs(f * 32768.0f - float(k) * 256.0f / 255.0f) > 1.5f;
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

}  // namespace

namespace {

TEST(VelmoraHost, SmallAndTileSizedImages) {
    struct Case {
        int32_t w, h, strips, tiles;
    };
    // A side that is a multiple of 256 gets one more, empty, tile; the host
    // hands out one strip a tile row.
    const Case cases[] = {{1, 1, 1, 1},     {1, 300, 2, 2},  {300, 1, 1, 2},
                          {256, 256, 2, 4}, {255, 257, 2, 2}, {32700, 2, 1, 128}};  // the last tile reaches the 16-bit limit
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const fh::Image src = Picture(c.w, c.h, 3, 8);
        const Outcome oc = RunTraced(6, src, {});
        ASSERT_TRUE(oc.rr.ok) << oc.rr.message;
        EXPECT_EQ(oc.rr.advanceCalls, c.strips);
        ASSERT_FALSE(oc.progress.empty());
        EXPECT_EQ(oc.progress.back(), std::make_pair(c.tiles, c.tiles));
        EXPECT_EQ(oc.rr.liveBuffers, 0);
        if (c.w < 1000) continue;
        // The last tile is drawn too.
        auto plugin = LoadVelmora();
        fh::Image out;
        ASSERT_TRUE(RunWithWords(*plugin, {{kWordStyleChoice, 6}}, src, out).ok);
        int32_t lastTileChanged = 0;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = (c.w - 1) / 256 * 256; x < c.w; ++x)
                for (int32_t k = 0; k < 3; ++k) {
                    const size_t i = (size_t(y) * c.w + x) * 3 + k;
                    lastTileChanged += out.data[i] != src.data[i];
                }
        EXPECT_GT(lastTileChanged, 0);
    }
    // A flat 1 x 1 picture has no gradient: halo shows its luminance times
    // the gain factor 3.6 (strength 80), limited to the range.
    fh::Image one = Picture(1, 1, 3, 8);
    one.data = {20, 20, 20};
    auto plugin = LoadVelmora();
    fh::Image out;
    ASSERT_TRUE(RunWithWords(*plugin, {{kWordStyleChoice, 6}}, one, out).ok);
    EXPECT_EQ(out.data, (std::vector<uint8_t>{71, 71, 71}));
}

}  // namespace
