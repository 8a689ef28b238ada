// The photo-library button: a 32-bit document is exported only when the
// user goes on past the warning window.
#include "Filter/dialog/UIMac2.h"
#include "Filter/export/photo_library.h"

int16_t ExportToiPhoto_with_warning(Globals* g) {
    if (!g || !g->filterRecord) return kFileParamErr;
    if (IsThirtyTwoBitDocument(g->filterRecord)) {
        VekZReply reply{};
        ShowZudazAlertoid("iPhoto 32bit", &reply);
        if (reply.itemHit == 2) return kPhotoLibraryDeclined;
    }
    return ExportToiPhoto(g);
}
