// The file buttons, memory dots and exports of the dialog are not wired
// here: the item passes on to the other hooks.
#include "Filter/zudaz.h"

void SaveAndLoad_core(Globals*, WindowRef, int16_t, unsigned char*) {}
