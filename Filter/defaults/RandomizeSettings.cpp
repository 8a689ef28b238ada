// Products with a full randomizer of their own replace it.
#include "Filter/dialog/random_settings.h"

void RandomizeSettings(Globals*, WindowRef) {}
