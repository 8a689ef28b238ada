// A product without keywords of its own adds none.
#include "Filter/hooks.h"

void AddSettingsSpecificKeywords(TIPTCThing*, Globals*) {}
