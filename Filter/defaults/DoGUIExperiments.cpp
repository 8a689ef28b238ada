// Buttons keep the titles their nib gives them.
#include "Filter/zudaz.h"

void DoGUIExperiments(WindowRef, CFBundleRef) {}
