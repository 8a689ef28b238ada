// The Velmora deliverable's numbers: a 1664-byte parameter block whose
// tail, the preset name, starts at byte 536; the framework's remaining
// words at 81-93. It renders through the host's advance-state and
// display-pixels callbacks and refuses hosts without either. Its dialog
// numbers its file, undo, zoom and glue-step buttons its own way.
#include "Filter/product.h"

const ProductConstants kProduct = {
    .name = "Velmora",
    .settingsExtension = "m6k",
    .presetType = FourCC("Wm6k"),
    .defaultPresetName = "Velmora settings.m6k",
    .parameterBlockBytes = 1664,
    .tailByteOffset = 536,
    .wordSpot = 81,
    .wordFresh = 89,
    .wordExportWidth = 92,
    .itemUndo = 25,
    .itemGlueStep = 42,
    .itemSave = 9,
    .itemLoad = 15,
    .itemAbout = 8,
    .itemInfo = 39,
    .itemZoomIn = 12,
    .itemZoomOut = 13,
    .itemActualSize = 14,
    .itemPresetName = 26,
    .refusesHostsWithoutAdvanceState = true,
    .refusesHostsWithoutDisplayPixels = true,
};

static_assert(536 + kTailBytes <= 1664);
