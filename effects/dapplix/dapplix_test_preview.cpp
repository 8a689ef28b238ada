/*
 * Lets tests render one dialog-style preview through the host when environment variables ask for
 * it, and then puts the invocation mode back to host filtering.
 */
#include "effects/dapplix/dapplix_test_preview.h"

#include <cstdio>
#include <cstdlib>

#include "Filter/driver.h"
#include "Filter/preview.h"

void MaybeRenderTestPreview(Globals* g) {
    const char* test = std::getenv("GIMBALUX_TEST");
    const char* scaleText = std::getenv("GIMBALUX_TEST_PREVIEW_SCALE");
    if (!test || !*test || !scaleText) return;
    const int32_t scale = std::atoi(scaleText);
    // std::atoi returns 0 for text that is not a number, so a bad scale is rejected here just as
    // an explicit 0 or a negative scale is.
    if (scale < 1) return;
    int panX = 0, panY = 0;
    // sscanf leaves any offset it cannot parse at 0, so "7" gives a pan of 7, 0 and unreadable
    // text gives 0, 0.
    if (const char* pan = std::getenv("GIMBALUX_TEST_PREVIEW_PAN")) std::sscanf(pan, "%d,%d", &panX, &panY);

    Word(g, kWordInvocationMode) = kModeDialogPreview;
    SetUpProxyForPreviewItem(g, Rect{10, 20, 318, 428});
    Word(g, kWordPanX) = panX;
    Word(g, kWordPanY) = panY;
    SetUpFilterRecordForProxy(g, scale);
    if (g->result == noErr) {
        DoPreviewFiltration(g);
        // The preview view's redraw shows the rows the progressive drawing left.
        Xarvox(g, g->renderHeight, kPreviewItem);
    }
    // Restored whether or not the set-up succeeded, so the final pass always runs in
    // host-filtering mode.
    Word(g, kWordInvocationMode) = kModeHostFiltering;
}
