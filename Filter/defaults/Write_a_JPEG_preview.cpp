/*
 * Encodes the preset preview as a JPEG of the asked size into a fork, through a temporary RGBA
 * canvas that is freed once the picture is written.
 */
#include "Filter/files/PreviewCompressPyr.h"
#include "Filter/files/filecore.h"
#include "Filter/files/preset_previews.h"
#include "Filter/files/settings_files.h"

OSErr Write_a_JPEG_preview(Globals* g, int16_t fork, unsigned char withHeader, int32_t width, int32_t height,
                           int32_t quality, TIPTCThing* iptc, TEXIFThing* exif) {
    PyramidDescriptor canvas;
    InitPyramidProcs(&canvas, g);
    // With no preview, or no canvas to copy it into, nothing is encoded and noErr comes back; with
    // a header, a zero is written in the picture's place.
    if (!g->presetPreview || !TryToAllocateCanvas_new(&canvas, width, height, kPyrRGBA8Packed, 0)) {
        if (withHeader) wrSInt32(0, fork);
        return noErr;
    }
    CopyPreviewIntoCanvas(g, &canvas, width, height);
    const OSErr e = WritePreviewCanvasAsJPEG(g, fork, withHeader, quality, &canvas, iptc, exif);
    DisposePyramidData(&canvas);
    return e;
}
