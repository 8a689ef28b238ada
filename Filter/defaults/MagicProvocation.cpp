#include "Filter/dialog/zudaz.h"

// The same answers as ProvokesRefresh.
bool MagicProvocation(int32_t item, Globals* g) {
    if (item < INT16_MIN || item > INT16_MAX) return false;
    return ProvokesRefresh(int16_t(item), 0, g);
}
