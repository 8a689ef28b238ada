// Rolvane's numbers for the framework. Its own words fill 79..100, so the
// framework's click-spot, fresh-parameter and export-size words sit above
// them; its undo and glue-step buttons are items 57 and 70. It refuses hosts
// without advance-state, and its second entry takes the transition-vector
// route for host callbacks.
#include "Filter/product.h"

const ProductConstants kProduct = {
    .name = "Rolvane",
    .settingsExtension = "m7k",
    .presetType = FourCC("Wm7k"),
    .defaultPresetName = "Rolvane settings.m7k",
    .parameterBlockBytes = 1632,
    .tailByteOffset = 504,
    .wordSpot = 101,         // 101..108
    .wordFresh = 109,        // 109..111
    .wordExportWidth = 112,  // 112, 113
    .itemUndo = 57,
    .itemGlueStep = 70,
    .itemSave = 6,
    .itemLoad = 8,
    .refusesHostsWithoutAdvanceState = true,
    .huskUsesTransitionVectors = true,
};
