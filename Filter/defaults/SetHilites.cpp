#include "Filter/dialog/zudaz.h"

// No item's enable state depends on the settings.
void SetHilites(int16_t, WindowRef, Globals*) {}
