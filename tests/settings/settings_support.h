// Shared by the settings tests: an in-process instance of the copy product
// with the work buffers a run takes (a host buffer suite, the preview
// buffer), big-endian file builders, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/files/settings_files.h"
#include "platform/files/file_types.h"
#include "platform/files/folders.h"
#include "support/counting_buffers.h"
#include "support/djpeg.h"
#include "support/record_replay.h"
#include "support/in_process.h"

namespace testsupport {

// The copy product's setting words and its file version.
constexpr int32_t kLevel = 95;
constexpr int32_t kFlag = 97;
constexpr int32_t kTestVersion = 3;

class SettingsInstance : public InProcess {
protected:
    void SetUp() override {
        InProcess::SetUp();
        // A Preferences folder of its own for every test.
        std::string config = std::string(getenv("TMPDIR")) + "/config-XXXXXX";
        ASSERT_TRUE(mkdtemp(config.data()));
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        CountingBuffers::Reset();
        procs = CountingBuffers::Procs();
        fr.bufferProcs = &procs;
        fr.planes = 3;
        fr.imageMode = plugInModeRGBColor;
        fr.depth = 8;
        fr.hostSig = FourCC("FLTH");
        GrabDefaultSettings(&g);
        picture.assign(kPresetPreviewBytes, 0);
        g.presetPreview = picture.data();
    }
    void TearDown() override {
        InProcess::TearDown();
        EXPECT_EQ(CountingBuffers::live, 0) << "host buffers left";
    }
    // A picture with detail in every direction, so a misplaced row or column shows.
    void PaintPicture(uint32_t seed = 7) {
        for (int32_t y = 0; y < kPresetPreviewSide; ++y)
            for (int32_t x = 0; x < kPresetPreviewSide; ++x) {
                uint8_t* p = &picture[size_t(y * kPresetPreviewSide + x) * 3];
                p[0] = uint8_t(x * 255 / 87);
                p[1] = uint8_t(y * 255 / 87);
                p[2] = uint8_t(((x / 11 + y / 11 + seed) % 2) * 200 + 20);
            }
    }
    std::string Scratch(const std::string& name) const {
        return std::string(getenv("TMPDIR")) + "/" + name;
    }
    static FSRef Ref(const std::string& path) {
        FSRef r{};
        std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
        return r;
    }
    static std::string PrefsPath(const std::string& name) {
        std::string folder;
        PreferencesFolderPath(&folder);
        return folder + "/" + name;
    }
    BufferProcs procs{};
    std::vector<uint8_t> picture;
};

// Big-endian words and raw bytes, in order.
struct FileBytes {
    std::vector<uint8_t> bytes;
    FileBytes& W(int32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(uint32_t(v) >> s));
        return *this;
    }
    FileBytes& Raw(const std::vector<uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    FileBytes& Cut(size_t n) {
        bytes.resize(n < bytes.size() ? bytes.size() - n : 0);
        return *this;
    }
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline int32_t BigWord(const std::vector<uint8_t>& b, size_t at) {
    return int32_t((uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3]);
}

}  // namespace testsupport
