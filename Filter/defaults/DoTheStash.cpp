// A product with no settings bound to dialog items moves nothing.
#include "Filter/dialog/zudaz.h"

void DoTheStash(WindowRef, Globals*, unsigned char, unsigned char) {}
