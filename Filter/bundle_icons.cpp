/*
 * Looks up a PNG resource in the plug-in's bundle and registers it as an icon reference; any
 * failed step yields null.
 */
#include "Filter/bundle_icons.h"

#include "Filter/UIMac2.h"

IconRef CreateIconRef_from_my_bundle(const char* name, OSType type) {
    if (!name) return nullptr;
    CFBundleRef bundle = CreateTWBundle();
    if (!bundle) return nullptr;
    IconRef icon = nullptr;
    char path[4096];
    if (GetBundleResourcePath(bundle, name, "png", path, sizeof path))
        RegisterIconRefFromPNG(path, kItemSignature, type, &icon);
    // The bundle is released on every path once it was created.
    CFRelease(bundle);
    return icon;
}
