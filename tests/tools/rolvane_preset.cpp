// Writes a Rolvane preset through Rolvane's own settings writer: its factory
// settings and a striped picture, with Rolvane's Finder type. The Dapplix
// tests put it among Dapplix presets as a foreign file.
//
//     rolvane_preset PATH
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Filter/files/filestuff.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"
#include "platform/mac/memory.h"

namespace {

int16_t Allocate(int32_t size, BufferID* id) {
    *id = reinterpret_cast<BufferID>(std::malloc(size > 0 ? size_t(size) : 1));
    return *id ? noErr : memFullErr;
}
void* Lock(BufferID id, Boolean) { return id; }
void Unlock(BufferID) {}
void Free(BufferID id) { std::free(id); }
int32_t Space() { return 1 << 28; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rolvane_preset PATH\n");
        return 2;
    }
    FilterRecord fr{};
    fr.recordSize = int32_t(sizeof(FilterRecord));
    fr.interfaceVersion = kFilterRecordInterfaceVersion;
    BufferProcs procs{2, 5, &Allocate, &Lock, &Unlock, &Free, &Space};
    fr.bufferProcs = &procs;
    Globals g{};
    g.filterRecord = &fr;
    ValidateParameters(&g);
    std::vector<uint8_t> picture(kPresetPreviewBytes);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i / 3 / 11) % 2 ? 40 : 220);
    g.presetPreview = picture.data();

    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fclose(f);
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", argv[1]);
    OSErr e = WriteSettingsFile_ref(&g, &ref);
    if (e == noErr) e = MacApplyTypeCreator_ref(&ref, kProduct.presetType, kMakersCreator);
    DisposeHandle(fr.parameters);
    return e == noErr ? 0 : 1;
}
