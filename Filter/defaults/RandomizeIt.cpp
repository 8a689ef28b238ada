// A product without a glue-step or dice button: no item of its own.
#include "Filter/dialog/zudaz.h"

void RandomizeIt(Globals*, WindowRef, int16_t, unsigned char*) {}
