// A product whose glue mode is usable at every depth changes nothing.
#include "Filter/dialog/zudaz.h"

void SetGlueHilite(WindowRef, Globals*) {}
