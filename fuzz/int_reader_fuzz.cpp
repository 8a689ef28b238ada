// The integer readers on files of arbitrary content: the first byte picks a
// pattern of reads and skips, the rest is the file. Every read must stay
// within its value and report a short file instead of inventing bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Filter/files/filecore.h"
#include "platform/files/appledouble.h"
#include "platform/files/file_types.h"

namespace {
std::string Folder() {
    static std::string folder = [] {
        std::string pattern = "/tmp/int-reader-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        return pattern;
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    uint8_t pattern = data[0];
    ++data, --size;

    // The sidecar parser sees the same bytes as a "._" file would hold.
    AppleDoubleInfo info;
    ParseAppleDouble(data, size, &info);

    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s/input", Folder().c_str());
    FILE* f = std::fopen(ref.path, "wb");
    if (!f) abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    int16_t fork = 0;
    if (OpenAFileRef(&ref, &fork, 0, kFileKindRead) != 0) abort();
    for (int step = 0; step < 64; ++step) {
        int32_t value = 0x5EED5EED;
        OSErr e = NewRdSInt32(&value, fork);
        if (e != 0 && value != 0x5EED5EED) abort();  // a failed read keeps the value
        if (e != 0) break;
        if ((pattern >> (step & 7)) & 1) {
            // Skip as many bytes as the value says, as the preview readers do.
            if (IgnoreBytes(value & 0x3FFF, fork) != 0) break;
        }
    }
    VekCloseFile(fork);
    return 0;
}
