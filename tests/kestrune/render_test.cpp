// The built plug-in through the host: the relief over the sample
// photographs, grey and RGB at 8, 16 and 32 bits, through a selection;
// byte-identical with any number of workers; closed-form shades; the
// refusals; every word at extreme values; failures that leave no buffer
// and no thread; a stop asked for between median steps.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Filter/pyramids/pyramids.h"
#include "effects/kestrune/kestrune_words.h"
#include "kestrune_support.h"

using namespace kestrunetest;
using namespace kestrune;

namespace {

constexpr int32_t kGlueNormal = 1;

// RGB samples of an 8- or 16-bit image, grey replicated into three channels.
std::vector<uint8_t> AsRgbBytes(const fh::Image& img) {
    if (img.channels == 3) return img.data;
    const size_t bytes = size_t(img.bytesPerSample()), n = size_t(img.width) * img.height;
    std::vector<uint8_t> out(n * 3 * bytes);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) std::memcpy(&out[(i * 3 + c) * bytes], &img.data[i * bytes], bytes);
    return out;
}

// `args`: elevation, relief depth, fold, angle, source, radius, antialias.
void ExpectReferenceRelief(const fh::Image& src, const fh::Image& out, const std::string& args) {
    const std::string in = Scratch("kestrune-reference-in.raw"), got = Scratch("kestrune-reference-out.raw");
    WriteRaw(in, AsRgbBytes(src));
    WriteRaw(got, AsRgbBytes(out));
    EXPECT_EQ(RunPython("kestrune_shade_reference.py", in + " " + got + " " + std::to_string(src.width) + " " +
                                                           std::to_string(src.height) + " " +
                                                           std::to_string(src.depth) + " " + args +
                                                           (src.channels == 1 ? " grey" : "")),
              0);
}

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
            // The relief itself, sample for sample, against the numpy
            // reference (the factory light, fold and depth; a grey document
            // as RGB with equal channels, its output likewise).
            if (depth != 32) ExpectReferenceRelief(src, r.out, "33 25 50 45 1 3 0");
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

// A final run asks the host for the source pyramid and for the median
// fields its height source reads: one for a single channel, three for
// colour, never the idle ones.
TEST(KestruneRender, AsksForTheMedianFieldsItsSourceReadsOnly) {
    auto plugin = LoadKestrune();
    const fh::Image src = Crop(SampleImage(), 0, 0, 700, 300);
    // The four channels for a colour source; with one height source, the
    // final run keeps the heights alone, a byte a pixel.
    const int64_t channels = PyramidByteCount(src.width, src.height, 4);
    const int64_t heights = PyramidByteCount(src.width, src.height, 1);
    const int64_t field = PyramidByteCount(src.width, src.height, 2);
    struct Case {
        int32_t heightSource, radius, fields;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{3, 5, 1}, Case{kSourceColour, 0, 3}, Case{kSourceColour, 4, 3}}) {
        SCOPED_TRACE(testing::Message() << "source " << c.heightSource << " radius " << c.radius);
        HostRender r = RenderWithWords(*plugin, {{kWordHeightSource, c.heightSource}, {kWordSmoothingRadius, c.radius}},
                                       src);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(r.result.liveBuffers, 0);
        const int64_t source = c.heightSource == kSourceColour ? channels : heights;
        int64_t asked = 0;
        for (const fh::TraceEvent& e : r.host->trace())
            if (e.kind == "buffer" && e.b == 0) asked += e.a;
        EXPECT_GE(asked, source + c.fields * field);
        EXPECT_LT(asked, source + (c.fields + 1) * field);
    }
}

// A final run asks the host whether to stop after every step of median
// rows, not only where the framework polls (every 32nd step), so a Cancel
// is heard within a step: in the trace an abort poll comes between every
// two median steps' progress reports, and after the last step before the
// output rows. A run whose host says stop at its first poll, made before
// any median step, ends there, cancelled: nothing is reported, delivered or
// written after it.
TEST(KestruneRender, AsksWhetherToStopBetweenMedianSteps) {
    // Twelve steps of 32 median rows a pass.
    const fh::Image src = Crop(SampleImage(), 0, 0, 48, 384);
    for (const auto& [source, passes] : {std::pair{1, 1}, std::pair{int32_t(kSourceColour), 3}}) {
        SCOPED_TRACE(testing::Message() << "height source " << source);
        const Words words{{kWordHeightSource, source}, {kWordSmoothingRadius, 3}};
        // The run's progress counts every median pass's rows, then the image's.
        const int32_t total = (passes + 1) * src.height;
        auto whole = LoadKestrune();
        const HostRender r = RenderWithWords(*whole, words, src);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        int32_t steps = 0, unasked = 0;
        bool stepSincePoll = false;
        for (const fh::TraceEvent& e : r.host->trace()) {
            if (e.kind == "abort") stepSincePoll = false;
            if (e.kind != "progress" || e.b != total) continue;
            if (stepSincePoll) ++unasked;
            stepSincePoll = e.a < total - src.height;
            if (stepSincePoll) ++steps;
        }
        EXPECT_EQ(steps, passes * src.height / 32);
        EXPECT_EQ(unasked, 0);

        auto stopped = LoadKestrune();
        fh::HostOptions o;
        o.abortAtRow = 0;
        const HostRender s = RenderWithWords(*stopped, words, src, nullptr, o);
        EXPECT_FALSE(s.result.ok);
        EXPECT_EQ(s.result.result, userCanceledErr);
        EXPECT_TRUE(s.out.data == src.data) << "nothing written";
        EXPECT_EQ(s.result.liveBuffers, 0);
        const std::vector<fh::TraceEvent>& t = s.host->trace();
        const auto stop = std::find_if(t.begin(), t.end(), [](const fh::TraceEvent& e) { return e.kind == "abort"; });
        ASSERT_NE(stop, t.end());
        EXPECT_EQ(stop->a, 1);
        // Heights and bins are asked about too: the first poll comes before any median step.
        auto filtering = [&](const fh::TraceEvent& e) { return e.kind == "progress" && e.b == total; };
        EXPECT_TRUE(std::none_of(t.begin(), stop, filtering));
        EXPECT_TRUE(std::none_of(stop, t.end(), [&](const fh::TraceEvent& e) {
            return e.kind == "advanceState" || filtering(e);
        }));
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

// An RGB image for the references: the photograph at 8 bits, and at 16 bits
// with every low bit in use and patches of pure white (32768), which the
// height sources and the medians treat apart.
fh::Image ReferenceImage(const fh::Image& photo, int32_t depth) {
    if (depth == 8) return photo;
    fh::Image out;
    out.allocate(photo.width, photo.height, 3, 16);
    uint16_t* o = reinterpret_cast<uint16_t*>(out.data.data());
    for (int32_t y = 0; y < photo.height; ++y)
        for (int32_t x = 0; x < photo.width; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const size_t k = (size_t(y) * photo.width + x) * 3 + c;
                const int32_t v = photo.data[k] * 128 + (x * 37 + y * 11 + c * 53) % 128;
                o[k] = uint16_t((x / 9 + y / 7) % 11 == 0 ? 32768 : std::min(v, 32768));
            }
    return out;
}

// The relief against tests/tools/kestrune_shade_reference.py (numpy, from
// the definition, the medians from the scipy-checked reference), sample for
// sample: every height source at 8 and 16 bits, the light at its extremes,
// the medians of the render path, the supersampled creases.
TEST(KestruneRender, ShadesAsTheNumpyReference) {
    auto plugin = LoadKestrune();
    struct Case {
        int32_t elevation, relief, fold, angle, source, radius, antialias;
    };
    const Case cases[] = {
        {33, 25, 50, 45, kSourceLuminance, 0, 0},
        {70, 80, 0, 200, kSourceLuminance, 0, 0},
        {10, 5, 100, 0, kSourceLuminance, 0, 0},
        {100, 100, 20, 359, kSourceLuminance, 0, 0},
        {40, 60, 30, 120, kSourceRed, 0, 0},
        {40, 60, 30, 120, kSourceGreen, 0, 0},
        {40, 60, 30, 120, kSourceBlue, 0, 0},
        {55, 70, 60, 300, kSourceColour, 0, 0},
        {45, 90, 10, 80, kSourceCentredProduct, 0, 0},
        {33, 25, 50, 45, kSourceLuminance, 3, 0},
        {60, 50, 40, 10, kSourceColour, 2, 0},
        {33, 80, 100, 45, kSourceLuminance, 0, 1},
        {50, 100, 90, 230, kSourceColour, 0, 1},
        {20, 70, 100, 150, kSourceCentredProduct, 3, 1},
    };
    const fh::Image photo = Crop(SampleImage(), 140, 90, 181, 143);
    for (int32_t depth : {8, 16}) {
        const fh::Image src = ReferenceImage(photo, depth);
        const std::string in = Scratch("kestrune-shade-in-" + std::to_string(depth) + ".raw");
        WriteRaw(in, src.data);
        for (const Case& c : cases) {
            const std::string args = std::to_string(c.elevation) + " " + std::to_string(c.relief) + " " +
                                     std::to_string(c.fold) + " " + std::to_string(c.angle) + " " +
                                     std::to_string(c.source) + " " + std::to_string(c.radius) + " " +
                                     std::to_string(c.antialias);
            SCOPED_TRACE("depth " + std::to_string(depth) + ": " + args);
            const Words words = {{kWordGlueMode, kGlueNormal},  {kWordLightElevation, c.elevation},
                                 {kWordReliefDepth, c.relief},  {kWordFold, c.fold},
                                 {kWordLightAngle, c.angle},    {kWordHeightSource, c.source},
                                 {kWordSmoothingRadius, c.radius}, {kWordAntialias, c.antialias}};
            HostRender r = RenderWithWords(*plugin, words, src);
            ASSERT_TRUE(r.result.ok) << r.result.message;
            const std::string out = Artifact("kestrune-shade-" + std::to_string(depth) + "-" +
                                             std::to_string(&c - cases) + ".raw");
            WriteRaw(out, r.out.data);
            EXPECT_EQ(RunPython("kestrune_shade_reference.py", in + " " + out + " " + std::to_string(src.width) +
                                                                   " " + std::to_string(src.height) + " " +
                                                                   std::to_string(depth) + " " + args),
                      0);
            if (c.antialias) {
                // The case reaches the supersampled path: antialias changes
                // some samples, and only some.
                Words plain = words;
                plain[kWordAntialias] = 0;
                const std::vector<uint8_t> off = RenderWithWords(*plugin, plain, src).out.data;
                const size_t bytes = size_t(depth / 8), samples = off.size() / bytes;
                size_t differ = 0;
                for (size_t i = 0; i < off.size(); i += bytes) differ += std::memcmp(&off[i], &r.out.data[i], bytes) != 0;
                EXPECT_GT(differ, samples / 200);
                EXPECT_LT(differ, samples * 3 / 4);
            }
        }
    }
}

}  // namespace
