// Every plug-in through the host gives the same bytes whatever the number
// of processors it may use (GIMBALUX_PROCESSORS): one, two, a few, and more
// rows ahead than the image has, over an image whose height is no multiple of any
// block, grey and RGB at 8 and 16 bits, blended and plain.
#include <cstring>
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

// The words as they read in a trace: " 114=3 117=1".
std::string Spelled(const Words& words) {
    std::string text;
    for (const auto& [word, value] : words) text += " " + std::to_string(word) + "=" + std::to_string(value);
    return text;
}

// Renders src with the words on each of the processor counts: every render
// must give the first one's bytes, which are returned.
std::vector<uint8_t> RenderOnEachCount(fh::Plugin& plugin, const Words& words, const fh::Image& src,
                                       std::initializer_list<const char*> counts) {
    std::vector<uint8_t> first;
    for (const char* processors : counts) {
        SCOPED_TRACE(std::string("processors ") + processors);
        ScopedEnv env("GIMBALUX_PROCESSORS", processors);
        HostRender r = RenderWithWords(plugin, words, src);
        EXPECT_TRUE(r.result.ok) << r.result.message;
        if (!r.result.ok) return first;
        EXPECT_EQ(r.result.liveBuffers, 0);
        if (first.empty()) first = r.out.data;
        else EXPECT_TRUE(r.out.data == first);
    }
    return first;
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
                    SCOPED_TRACE("channels " + std::to_string(channels) + " depth " + std::to_string(depth) +
                                 " words" + Spelled(words));
                    const std::vector<uint8_t> single =
                        RenderOnEachCount(*plugin, words, src, {"1", "8", "2", "3", "64"});
                    // The effect did something: the comparison is not of copies.
                    EXPECT_NE(single, src.data);
                }
            }
        }
    }
}

TEST(Threads, EveryPluginGivesTheSameBytesOnOneAndOnEightProcessors) {
    for (const Case& c : Cases()) ExpectTheSameBytes(c);
}

TEST(Threads, EveryVelmoraStyleGivesTheSameBytesOnAnyNumberOfProcessors) { ExpectTheSameBytes(VelmoraCase()); }

// A w x h picture from the photograph from (left, top) on, reflected at its
// sides where it is too small: edges everywhere, no seam.
fh::Image Reflected(const fh::Image& photo, int32_t left, int32_t top, int32_t w, int32_t h) {
    auto fold = [](int32_t v, int32_t n) {
        v %= 2 * n;
        return v < n ? v : 2 * n - 1 - v;
    };
    fh::Image out;
    out.allocate(w, h, photo.channels, photo.depth);
    const size_t bpp = size_t(photo.channels) * photo.bytesPerSample();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(out.row(y) + x * bpp, photo.row(fold(top + y, photo.height)) + fold(left + x, photo.width) * bpp,
                        bpp);
    return out;
}

// Velmora's tiles on the workers over tile grids of every shape: one tile,
// one row of several (more tiles than workers, fewer), sides that are and
// are not multiples of 256 (an empty last tile), one pixel wide and high.
// The line styles' neighbouring tiles raise the same canvas pixels at once.
TEST(Threads, VelmoraTileGridsGiveTheSameBytesOnAnyNumberOfProcessors) {
    struct Geometry {
        int32_t left, top, w, h;
    };
    const Geometry geometries[] = {{0, 0, 90, 70},   {3, 5, 1100, 40}, {20, 30, 600, 300},
                                   {0, 0, 512, 256}, {40, 9, 1, 300},  {9, 40, 700, 1}};
    const std::vector<Words> settings = {{{114, 3}}, {{114, 5}}, {{114, 3}, {117, 2}}, {{114, 1}}, {{114, 4}},
                                         {{114, 11}}};
    const fh::Image photo = SampleImage();
    auto plugin = LoadPlugin(Velmora_PLUGIN);
    ASSERT_TRUE(plugin);
    for (const Geometry& at : geometries) {
        const fh::Image src = Converted(Reflected(photo, at.left, at.top, at.w, at.h), at.w > 600 ? 1 : 3,
                                        at.h == 256 ? 16 : 8);
        for (const Words& words : settings) {
            SCOPED_TRACE(std::to_string(at.w) + " x " + std::to_string(at.h) + " words" + Spelled(words));
            const std::vector<uint8_t> single = RenderOnEachCount(*plugin, words, src, {"1", "2", "3", "8"});
            if (at.w > 1 && at.h > 1) {
                EXPECT_NE(single, src.data);
            }
        }
    }
}

}  // namespace
