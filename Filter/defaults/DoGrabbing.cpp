/*
 * Grabs the run's work memory through the framework's own routine and reports its success.
 */
#include "Filter/hooks.h"
#include "Filter/driver/work_memory.h"

Boolean DoGrabbing(Globals* g) { return GrabFrameworkWorkMemory(g); }
