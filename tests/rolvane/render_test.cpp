// Whole Rolvane runs through the host: the sample photograph at every depth
// against an independent computation, identity maps, the words a first run
// leaves, the second entry, abort and progress.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "rolvane_support.h"

using namespace rolvane;

namespace {

// The sample photograph at the depth asked for (16-bit on the host's
// 0..32768 scale, float 0..1), grey when one channel is asked for.
fh::Image Astronaut(int32_t channels, int32_t depth) {
    // The PNG's samples are read as bytes 0..255 at whatever channel count the file has, and the
    // loop below steps through them by rgb.channels.
    fh::Image rgb;
    const fh::IoStatus st = fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", rgb);
    EXPECT_TRUE(st.ok) << st.message;
    fh::Image img;
    img.allocate(rgb.width, rgb.height, channels, depth);
    const size_t pixels = size_t(rgb.width) * rgb.height;
    for (size_t p = 0; p < pixels; ++p) {
        for (int32_t k = 0; k < channels; ++k) {
            // A grey image takes the source's second channel (green) as it is, with no mix of the
            // three; a colour image takes channel k.
            const int32_t v = rgb.data[p * rgb.channels + (channels == 1 ? 1 : k)];
            const size_t i = p * channels + k;
            if (depth == 8) img.data[i] = uint8_t(v);
            // Rounded to the host's 0..32768 scale: 255 gives (8355840 + 127) / 255 = 32768, and 1
            // gives 32895 / 255 = 129.
            if (depth == 16) reinterpret_cast<uint16_t*>(img.data.data())[i] = uint16_t((v * 32768 + 127) / 255);
            // Float samples lie in 0..1, so 255 maps to exactly 1.0.
            if (depth == 32) reinterpret_cast<float*>(img.data.data())[i] = float(v) / 255.0f;
        }
    }
    return img;
}

// Renders and the raw files handed to the reference script are named under the artifacts
// directory.
std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }

// Bare samples in memory order with no header; width, height, channels and depth reach the script
// on its command line instead.
void WriteRaw(const std::string& path, const fh::Image& img) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.data.data()), std::streamsize(img.data.size()));
}

// The numpy computation of tests/tools/rolvane_reference.py agrees with each
// render of src, sample by sample (the run's words from 79 on; outs[i]
// rendered in glue mode glueModes[i]).
void ExpectReference(const std::string& name, const fh::Image& src, const std::vector<fh::Image>& outs,
                     const std::vector<int32_t>& words, const std::vector<int32_t>& glueModes) {
    const std::string base = Artifact(name);
    WriteRaw(base + "-in.raw", src);
    std::string outList, modeList;
    for (size_t i = 0; i < outs.size(); ++i) {
        const std::string path = base + "-out" + std::to_string(i) + ".raw";
        WriteRaw(path, outs[i]);
        // A comma-separated list with no leading comma, holding outputs 0, 1, … in order; position
        // i pairs with the glue mode at position i of modeList.
        outList += (i ? "," : "") + path;
        modeList += (i ? "," : "") + std::to_string(glueModes[i]);
    }
    // The script receives, in order: the input file, the output list, width, height, channels,
    // depth, then every word, and the glue-mode list last.
    std::string cmd = std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR + "/tests/tools/rolvane_reference.py " +
                      base + "-in.raw " + outList + " " + std::to_string(src.width) + " " +
                      std::to_string(src.height) + " " + std::to_string(src.channels) + " " +
                      std::to_string(src.depth);
    for (int32_t w : words) cmd += " " + std::to_string(w);
    cmd += " " + modeList;
    // std::system gives a wait status, so the exit code is read through WIFEXITED and WEXITSTATUS;
    // a script killed by a signal fails the assert.
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 77 is the script's signal that numpy is absent, and the test is skipped rather than
    // failed.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "numpy missing";
    EXPECT_EQ(WEXITSTATUS(status), 0) << cmd;
    // Reached after a pass or after a nonzero exit; the assert and the skip return first and leave
    // the raw files behind.
    std::remove((base + "-in.raw").c_str());
    for (size_t i = 0; i < outs.size(); ++i) std::remove((base + "-out" + std::to_string(i) + ".raw").c_str());
}

// Runs the plug-in once with the factory settings, then with `words` set
// from word 79 on.
fh::RunResult RunWith(fh::Plugin& plugin, const fh::Image& src, const std::vector<int32_t>& words, fh::Image& out,
                      fh::HostOptions options = {}) {
    fh::FilterHost host(options);
    // The parameter block does not exist until a first run has made it. One run with factory
    // settings comes first and its output is thrown away; after that the block persists in the
    // plug-in object.
    if (!plugin.parameters) {
        fh::Image ignored;
        EXPECT_TRUE(host.Run(plugin, src, nullptr, ignored).ok);
    }
    // words[0] lands on word 79, words[1] on word 80, and so on; words past the end of the vector
    // keep their values.
    for (size_t i = 0; i < words.size(); ++i) PluginWord(plugin, 79 + int32_t(i)) = words[i];
    // The same host runs again, now rendering with the new words.
    return host.Run(plugin, src, nullptr, out);
}

TEST(Render, SamplePhotographMatchesAnIndependentComputation) {
    // Skipped, not failed, where the reference script cannot be run.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    struct Case {
        const char* name;
        int32_t channels, depth;
        const char* extension;
    };
    // Float images are written as TIFF, since PNG cannot hold float samples.
    const Case cases[] = {
        {"rgb8", 3, 8, "png"}, {"rgb16", 3, 16, "png"}, {"rgb32", 3, 32, "tif"},
        {"grey8", 1, 8, "png"}, {"grey16", 1, 16, "png"}, {"grey32", 1, 32, "tif"},
    };
    // Red: three periods a quarter turn on, raised and flattened; green: two
    // periods lifted past the byte, so they wrap; blue: seven periods, lowered.
    const std::vector<int32_t> words = {3, 50, 20, 60, 2, -30, 50, 100, 7, 100, -40, 55};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plug-in for each case, so each case's preparatory run starts from factory
        // settings.
        auto plugin = LoadRolvane();
        const fh::Image src = Astronaut(c.channels, c.depth);
        fh::Image out;
        const fh::RunResult rr = RunWith(*plugin, src, words, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        // Every buffer and handle the plug-in took from the host was given back.
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_EQ(rr.liveHandles, 0);

        EXPECT_TRUE(fh::WriteImage(Artifact(std::string("rolvane-astronaut-") + c.name + "." + c.extension), out).ok);
        // The single render used the factory glue mode, 1, because RunWith leaves the glue-mode
        // word alone.
        ExpectReference(std::string("rolvane-astronaut-") + c.name, src, {out}, words, {1});
        // An assert or a skip inside ExpectReference only leaves that helper, so the caller checks
        // for them and stops the remaining cases itself.
        if (HasFatalFailure() || IsSkipped()) return;
    }
}

TEST(Render, GlueModesMatchAnIndependentComputation) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    struct Case {
        const char* name;
        int32_t channels, depth;
    };
    const Case cases[] = {{"rgb8", 3, 8}, {"grey8", 1, 8}, {"rgb16", 3, 16}, {"grey16", 1, 16}, {"rgb32", 3, 32}};
    const std::vector<int32_t> words = {3, 50, 20, 60, 2, -30, 50, 100, 7, 100, -40, 55};
    // One plug-in serves all cases: its parameter block is made once, at the first run, and every
    // later run rewrites the words it uses.
    auto plugin = LoadRolvane();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is 256 × 24; its first 256 samples run through every 8-bit value and the rest
        // are random from seed 9.
        const fh::Image src = SweepImage(256, 24, c.channels, c.depth, 9);
        std::vector<fh::Image> outs;
        std::vector<int32_t> modes;
        // Nine renders per layout, glue modes 2 to 10, each by a new host on the same plug-in.
        for (int32_t glueMode = 2; glueMode <= 10; ++glueMode) {
            fh::FilterHost host;
            if (!plugin->parameters) {
                fh::Image ignored;
                ASSERT_TRUE(host.Run(*plugin, src, nullptr, ignored).ok);
            }
            for (size_t i = 0; i < words.size(); ++i) PluginWord(*plugin, 79 + int32_t(i)) = words[i];
            // Set after the twelve words, so this pass's glue mode is the one the run sees.
            PluginWord(*plugin, kWordGlueMode) = glueMode;
            outs.emplace_back();
            ASSERT_TRUE(host.Run(*plugin, src, nullptr, outs.back()).ok) << "glue mode " << glueMode;
            modes.push_back(glueMode);
        }
        // All nine outputs go to a single script call, paired with their modes by position.
        ExpectReference(std::string("rolvane-glue-") + c.name, src, outs, words, modes);
        if (HasFatalFailure() || IsSkipped()) return;
    }
}

TEST(Render, CommandLineRendersTheSampleAtEveryDepth) {
    struct Case {
        int32_t depth;
        const char* extension;
    };
    // Only colour images here, one for each depth.
    for (const Case& c : {Case{8, "png"}, Case{16, "png"}, Case{32, "tif"}}) {
        SCOPED_TRACE(c.depth);
        const fh::Image src = Astronaut(3, c.depth);
        const std::string tag = "rolvane-factory-astronaut-" + std::to_string(c.depth);
        const std::string in = std::string(TEST_SCRATCH_DIR) + "/" + tag + "-in." + c.extension;
        const std::string out = Artifact(tag + "." + c.extension);
        ASSERT_TRUE(fh::WriteImage(in, src).ok);
        // Any output left from an earlier run is removed, so a filterhost that writes nothing
        // cannot pass.
        std::remove(out.c_str());
        const std::string cmd = std::string(FILTERHOST_EXE) + " --plugin " + Rolvane_PLUGIN + " " + in + " " + out;
        // filterhost runs as its own process with factory settings; no words are set.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        fh::Image written;
        ASSERT_TRUE(fh::ReadImage(out, written).ok);
        // The same as a run in this process with the factory settings.
        auto plugin = LoadRolvane();
        fh::FilterHost host;
        fh::Image direct;
        ASSERT_TRUE(host.Run(*plugin, src, nullptr, direct).ok);
        EXPECT_EQ(written.depth, c.depth);
        // The file written on the command line must hold exactly the bytes of an in-process
        // factory render, so writing and reading the format lose nothing at this depth.
        EXPECT_TRUE(written.data == direct.data);
        std::remove(in.c_str());
    }
}

TEST(Render, FrequencyZeroGivesTheSourceBackWithinWhatEachDepthCanHold) {
    struct Case {
        const char* name;
        int32_t channels, depth;
    };
    const Case cases[] = {{"rgb8", 3, 8}, {"grey8", 1, 8}, {"rgb16", 3, 16}, {"grey16", 1, 16}, {"rgb32", 3, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = LoadRolvane();
        const fh::Image src = SweepImage(64, 16, c.channels, c.depth, 5);
        fh::Image out;
        // Each channel's first word (words 79, 83 and 87) is 0, which makes that channel's map the
        // identity whatever its other three words hold.
        ASSERT_TRUE(RunWith(*plugin, src, {0, 20, 30, 40, 0, -20, -30, 50, 0, 99, 0, 1}, out).ok);
        // The sample count is the byte count divided by the bytes per sample: 1, 2 or 4.
        const size_t n = src.data.size() / (c.depth / 8);
        for (size_t i = 0; i < n; ++i) {
            if (c.depth == 8) {
                const int32_t v = src.data[i];
                // A grey document gets the grey of three equal channels: 255 becomes 254.
                const int32_t want = c.channels == 3 ? v : (255 * v) >> 8;
                ASSERT_EQ(out.data[i], want) << "sample " << i << " source " << v;
            } else if (c.depth == 16) {
                // The maps reach 255 × 128 at most.
                const int32_t v = std::min<int32_t>(Sample<uint16_t>(src, i), 32640);
                const int32_t want = c.channels == 3 ? v : (255 * v) >> 8;
                ASSERT_EQ(Sample<uint16_t>(out, i), want) << "sample " << i;
            } else {
                // Clamped to 0..1 and taken to the 16-bit scale and back.
                const float v = Sample<float>(src, i);
                const float c01 = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                // A value of 1.5 clamps to 1, reaches 32768 on the 16-bit scale, is capped to
                // 32640 and comes back as 0.99609375; 0.5 gives 16384 and comes back exactly.
                const float want = float(std::min(int32_t(c01 * 32768.0f), 32640)) / 32768.0f;
                ASSERT_EQ(Sample<float>(out, i), want) << "sample " << i << " source " << v;
            }
        }
    }
}

TEST(Render, FirstStartAfterParametersKeepsRolvanesWords) {
    auto plugin = LoadRolvane();
    fh::HostOptions opt;
    opt.callParameters = true;  // a fresh Parameters call: the framework sets its fresh words
    fh::FilterHost host(opt);
    const fh::Image src = SweepImage(20, 10, 3, 8, 1);
    fh::Image out;
    ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
    // Expected words 79 to 100 in order, indexed by w − 79.
    const int32_t defaults[] = {1, 0, 0, 100, 1, 0, 0, 100, 1, 0, 0, 100, 1, 1, 0, 0, 0, 100, 100, 100, 0, 0};
    for (int32_t w = 79; w <= 100; ++w) EXPECT_EQ(PluginWord(*plugin, w), defaults[w - 79]) << "word " << w;
    EXPECT_EQ(PluginWord(*plugin, 90), 100);  // the blue amplitude
    // Words 109 to 113, outside the range checked above, also hold fixed values after the first
    // start.
    EXPECT_EQ(PluginWord(*plugin, 109), 0);
    EXPECT_EQ(PluginWord(*plugin, 110), 0);
    EXPECT_EQ(PluginWord(*plugin, 111), 1);
    EXPECT_EQ(PluginWord(*plugin, 112), 100);
    EXPECT_EQ(PluginWord(*plugin, 113), 100);
    // The blue channel ran through the full factory sine (with amplitude 0
    // it would be flat at 127): samples 62 and 191 are blue, of those values.
    ASSERT_EQ(src.data[62], 62);
    ASSERT_EQ(src.data[191], 191);
    // Source 62 maps to 0 and source 191 maps to 254.
    EXPECT_EQ(out.data[62], 0);
    EXPECT_EQ(out.data[191], 254);
}

TEST(Render, SecondEntryRendersLikeTheFirst) {
    const fh::Image src = Astronaut(3, 16);
    fh::Image viaMain, viaHusk;
    // A fresh plug-in for each entry, so both renders start from factory settings.
    for (bool husk : {false, true}) {
        auto plugin = LoadRolvane();
        fh::HostOptions opt;
        opt.useHuskEntry = husk;
        fh::FilterHost host(opt);
        const fh::RunResult rr = host.Run(*plugin, src, nullptr, husk ? viaHusk : viaMain);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_EQ(rr.liveHandles, 0);
    }
    // Both entries must give the same bytes.
    EXPECT_TRUE(viaHusk.data == viaMain.data);
    EXPECT_TRUE(fh::WriteImage(Artifact("rolvane-astronaut-husk-entry.png"), viaHusk).ok);
}

TEST(Render, ProgressCountsRowsAndAbortStopsTheRun) {
    auto plugin = LoadRolvane();
    const fh::Image src = SweepImage(30, 40, 3, 8, 2);
    {
        fh::FilterHost host;
        fh::Image out;
        ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
        int32_t reports = 0;
        // Each progress event carries the rows done in a and the total rows in b.
        for (const fh::TraceEvent& e : host.trace()) {
            if (e.kind != "progress") continue;
            ++reports;
            EXPECT_EQ(e.b, src.height);
            // No report claims that every row is done: a stays below the height of 40.
            EXPECT_LT(e.a, src.height);
        }
        EXPECT_GT(reports, 0);
    }
    {
        fh::HostOptions opt;
        opt.abortAtRow = 5;
        fh::FilterHost host(opt);
        fh::Image out;
        const fh::RunResult rr = host.Run(*plugin, src, nullptr, out);
        // With an abort at row 5 the run fails with userCanceledErr and still frees its buffers.
        EXPECT_FALSE(rr.ok);
        EXPECT_EQ(rr.result, userCanceledErr);
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_TRUE(out.data == src.data);  // nothing written
    }
}

}  // namespace
