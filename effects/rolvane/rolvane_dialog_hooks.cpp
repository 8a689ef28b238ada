// Rolvane's decisions on what re-renders the preview and what is worth an
// undo snapshot.
#include "Filter/dialog/zudaz.h"
#include "effects/rolvane/guts_RolvaneFilter.h"

// Items 2, 3, 6, 8 and 56 never re-render the preview. Every other item is left to
// ProvokesRefreshByKind.
bool ProvokesRefresh(int16_t item, unsigned char, Globals*) {
    switch (item) {
        case 2:
        case 3:
        case 6:
        case 8:
        case 56: return false;
        default: return ProvokesRefreshByKind(item);
    }
}

// An item outside int16_t's range is refused before the narrowing cast, which would otherwise wrap
// it onto some other item number.
bool MagicProvocation(int32_t item, Globals* g) {
    if (item < INT16_MIN || item > INT16_MAX) return false;
    return ProvokesRefresh(int16_t(item), 0, g);
}

// These nine items never take an undo snapshot. Every other item is left to UndoWorthOfItem.
int32_t UndoWorthy(int16_t item, Globals* g) {
    switch (item) {
        case 2:
        case 3:
        case 6:
        case 10:
        case 11:
        case 12:
        case 56:
        case 57:
        case 150: return 0;
        default: return UndoWorthOfItem(item, g);
    }
}
