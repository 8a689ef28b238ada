// The dialog's item values as they behave without a window, until the
// dialog's toolkit brings controls. Weak: the toolkit's own definitions take
// their place when it is linked.
#include "effects/rolvane/guts_RolvaneFilter.h"

// Nothing to show a value in.
__attribute__((weak)) void StashValue_core(WindowRef, int16_t, float) {}

// What a missing window answers.
__attribute__((weak)) double UnStashValue_core(WindowRef window, int16_t) { return window ? 0.0 : -10.0; }

__attribute__((weak)) void fixlite(int16_t, WindowRef, Globals*) {}
