// Shared by Rolvane's tests: the built plug-in through the host, and a record
// built in-process for the hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "effects/rolvane/guts_RolvaneFilter.h"
#include "host/core/host.h"
#include "host/core/image.h"
#include "support/effect_runs.h"
#include "platform/mac/memory.h"

namespace rolvane {

inline std::unique_ptr<fh::Plugin> LoadRolvane() { return effecttest::LoadPlugin(Rolvane_PLUGIN); }

// A word of the parameter block the plug-in keeps in the host.
inline int32_t& PluginWord(fh::Plugin& p, int32_t n) { return reinterpret_cast<int32_t*>(*p.parameters)[n]; }

// Every sample value of the depth appears: 8-bit 0..255 cycled, 16-bit
// 0..32768 cycled, float 0..1 plus a few out-of-range and odd values.
inline fh::Image SweepImage(int32_t w, int32_t h, int32_t channels, int32_t depth, uint32_t seed) {
    fh::Image img;
    img.allocate(w, h, channels, depth);
    std::mt19937 rng(seed);
    const size_t n = size_t(w) * h * channels;
    for (size_t i = 0; i < n; ++i) {
        if (depth == 8) {
            img.data[i] = uint8_t(i < 256 ? i : rng() & 0xFF);
        } else if (depth == 16) {
            const uint16_t v = i < 256 ? uint16_t(32768 - i) : uint16_t(rng() % 32769);
            reinterpret_cast<uint16_t*>(img.data.data())[i] = v;
        } else {
            static const float odd[] = {-0.5f, 0.0f, 1.0f, 1.5f, 0.99999f, 3.0517578e-5f, 0.5f};
            const float v = i < 7 ? odd[i] : float(rng() % 100001) / 100000.0f;
            reinterpret_cast<float*>(img.data.data())[i] = v;
        }
    }
    return img;
}

template <typename T>
T Sample(const fh::Image& img, size_t i) {
    return reinterpret_cast<const T*>(img.data.data())[i];
}

// A Globals and FilterRecord made here, with Rolvane's block and a work block.
struct InProcess {
    FilterRecord fr{};
    Globals g{};
    Storage* storage = nullptr;

    InProcess() {
        fr.recordSize = int32_t(sizeof(FilterRecord));
        fr.interfaceVersion = kFilterRecordInterfaceVersion;
        g.filterRecord = &fr;
        ValidateParameters(&g);
        storage = static_cast<Storage*>(std::calloc(1, sizeof(Storage)));
        g.storage = storage;
    }
    ~InProcess() {
        RobustDisposePtr(reinterpret_cast<void**>(&g.rowBuffer), &g.rowBufferHostId, fr.bufferProcs);
        DisposeHandle(fr.parameters);
        std::free(storage);
    }
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;

    int32_t& W(int32_t n) { return Word(&g, n); }
    const char* PresetName() const { return ::PresetName(&g); }
};

}  // namespace rolvane
