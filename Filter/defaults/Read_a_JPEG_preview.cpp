#include <algorithm>

#include "Filter/PreviewCompressPyr.h"
#include "Filter/driver.h"
#include "Filter/filecore.h"
#include "Filter/preset_previews.h"
#include "Filter/product.h"
#include "Filter/settings_files.h"
#include "platform/files/forks.h"

OSErr Read_a_JPEG_preview(Globals* g, int16_t fork, unsigned char* found, int32_t,
                          const PreviewBlockSizes& sizes) {
    g->presetPreviewWidth = 0;
    g->presetPreviewHeight = 0;
    int32_t flag = 0;
    // A file that ends before the block simply has no picture.
    if (NewRdSInt32(&flag, fork) != noErr || flag == 0) return noErr;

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
    // Nothing is read past the staging buffer nor copied past the preview.
    // The picture lands in the preview buffer: at most the product's side.
    const int32_t side = std::min(sizes.previewSide, PresetPreviewSide());
    if (count > kPreviewStagingBytes || width > side || height > side)
        return kSettingsFileDamaged;

    BufferProcs* procs = g->filterRecord ? g->filterRecord->bufferProcs : nullptr;
    BufferID stagingId = nullptr;
    void* staging = RobustNewPtr(kPreviewStagingBytes, &stagingId, procs);
    if (!staging) return skip();

    int32_t got = 0;
    OSErr status = ForkRead(fork, count, staging, &got);
    if (status == eofErr) status = kSettingsFileDamaged;
    if (status == noErr && width > 0 && height > 0) {
        PyramidDescriptor canvas;
        InitPyramidProcs(&canvas, g);
        if (TryToAllocateCanvas_new(&canvas, width, height, kPyrRGBA8Packed, 0)) {
            Rect r{0, 0, int16_t(height), int16_t(width)};
            // Only a picture that decoded whole goes into the preview.
            if (DecompressJPEG(&canvas, &r, static_cast<const char*>(staging), count) == noErr) {
                CopyCanvasIntoPreview(g, &canvas);
                if (found) *found = 1;
            } else {
                status = kSettingsFileDamaged;
            }
            DisposePyramidData(&canvas);
        }
    }
    RobustDisposePtr(&staging, &stagingId, procs);
    return status;
}
