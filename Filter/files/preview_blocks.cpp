// The two preview blocks of settings files up to their pictures: what every
// product's block reader shares, whatever it then does with the picture.
#include <algorithm>

#include "Filter/files/PreviewCompressPyr.h"
#include "Filter/driver/driver.h"
#include "Filter/files/filecore.h"
#include "Filter/export/rendercore.h"
#include "Filter/files/settings_files.h"
#include "platform/files/forks.h"

OSErr ReadJPEGPreviewBlockIntoCanvas(Globals* g, int16_t fork, int32_t largestSide, PyramidDescriptor* canvas,
                                     bool* decoded) {
    *decoded = false;
    g->presetPreviewWidth = 0;
    g->presetPreviewHeight = 0;
    int32_t flag = 0;
    // A file that ends before the block its version holds is cut short.
    if (OSErr e = NewRdSInt32(&flag, fork); e != noErr) return e == eofErr ? kSettingsFileDamaged : e;
    if (flag == 0) return noErr;

    int32_t width = 0, height = 0, count = 0;
    if (NewRdSInt32(&width, fork) != noErr || NewRdSInt32(&height, fork) != noErr ||
        NewRdSInt32(&count, fork) != noErr || count < 0)
        return kSettingsFileDamaged;
    width = std::clamp(width, int32_t(0), kPreviewBlockMaxSide);
    height = std::clamp(height, int32_t(0), kPreviewBlockMaxSide);
    g->presetPreviewWidth = width;
    g->presetPreviewHeight = height;

    auto skip = [&]() -> OSErr {
        const OSErr e = IgnoreBytes(count, fork);
        return e == eofErr ? kSettingsFileDamaged : e;
    };
    if (flag >= 2 || !g->presetPreview) return skip();
    // Nothing is read past the staging buffer, and no picture is larger
    // than the reader takes.
    if (count > kPreviewStagingBytes || width > largestSide || height > largestSide) return kSettingsFileDamaged;

    BufferProcs* procs = g->filterRecord ? g->filterRecord->bufferProcs : nullptr;
    BufferID stagingId = nullptr;
    void* staging = RobustNewPtr(kPreviewStagingBytes, &stagingId, procs);
    if (!staging) return skip();

    int32_t got = 0;
    OSErr status = ForkRead(fork, count, staging, &got);
    if (status == eofErr) status = kSettingsFileDamaged;
    if (status == noErr && width > 0 && height > 0) {
        InitPyramidProcs(canvas, g);
        if (TryToAllocateCanvas_new(canvas, width, height, kPyrRGBA8Packed, 0)) {
            Rect r{0, 0, int16_t(height), int16_t(width)};
            // Only a picture that decoded whole is handed on.
            if (DecompressJPEG(canvas, &r, static_cast<const char*>(staging), count) == noErr) {
                *decoded = true;
            } else {
                status = kSettingsFileDamaged;
                DisposePyramidData(canvas);
            }
        }
    }
    RobustDisposePtr(&staging, &stagingId, procs);
    return status;
}

OSErr ReadLegacyPreviewBlock(Globals* g, int16_t fork, const PreviewBlockSizes& sizes, std::vector<uint8_t>* pixels) {
    pixels->clear();
    g->presetPreviewWidth = 0;
    g->presetPreviewHeight = 0;
    int32_t flag = 0;
    if (OSErr e = NewRdSInt32(&flag, fork); e != noErr) return e == eofErr ? kSettingsFileDamaged : e;
    if (flag == 0) return noErr;

    int32_t width = 0, height = 0;
    if (NewRdSInt32(&width, fork) != noErr || NewRdSInt32(&height, fork) != noErr) return kSettingsFileDamaged;
    g->presetPreviewWidth = std::clamp(width, int32_t(0), kPreviewBlockMaxSide);
    g->presetPreviewHeight = std::clamp(height, int32_t(0), kPreviewBlockMaxSide);

    if (!g->presetPreview) {
        const OSErr e = IgnoreBytes(sizes.legacyBytes, fork);
        return e == eofErr ? kSettingsFileDamaged : e;
    }
    // Read aside first: a block cut short leaves the picture as it was.
    std::vector<uint8_t> bytes(size_t(std::max(sizes.legacyBytes, int32_t(0))));
    int32_t got = 0;
    const OSErr e = ForkRead(fork, int32_t(bytes.size()), bytes.data(), &got);
    if (e != noErr) return e == eofErr ? kSettingsFileDamaged : e;
    *pixels = std::move(bytes);
    return noErr;
}

OSErr WritePreviewCanvasAsJPEG(Globals* g, int16_t fork, unsigned char withHeader, int32_t quality,
                               PyramidDescriptor* canvas, TIPTCThing* iptc, TEXIFThing* exif) {
    // A settings file never carries a colour profile; a picture of its own may.
    const FilterRecord* fr = g->filterRecord;
    int32_t iccLength = 0;
    void* iccData = nullptr;
    if (!withHeader) HostICCProfile(fr, &iccLength, &iccData);
    return WritePyrToJFIF(canvas, fork, withHeader, quality, iccLength, iccData, iptc, exif);
}
