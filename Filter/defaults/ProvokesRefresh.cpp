#include "Filter/dialog/zudaz.h"

// OK, Cancel and the file buttons never re-render; the rest by kind.
bool ProvokesRefresh(int16_t item, unsigned char, Globals*) {
    switch (item) {
        case 2:
        case 3:
        case 4:
        case 6:
        case 8: return false;
        default: return ProvokesRefreshByKind(item);
    }
}
