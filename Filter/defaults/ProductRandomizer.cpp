// A product without dice of its own.
#include "Filter/dialog/zudaz.h"

void ProductRandomizer(Globals*, WindowRef, int16_t, unsigned char*) {}
