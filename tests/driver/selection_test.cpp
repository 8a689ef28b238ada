// A selection: the filter works on the mask's bounding box and the host lays
// the result in through the mask. Checked against a numpy recomputation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "driver_support.h"

using namespace testsupport;

namespace {

void WriteRaw(const std::string& path, const fh::Image& img) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.data.data()), std::streamsize(img.data.size()));
}

// A mask with a soft-edged blob off-centre, so that its bounding box is a
// strict part of the image and partly selected pixels abound.
fh::Image BlobMask(int32_t w, int32_t h) {
    fh::Image m;
    m.allocate(w, h, 1, 8);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double dx = x - w * 0.6, dy = y - h * 0.4;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double v = std::clamp((w * 0.2 - d) * 40.0, 0.0, 255.0);
            m.row(y)[x] = uint8_t(v);
        }
    }
    return m;
}

TEST(Selection, MaskedRunMatchesIndependentComposite) {
    struct Case {
        int32_t channels, depth;
        bool advance;
    };
    for (const Case& c : {Case{3, 8, true}, Case{1, 8, false}, Case{4, 8, true}, Case{3, 16, true},
                          Case{2, 16, false}, Case{3, 32, true}}) {
        const std::string tag =
            std::to_string(c.channels) + "ch" + std::to_string(c.depth) + (c.advance ? "" : "noadv");
        SCOPED_TRACE(tag);
        auto plugin = LoadPlugin(TEST_INVERT_PLUGIN);
        fh::HostOptions opt;
        opt.advanceState = c.advance;
        fh::FilterHost host(opt);
        const fh::Image src = RandomImage(41, 27, c.channels, c.depth, 11);
        const fh::Image mask = BlobMask(41, 27);
        fh::Image out;
        fh::RunResult rr = host.Run(*plugin, src, &mask, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        // The filter saw only the selection's bounding box.
        const Rect f = host.record().filterRect;
        EXPECT_GT(f.top, 0);
        EXPECT_LT(f.right, 41);

        const std::string base = std::string(TEST_SCRATCH_DIR) + "/selection-" + tag;
        WriteRaw(base + "-src.raw", src);
        WriteRaw(base + "-mask.raw", mask);
        WriteRaw(base + "-out.raw", out);
        const std::string cmd = std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR +
                                "/tests/tools/selection_composite.py 41 27 " + std::to_string(c.channels) + " " +
                                std::to_string(c.depth) + " " + base + "-src.raw " + base + "-mask.raw " + base +
                                "-out.raw";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
}

TEST(Selection, MaskRowsAroundEachRowAreDelivered) {
    auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
    fh::FilterHost host;
    const fh::Image src = RandomImage(30, 30, 1, 8, 12);
    fh::Image mask;
    mask.allocate(30, 30, 1, 8);
    for (int32_t y = 10; y < 20; ++y)
        for (int32_t x = 5; x < 25; ++x) mask.row(y)[x] = 255;
    fh::Image out;
    ASSERT_TRUE(host.Run(*plugin, src, &mask, out).ok);
    // Each advance asks for rows y-2 .. y+1 of the selection, clipped to it.
    std::vector<std::pair<int, int>> got;
    for (const fh::TraceEvent& e : host.trace()) {
        if (e.kind != "advanceState") continue;
        if (e.outRect.bottom <= e.outRect.top) continue;
        EXPECT_EQ(e.maskRect.left, 5);
        EXPECT_EQ(e.maskRect.right, 25);
        got.emplace_back(e.outRect.top, e.maskRect.top * 100 + e.maskRect.bottom);
    }
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], std::make_pair(10, 10 * 100 + 12));   // first row: rows 10, 11
    EXPECT_EQ(got[5], std::make_pair(15, 13 * 100 + 17));   // middle row y: y-2 .. y+1
    EXPECT_EQ(got[9], std::make_pair(19, 17 * 100 + 20));   // last row: clipped at the bottom
}

}  // namespace
