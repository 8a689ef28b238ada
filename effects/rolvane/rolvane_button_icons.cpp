// The bundle's icons on Rolvane's buttons: the shared rows (it has no
// iPhoto or randomize-all button), then the curves' dice and flattening
// buttons and the glue-mode dice.
#include "Filter/dialog/bundle_icons.h"
#include "Filter/dialog/zudaz.h"

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) {
    PutPresetAndExportIcons(window, bundle, 0);
    static const ButtonIcon kCurveButtons[] = {
        {49, "bigdice", FourCC("Dice"), false},  {47, "bigdice", FourCC("Dice"), false},
        {50, "bigdice", FourCC("Dice"), false},  {4, "bigdice", FourCC("Dice"), false},
        {7, "factory2", FourCC("Stra"), false},  {48, "factory2", FourCC("Stra"), false},
    };
    PutIconsOnButtons(window, bundle, kCurveButtons);
}
