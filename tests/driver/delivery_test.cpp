// What the host hands a plug-in and takes back, over a table of tile
// layouts (whole rows, input past the edges, tiles over the edges, plane
// subsets, single rows and columns, output alone), every depth and channel
// count, rows padded or not (unpadded whole rows go straight into the
// output image; padded ones through the host's buffer), tiles through
// advanceState or one per Continue: each inData must hold what the source
// holds there, padded as asked, and the output must be the source with the
// probe's values over each outRect, whatever it wrote into row padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver_support.h"
#include "host/core/host.h"
#include "support/tile_probe.h"

namespace {

constexpr int32_t kW = 37, kH = 23;

Rect R(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
}

struct Layout {
    const char* name;
    std::function<std::vector<ProbeTile>(int16_t lastPlane)> tiles;
};

std::vector<ProbeTile> Bands(int16_t last, int32_t grow, int16_t padding, int16_t inLo, int16_t inHi, int16_t outHi) {
    std::vector<ProbeTile> t;
    for (int32_t y = 0; y < kH; y += 5) {
        ProbeTile p;
        p.outRect = R(y, 0, std::min(y + 5, kH), kW);
        p.inRect = R(y - grow, -grow, std::min(y + 5, kH) + grow, kW + grow);
        p.inLo = inLo;
        p.inHi = inHi;
        p.outLo = 0;
        p.outHi = outHi;
        p.inputPadding = padding;
        t.push_back(p);
    }
    (void)last;
    return t;
}

const Layout kLayouts[] = {
    {"whole rows", [](int16_t last) { return Bands(last, 0, plugInWantsEdgeReplication, 0, last, last); }},
    {"input past every edge", [](int16_t last) { return Bands(last, 3, plugInWantsEdgeReplication, 0, last, last); }},
    {"tiles over the edges, constant padding",
     [](int16_t last) {
         std::vector<ProbeTile> t;
         for (int32_t y = -2; y < kH; y += 6)
             for (int32_t x = -3; x < kW; x += 8) {
                 ProbeTile p;
                 p.outRect = R(y, x, y + 6, x + 8);
                 p.inRect = R(y - 1, x - 1, y + 7, x + 9);
                 p.inHi = p.outHi = last;
                 p.inputPadding = 0x5A;
                 t.push_back(p);
             }
         return t;
     }},
    {"plane subsets",
     [](int16_t last) {
         const int16_t one = std::min<int16_t>(1, last);
         return Bands(last, 2, plugInDoesNotWantPadding, one, one, one);
     }},
    {"last column, last row, first pixel",
     [](int16_t last) {
         std::vector<ProbeTile> t(3);
         t[0].outRect = t[0].inRect = R(0, kW - 1, kH, kW);
         t[1].outRect = t[1].inRect = R(kH - 1, 0, kH, kW);
         t[2].outRect = t[2].inRect = R(0, 0, 1, 1);
         for (ProbeTile& p : t) {
             p.inHi = p.outHi = last;
             p.inLo = p.outLo = last;  // one plane: the last
             p.inputPadding = 0;
         }
         return t;
     }},
    {"output alone",
     [](int16_t last) {
         std::vector<ProbeTile> t = Bands(last, 0, 0, 0, last, last);
         for (ProbeTile& p : t) p.inRect = R(0, 0, 0, 0);
         return t;
     }},
};

// One sample of img at (x, y, p) as bytes.
const uint8_t* Sample(const fh::Image& img, int32_t x, int32_t y, int32_t p) {
    return img.row(y) + (size_t(x) * img.channels + p) * img.bytesPerSample();
}

// What inData must hold for tile t, rows packed; `known` is false where the
// plug-in asked for no padding (whatever is there is the host's).
void ExpectedIn(const fh::Image& src, const ProbeTile& t, std::vector<uint8_t>* bytes, std::vector<bool>* known) {
    const int32_t bps = src.bytesPerSample();
    bytes->clear();
    known->clear();
    for (int32_t y = t.inRect.top; y < t.inRect.bottom; ++y)
        for (int32_t x = t.inRect.left; x < t.inRect.right; ++x)
            for (int32_t p = t.inLo; p <= t.inHi; ++p) {
                const bool inside = x >= 0 && x < src.width && y >= 0 && y < src.height;
                for (int32_t b = 0; b < bps; ++b) {
                    if (inside || t.inputPadding == plugInWantsEdgeReplication) {
                        const int32_t cx = std::clamp(x, 0, src.width - 1), cy = std::clamp(y, 0, src.height - 1);
                        bytes->push_back(Sample(src, cx, cy, p)[b]);
                        known->push_back(true);
                    } else {
                        bytes->push_back(uint8_t(t.inputPadding & 0xFF));
                        known->push_back(t.inputPadding != plugInDoesNotWantPadding);
                    }
                }
            }
}

// The source with the probe's values over every tile's outRect, later tiles on top.
fh::Image ExpectedOut(const fh::Image& src, const std::vector<ProbeTile>& tiles) {
    fh::Image out = src;
    for (size_t k = 0; k < tiles.size(); ++k) {
        const ProbeTile& t = tiles[k];
        for (int32_t y = std::max<int32_t>(t.outRect.top, 0); y < std::min<int32_t>(t.outRect.bottom, src.height); ++y)
            for (int32_t x = std::max<int32_t>(t.outRect.left, 0); x < std::min<int32_t>(t.outRect.right, src.width);
                 ++x)
                for (int32_t p = t.outLo; p <= t.outHi; ++p) {
                    uint8_t* s = out.row(y) + (size_t(x) * out.channels + p) * out.bytesPerSample();
                    const uint8_t v = TileProbeValue(x, y, p, int32_t(k));
                    if (src.depth == 8) {
                        *s = v;
                    } else if (src.depth == 16) {
                        const uint16_t u = uint16_t(v * 128 + p);
                        std::memcpy(s, &u, 2);
                    } else {
                        const float f = float(v) / 256.0f;
                        std::memcpy(s, &f, 4);
                    }
                }
    }
    return out;
}

TEST(HostDelivery, EveryLayoutDepthAndRowPaddingDeliversAndTakesBackExactly) {
    std::string error;
    auto plugin = fh::Plugin::Load(TILE_PROBE_PLUGIN, "", &error);
    ASSERT_TRUE(plugin) << error;
    for (const Layout& layout : kLayouts)
        for (int32_t depth : {8, 16, 32})
            for (int32_t channels = 1; channels <= 4; ++channels) {
                const fh::Image src = testsupport::RandomImage(kW, kH, channels, depth, uint32_t(depth * 10 + channels));
                const std::vector<ProbeTile> tiles = layout.tiles(int16_t(channels - 1));
                const fh::Image want = ExpectedOut(src, tiles);
                std::vector<uint8_t> unpadded;  // the output of rows without padding
                for (int32_t rowPadding : {0, 5})
                    for (bool advance : {true, false})
                        for (bool scribble : {false, true}) {
                            SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(channels) + " channels at " +
                                         std::to_string(depth) + " bits, row padding " +
                                         std::to_string(rowPadding) + (advance ? ", advanceState" : ", Continue") +
                                         (scribble ? ", writes into row padding" : ""));
                            ProbeScript script;
                            script.tiles = tiles;
                            script.advance = advance;
                            script.scribblePadding = scribble;
                            TileProbeSet(script);
                            fh::HostOptions opt;
                            opt.rowPadding = rowPadding;
                            fh::FilterHost host(opt);
                            fh::Image out;
                            const fh::RunResult r = host.Run(*plugin, src, nullptr, out);
                            ASSERT_TRUE(r.ok) << r.message;
                            EXPECT_EQ(r.liveBuffers, 0);

                            const ProbeSeen& seen = TileProbeSeen();
                            ASSERT_EQ(seen.in.size(), tiles.size());
                            // Rows are whole samples apart, padded or not: a
                            // plug-in steps through deep rows in samples.
                            for (const auto& [in, outRow] : seen.rowBytes) {
                                EXPECT_EQ(in % (depth / 8), 0) << in;
                                EXPECT_EQ(outRow % (depth / 8), 0) << outRow;
                            }
                            for (size_t k = 0; k < tiles.size(); ++k) {
                                std::vector<uint8_t> bytes;
                                std::vector<bool> known;
                                ExpectedIn(src, tiles[k], &bytes, &known);
                                ASSERT_EQ(seen.in[k].size(), bytes.size()) << "tile " << k;
                                for (size_t i = 0; i < bytes.size(); ++i) {
                                    if (!known[i]) continue;
                                    ASSERT_EQ(seen.in[k][i], bytes[i]) << "tile " << k << ", byte " << i;
                                }
                            }
                            ASSERT_EQ(out.width, src.width);
                            ASSERT_EQ(out.height, src.height);
                            ASSERT_EQ(out.data.size(), want.data.size());
                            ASSERT_TRUE(out.data == want.data) << "the output differs from the source with the tiles";
                            if (rowPadding == 0 && !advance && !scribble) unpadded = out.data;
                            if (rowPadding != 0) {
                                ASSERT_TRUE(out.data == unpadded) << "padded rows differ from unpadded";
                            }
                        }
            }
}

// A plug-in whose last advanceState is refused gives back the source
// untouched, in whichever way its rows were being taken.
TEST(HostDelivery, ARefusedAdvanceLeavesTheSourceWhole) {
    std::string error;
    auto plugin = fh::Plugin::Load(TILE_PROBE_PLUGIN, "", &error);
    ASSERT_TRUE(plugin) << error;
    const fh::Image src = testsupport::RandomImage(kW, kH, 3, 8, 7);
    for (int32_t rowPadding : {0, 5}) {
        SCOPED_TRACE("row padding " + std::to_string(rowPadding));
        ProbeScript script;
        script.tiles = kLayouts[0].tiles(2);
        TileProbeSet(script);
        fh::HostOptions opt;
        opt.rowPadding = rowPadding;
        opt.failAdvanceAt = 3;
        fh::FilterHost host(opt);
        fh::Image out;
        const fh::RunResult r = host.Run(*plugin, src, nullptr, out);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(TileProbeSeen().result, memFullErr);
        EXPECT_TRUE(out.data == src.data);
    }
}

// An image larger than the output's faulting-in works on (several huge
// pages), through the copy product: the output is the input, every depth.
TEST(HostDelivery, ALargeCopyIsTheSourceByteForByte) {
    auto plugin = testsupport::LoadPlugin(TEST_COPY_PLUGIN);
    ASSERT_TRUE(plugin);
    for (int32_t depth : {8, 16}) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        const fh::Image src = testsupport::RandomImage(1801, 1603, 3, depth, uint32_t(depth));
        for (int run = 0; run < 2; ++run) {  // the second into memory the first gave back
            fh::FilterHost host;
            fh::Image out;
            const fh::RunResult r = host.Run(*plugin, src, nullptr, out);
            ASSERT_TRUE(r.ok) << r.message;
            ASSERT_TRUE(out.data == src.data);
        }
    }
}

}  // namespace
