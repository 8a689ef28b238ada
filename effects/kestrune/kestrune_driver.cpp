// Kestrune's versions of framework driver functions: the worker pool lives
// from the once-per-invocation set-up to the shutdown, every run ends by
// waiting for its workers, and the run state is taken and given back with
// the rest of the work memory.
#include <cstring>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/export/rendercore.h"
#include "Filter/driver/services.h"
#include "Filter/driver/work_memory.h"
#include "effects/kestrune/kestrune_state.h"
#include "effects/kestrune/kestrune_words.h"

using namespace kestrune;

Boolean DoGrabbing(Globals* g) {
    if (!GrabFrameworkWorkMemory(g)) return false;
    if (!GrabKestruneState(g)) {
        ReleaseFrameworkWorkMemory(g);
        die(g);
        return false;
    }
    return true;
}

void dump_Storage(Globals* g) {
    DisposeKestruneState(g);
    ReleaseFrameworkWorkMemory(g);
}

void OncePerInvocationTasksNeedingMemory(Globals* g) {
    FrameworkOncePerInvocationTasks(g);
    if (KestruneState* st = StateOf(g)) {
        st->cachedLevel = -1;
        st->cachedRadius = -1;
    }
    ParamByte(g, kBytePyramidsFilled) = 0;
    Start_multithreading(g);
}

void Postroll(Globals* g) { finish_only_all_tasks(g); }

void DoShutDown(Globals* g) {
    WriteInvocationBracketingSettingsFile(g);
    End_multithreading(g);
    dump_Storage(g);
}

void ShowRefusalMessage3() {
    ShowOSAlertoid("Can\u2019t handle multichannel images", "This plug-in only understands grayscale and RGB images.");
}
