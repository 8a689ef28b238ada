// The Dapplix deliverable's numbers: a 1688-byte parameter block whose tail, the preset name,
// starts at byte 560; the framework's remaining words at 81-93.
#include "Filter/product.h"

const ProductConstants kProduct = {
    .name = "Dapplix",
    .settingsExtension = "m9w",
    .presetType = FourCC("Hq1S"),
    .defaultPresetName = "Dapplix settings.m9w",
    .parameterBlockBytes = 1688,
    .tailByteOffset = 560,
    .wordSpot = 81,
    .wordFresh = 89,
    .wordExportWidth = 92,
};

static_assert(560 + kTailBytes <= 1688);
