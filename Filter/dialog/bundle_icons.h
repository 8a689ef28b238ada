// Icons of the plug-in's bundle, and putting them on the dialog's buttons.
#pragma once

#include <cstddef>

#include "platform/ui/toolkit.h"

// The bundle's icon resource of that name (Resources/<name>.png), registered
// with creator 'TWPP' and the type; null when any step fails. The caller
// releases it.
IconRef CreateIconRef_from_my_bundle(const char* name, OSType type);

// Puts the icon resource of that name from the bundle on the item's control.
// Mode 0: as the button's content (the button keeps its own reference), or
// with keep as the control's 'BUTT' property, which then owns the icon (the
// drag button draws it and lets it go when it goes). Mode 1: on entry
// menuEntry of the control's pop-up menu. The control is redrawn. A missing
// window, bundle, control or icon resource does nothing.
void PutIconRefOnSomething(WindowRef window, CFBundleRef bundle, int16_t item, const char* name, OSType type,
                           bool keep, int16_t menuEntry, int32_t mode);

// One row of a product's table of button icons (mode 0).
struct ButtonIcon {
    int16_t item;
    const char* name;
    OSType type;
    bool keep;
};
void PutIconsOnButtons(WindowRef window, CFBundleRef bundle, const ButtonIcon* table, size_t count);
template <size_t N>
void PutIconsOnButtons(WindowRef window, CFBundleRef bundle, const ButtonIcon (&table)[N]) {
    PutIconsOnButtons(window, bundle, table, N);
}
// The icons every product's dialog shares: iPhoto (118), factory settings
// (115), the randomize button (none when 0), undo, load and save (the
// product's items) and the layered-image drag button (117, kept).
void PutPresetAndExportIcons(WindowRef window, CFBundleRef bundle, int16_t randomizeItem);
