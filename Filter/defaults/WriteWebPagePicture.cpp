// A presets web page's picture: the preset preview, whatever its side (the
// cell shows it at 88 × 88), tagged with the preset's own settings.
#include "Filter/export/exif.h"
#include "Filter/export/iptc.h"
#include "Filter/export/presets_web_page.h"
#include "Filter/product.h"
#include "Filter/export/rendercore.h"
#include "Filter/files/settings_files.h"

OSErr WriteWebPagePicture(Globals* g, int16_t fork) {
    TIPTCThing iptc;
    TEXIFThing exif;
    InitExportRecords(g, nullptr, &iptc, &exif);
    AddIPTCKeyword(&iptc, "preset");
    const OSErr e =
        Write_a_JPEG_preview(g, fork, 0, PresetPreviewSide(), PresetPreviewSide(), kWebPictureQuality, &iptc, &exif);
    dispose_IPTC_resource_memory(&iptc, 0);
    dispose_EXIF_resource_memory(&exif, 0);
    return e;
}
