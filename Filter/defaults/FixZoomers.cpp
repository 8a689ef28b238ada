// The zoom buttons' enable states and the 100 % button's title.
#include <algorithm>
#include <cstdio>

#include "Filter/driver/driver.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"

void FixZoomers(WindowRef window, Globals* g) {
    const int32_t fit = g->fitProxyScale;
    const int32_t z = Word(g, kWordProxyScale);
    if (g->storage) {
        int32_t* usable = g->storage->itemUsable;
        const bool cannot = HostIsIncapableOfZooming(g);
        usable[kProduct.itemZoomOut] = !cannot && z < fit;
        usable[kProduct.itemZoomIn] = !cannot && z > 1;
        usable[kProduct.itemActualSize] = !cannot && !(fit == 1 && z == 1);
    }
    fixlite(kProduct.itemZoomOut, window, g);
    fixlite(kProduct.itemZoomIn, window, g);
    fixlite(kProduct.itemActualSize, window, g);
    // The proxy scale is a divisor here: a word below 1 reads as 1.
    char title[32];
    std::snprintf(title, sizeof title, "%d%%", int(100 / std::max(z, int32_t(1))));
    SetControlTitleZudazCString(GetZudazItem(window, kProduct.itemActualSize), title);
    ParamByte(g, kByteZoomNeedsFix) = 0;
}
