// Kestrune's numbers for the framework: a 1672-byte parameter block whose
// tail, the preset name, starts at byte 544; the framework's remaining words
// at 81-93; its dialog's items are its own (save 9, load 15, undo 25, glue
// step 36, zoom 12 and 13, actual size 14, about 8, info 39, preset name
// 26). It refuses hosts without advance-state, its preset previews are 128
// pixels square (the presets web page's pictures too, with no keywords of
// their settings), its open dialog has no picture pane, and its first
// memory dot is stashed after the first preview.
#include "Filter/product.h"
#include "effects/kestrune/kestrune_hooks.h"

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
    .itemAbout = 8,
    .itemInfo = 39,
    .itemZoomIn = 12,
    .itemZoomOut = 13,
    .itemActualSize = 14,
    .itemPresetName = 26,
    .refusesHostsWithoutAdvanceState = true,
    .presetPreviewSide = kestrune::kKestrunePreviewSide,
    .openDialogShowsPresetPictures = false,
};

static_assert(544 + kTailBytes <= 1672);
