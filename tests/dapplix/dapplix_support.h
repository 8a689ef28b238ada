// Shared by the Dapplix tests: the built plug-in through the host with
// chosen words, images at every depth, and the product's hooks in-process
// on a record the test builds itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Filter/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "effects/dapplix/dapplix_words.h"
#include "Filter/zudaz.h"
#include "tests/ui/nib_check.h"
#include "host/core/host.h"
#include "host/core/image.h"
#include "platform/mac/memory.h"

namespace dapplixtest {

using Words = std::map<int32_t, int32_t>;

// The factory settings, with changes.
inline Words FactoryWords(const Words& changes = {}) {
    Words w;
    for (const dapplix::WordSpec& s : dapplix::DapplixWords()) w[s.word] = s.factory;
    for (auto [k, v] : changes) w[k] = v;
    return w;
}

inline std::unique_ptr<fh::Plugin> LoadDapplix() {
    std::string error;
    auto p = fh::Plugin::Load(Dapplix_PLUGIN, "", &error);
    EXPECT_TRUE(p) << error;
    return p;
}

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

inline void WriteRaw(const std::string& path, const fh::Image& img) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.data.data()), std::streamsize(img.data.size()));
}

inline std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }
inline std::string Scratch(const std::string& name) { return std::string(TEST_SCRATCH_DIR) + "/" + name; }

inline uint16_t Sample16(const fh::Image& img, size_t i) {
    return reinterpret_cast<const uint16_t*>(img.data.data())[i];
}
inline float SampleF(const fh::Image& img, size_t i) { return reinterpret_cast<const float*>(img.data.data())[i]; }

// ---------------------------------------------------------------------------
// The product's hooks in-process: a host-less record, one row at a time, as
// the row driver runs them in host filtering (or with another invocation
// mode and proxy scale for a preview).
class InProcess {
public:
    InProcess(int32_t width, int32_t height, int16_t imageMode, int16_t depth, int16_t planes) {
        std::memset(&fr, 0, sizeof fr);
        std::memset(&g, 0, sizeof g);
        fr.recordSize = sizeof(FilterRecord);
        fr.interfaceVersion = kFilterRecordInterfaceVersion;
        fr.imageMode = imageMode;
        fr.depth = depth;
        fr.planes = planes;
        fr.filterCase = filterCaseFlatImageNoSelection;
        fr.outLayerPlanes = planes;
        fr.inLoPlane = fr.outLoPlane = 0;
        fr.inHiPlane = fr.outHiPlane = int16_t(planes - 1);
        fr.filterRect = Rect{0, 0, int16_t(height), int16_t(width)};
        g.filterRecord = &fr;
        ValidateParameters(&g);
        g.savedFilterRect = fr.filterRect;
        storage = static_cast<Storage*>(std::calloc(1, sizeof(Storage)));
        g.storage = storage;
        g.rowBufferBytes = 4 * (width + 8);
        g.rowBuffer = static_cast<float*>(std::malloc(size_t(g.rowBufferBytes)));
        bytesPerSample = depth / 8;
        rowBytes = width * planes * bytesPerSample;
        in.assign(size_t(rowBytes), 0);
        out.assign(size_t(rowBytes), 0);
        image.assign(size_t(rowBytes) * height, 0);
        this->width = width;
        this->height = height;
        MakeTriangleWave(&g);
    }
    ~InProcess() {
        if (storage) DisposePyramidData(&storage->workPyramid);
        std::free(g.rowBuffer);
        std::free(storage);
        if (fr.parameters) DisposeHandle(fr.parameters);
    }
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;

    int32_t& W(int32_t n) { return Word(&g, n); }

    // Every row as the final pass renders them (or, with mode 2, as an
    // export does into storage->exportTarget); false when a row hook failed.
    bool Run(int32_t mode = kModeHostFiltering) {
        Word(&g, kWordInvocationMode) = mode;
        CalcTemporaryDimensions(&g, &fr.filterRect, 1);
        fr.inData = in.data();
        fr.outData = out.data();
        fr.inRowBytes = fr.outRowBytes = rowBytes;
        PrerollManipulation(&g);
        if (g.result != noErr) return false;
        int32_t guard = 0;
        while (g.moreRows == 1 && g.result == noErr && guard++ <= height) {
            fr.inRect = fr.outRect = Rect{int16_t(g.nextRow), 0, int16_t(g.nextRow + 1), int16_t(width)};
            const int32_t row = g.nextRow;
            Manipulate1Line(&g);
            std::memcpy(image.data() + size_t(row) * rowBytes, out.data(), size_t(rowBytes));
        }
        DisposePyramidData(&storage->workPyramid);
        return g.result == noErr && guard <= height;
    }

    FilterRecord fr;
    Globals g;
    Storage* storage = nullptr;
    int32_t width = 0, height = 0, bytesPerSample = 1, rowBytes = 0;
    std::vector<uint8_t> in, out, image;
};

// Dapplix's dialog window, made from its nib for the life of a test.
struct DialogWindow {
    DialogWindow()
        : window(nib_check::WindowFromNibFile(GIMBALUX_SOURCE_DIR "/plugins/Dapplix/Resources/dapplix.nib", "xparams")) {}
    ~DialogWindow() { DisposeWindow(window); }
    int32_t Value(int16_t item) const { return GetControl32BitValue(GetZudazItem(window, item)); }
    std::string Text(int16_t item) const {
        char text[256] = {};
        int32_t n = 0;
        GetControlData(GetZudazItem(window, item), 0, kControlEditTextTextTag, 255, text, &n);
        return std::string(text, size_t(n));
    }
    void Type(int16_t item, const char* text) {
        SetControlData(GetZudazItem(window, item), 0, kControlEditTextTextTag, int32_t(std::strlen(text)), text);
    }
    std::string Title(int16_t item) const {
        char title[64] = {};
        GetControlTitleAsCString(GetZudazItem(window, item), title, sizeof title);
        return title;
    }
    bool Active(int16_t item) const { return IsControlActive(GetZudazItem(window, item)); }
    WindowRef window;
};

}  // namespace dapplixtest
