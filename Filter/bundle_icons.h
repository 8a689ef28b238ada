// Icons of the plug-in's bundle.
#pragma once

#include "platform/ui/toolkit.h"

// The bundle's icon resource of that name (Resources/<name>.png), registered
// with creator 'TWPP' and the type; null when any step fails. The caller
// releases it.
IconRef CreateIconRef_from_my_bundle(const char* name, OSType type);
