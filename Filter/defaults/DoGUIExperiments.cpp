// The bundle's icons on the dialog's buttons (Dapplix's item numbers; the
// other products replace this with their own table).
#include "Filter/bundle_icons.h"
#include "Filter/zudaz.h"

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) {
    static const ButtonIcon kIcons[] = {
        {118, "iphoto3", FourCC("iPho"), false}, {115, "factory2", FourCC("FACT"), false},
        {69, "bigdice", FourCC("Dice"), false},  {70, "undo", FourCC("FACT"), false},
        {8, "load", FourCC("LOAD"), false},      {6, "save", FourCC("SAVE"), false},
        {117, "psd", FourCC("PSde"), true},      {49, "bigdice", FourCC("Dice"), false},
        {47, "bigdice", FourCC("Dice"), false},  {50, "bigdice", FourCC("Dice"), false},
        {7, "factory2", FourCC("Stra"), false},  {48, "factory2", FourCC("Stra"), false},
    };
    PutIconsOnButtons(window, bundle, kIcons);
}
