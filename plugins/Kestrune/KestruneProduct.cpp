// Kestrune's numbers for the framework: a 1672-byte parameter block whose
// tail, the preset name, starts at byte 544; the framework's remaining words
// at 81-93; its save, load, undo and glue-step buttons are items 9, 15, 25
// and 36. It refuses hosts without advance-state, and its preset previews
// are 128 pixels square.
#include "Filter/product.h"

const ProductConstants kProduct = {
    .name = "Kestrune",
    .settingsExtension = "m8k",
    .presetType = FourCC("Wm8k"),
    .defaultPresetName = "Kestrune settings.m8k",
    .parameterBlockBytes = 1672,
    .tailByteOffset = 544,
    .wordSpot = 81,
    .wordFresh = 89,
    .wordExportWidth = 92,
    .itemUndo = 25,
    .itemGlueStep = 36,
    .itemSave = 9,
    .itemLoad = 15,
    .refusesHostsWithoutAdvanceState = true,
    .presetPreviewSide = 128,
};

static_assert(544 + kTailBytes <= 1672);
