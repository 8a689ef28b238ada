// The preview decoder on arbitrary bytes: it must answer a status without
// touching memory it does not own, at the settings-file preview size and
// into grey and RGB buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Filter/files/PreviewCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    static std::vector<uint8_t> rgb(88 * 88 * 3), grey(88 * 88);
    const char* bytes = reinterpret_cast<const char*>(data);
    DecompressJPEGToPixels(bytes, int32_t(size), rgb.data(), 88, 88, 3, 128, 128);
    DecompressJPEGToPixels(bytes, int32_t(size), grey.data(), 88, 88, 1, 128, 128);
    return 0;
}
