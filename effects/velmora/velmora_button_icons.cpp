// The bundle's icons on Velmora's buttons: the shared rows alone.
#include "Filter/dialog/bundle_icons.h"
#include "Filter/dialog/zudaz.h"

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) { PutPresetAndExportIcons(window, bundle, 24); }
