#include "Filter/dialog/zudaz.h"

// Reading the controls back clamps every slider pair to its range.
void SynchronizeAndClampParms(WindowRef window, Globals* g, int16_t) { Controls2Settings(window, g); }
