// A dialog-preview render (invocation mode 1) through the host, by the
// product's test switch, against the final pass of the same run: at proxy
// scale 1 with the whole image selected the preview shows the final
// colours; at scale 2 with a pan it shows the final image's pixels
// (2i + panX, 2row + panY).
#include "dapplix_support.h"

using namespace dapplixtest;

namespace {

// The preview item (10, 20, 318, 428) of the test switch; the proxy is
// centred in it.
constexpr int32_t kItemTop = 10, kItemLeft = 20, kItemHeight = 308, kItemWidth = 408;

using effecttest::ScopedEnv;

// What the screen shows of a final-pass pixel value of the document's depth.
int32_t Shown(const fh::Image& out, size_t k) {
    if (out.depth == 8) return out.data[k];
    // The 16-bit preview lays the colour through the full selection weight
    // 255 of 256, then the display takes the top eight bits.
    return std::min(((255 * Sample16(out, k)) >> 8) >> 7, 255);
}

struct Case {
    const char* name;
    int32_t channels, depth, scale, panX, panY;
    Words changes;
};

TEST(DapplixPreview, ShowsTheFinalPassColours) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Crop(SampleImage(), 80, 90, 320, 240);  // fits the 400 × 300 area
    ScopedEnv test("GIMBALUX_TEST", "1");
    const Case cases[] = {
        {"rgb8-scale1", 3, 8, 1, 0, 0, {}},
        {"rgb8-scale1-overlay", 3, 8, 1, 0, 0, {{50, 12}}},
        {"grey8-scale1", 1, 8, 1, 0, 0, {}},
        {"rgb16-scale1", 3, 16, 1, 0, 0, {}},
        // Antialias compares a pixel with its proxy neighbours, which are
        // not the final image's neighbours at other scales: off here.
        {"rgb8-scale2-pan", 3, 8, 2, 40, 24, {{48, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv scale("GIMBALUX_TEST_PREVIEW_SCALE", std::to_string(c.scale).c_str());
        ScopedEnv pan("GIMBALUX_TEST_PREVIEW_PAN", (std::to_string(c.panX) + "," + std::to_string(c.panY)).c_str());
        const fh::Image src = Converted(photo, c.channels, c.depth);
        HostRender r = RenderWithWords(*plugin, FactoryWords(c.changes), src);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(r.result.liveBuffers, 0);
        const fh::Image& screen = r.host->screen();
        ASSERT_TRUE(fh::WriteImage(Artifact(std::string("dapplix-preview-screen-") + c.name + ".png"), screen));

        // The proxy: the image from the pan on, every scale-th pixel.
        const int32_t pw = (src.width - c.panX) / c.scale, ph = (src.height - c.panY) / c.scale;
        const int32_t top = kItemTop + (kItemHeight - ph) / 2, left = kItemLeft + (kItemWidth - pw) / 2;
        size_t bad = 0, shown = 0;
        for (int32_t y = 0; y < ph; ++y) {
            for (int32_t x = 0; x < pw; ++x) {
                const uint8_t* s = screen.row(top + y) + 3 * (left + x);
                const size_t pixel = size_t(c.scale * y + c.panY) * src.width + size_t(c.scale * x + c.panX);
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t want = Shown(r.out, pixel * c.channels + (c.channels == 1 ? 0 : k));
                    bad += s[k] != want;
                }
                ++shown;
            }
        }
        EXPECT_EQ(shown, size_t(pw) * ph);
        EXPECT_EQ(bad, 0u);
    }
}

}  // namespace
