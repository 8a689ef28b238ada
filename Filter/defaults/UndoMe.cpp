// Without the undo button wired, an item command offers no undo step here.
#include "Filter/zudaz.h"

void UndoMe(Globals*, WindowRef, int16_t, unsigned char*) {}
