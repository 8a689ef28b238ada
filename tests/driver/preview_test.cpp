// A one-pass preview through the host: the proxy the host samples, the
// unfiltered source laid over the checkerboard, drawn progressively and
// redrawn, compared with a numpy recomputation of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "driver_support.h"

using namespace testsupport;

namespace {

void WriteRaw(const std::string& path, const fh::Image& img) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.data.data()), std::streamsize(img.data.size()));
}

// Selected everywhere but a soft-edged hole, and a margin of unselected rows
// at the top so that the selection starts below the image's top.
fh::Image HoleMask(int32_t w, int32_t h) {
    fh::Image m;
    m.allocate(w, h, 1, 8);
    for (int32_t y = 12; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double d = std::hypot(x - w * 0.5, y - h * 0.5);
            m.row(y)[x] = uint8_t(std::clamp((d - h * 0.2) * 8.0, 0.0, 255.0));
        }
    }
    return m;
}

TEST(Preview, ScreenShowsThePointSampledSourceOverTheCheckerboard) {
    struct Case {
        int32_t channels, depth, scale;
        const char* hostSig;
    };
    for (const Case& c : {Case{3, 8, 1, "FLTH"}, Case{3, 8, 2, "8BIM"}, Case{3, 8, 4, "FLTH"}, Case{1, 16, 2, "FLTH"},
                          Case{3, 32, 4, "8ELE"}}) {
        const std::string tag = std::to_string(c.channels) + "ch" + std::to_string(c.depth) + "-scale" +
                                std::to_string(c.scale) + "-" + c.hostSig;
        SCOPED_TRACE(tag);
        ScopedEnv preview("GIMBALUX_TEST_PREVIEW_SCALE", std::to_string(c.scale).c_str());
        auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
        fh::HostOptions opt;
        opt.hostSig = FourCC(c.hostSig[0] == '8' ? (c.hostSig[1] == 'B' ? "8BIM" : "8ELE") : "FLTH");
        fh::FilterHost host(opt);
        // The 8-bit scale-2 case shows the sample photograph, for a person to look at.
        fh::Image src = RandomImage(700, 500, c.channels, c.depth, 31);
        if (c.depth == 8 && c.scale == 2) {
            ASSERT_TRUE(fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", src));
        }
        const fh::Image mask = HoleMask(src.width, src.height);
        fh::Image out;
        fh::RunResult rr = host.Run(*plugin, src, &mask, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        // The proxy came from the host at the scale asked for.
        bool sampled = false;
        for (const fh::TraceEvent& e : host.trace())
            sampled |= e.kind == "advanceState" && e.inputRate == (c.scale << 16);
        EXPECT_TRUE(sampled);

        const std::string base = std::string(TEST_SCRATCH_DIR) + "/preview-" + tag;
        WriteRaw(base + "-src.raw", src);
        WriteRaw(base + "-mask.raw", mask);
        WriteRaw(base + "-screen.raw", host.screen());
        ASSERT_TRUE(fh::WriteImage(std::string(TEST_ARTIFACTS_DIR) + "/preview-screen-" + tag + ".png", host.screen()));
        const std::string cmd = std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR +
                                "/tests/tools/preview_screen.py " + std::to_string(src.width) + " " +
                                std::to_string(src.height) + " " + std::to_string(c.channels) + " " +
                                std::to_string(c.depth) + " " + std::to_string(c.scale) + " " + base + "-src.raw " +
                                base + "-mask.raw " + base + "-screen.raw";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
}

TEST(Preview, EightBimHostDrawsEveryHundredthRow) {
    ScopedEnv preview("GIMBALUX_TEST_PREVIEW_SCALE", "1");
    for (const char* sig : {"8BIM", "FLTH"}) {
        auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
        fh::HostOptions opt;
        opt.hostSig = FourCC(sig[0] == '8' ? "8BIM" : "FLTH");
        fh::FilterHost host(opt);
        const fh::Image src = RandomImage(100, 250, 1, 8, 5);
        fh::Image out;
        ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
        std::vector<int32_t> rows;  // destination rows of each drawing
        for (const fh::TraceEvent& e : host.trace())
            if (e.kind == "displayPixels") rows.push_back(e.a);
        // The proxy is 250 rows in a 300-row area, centred in the 308-row item
        // at top 10 + (308 - 250) / 2 = 39.
        if (sig[0] == '8') {
            // After rows 99 and 199, then the redraw of the rest.
            EXPECT_EQ(rows, (std::vector<int32_t>{39, 39 + 99, 39 + 199}));
        } else {
            // One drawing per finished row (row 0's call has nothing to draw), then the last row.
            ASSERT_EQ(rows.size(), 250u);
            EXPECT_EQ(rows.front(), 39);
            EXPECT_EQ(rows.back(), 39 + 249);
        }
    }
}

}  // namespace
