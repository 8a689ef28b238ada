// The dice of the dialog: integer draws from the QuickDraw generator, the
// glue-mode stepper, and the preset name random settings get.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// An integer in lo … hi (the bounds are exchanged when lo > hi): the
// generator's value shifted right by 4 (-2048 … 2047) masked to the
// smallest 2^k - 1 covering hi - lo, drawn again until it fits.
int32_t RandomRange(int32_t lo, int32_t hi);

// The generator's value / 327, truncated toward zero: -100 … 100.
int32_t RandomPercent();

// The glue mode steps 1 → 2 … 62 → 1; the controls show it and the
// preview is to be rendered again. The preset name stays.
void StepGlueMode(Globals* g, WindowRef window, unsigned char* refresh);

// After a die: the controls show the words, the preview is to be rendered
// again, and the preset is named as random settings (shown in the dialog).
void ShowRandomSettings(Globals* g, WindowRef window, unsigned char* refresh);

// Product hooks (defaults in Filter/defaults/).
// Names the preset "random settings." with the product's extension.
void GetRandomName(Globals* g);
// The framework's full randomizer: changes nothing unless the product says.
void RandomizeSettings(Globals* g, WindowRef window);
