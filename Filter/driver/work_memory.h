// The framework's share of the work memory and of the once-per-invocation
// set-up. The replaceable defaults (DoGrabbing, dump_Storage,
// OncePerInvocationTasksNeedingMemory) are these alone; a product that
// replaces one calls these and adds its own.
#pragma once

#include "Filter/records.h"

// The row buffer, the preset preview and Storage; false, with everything
// given back and the run ended (die), when one cannot be had.
bool GrabFrameworkWorkMemory(Globals* g);
void ReleaseFrameworkWorkMemory(Globals* g);
void FrameworkOncePerInvocationTasks(Globals* g);
