#include "Filter/dialog/zudaz.h"

// No item needs its settings synchronised.
bool ProvokesSync(int16_t) { return false; }
