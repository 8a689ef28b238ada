// Set-up that needs the run's Storage: once per Start, before anything is drawn.
#include "Filter/driver/driver.h"
#include "Filter/driver/work_memory.h"

void OncePerInvocationTasksNeedingMemory(Globals* g) { FrameworkOncePerInvocationTasks(g); }
