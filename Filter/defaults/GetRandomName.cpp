/*
 * Names the preset "random settings." followed by the product's settings extension.
 */
#include <string>

#include "Filter/product.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/random_settings.h"

void GetRandomName(Globals* g) {
    SetPresetName(g, ("random settings." + std::string(kProduct.settingsExtension)).c_str());
}
