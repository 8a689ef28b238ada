#include <algorithm>
#include <cstring>
#include <vector>

#include "Filter/filecore.h"
#include "Filter/settings_files.h"
#include "platform/files/forks.h"

OSErr Read_an_uncompressed_preview(Globals* g, int16_t fork, unsigned char* found, int32_t,
                                   const PreviewBlockSizes& sizes) {
    if (found) *found = 0;
    g->presetPreviewWidth = 0;
    g->presetPreviewHeight = 0;
    int32_t flag = 0;
    if (OSErr e = NewRdSInt32(&flag, fork); e != noErr || flag == 0) return e;

    int32_t width = 0, height = 0;
    if (NewRdSInt32(&width, fork) != noErr || NewRdSInt32(&height, fork) != noErr) return kSettingsFileDamaged;
    g->presetPreviewWidth = std::clamp(width, int32_t(0), kPreviewBlockMaxSide);
    g->presetPreviewHeight = std::clamp(height, int32_t(0), kPreviewBlockMaxSide);

    if (!g->presetPreview) {
        const OSErr e = IgnoreBytes(sizes.legacyBytes, fork);
        return e == eofErr ? kSettingsFileDamaged : e;
    }
    // Read aside first: a block cut short leaves the picture as it was.
    std::vector<uint8_t> pixels(size_t(std::max(sizes.legacyBytes, int32_t(0))));
    int32_t got = 0;
    const OSErr e = ForkRead(fork, int32_t(pixels.size()), pixels.data(), &got);
    if (e != noErr) return e == eofErr ? kSettingsFileDamaged : e;
    std::memcpy(g->presetPreview, pixels.data(), std::min(pixels.size(), size_t(kPresetPreviewBytes)));
    if (found) *found = 1;
    return noErr;
}
