#include "Filter/hooks.h"
#include "Filter/work_memory.h"

void dump_Storage(Globals* g) { ReleaseFrameworkWorkMemory(g); }
