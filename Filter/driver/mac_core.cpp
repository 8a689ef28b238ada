// The plug-in's entries and the selector dispatcher.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "Filter/dialog/UIMac2.h"
#include "Filter/dialog/zudaz.h"
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "Filter/export/rendercore.h"
#include "platform/mac/memory.h"

uint8_t Use_Mac_CFM_Glue_For_Host_Callbacks = 0;

namespace {

// The slot's handle holds the kept record and, beside it, the working copy.
// The working copy thus has one address for the life of the instance, so
// pointers to it kept across calls (in the parameter block, in pyramid
// descriptors bound at Start) stay valid; it is still copied in and back.
struct GlobalsSlot {
    Globals kept;
    Globals working;
};

// A throw that reached the dispatcher ends the run: its work memory is given
// back (as on every other exit) and the host gets a result, never the
// exception. A refused allocation is memFullErr; anything else is told to
// the user and ends the run as the plug-in's own alerts do.
void EndRunAfterThrow(Globals* g, const char* what) {
    try {
        Postroll(g);
    } catch (...) {
    }
    try {
        DoShutDown(g);
    } catch (...) {
        try {
            dump_Storage(g);
        } catch (...) {
        }
    }
    if (g->filterRecord) KillRects(g);
    if (!what) {
        g->result = memFullErr;
        return;
    }
    try {
        char explanation[400];
        std::snprintf(explanation, sizeof explanation, "Nothing was changed. (%s)", what);
        ShowOSAlertoid("The filter stopped because of an internal error.", explanation);
    } catch (...) {
    }
    g->result = kResultStopQuietly;
}

}  // namespace

extern "C" void PluginMain(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result) {
    mac_core_routine(selector, filterRecord, data, result);
}

extern "C" void mac_core_routine_for_husk(int16_t selector, FilterRecord* filterRecord, intptr_t* data,
                                          int16_t* result) {
    if (kProduct.huskUsesTransitionVectors) TurnOnWeirdCFMCallbacks();
    mac_core_routine_really(selector, filterRecord, data, result);
}

void mac_core_routine(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result) {
    TurnOffWeirdCFMCallbacks();
    mac_core_routine_really(selector, filterRecord, data, result);
}

void TurnOffWeirdCFMCallbacks() { Use_Mac_CFM_Glue_For_Host_Callbacks = 0; }

void InitGlobals(Globals* g) { std::memset(static_cast<void*>(g), 0, sizeof(Globals)); }

void mac_core_routine_really(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result) {
    if (selector == filterSelectorAbout) {
        try {
            DoAbout();
        } catch (...) {
        }
        return;
    }
    if (!data || !result) return;
    // A host built from another version of the interface would be misread.
    if (filterRecord && (filterRecord->interfaceVersion != kFilterRecordInterfaceVersion ||
                         filterRecord->recordSize != int32_t(sizeof(FilterRecord)))) {
        *result = errPlugInHostInsufficient;
        return;
    }

    bool created = false;
    if (*data == 0) {
        Handle h = NewHandle(int32_t(sizeof(GlobalsSlot)));  // zero-filled: a fresh record reads as zeros
        if (!h) {
            *result = memFullErr;
            return;
        }
        *data = reinterpret_cast<intptr_t>(h);
        created = true;
    }

    auto* slot = reinterpret_cast<GlobalsSlot*>(*reinterpret_cast<Handle>(*data));
    Globals* g = &slot->working;
    std::memcpy(static_cast<void*>(g), &slot->kept, sizeof(Globals));

    g->filterRecord = filterRecord;
    g->result = noErr;
    if (selector == filterSelectorParameters) g->freshParameters = created ? 1 : 0;

    ValidateParameters(g);
    if (g->result != noErr) {
        *result = g->result;  // the kept record stays as it was
        return;
    }

    try {
        switch (selector) {
            case filterSelectorParameters: DoParameters(g); break;
            case filterSelectorPrepare: DoPrepare(g); break;
            case filterSelectorStart: DoStart(g); break;
            case filterSelectorContinue: DoContinue(g); break;
            case filterSelectorFinish: DoFinish(g); break;
            default: g->result = filterBadParameters; break;
        }
    } catch (const std::bad_alloc&) {
        EndRunAfterThrow(g, nullptr);
    } catch (const std::exception& e) {
        EndRunAfterThrow(g, e.what());
    } catch (...) {
        EndRunAfterThrow(g, "an unknown failure");
    }

    *result = g->result;
    std::memcpy(static_cast<void*>(&slot->kept), g, sizeof(Globals));
}

void DoParameters(Globals* g) {
    g->navServicesAvailable = NavServicesAvailable();
    ValidateParameters(g);
    if (g->result != noErr) return;
    Word(g, kWordShowDialog) = 1;
}

void DoFinish(Globals* g) {
    WriteScriptParams(g);  // its status is not the selector's
}

namespace {

// The About window's title names the product and its version.
void PutVersionInAbout(WindowRef window) {
    constexpr int16_t kItemTitle = 3;
    if (!GetZudazItem(window, kItemTitle)) return;
    set_statictext_zudaz(window, kItemTitle, (std::string(kProduct.name) + " " + GIMBALUX_VERSION).c_str());
}

}  // namespace

int16_t DoAbout() {
    VekZReply reply{};
    RunZudazWindowModally("about", &reply, kReplyModeAlert, &PutVersionInAbout);
    int16_t item = int16_t(reply.itemHit);
    if (item == 6) SendUserToTWHomePage();
    return item;
}
