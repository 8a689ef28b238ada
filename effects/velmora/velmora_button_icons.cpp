// The bundle's icons on Velmora's buttons.
#include "Filter/bundle_icons.h"
#include "Filter/zudaz.h"

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) {
    static const ButtonIcon kIcons[] = {
        {118, "iphoto3", FourCC("iPho"), false}, {115, "factory2", FourCC("FACT"), false},
        {24, "bigdice", FourCC("Dice"), false},  {25, "undo", FourCC("FACT"), false},
        {15, "load", FourCC("LOAD"), false},     {9, "save", FourCC("SAVE"), false},
        {117, "psd", FourCC("PSde"), true},
    };
    PutIconsOnButtons(window, bundle, kIcons);
}
