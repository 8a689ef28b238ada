// Kestrune's export: the layer is rendered over a copy of the source
// pyramid the effect already holds (no second fetch of the image from the
// host), its JPEG pictures (the JPEG export kind and the presets web page's
// 128-pixel pictures) carry only the fixed metadata, and the photo-library
// export of a 32-bit document only warns.
#include <cstring>
#include <vector>

#include "Filter/files/PreviewCompressPyr.h"
#include "Filter/driver/driver.h"
#include "Filter/export/exif.h"
#include "Filter/files/filecore.h"
#include "Filter/export/iptc.h"
#include "Filter/export/photo_library.h"
#include "Filter/files/preset_previews.h"
#include "Filter/export/presets_web_page.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/export/rendercore.h"
#include "Filter/export/tagginess.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_pyramids.h"
#include "effects/kestrune/kestrune_state.h"

using namespace kestrune;

namespace {

constexpr int32_t kTaggedPictureQuality = 80;

// The blend source of the export: the source pyramid, filled from the host
// once per invocation, copied level for level. False when the image could
// not be had (the result says why).
bool LoadExportSource(Globals* g, PyramidDescriptor* target) {
    MaybeAllocatePyramids(g);
    if (g->result != noErr) return false;
    KestruneState* st = StateOf(g);
    if (st && CopyPyrAToB(&st->sourcePyramid, target)) {
        // The smaller levels show the source, not what is rendered next.
        target->levelState = kPyrLevelsAllocated;
        return true;
    }
    Fill_a_Pyramid(target, g);
    return g->result == noErr;
}

}  // namespace

void GenerateOneLayer(Globals* g, PyramidDescriptor* target, int32_t, unsigned char* cancelled, PSDdoc*) {
    if (!target || !LoadExportSource(g, target)) return;
    RenderLayerOverItsSource(g, target, cancelled);
}

// The JPEG kind renders like the layer (the median rows come before the
// image rows, so the rows run until the effect says they are done, not for
// the image's height), with the settings, pan and mode put back after.
void GenerateOneLayerOfBasicResult(Globals* g, PyramidDescriptor* target, int32_t, unsigned char* cancelled,
                                   PSDdoc*) {
    if (!target) return;
    std::vector<uint8_t> settings(size_t(kProduct.parameterBlockBytes));
    std::memcpy(settings.data(), Params(g), settings.size());
    if (LoadExportSource(g, target)) RenderLayerOverItsSource(g, target, cancelled);
    std::memcpy(Params(g), settings.data(), settings.size());
    SetUpFilterRecordForProxy(g, Word(g, kWordProxyScale));
}

int16_t TagAndWritePyr(PyramidDescriptor* pyramid, int16_t fork, int32_t, uint8_t close) {
    TIPTCThing iptc;
    InitIPTC(&iptc);
    AddTaskSpecificKeywords(&iptc, nullptr);
    TEXIFThing exif;
    InitEXIF(&exif);
    int32_t iccLength = 0;
    void* iccData = nullptr;
    HostICCProfile(pyramid && pyramid->globals ? pyramid->globals->filterRecord : nullptr, &iccLength, &iccData);
    OSErr e = WritePyrToJFIF(pyramid, fork, 0, kTaggedPictureQuality, iccLength, iccData, &iptc, &exif);
    dispose_IPTC_resource_memory(&iptc, 0);
    dispose_EXIF_resource_memory(&exif, 0);
    if (close) {
        const OSErr cut = e == noErr ? TruncateFile(fork) : OSErr(noErr);
        const OSErr closed = VekCloseFile(fork);
        if (e == noErr) e = cut != noErr ? cut : closed;
    }
    return e;
}

OSErr WriteExportJPEG(Globals*, PyramidDescriptor* pyramid, int16_t fork) {
    return TagAndWritePyr(pyramid, fork, kImageFileJPEG, 0);
}

// The whole 128-pixel preview; the page's cell shows it at 88 × 88.
OSErr WriteWebPagePicture(Globals* g, int16_t fork) {
    PyramidDescriptor picture;
    InitPyramidProcs(&picture, g);
    if (!g->presetPreview) return noErr;  // no preview: an empty picture
    if (!TryToAllocatePyramid_new(&picture, kKestrunePreviewSide, kKestrunePreviewSide, kPyrRGBA8Packed, 0))
        return memFullErr;
    CopyPreviewIntoPyramid(g, &picture);
    const OSErr e = TagAndWritePyr(&picture, fork, kImageFileJPEG, 0);
    DisposePyramidData(&picture);
    return e;
}

int16_t ExportToiPhoto_with_warning(Globals* g) {
    if (!g || !g->filterRecord) return kFileParamErr;
    if (IsThirtyTwoBitDocument(g->filterRecord))
        ShowOSAlertoid("iPhoto and 32-bit images", "iPhoto may not understand 32-bit images.");
    return ExportToiPhoto(g);
}
