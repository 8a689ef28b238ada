// The JPEG kind's file: quality 90, the host's profile, the keywords of the
// task and of the settings, and the EXIF record.
#include "Filter/files/PreviewCompressPyr.h"
#include "Filter/export/exif.h"
#include "Filter/export/iptc.h"
#include "Filter/export/rendercore.h"

OSErr WriteExportJPEG(Globals* g, PyramidDescriptor* pyramid, int16_t fork) {
    constexpr int32_t kQuality = 90;
    TIPTCThing iptc;
    TEXIFThing exif;
    InitExportRecords(g, nullptr, &iptc, &exif);
    int32_t iccLength = 0;
    void* iccData = nullptr;
    HostICCProfile(g->filterRecord, &iccLength, &iccData);
    const OSErr e = WritePyrToJFIF(pyramid, fork, 0, kQuality, iccLength, iccData, &iptc, &exif);
    dispose_IPTC_resource_memory(&iptc, 0);
    dispose_EXIF_resource_memory(&exif, 0);
    return e;
}
