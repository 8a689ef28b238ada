// A product without a factory-settings button.
#include "Filter/dialog/zudaz.h"

void Factory(Globals*, WindowRef, int16_t, unsigned char*) {}
