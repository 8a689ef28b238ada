// The opening settings in the first memory dot: every product keeps them on
// a host that shows previews; on one without display-pixels only Kestrune
// does (the others need the preview the dot's picture comes from).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/dialog_run.h"
#include "support/effect_runs.h"

using namespace effecttest;
using namespace dialogtest;

namespace {

int32_t BigWordAt(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]));
}

TEST(OpeningDot, KeptWithoutDisplayPixelsByKestruneOnly) {
    const fh::Image photo = Crop(SampleImage(), 0, 0, 96, 80);
    struct Case {
        const char* product;
        const char* path;
        const char* extension;
        bool displayPixels;
        bool kept;
        const char* script;
    };
    // Kestrune's script moves the relief depth (word 116, at byte 12 of its
    // file) from its opening 25 to 80 before OK: the dot keeps 25.
    const Case cases[] = {
        {"Kestrune", Kestrune_PLUGIN, "m8k", true, true, "drag-slider 19 80\nclick 1\n"},
        {"Kestrune", Kestrune_PLUGIN, "m8k", false, true, "drag-slider 19 80\nclick 1\n"},
        {"Dapplix", Dapplix_PLUGIN, "m9w", true, true, "click 1\n"},
        {"Dapplix", Dapplix_PLUGIN, "m9w", false, false, "click 1\n"},
        {"Rolvane", Rolvane_PLUGIN, "m7k", false, false, "click 1\n"},
    };
    const std::string preferences = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + (c.displayPixels ? " with" : " without") + " display-pixels");
        std::filesystem::remove_all(preferences);
        auto plugin = LoadPlugin(c.path);
        ASSERT_TRUE(plugin);
        fh::HostOptions opt;
        opt.callParameters = true;
        opt.displayPixels = c.displayPixels;
        opt.uiScript = ScriptFile(std::string("opening-dot-") + c.product + ".txt", c.script);
        fh::FilterHost host(opt);
        fh::Image out;
        const fh::RunResult rr = host.Run(*plugin, photo, nullptr, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        const std::string dot = preferences + "/" + c.product + " memory dot 0." + c.extension;
        ASSERT_EQ(std::filesystem::exists(dot), c.kept) << dot;
        if (!c.kept || std::string(c.product) != "Kestrune") continue;
        std::ifstream in(dot, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 60u);
        EXPECT_EQ(BigWordAt(bytes, 0), 190);
        EXPECT_EQ(BigWordAt(bytes, 12), 25);
        EXPECT_EQ(RecordedLong(host, FourCC("0001")), 80);
    }
}

}  // namespace
