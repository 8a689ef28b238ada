// Ends a run: the bracketing settings are written, then the work memory goes.
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/services.h"

void DoShutDown(Globals* g) {
    WriteInvocationBracketingSettingsFile(g);
    dump_Storage(g);
}
