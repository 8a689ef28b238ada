// Shared by Velmora's tests: tile pyramids and records built in-process,
// documents at every depth, the built plug-in through the host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "effects/velmora/velmora_words.h"
#include "host/core/host.h"
#include "host/core/image.h"
#include "support/effect_runs.h"

namespace velmoratest {

inline std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }
// In the running test's own temporary folder.
inline std::string Scratch(const std::string& name) { return std::string(std::getenv("TMPDIR")) + "/" + name; }

inline std::unique_ptr<fh::Plugin> LoadVelmora() { return effecttest::LoadPlugin(Velmora_PLUGIN); }

// The thirteen styles, 1 to 13.
inline const std::vector<int32_t>& AllStyles() {
    static const std::vector<int32_t> styles = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    return styles;
}

// A smooth random picture with edges: blobs and steps, deterministic.
inline fh::Image Picture(int32_t w, int32_t h, int32_t channels, int32_t depth, uint32_t seed = 7) {
    fh::Image img;
    img.allocate(w, h, channels, depth);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double cx[6], cy[6], r[6];
    for (int32_t i = 0; i < 6; ++i) {
        cx[i] = u(rng) * w;
        cy[i] = u(rng) * h;
        r[i] = 10 + u(rng) * 60;
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                double v = 0.3 + 0.2 * std::sin(0.05 * x * (c + 1)) * std::cos(0.04 * y);
                for (int32_t i = 0; i < 6; ++i)
                    if ((x - cx[i]) * (x - cx[i]) + (y - cy[i]) * (y - cy[i]) < r[i] * r[i]) v += 0.12 * ((i + c) % 3);
                if (x > w / 3 && y < h / 2) v += 0.15;
                if (channels == 2 && c == 1) v = double(x) / std::max(w - 1, 1);  // transparency ramp
                if (channels == 4 && c == 3) v = double(y) / std::max(h - 1, 1);
                v = std::clamp(v, 0.0, 1.0);
                const size_t k = (size_t(y) * w + x) * channels + c;
                if (depth == 8) img.data[k] = uint8_t(v * 255.0);
                else if (depth == 16) reinterpret_cast<uint16_t*>(img.data.data())[k] = uint16_t(v * 32768.0);
                else reinterpret_cast<float*>(img.data.data())[k] = float(v);
            }
    return img;
}

inline int32_t* BlockWords(const fh::Plugin& plugin) { return reinterpret_cast<int32_t*>(*plugin.parameters); }

// Runs the built plug-in with the given words set in the block the host
// keeps (a first run over a tiny image creates it).
inline fh::RunResult RunWithWords(fh::Plugin& plugin, const std::vector<std::pair<int32_t, int32_t>>& words,
                                  const fh::Image& src, fh::Image& out, const fh::Image* mask = nullptr,
                                  fh::HostOptions options = {}) {
    if (!plugin.parameters) {
        fh::FilterHost first;
        fh::Image tiny, ignored;
        tiny.allocate(2, 2, 3, 8);
        EXPECT_TRUE(first.Run(plugin, tiny, nullptr, ignored).ok);
    }
    for (auto [w, v] : words) BlockWords(plugin)[w] = v;
    fh::FilterHost host(options);
    return host.Run(plugin, src, mask, out);
}

inline bool SameBytes(const fh::Image& a, const fh::Image& b) { return a.data == b.data; }

}  // namespace velmoratest
