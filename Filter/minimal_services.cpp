// Minimal bodies of services that later subsystems own. Each keeps a run
// working without a window or state files: alerts speak on stderr, the dialog
// answers OK at once, and nothing is read from or written to the
// Preferences folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Filter/product.h"
#include "Filter/driver.h"
#include "Filter/metadata.h"
#include "Filter/services.h"
#include "platform/mac/quickdraw.h"

namespace {

struct AlertText {
    const char* name;
    const char* text;
    int32_t defaultItem;
};

constexpr AlertText kAlerts[] = {
    {"about", "an image filter", 1},
    {"no multichannel", "This filter does not work on multichannel images.", 1},
    {"no browser", "No web browser could be opened.", 1},
    {"bad api", "This host lacks the callbacks this filter needs.", 1},
};

}  // namespace

void ShowZudazAlertoid(const char* name, VekZReply* reply) {
    if (!name || !reply) return;
    const char* text = "";
    int32_t item = 1;
    for (const AlertText& a : kAlerts) {
        if (std::strcmp(a.name, name) == 0) {
            text = a.text;
            item = a.defaultItem;
        }
    }
    std::fprintf(stderr, "%s: alert \"%s\": %s\n", kProduct.name, name, text);
    // A headless run may choose the reply (for example 6 for About's web button).
    if (const char* chosen = std::getenv("GIMBALUX_ALERT_REPLY")) item = std::atoi(chosen);
    reply->itemHit = item;
}

void PromptUserForInput(Globals*) {}

OSErr Settings2Cache(Globals*) { return 0; }
void Cache2Settings(Globals*) {}
void ReadInvocationBracketingSettingsFile(Globals*) {}
void WriteInvocationBracketingSettingsFile(Globals*) {}

void UndoSnapshot(Globals*, int32_t) {}
void NullifyPICT_Memdot_Thumbnail(Globals* g) {
    if (g->storage) g->storage->thumbnailPicture = nullptr;
}

void VerivProgressUpdate(Globals*, int32_t, int32_t, int32_t) {}
void SendUserToTWHomePage() {}


// No window toolkit yet: no item has a control.
bool GetZudazItemRect(WindowRef, int16_t, Rect*) { return false; }
void PaintWhiteRect(Rect* r) { PaintRectColour(r, 0xFFFFFFFFu); }

void InitMemoryDots(Globals* g, WindowRef) {
    if (!g->storage) return;
    for (int32_t i = 0; i < kMemoryDotCount; ++i) {
        g->storage->dotIds[i] = int16_t(121 + i);
        g->storage->dotState[i] = 0;
    }
    g->storage->shownDot = g->storage->hoveredDot = -1;
}
int32_t GetNonpersistentMemdot(Globals*) { return -1; }
void DoTotalMemoryDotSave(Globals*, WindowRef, int32_t) {}
void ShowThumbnailForMemdot(Globals*, WindowRef, int32_t) {}
void ShowWindow(WindowRef) {}
void SetArrowCursor() {}

// The metadata builders come with export; until then they build no block.
void build_IPTC_resource(TIPTCThing* builder, unsigned char, unsigned char) {
    if (builder) *builder = TIPTCThing{};
}
void build_EXIF_resource(TEXIFThing* builder, unsigned char, unsigned char) {
    if (builder) *builder = TEXIFThing{};
}
void dispose_IPTC_resource_memory(TIPTCThing* builder) {
    if (builder) *builder = TIPTCThing{};
}
void dispose_EXIF_resource_memory(TEXIFThing* builder) {
    if (builder) *builder = TEXIFThing{};
}
