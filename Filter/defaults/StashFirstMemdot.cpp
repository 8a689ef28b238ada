// Products stash the opening settings at the preview set-up.
#include "Filter/services.h"

void StashFirstMemdot(WindowRef, Globals*) {}
