#include "Filter/dialog/zudaz.h"

// Items 0 to 159 usable; the rest of the 200 flags stay as they are.
void MakeEverythingUsable(Globals* g) {
    if (!g || !g->storage) return;
    for (int32_t i = 0; i < kPairItemLimit; ++i) g->storage->itemUsable[i] = 1;
}
