// The zoom buttons: zoom out up to the scale that fits the whole image, in
// down to 100 %, or straight to 100 %, keeping the view's centre.
#include <algorithm>

#include "Filter/driver/driver.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"

void Handle3Zoomers(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (HostIsIncapableOfZooming(g)) return;
    const bool zoomItem =
        item == kProduct.itemZoomIn || item == kProduct.itemZoomOut || item == kProduct.itemActualSize;
    if (zoomItem) {
        const int32_t fit = std::max(g->fitProxyScale, int32_t(1));
        // A window made larger lowers the fit scale below the scale shown,
        // which zoom in then lowers step by step. A word beyond any scale
        // that shows a pixel (never written by the dialog) is taken at that
        // end, so that no scale arithmetic overflows.
        const Rect& f = g->savedFilterRect;
        const int32_t largest =
            std::max({fit, int32_t(f.right) - f.left, int32_t(f.bottom) - f.top, int32_t(1)});
        const int32_t z = std::clamp(Word(g, kWordProxyScale), int32_t(1), largest);
        bool changed = false;
        if (item == kProduct.itemZoomOut && z < fit) {
            PreserveProxyCentering(g, z, z + 1);
            Word(g, kWordProxyScale) = z + 1;
            if (z + 1 == fit) {
                Word(g, kWordPanX) = 0;
                Word(g, kWordPanY) = 0;
            }
            changed = true;
        } else if (item == kProduct.itemZoomIn && z >= 2) {
            PreserveProxyCentering(g, z, z - 1);
            Word(g, kWordProxyScale) = z - 1;
            changed = true;
        } else if (item == kProduct.itemActualSize) {
            PreserveProxyCentering(g, z, 1);
            Word(g, kWordProxyScale) = 1;
            changed = true;
        }
        if (changed) {
            SetUpFilterRecordForProxy(g, Word(g, kWordProxyScale));
            ParamByte(g, kByteZoomNeedsFix) = 1;
            if (refresh) *refresh = 1;
        }
    }
    StandbyCursorForZudazGUI(window, false);
}
