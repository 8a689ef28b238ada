#include "Filter/files/settings_files.h"

// For a product that has no settings layout of its own yet: no file is its
// to read, and nothing changes.
OSErr ReadSettingsFileSwitchably(Globals*, FSRef*, unsigned char, int32_t, unsigned char*) { return kFileParamErr; }
