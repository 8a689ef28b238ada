#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"

// No snapshot for OK, Cancel, save, zoom and undo itself; the rest as the
// framework decides for every product.
int32_t UndoWorthy(int16_t item, Globals* g) {
    if (item == 2 || item == 3 || item == kProduct.itemSave || item == kProduct.itemUndo ||
        item == kProduct.itemZoomIn || item == kProduct.itemZoomOut || item == kProduct.itemActualSize)
        return 0;
    return UndoWorthOfItem(item, g);
}
