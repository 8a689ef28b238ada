#include "Filter/product.h"
#include "Filter/zudaz.h"

// No snapshot for OK, Cancel, save, zoom and undo itself; loading a preset is
// kept on file; the rest by kind.
int32_t UndoWorthy(int16_t item, Globals*) {
    if (item == 2 || item == 3 || item == kProduct.itemSave || item == kProduct.itemUndo ||
        item == kProduct.itemZoomIn || item == kProduct.itemZoomOut || item == kProduct.itemActualSize)
        return 0;
    if (item == kProduct.itemLoad) return 2;
    return UndoWorthByKind(item);
}
