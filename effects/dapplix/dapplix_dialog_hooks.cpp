// Dapplix's undo decision. Whether an item re-renders the preview is the
// framework's default answer (OK, Cancel and the file buttons never do).
#include "Filter/dialog/zudaz.h"
#include "effects/dapplix/guts_DapplixFilter.h"

int32_t UndoWorthy(int16_t item, Globals* g) {
    switch (item) {
        case 2:
        case 3:
        case 4:
        case 6:
        case 10:
        case 11:
        case 12:
        case 70:
        case 150: return 0;
        default: return UndoWorthOfItem(item, g);
    }
}
