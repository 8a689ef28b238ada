// The numbers that differ from product to product. Each deliverable defines
// kProduct once, with designated initialisers; the framework reads its word
// and item numbers from here. New fields get a default so that products
// that do not need them need not name them.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

struct ProductConstants {
    const char* name;               // "Dapplix"
    const char* settingsExtension;  // "m9w"
    OSType presetType;              // Finder type of preset files
    const char* defaultPresetName;  // preset name of fresh parameters
    int32_t parameterBlockBytes;    // size of the product's TParameters
    int32_t tailByteOffset;         // where presetName starts

    // Framework words placed where the product leaves room.
    int32_t wordSpot;         // spotX; spotY, spotU, spotV, spot2X .. spot2V follow
    int32_t wordFresh;        // three words set to 0, 0, 1 for fresh parameters
    int32_t wordExportWidth;  // exportHeight follows

    // Dialog items the framework acts on itself; Dapplix's numbers by default.
    int16_t itemUndo = 70;
    int16_t itemGlueStep = 80;
    int16_t itemSave = 6;
    int16_t itemLoad = 8;
    int16_t itemAbout = 54;
    int16_t itemInfo = 55;
    int16_t itemZoomIn = 10;
    int16_t itemZoomOut = 11;
    int16_t itemActualSize = 12;
    int16_t itemPresetName = 13;

    // Start refuses a host without the advance-state callback ("bad api").
    bool refusesHostsWithoutAdvanceState = false;
    // ... and a host without the display-pixels callback.
    bool refusesHostsWithoutDisplayPixels = false;
    // The second entry enters host callbacks through the transition-vector adapter.
    bool huskUsesTransitionVectors = false;

    // Side of the square preset preview picture (RGB, in settings files).
    int32_t presetPreviewSide = 88;
    // The open dialog shows the selected preset's picture in a pane.
    bool openDialogShowsPresetPictures = true;
};

extern const ProductConstants kProduct;

// The preset preview's side and its bytes (three per pixel).
inline int32_t PresetPreviewSide() { return kProduct.presetPreviewSide; }
inline int32_t PresetPreviewBytes() { return 3 * kProduct.presetPreviewSide * kProduct.presetPreviewSide; }

// The tail of the parameter block, relative to tailByteOffset.
constexpr int32_t kTailExportKindOffset = -16;
constexpr int32_t kTailTextBytes = 260;
// The second text: the file name the preset name came from, as shown.
constexpr int32_t kTailShownNameOffset = kTailTextBytes;
constexpr int32_t kTailWordOffset = 4 * kTailTextBytes;  // 1040
constexpr int32_t kTailBytes = kTailWordOffset + 4;
