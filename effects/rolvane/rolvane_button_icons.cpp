// The bundle's icons on Rolvane's buttons: the preset row, the layered-image
// drag button, the dice and the two buttons that flatten the curves.
#include "Filter/bundle_icons.h"
#include "Filter/zudaz.h"

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) {
    static const ButtonIcon kIcons[] = {
        {115, "factory2", FourCC("FACT"), false}, {57, "undo", FourCC("FACT"), false},
        {8, "load", FourCC("LOAD"), false},       {6, "save", FourCC("SAVE"), false},
        {117, "psd", FourCC("PSde"), true},       {49, "bigdice", FourCC("Dice"), false},
        {47, "bigdice", FourCC("Dice"), false},   {50, "bigdice", FourCC("Dice"), false},
        {4, "bigdice", FourCC("Dice"), false},    {7, "factory2", FourCC("Stra"), false},
        {48, "factory2", FourCC("Stra"), false},
    };
    PutIconsOnButtons(window, bundle, kIcons);
}
