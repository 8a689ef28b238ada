// A preset of the test product (tests/product/) with its level at 77, the
// factory's being 50, and a mid-grey picture: what the drop tests drop.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Filter/files/settings_files.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "platform/mac/memory.h"

namespace testsupport {

// Writes the preset at path and answers its bytes.
inline std::string WriteTestProductPreset(const std::string& path) {
    FilterRecord fr{};
    fr.recordSize = sizeof(FilterRecord);
    fr.interfaceVersion = kFilterRecordInterfaceVersion;
    fr.parameters = NewHandle(kProduct.parameterBlockBytes);
    Globals g{};
    g.filterRecord = &fr;
    GrabDefaultSettings(&g);
    Word(&g, 95) = 77;
    std::vector<uint8_t> picture(kPresetPreviewBytes, 128);
    g.presetPreview = picture.data();
    std::ofstream(path).flush();
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    EXPECT_EQ(WriteSettingsFile_ref(&g, &ref), noErr);
    DisposeHandle(fr.parameters);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
