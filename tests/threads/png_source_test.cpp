// Every plug-in through the host over a PNG that is still decoding while the
// filter runs gives the bytes of the same run over the image read whole,
// whatever rows it asks for and in whatever order.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>
#include <string>

#include "host/core/image_source.h"
#include "support/effect_runs.h"

using namespace effecttest;

namespace {

TEST(PngSource, EveryPluginGivesTheBytesOfTheImageReadWhole) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string png = std::string(tmp && *tmp ? tmp : TEST_SCRATCH_DIR) + "/png-source.png";
    const fh::Image photo = SampleImage();
    struct Product {
        const char* name;
        const char* path;
    };
    for (const Product& p : {Product{"Dapplix", Dapplix_PLUGIN}, Product{"Rolvane", Rolvane_PLUGIN},
                             Product{"Kestrune", Kestrune_PLUGIN}, Product{"Velmora", Velmora_PLUGIN}}) {
        SCOPED_TRACE(p.name);
        auto plugin = LoadPlugin(p.path);
        ASSERT_TRUE(plugin);
        for (int32_t channels : {1, 3}) {
            for (int32_t depth : {8, 16}) {
                SCOPED_TRACE("channels " + std::to_string(channels) + " depth " + std::to_string(depth));
                ASSERT_TRUE(fh::WriteImage(png, Converted(photo, channels, depth)));
                fh::Image whole;
                ASSERT_TRUE(fh::ReadImage(png, whole));
                const HostRender reference = RenderWithWords(*plugin, {}, whole);
                ASSERT_TRUE(reference.result.ok) << reference.result.message;

                std::unique_ptr<fh::ImageSource> source;
                ASSERT_TRUE(fh::OpenImage(png, &source));
                fh::FilterHost host;
                fh::Image out;
                const fh::RunResult rr = host.Run(*plugin, *source, nullptr, out);
                ASSERT_TRUE(rr.ok) << rr.message;
                EXPECT_EQ(rr.liveBuffers, 0);
                EXPECT_TRUE(out.data == reference.out.data);
                EXPECT_NE(out.data, whole.data);  // the effect did something
            }
        }
    }
    std::remove(png.c_str());
}

}  // namespace

namespace {

// A decoder that gives no row until it is let go.
struct GatedDecoder : fh::ImageSource::Decoder {
    std::atomic<bool>* gate;
    explicit GatedDecoder(std::atomic<bool>* g) : gate(g) {}
    std::string Decode(fh::Image& img, const std::function<bool(int32_t)>& ready) override {
        while (!gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::fill(img.data.begin(), img.data.end(), uint8_t(7));
        ready(img.height);
        return "";
    }
};

// A wait for rows still being decoded tells how far the decoding is while it
// waits (the host draws its reading bar from it), and ends once they are there.
TEST(PngSource, AWaitForRowsBeingDecodedTellsHowFarTheDecodingIs) {
    std::atomic<bool> gate{false};
    fh::Image img;
    img.allocate(8, 6, 3, 8);
    fh::ImageSource source(std::move(img), std::make_unique<GatedDecoder>(&gate), "gated.png");
    std::vector<std::pair<int32_t, int32_t>> told;
    EXPECT_TRUE(source.WaitRows(6, [&](int32_t ready, int32_t height) {
        told.emplace_back(ready, height);
        gate = true;  // told once: the decoder may go on
    }));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(0, 6));
    EXPECT_EQ(source.image().data[0], 7);
}

}  // namespace
