// Shared by the driver tests: loading the test products and making images.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "host/core/host.h"
#include "host/core/image.h"

namespace testsupport {

inline std::unique_ptr<fh::Plugin> LoadPlugin(const char* path) {
    std::string error;
    auto p = fh::Plugin::Load(path, "", &error);
    EXPECT_TRUE(p) << error;
    return p;
}

// An image of random samples: 8-bit 0..255, 16-bit 0..32768, float 0..1.
inline fh::Image RandomImage(int32_t w, int32_t h, int32_t channels, int32_t depth, uint32_t seed) {
    fh::Image img;
    img.allocate(w, h, channels, depth);
    std::mt19937 rng(seed);
    const size_t n = size_t(w) * h * channels;
    for (size_t i = 0; i < n; ++i) {
        if (depth == 8) {
            img.data[i] = uint8_t(rng() & 0xFF);
        } else if (depth == 16) {
            reinterpret_cast<uint16_t*>(img.data.data())[i] = uint16_t(rng() % 32769);
        } else {
            reinterpret_cast<float*>(img.data.data())[i] = float(rng() % 100001) / 100000.0f;
        }
    }
    return img;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

}  // namespace testsupport
