// Products with a full randomizer of their own replace it.
#include "Filter/random_settings.h"

void RandomizeSettings(Globals*, WindowRef) {}
