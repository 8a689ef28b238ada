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

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "effects/dapplix/dapplix_words.h"
#include "Filter/dialog/zudaz.h"
#include "tests/ui/nib_check.h"
#include "host/core/host.h"
#include "host/core/image.h"
#include "platform/mac/memory.h"
#include "support/effect_runs.h"

namespace dapplixtest {

using effecttest::Words;

// The factory settings, with changes.
inline Words FactoryWords(const Words& changes = {}) {
    Words w;
    for (const dapplix::WordSpec& s : dapplix::DapplixWords()) w[s.word] = s.factory;
    for (auto [k, v] : changes) w[k] = v;
    return w;
}

inline std::unique_ptr<fh::Plugin> LoadDapplix() { return effecttest::LoadPlugin(Dapplix_PLUGIN); }

using effecttest::BlockWords;
using effecttest::Converted;
using effecttest::Crop;
using effecttest::HostRender;
using effecttest::RenderWithWords;
using effecttest::SampleImage;

inline void WriteRaw(const std::string& path, const fh::Image& img) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.data.data()), std::streamsize(img.data.size()));
}

inline std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }
// In the running test's own temporary folder.
inline std::string Scratch(const std::string& name) { return std::string(std::getenv("TMPDIR")) + "/" + name; }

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
