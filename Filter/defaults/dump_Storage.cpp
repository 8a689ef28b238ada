/*
 * Releases the framework's work memory that the given globals hold.
 */
#include "Filter/hooks.h"
#include "Filter/driver/work_memory.h"

void dump_Storage(Globals* g) { ReleaseFrameworkWorkMemory(g); }
