#include <algorithm>

#include "Filter/driver/driver.h"
#include "Filter/files/preset_previews.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"

OSErr Read_a_JPEG_preview(Globals* g, int16_t fork, unsigned char* found, int32_t,
                          const PreviewBlockSizes& sizes) {
    // The picture lands in the preview buffer as it is: at most the product's side.
    PyramidDescriptor canvas;
    bool decoded = false;
    const OSErr e =
        ReadJPEGPreviewBlockIntoCanvas(g, fork, std::min(sizes.previewSide, PresetPreviewSide()), &canvas, &decoded);
    if (decoded) {
        CopyCanvasIntoPreview(g, &canvas);
        if (found) *found = 1;
        DisposePyramidData(&canvas);
    }
    return e;
}
