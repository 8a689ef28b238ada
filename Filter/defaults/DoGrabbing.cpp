#include "Filter/hooks.h"
#include "Filter/work_memory.h"

Boolean DoGrabbing(Globals* g) { return GrabFrameworkWorkMemory(g); }
