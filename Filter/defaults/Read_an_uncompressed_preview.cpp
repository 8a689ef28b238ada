/*
 * Reads a preset's legacy uncompressed preview block into the preset preview buffer; found is set
 * only when pixels arrived.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "Filter/files/settings_files.h"

OSErr Read_an_uncompressed_preview(Globals* g, int16_t fork, unsigned char* found, int32_t,
                                   const PreviewBlockSizes& sizes) {
    if (found) *found = 0;
    std::vector<uint8_t> pixels;
    const OSErr e = ReadLegacyPreviewBlock(g, fork, sizes, &pixels);
    // A read error or an empty block returns with found 0 and the buffer untouched; an empty block
    // still returns noErr.
    if (e != noErr || pixels.empty()) return e;
    // The copy stops at kPresetPreviewBytes; a shorter block leaves the buffer's remaining bytes
    // as they were.
    std::memcpy(g->presetPreview, pixels.data(), std::min(pixels.size(), size_t(kPresetPreviewBytes)));
    if (found) *found = 1;
    return noErr;
}
