/*
 * Frees the work pyramid after a render; without Storage it does nothing.
 */
#include "Filter/hooks.h"

void Postroll(Globals* g) {
    if (g->storage) DisposePyramidData(&g->storage->workPyramid);
}
