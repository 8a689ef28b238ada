// Every plug-in through the host gives the same bytes whatever the number
// of processors it may use (GIMBALUX_PROCESSORS): one, two, a few, and more
// rows ahead than the image has, over an image whose height is no multiple of any
// block, grey and RGB at 8 and 16 bits, blended and plain.
#include <string>
#include <vector>

#include "support/effect_runs.h"

using namespace effecttest;

namespace {

constexpr int32_t kWordGlue = 50;

struct Case {
    const char* product;
    const char* path;
    std::vector<Words> settings;  // the product's factory words, with these changed
};

std::vector<Case> Cases() {
    return {
        // Dapplix: factory (antialiased through the palette), overlay over the
        // photograph, additive threefold symmetry, and antialiasing off.
        {"Dapplix", Dapplix_PLUGIN, {{}, {{kWordGlue, 12}}, {{112, 1}, {130, 3}, {kWordGlue, 9}}, {{48, 0}}}},
        {"Rolvane", Rolvane_PLUGIN, {{}, {{kWordGlue, 10}}}},
        {"Kestrune", Kestrune_PLUGIN, {{}}},
    };
}

// Velmora in each of its 13 styles (word 114); the line styles also with
// one gradient axis (word 117), whose ridge points may land far from their pixel.
Case VelmoraCase() {
    Case c{"Velmora", Velmora_PLUGIN, {}};
    for (int32_t style = 1; style <= 13; ++style) c.settings.push_back({{114, style}});
    c.settings.push_back({{114, 3}, {117, 1}});
    c.settings.push_back({{114, 5}, {117, 2}});
    return c;
}

// The same bytes with 1, 2, 3, 8 and more processors than rows.
void ExpectTheSameBytes(const Case& c) {
    const fh::Image photo = Crop(SampleImage(), 7, 3, 301, 77);
    SCOPED_TRACE(c.product);
    {
        auto plugin = LoadPlugin(c.path);
        ASSERT_TRUE(plugin);
        for (int32_t channels : {1, 3}) {
            for (int32_t depth : {8, 16}) {
                const fh::Image src = Converted(photo, channels, depth);
                for (const Words& words : c.settings) {
                    std::string changed;
                    for (const auto& [word, value] : words)
                        changed += " " + std::to_string(word) + "=" + std::to_string(value);
                    SCOPED_TRACE("channels " + std::to_string(channels) + " depth " + std::to_string(depth) +
                                 " words" + changed);
                    std::vector<uint8_t> single;
                    for (const char* processors : {"1", "8", "2", "3", "64"}) {
                        SCOPED_TRACE(std::string("processors ") + processors);
                        ScopedEnv env("GIMBALUX_PROCESSORS", processors);
                        HostRender r = RenderWithWords(*plugin, words, src);
                        ASSERT_TRUE(r.result.ok) << r.result.message;
                        EXPECT_EQ(r.result.liveBuffers, 0);
                        if (single.empty()) {
                            single = r.out.data;
                            // The effect did something: the comparison is not of copies.
                            EXPECT_NE(single, src.data);
                        } else {
                            EXPECT_TRUE(r.out.data == single);
                        }
                    }
                }
            }
        }
    }
}

TEST(Threads, EveryPluginGivesTheSameBytesOnOneAndOnEightProcessors) {
    for (const Case& c : Cases()) ExpectTheSameBytes(c);
}

TEST(Threads, EveryVelmoraStyleGivesTheSameBytesOnAnyNumberOfProcessors) { ExpectTheSameBytes(VelmoraCase()); }

}  // namespace
