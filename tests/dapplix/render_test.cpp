// The built plug-in through the host: the factory pattern over the sample
// photograph, grey and RGB at 8, 16 and 32 bits, blends over the photograph
// and a selection mask. Rendered images are left in the test artifacts.
#include <cmath>

#include "dapplix_support.h"

using namespace dapplixtest;

namespace {

constexpr int32_t kGlueOverlay = 12;
constexpr int32_t kGlueColor = 15;

TEST(DapplixRender, FactoryPatternOverTheSamplePhotograph) {
    auto plugin = LoadDapplix();
    const fh::Image src = SampleImage();
    HostRender r = RenderWithWords(*plugin, FactoryWords(), src);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(r.result.liveBuffers, 0);
    EXPECT_EQ(r.result.liveHandles, 0);
    ASSERT_TRUE(fh::WriteImage(Artifact("dapplix-factory-astronaut.png"), r.out));

    // The pattern does not read the photograph: with glue mode 1 another
    // image of the same size gets the same pixels.
    fh::Image flat;
    flat.allocate(src.width, src.height, 3, 8);
    HostRender again = RenderWithWords(*plugin, FactoryWords(), flat);
    ASSERT_TRUE(again.result.ok);
    EXPECT_EQ(again.out.data, r.out.data);

    // A pattern, not a flat colour.
    size_t distinct = 0;
    for (size_t i = 3; i < r.out.data.size(); i += 3) distinct += r.out.data[i] != r.out.data[0];
    EXPECT_GT(distinct, r.out.data.size() / 6);
}

TEST(DapplixRender, CentrePixelTakesMapEntry127) {
    auto plugin = LoadDapplix();
    fh::Image src;
    src.allocate(33, 33, 3, 8);
    HostRender r = RenderWithWords(*plugin, FactoryWords({{48, 0}}), src);
    ASSERT_TRUE(r.result.ok);
    const uint8_t* centre = r.out.row(16) + 16 * 3;
    // The factory maps' entry 127 (red phase -58, green -7, blue -90).
    EXPECT_EQ(centre[0], 251);
    EXPECT_EQ(centre[1], 153);
    EXPECT_EQ(centre[2], 168);
}

TEST(DapplixRender, BlendedOverThePhotograph) {
    auto plugin = LoadDapplix();
    const fh::Image src = SampleImage();
    HostRender plain = RenderWithWords(*plugin, FactoryWords(), src);
    ASSERT_TRUE(plain.result.ok);
    for (auto [glue, name] : {std::pair{kGlueOverlay, "overlay"}, std::pair{kGlueColor, "color"}}) {
        SCOPED_TRACE(name);
        HostRender r = RenderWithWords(*plugin, FactoryWords({{50, glue}}), src);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        ASSERT_TRUE(fh::WriteImage(Artifact(std::string("dapplix-") + name + "-astronaut.png"), r.out));
        // The photograph shows through: the result follows the source's
        // lightness far more than the plain pattern does.
        auto correlation = [&](const fh::Image& a) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            const size_t n = size_t(src.width) * src.height;
            for (size_t i = 0; i < n; ++i) {
                const double x = (77.0 * a.data[3 * i] + 150.0 * a.data[3 * i + 1] + 28.0 * a.data[3 * i + 2]) / 255;
                const double y =
                    (77.0 * src.data[3 * i] + 150.0 * src.data[3 * i + 1] + 28.0 * src.data[3 * i + 2]) / 255;
                sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
            }
            const double cov = sab / n - sa / n * sb / n;
            return cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
        };
        EXPECT_GT(correlation(r.out), 0.5);
        EXPECT_LT(std::fabs(correlation(plain.out)), 0.2);
    }
}

// Grey and RGB at 8, 16 and 32 bits: the pattern is the same map entries at
// every depth, scaled by depth (16 bits: entry × 128; 32 bits:
// entry / 256) and brought to grey by Output_a_Pixel's luma.
TEST(DapplixRender, GreyAndRGBAtEveryDepth) {
    auto plugin = LoadDapplix();
    const fh::Image photo = SampleImage();
    const fh::Image src8 = Crop(photo, 100, 60, 240, 180);
    const Words words = FactoryWords({{50, kGlueOverlay}});
    // The RGB 8-bit render with glue 1 gives the map entries of every pixel.
    HostRender entries = RenderWithWords(*plugin, FactoryWords(), src8);
    ASSERT_TRUE(entries.result.ok);

    for (int32_t channels : {1, 3}) {
        for (int32_t depth : {8, 16, 32}) {
            const std::string tag = std::string(channels == 1 ? "grey" : "rgb") + std::to_string(depth);
            SCOPED_TRACE(tag);
            const fh::Image src = Converted(src8, channels, depth);
            // Glue mode 1: exact expectations.
            HostRender r = RenderWithWords(*plugin, FactoryWords(), src);
            ASSERT_TRUE(r.result.ok) << r.result.message;
            EXPECT_EQ(r.result.liveBuffers, 0);
            ASSERT_EQ(r.out.channels, channels);
            ASSERT_EQ(r.out.depth, depth);
            size_t bad = 0;
            const size_t n = size_t(src.width) * src.height;
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* e = entries.out.data.data() + 3 * i;
                for (int32_t c = 0; c < channels; ++c) {
                    const size_t k = i * channels + c;
                    if (depth == 8) {
                        const int32_t want = channels == 1 ? (77 * e[0] + 150 * e[1] + 28 * e[2]) >> 8 : e[c];
                        bad += r.out.data[k] != want;
                    } else if (depth == 16) {
                        const int32_t want =
                            channels == 1 ? (77 * 128 * e[0] + 150 * 128 * e[1] + 28 * 128 * e[2]) >> 8 : 128 * e[c];
                        bad += Sample16(r.out, k) != want;
                    } else {
                        const float u[3] = {e[0] / 256.0f, e[1] / 256.0f, e[2] / 256.0f};
                        const float want =
                            channels == 1 ? (77.0f * u[0] + 150.0f * u[1] + 28.0f * u[2]) * (1.0f / 255.0f) : u[c];
                        bad += SampleF(r.out, k) != want;
                    }
                }
            }
            EXPECT_EQ(bad, 0u);
            // A blend at this depth, for a person to look at (32 bits are
            // written unblended).
            HostRender blended = RenderWithWords(*plugin, words, src);
            ASSERT_TRUE(blended.result.ok);
            ASSERT_TRUE(
                fh::WriteImage(Artifact("dapplix-overlay-" + tag + (depth == 32 ? ".tif" : ".png")), blended.out));
        }
    }
}

// A selection: the filter runs over the selection's bounding box, whose
// size and centre the pattern is normalised to, and the host lays the result
// in through the mask.
TEST(DapplixRender, WithASelectionMask) {
    auto plugin = LoadDapplix();
    const fh::Image src = SampleImage();
    fh::Image mask;
    mask.allocate(src.width, src.height, 1, 8);
    // A hard-edged ellipse with a soft rim, bounding box (140..380, 60..260).
    const int32_t left = 140, top = 60, right = 380, bottom = 260;
    for (int32_t y = 0; y < src.height; ++y) {
        for (int32_t x = 0; x < src.width; ++x) {
            const double dx = (x + 0.5 - (left + right) / 2.0) / ((right - left) / 2.0);
            const double dy = (y + 0.5 - (top + bottom) / 2.0) / ((bottom - top) / 2.0);
            const double d = std::sqrt(dx * dx + dy * dy);
            mask.row(y)[x] = d < 0.8 ? 255 : d < 1.0 ? uint8_t((1.0 - d) / 0.2 * 255.0) : 0;
        }
    }
    HostRender r = RenderWithWords(*plugin, FactoryWords(), src, &mask);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(r.result.liveBuffers, 0);

    // The same pattern as a whole image of the bounding box's size.
    int32_t bl = src.width, bt = src.height, br = 0, bb = 0;
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x)
            if (mask.row(y)[x])
                bl = std::min(bl, x), bt = std::min(bt, y), br = std::max(br, x + 1), bb = std::max(bb, y + 1);
    fh::Image box;
    box.allocate(br - bl, bb - bt, 3, 8);
    HostRender alone = RenderWithWords(*plugin, FactoryWords(), box);
    ASSERT_TRUE(alone.result.ok);
    size_t selected = 0, bad = 0;
    for (int32_t y = 0; y < src.height; ++y) {
        for (int32_t x = 0; x < src.width; ++x) {
            const uint8_t m = mask.row(y)[x];
            const uint8_t* got = r.out.row(y) + 3 * x;
            if (m == 255) {
                ++selected;
                const uint8_t* want = alone.out.row(y - bt) + 3 * (x - bl);
                bad += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            } else if (m == 0) {
                const uint8_t* want = src.row(y) + 3 * x;
                bad += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        }
    }
    EXPECT_GT(selected, 10000u);
    EXPECT_EQ(bad, 0u);
    ASSERT_TRUE(fh::WriteImage(Artifact("dapplix-selection-mask.png"), mask));
    ASSERT_TRUE(fh::WriteImage(Artifact("dapplix-factory-selection-astronaut.png"), r.out));
    HostRender blended = RenderWithWords(*plugin, FactoryWords({{50, kGlueOverlay}}), src, &mask);
    ASSERT_TRUE(blended.result.ok);
    ASSERT_TRUE(fh::WriteImage(Artifact("dapplix-overlay-selection-astronaut.png"), blended.out));
}

// The command line a user types.
TEST(DapplixRender, FilterhostCommandLine) {
    const std::string out = Scratch("dapplix-cli.png");
    std::remove(out.c_str());
    const std::string cmd = std::string(FILTERHOST_EXE) + " --plugin " + Dapplix_PLUGIN + " " + GIMBALUX_SOURCE_DIR +
                            "/samples/astronaut.png " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fh::Image img;
    ASSERT_TRUE(fh::ReadImage(out, img).ok);
    EXPECT_EQ(img.width, 512);
}

}  // namespace
