/*
 * Puts PNG icons from the plug-in bundle onto dialog controls. Each name is resolved to a bundle
 * resource path and registered as an icon under the item signature and a type code. The icon then
 * becomes a bevel button's content data, the button's content property, which owns it, or a popup
 * menu entry's icon. The preset and export buttons get a fixed table of icons.
 */
#include "Filter/dialog/bundle_icons.h"

#include "Filter/dialog/UIMac2.h"
#include "Filter/product.h"
#include "HIFramework/control_common.h"

namespace {

IconRef RegisterBundleIcon(CFBundleRef bundle, const char* name, OSType type) {
    IconRef icon = nullptr;
    char path[4096];
    // A null name or a missing resource leaves the icon null, and the caller stops there.
    if (name && GetBundleResourcePath(bundle, name, "png", path, sizeof path))
        RegisterIconRefFromPNG(path, kItemSignature, type, &icon);
    return icon;
}

}  // namespace

IconRef CreateIconRef_from_my_bundle(const char* name, OSType type) {
    if (!name) return nullptr;
    CFBundleRef bundle = CreateTWBundle();
    if (!bundle) return nullptr;
    IconRef icon = RegisterBundleIcon(bundle, name, type);
    CFRelease(bundle);
    return icon;
}

void PutIconRefOnSomething(WindowRef window, CFBundleRef bundle, int16_t item, const char* name, OSType type,
                           bool keep, int16_t menuEntry, int32_t mode) {
    if (!window || !bundle) return;
    ControlRef control = GetZudazItem(window, item);
    if (!control) return;
    IconRef icon = RegisterBundleIcon(bundle, name, type);
    if (!icon) return;
    if (mode == 0) {
        ControlButtonContentInfo content{};
        content.contentType = kControlContentIconRef;
        content.u.iconRef = icon;
        if (keep) {
            // The property owns the icon from here on; an earlier one goes.
            ReleaseButtonContentIcon(control);
            if (SetControlProperty(control, kControlPropertyCreator, kControlButtonContentProperty, sizeof content,
                                   &content) == noErr)
                icon = nullptr;
        } else {
            // As plain content data, the icon reference taken here is still released at the end.
            SetControlData(control, 0, kControlBevelButtonContentTag, sizeof content, &content);
        }
    } else if (mode == 1) {
        // The menu holds its own reference for as long as it lives.
        if (MenuRef menu = GetControlPopupMenuHandle(control))
            SetMenuItemIconHandle(menu, menuEntry, kMenuIconRefType, reinterpret_cast<Handle>(icon));
    }
    // This drops the reference made here unless the property took it, including in modes other
    // than 0 and 1.
    if (icon) ReleaseIconRef(icon);
    Draw1Control(control);
}

void PutIconsOnButtons(WindowRef window, CFBundleRef bundle, const ButtonIcon* table, size_t count) {
    for (size_t i = 0; i < count; ++i)
        PutIconRefOnSomething(window, bundle, table[i].item, table[i].name, table[i].type, table[i].keep, 0, 0);
}

void PutPresetAndExportIcons(WindowRef window, CFBundleRef bundle, int16_t randomizeItem) {
    const ButtonIcon icons[] = {
        {118, "iphoto3", FourCC("iPho"), false},
        {115, "factory2", FourCC("FACT"), false},
        {randomizeItem, "bigdice", FourCC("Dice"), false},
        {kProduct.itemUndo, "undo", FourCC("FACT"), false},
        {kProduct.itemLoad, "load", FourCC("LOAD"), false},
        {kProduct.itemSave, "save", FourCC("SAVE"), false},
        {117, "psd", FourCC("PSde"), true},
    };
    for (const ButtonIcon& icon : icons)
        if (icon.item > 0) PutIconsOnButtons(window, bundle, &icon, 1);
}
