// The bundle's icons on Velmora's buttons: the shared rows alone.
#include "Filter/bundle_icons.h"
#include "Filter/zudaz.h"

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) { PutPresetAndExportIcons(window, bundle, 24); }
