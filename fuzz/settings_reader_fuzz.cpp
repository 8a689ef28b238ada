// The settings-file reader on files of arbitrary content, through the
// framework's guarded read with the copy product's layout: whatever the
// bytes, it answers a status, stays within its buffers, and a read that
// fails leaves the words, the picture and its size exactly as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Filter/files/settings_files.h"
#include "Filter/product.h"
#include "platform/mac/memory.h"

namespace {

std::string Folder() {
    static std::string folder = [] {
        std::string pattern = "/tmp/settings-reader-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        return pattern;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    const int32_t readType = data[0] & 1;
    ++data, --size;

    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s/input.tst", Folder().c_str());
    FILE* f = std::fopen(ref.path, "wb");
    if (!f) abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    FilterRecord fr{};
    fr.recordSize = sizeof(FilterRecord);
    fr.interfaceVersion = kFilterRecordInterfaceVersion;
    fr.parameters = NewHandle(kProduct.parameterBlockBytes);
    Globals g{};
    g.filterRecord = &fr;
    std::vector<uint8_t> picture(kPresetPreviewBytes, 0x6B);
    g.presetPreview = picture.data();
    g.presetPreviewWidth = 33;
    g.presetPreviewHeight = 44;
    std::memset(*fr.parameters, 0x5C, size_t(kProduct.parameterBlockBytes));
    const std::vector<uint8_t> words(*fr.parameters, *fr.parameters + kProduct.parameterBlockBytes);

    unsigned char found = 0x77;
    const OSErr e = ReadSettingsFileSwitchably_ref(&g, &ref, 0, readType, &found);
    if (e != 0) {
        if (std::memcmp(words.data(), *fr.parameters, words.size()) != 0) abort();
        if (g.presetPreviewWidth != 33 || g.presetPreviewHeight != 44 || found != 0x77) abort();
        for (uint8_t b : picture)
            if (b != 0x6B) abort();
    }
    if (g.presetPreviewWidth < 0 || g.presetPreviewWidth > 128) abort();
    DisposeHandle(fr.parameters);
    return 0;
}
