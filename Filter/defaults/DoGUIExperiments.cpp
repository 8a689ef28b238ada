// The bundle's icons on the dialog's buttons (Dapplix's item numbers; the
// other products replace this with their own): the shared rows, then the
// colour maps' dice and flattening buttons.
#include "Filter/dialog/bundle_icons.h"
#include "Filter/dialog/zudaz.h"

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) {
    PutPresetAndExportIcons(window, bundle, 69);
    static const ButtonIcon kMapButtons[] = {
        {49, "bigdice", FourCC("Dice"), false},  {47, "bigdice", FourCC("Dice"), false},
        {50, "bigdice", FourCC("Dice"), false},  {7, "factory2", FourCC("Stra"), false},
        {48, "factory2", FourCC("Stra"), false},
    };
    PutIconsOnButtons(window, bundle, kMapButtons);
}
