/*
 * Allocates no pyramids by default, so g->result stays unchanged for callers.
 */
#include "Filter/hooks.h"

void MaybeAllocatePyramids(Globals*) {}
