// Shared by the effects' tests: the sample photographs at every depth, and
// a built plug-in run through the host with words of its parameter block
// changed, and environment variables set for a while.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host/core/host.h"
#include "host/core/image.h"

namespace effecttest {

// A built plug-in loaded by path; a failure to load fails the test.
inline std::unique_ptr<fh::Plugin> LoadPlugin(const char* path) {
    std::string error;
    auto p = fh::Plugin::Load(path, "", &error);
    EXPECT_TRUE(p) << error;
    return p;
}

using Words = std::map<int32_t, int32_t>;

// Sets (or, with null, removes) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

inline fh::Image SampleImage(const char* name = "astronaut.png") {
    fh::Image img;
    const fh::IoStatus st = fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/" + name, img);
    EXPECT_TRUE(st.ok) << st.message;
    return img;
}

// An 8-bit RGB image brought to `channels` (1 grey by luma, 3 RGB) and
// `depth` (16: the host scale 0..32768; 32: floats 0..1).
inline fh::Image Converted(const fh::Image& rgb8, int32_t channels, int32_t depth) {
    fh::Image out;
    out.allocate(rgb8.width, rgb8.height, channels, depth);
    const size_t n = size_t(rgb8.width) * rgb8.height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgb8.data.data() + i * rgb8.channels;
        const int32_t v[3] = {p[0], p[rgb8.channels >= 3 ? 1 : 0], p[rgb8.channels >= 3 ? 2 : 0]};
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t s = channels == 1 ? (77 * v[0] + 150 * v[1] + 28 * v[2]) >> 8 : v[c];
            const size_t k = i * channels + c;
            if (depth == 8)
                out.data[k] = uint8_t(s);
            else if (depth == 16)
                reinterpret_cast<uint16_t*>(out.data.data())[k] = uint16_t(s == 255 ? 32768 : s << 7);
            else
                reinterpret_cast<float*>(out.data.data())[k] = float(s) / 255.0f;
        }
    }
    return out;
}

inline fh::Image Crop(const fh::Image& src, int32_t left, int32_t top, int32_t w, int32_t h) {
    fh::Image out;
    out.allocate(w, h, src.channels, src.depth);
    const size_t bpp = size_t(src.channels) * src.bytesPerSample();
    for (int32_t y = 0; y < h; ++y) std::memcpy(out.row(y), src.row(top + y) + left * bpp, size_t(w) * bpp);
    return out;
}

inline int32_t* BlockWords(const fh::Plugin& plugin) { return reinterpret_cast<int32_t*>(*plugin.parameters); }

// Runs the built plug-in over src with the given words (the host keeps the
// parameter block between runs: a first run over a tiny image creates it).
struct HostRender {
    fh::RunResult result;
    fh::Image out;
    std::unique_ptr<fh::FilterHost> host;
};

inline HostRender RenderWithWords(fh::Plugin& plugin, const Words& words, const fh::Image& src,
                                  const fh::Image* mask = nullptr, fh::HostOptions options = {}) {
    HostRender r;
    if (!plugin.parameters) {
        fh::FilterHost first;
        fh::Image tiny;
        tiny.allocate(2, 2, 3, 8);
        fh::Image ignored;
        EXPECT_TRUE(first.Run(plugin, tiny, nullptr, ignored).ok);
    }
    EXPECT_TRUE(plugin.parameters);
    if (!plugin.parameters) return r;
    for (auto [k, v] : words) BlockWords(plugin)[k] = v;
    r.host = std::make_unique<fh::FilterHost>(options);
    r.result = r.host->Run(plugin, src, mask, r.out);
    return r;
}

}  // namespace effecttest
