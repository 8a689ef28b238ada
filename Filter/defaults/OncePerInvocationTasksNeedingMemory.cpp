// Set-up that needs the run's Storage: once per Start, before anything is drawn.
#include "Filter/driver.h"
#include "Filter/work_memory.h"

void OncePerInvocationTasksNeedingMemory(Globals* g) { FrameworkOncePerInvocationTasks(g); }
