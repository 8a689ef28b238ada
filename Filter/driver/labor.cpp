// The filter run: Start, Continue, the row driver, the one-pass preview
// render, and the progress and abort cadence.
#include <algorithm>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"

namespace {

// Ends a run that holds work memory: the work pyramid, the buffers and the
// rectangles all go, whichever way the run ends.
void EndRun(Globals* g) {
    // Used by a Start whose line-by-line commencement failed and by every exit of Continue's loop
    // except the return that waits for the host's next call.
    Postroll(g);
    DoShutDown(g);
    KillRects(g);
}

// Asks for every plane at full rate: with 4 planes, in and out planes are 0..3. kFixedOne as the
// rate means no subsampling, and pixels past the image edge come by edge replication.
void SetPlanesRatesAndPadding(FilterRecord* fr) {
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
    fr->inputRate = fr->maskRate = kFixedOne;
    fr->inputPadding = fr->outputPadding = fr->maskPadding = plugInWantsEdgeReplication;
}

// Rect fields run top, left, bottom, right, so this is a zero-size rectangle at f's top-left
// corner: it requests no rows yet still lies on the filter rectangle. For f = {100, 20, 300, 220}
// it gives {100, 20, 100, 20}.
Rect EmptyAtCorner(const Rect& f) { return Rect{f.top, f.left, f.top, f.left}; }

// A mode the filter renders must fit the planes and depth the host gives:
// otherwise pixels would be read and written outside the host's rows.
bool ModeFitsPlanesAndDepth(const FilterRecord* fr) {
    // Grey takes 1 or 2 planes and RGB 3 or 4. For example, RGB48 with 4 planes and depth 16
    // passes, but with depth 8 it fails. Modes not listed here pass.
    const int16_t planes = fr->planes, depth = fr->depth;
    const bool grey = planes >= 1 && planes <= 2, rgb = planes >= 3 && planes <= 4;
    switch (fr->imageMode) {
        case plugInModeGrayScale: return grey && depth == 8;
        case plugInModeRGBColor: return rgb && depth == 8;
        case plugInModeGray16: return grey && depth == 16;
        case plugInModeRGB48: return rgb && depth == 16;
        case plugInModeGray32: return grey && depth == 32;
        case plugInModeRGB96: return rgb && depth == 32;
        default: return true;
    }
}

}  // namespace

// The reply is never read: the alert only informs, and the caller sets the stop result itself.
void ShowRefusalMessage2() {
    VekZReply reply{};
    ShowZudazAlertoid("bad api", &reply);
}

void DoStart(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    // Validation comes before anything is grabbed, so an error here returns with no work memory to
    // release.
    ValidateParameters(g);
    if (g->result != noErr) return;
    ParamByte(g, kByteHostShowsPreviews) = uses_previews(g) ? 1 : 0;
    ParamByte(g, kByteFlag82) = 0;

    // A grabbing failure stops quietly and returns before OncePerInvocationTasksNeedingMemory, so
    // there is nothing to give back.
    if (!DoGrabbing(g) || g->result != noErr) {
        g->result = kResultStopQuietly;
        return;
    }
    OncePerInvocationTasksNeedingMemory(g);
    // The difference is taken in 32 bits so that int16 edges cannot overflow it.
    g->renderWidth = int32_t(fr->filterRect.right) - fr->filterRect.left;
    g->renderHeight = int32_t(fr->filterRect.bottom) - fr->filterRect.top;

    // None of the three checks returns. Each failing check shows its own alert and sets
    // kResultStopQuietly, so a host that fails several sees several alerts, and every case ends in
    // the shutdown at the bottom.
    if ((kProduct.refusesHostsWithoutAdvanceState && !Advanceable(g)) ||
        (kProduct.refusesHostsWithoutDisplayPixels && !HostDisplayPixelsAvailable(fr->displayPixels))) {
        ShowRefusalMessage2();
        g->result = kResultStopQuietly;
    }
    if (fr->imageMode == plugInModeMultichannel) {
        ShowRefusalMessage3();
        g->result = kResultStopQuietly;
    }
    if (!ModeFitsPlanesAndDepth(fr)) {
        VekZReply reply{};
        ShowZudazAlertoid("bad image mode", &reply);
        g->result = kResultStopQuietly;
    }

    if (g->result == noErr) {
        ReadScriptParams(g);
        // The show-dialog word is cleared after the dialog, and settings are cached only when the
        // dialog ended without error.
        if (Word(g, kWordShowDialog) != 0) {
            UndoSnapshot(g, 1);
            PromptUserForInput(g);
            Word(g, kWordShowDialog) = 0;
            if (g->result == noErr) Settings2Cache(g);
        }
        if (g->result == noErr) {
            // The mode is set before commencing because CCTestAbort and CCUpdateProgressMulti pick
            // their behaviour by it.
            Word(g, kWordInvocationMode) = kModeHostFiltering;
            CommenceLineByLine(g);
            // A failed preroll or advance gives back what the run holds.
            if (g->result != noErr) EndRun(g);
            // On success the work memory stays held for DoContinue, which releases it through
            // EndRun.
            return;
        }
    }
    // This is reached only when a refusal, the script read or the dialog left an error, before
    // CommenceLineByLine ran, so Postroll is not called here.
    DoShutDown(g);
    KillRects(g);
}

void DoContinue(Globals* g) {
    // A host that calls again after the run ended gets empty rectangles.
    if (!g->storage) {
        KillRects(g);
        return;
    }
    // Whether the host can advance state is asked once. It decides whether rows are fed within
    // this call or one per host call.
    const bool advanceable = Advanceable(g);
    for (;;) {
        Manipulate1Line(g);
        if (g->result != noErr) g->moreRows = 0;
        // A repeat request runs Manipulate1Line again at once, with no new rectangles and no host
        // round trip.
        if (g->repeatRow == 1 && g->result == noErr) continue;
        if (g->result == noErr) SetOneRowHighRects(g);
        // Any moreRows other than 1, including the 0 forced by an error, ends the run.
        if (g->moreRows != 1) break;
        // Without advanceState this returns holding the rectangles just set, and the host brings
        // those rows on its next Continue call.
        if (!advanceable) return;
        // With advanceState the host delivers the new rows now, and the loop goes on within this
        // same call.
        g->result = HostAdvanceState(g);
        if (g->result != noErr) break;
    }
    EndRun(g);
}

void SetOneRowHighRects(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    const Rect f = fr->filterRect;
    const int32_t t = f.top;
    const int32_t h = int32_t(f.bottom) - f.top;
    CalcTemporaryDimensions(g, &f, 1);

    fr->inRect = fr->outRect = f;
    fr->maskRect = EmptyAtCorner(f);

    // nextRow is clamped into the filter rectangle. With top 100 and bottom 300 (h 200), a nextRow
    // of 250 gives y = 299 and a nextRow of -3 gives y = 100.
    const int32_t y = t + std::min(std::max(g->nextRow, 0), h - 1);
    fr->inRect.top = fr->outRect.top = int16_t(y);
    fr->inRect.bottom = fr->outRect.bottom = int16_t(y + 1);

    // The mask window runs from row y-2 up to, but not including, y+2, cut to the filter
    // rectangle. With top 100, y = 150 gives rows 148..151 and y = 100 gives rows 100..101; the
    // guard keeps at least one row.
    if (fr->haveMask) {
        int32_t top = std::max(y - 2, t);
        int32_t bottom = std::min(y + 2, int32_t(f.bottom));
        if (bottom <= top) bottom = top + 1;
        fr->maskRect = Rect{int16_t(top), f.left, int16_t(bottom), f.right};
    }
    // Until rowsSetUp is set, no mask rows are requested, whatever haveMask says.
    if (!g->rowsSetUp) fr->maskRect = EmptyAtCorner(f);

    SetPlanesRatesAndPadding(fr);
    // These row indices are relative to the filter top, with the last one inclusive. In the y =
    // 150 case the input is 50..50 and the mask is 48..51; an empty mask gives first 0 and last
    // -1.
    g->maskFirstRow = fr->maskRect.top - t;
    g->maskLastRow = fr->maskRect.bottom - t - 1;
    g->inputFirstRow = fr->inRect.top - t;
    g->inputLastRow = fr->inRect.bottom - t - 1;

    // In export rendering only the mask rectangle moves by the saved filter rectangle's top-left
    // corner. This happens after the relative rows above were taken, so those rows are unaffected.
    if (Word(g, kWordInvocationMode) == kModeExportRendering) {
        const int16_t dv = g->savedFilterRect.top, dh = g->savedFilterRect.left;
        fr->maskRect.top = int16_t(fr->maskRect.top + dv);
        fr->maskRect.bottom = int16_t(fr->maskRect.bottom + dv);
        fr->maskRect.left = int16_t(fr->maskRect.left + dh);
        fr->maskRect.right = int16_t(fr->maskRect.right + dh);
    }
}

void SetFullsizeRects(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    const Rect f = fr->filterRect;
    CalcTemporaryDimensions(g, &f, 1);
    fr->inRect = fr->outRect = f;
    // The whole filter rectangle comes in one piece, and the mask follows the same haveMask and
    // rowsSetUp rules as the one-row form.
    fr->maskRect = fr->haveMask ? f : EmptyAtCorner(f);
    if (!g->rowsSetUp) fr->maskRect = EmptyAtCorner(f);
    SetPlanesRatesAndPadding(fr);
    g->maskFirstRow = fr->maskRect.top - f.top;
    g->maskLastRow = fr->maskRect.bottom - f.top - 1;
    g->inputFirstRow = 0;
    g->inputLastRow = int32_t(f.bottom) - f.top - 1;
}

void DoPreviewFiltration(Globals* g) {
    // The progressive preview restarts at row 0; storage may not exist yet, hence the check.
    if (g->storage) g->storage->progressivePreviewRow = 0;
    if (uses_previews(g)) CommenceMonolithic(g);
}

void DriveMonolithically(Globals* g) {
    if (g->result != noErr) {
        // An error on entry marks no more rows, so a caller that tests moreRows stops too.
        g->moreRows = 0;
        return;
    }
    // All rows run inside this call with no host advance between them. The loop stops at the first
    // error or when moreRows is no longer 1.
    while (g->result == noErr) {
        Manipulate1Line(g);
        if (g->moreRows != 1 || g->result != noErr) break;
    }
}

void UponFinalFiltrationTasks(Globals* g) {
    Word(g, kWordPanX) = 0;
    Word(g, kWordPanY) = 0;
}

bool Advanceable(const Globals* g) { return HostAdvanceStateAvailable(g->filterRecord->advanceState); }

bool CCTestAbort(Globals* g) {
    // The dialog preview never asks the host. Other modes ask only on every 32nd call: the counter
    // runs 1..31 and asks when it wraps to 0. Storage must exist, since it is dereferenced.
    if (Word(g, kWordInvocationMode) == kModeDialogPreview) return false;
    Storage* s = g->storage;
    s->abortCounter = (s->abortCounter + 1) % 32;
    if (s->abortCounter != 0) return false;
    return HostTestAbort(g);
}

void CCUpdateProgressMulti(Globals* g, int32_t done, int32_t total, int32_t extra) {
    switch (Word(g, kWordInvocationMode)) {
        case kModeHostFiltering: {
            Storage* s = g->storage;
            // In host filtering the host hears of progress on done 0, on every 32nd call, and at
            // once after a jump of more than 4 rows. Calls with done 0, 1, 2, … report at 0 and
            // 32; going from done 10 to 20 reports at 20.
            s->progressCounter %= 32;
            if (done - s->lastProgressRow > 4) s->progressCounter = 0;
            if (s->progressCounter == 0 || done == 0) HostUpdateProgress(g, done, total);
            s->progressCounter += 1;
            s->lastProgressRow = done;
            break;
        }
        // Export rendering passes extra on. Other modes, the dialog preview among them, show no
        // progress.
        case kModeExportRendering: VerivProgressUpdate(g, done, total, extra); break;
        default: break;
    }
}

void MakeTriangleWave(Globals* g) {
    Storage* s = g->storage;
    // This builds a triangle over 0..255: it climbs by 2 to 254 at i = 127, then falls from 255 at
    // i = 128 down to 1 at i = 255.
    for (int32_t i = 0; i < 256; ++i) s->triangleWave[i] = i <= 127 ? 2 * i : 511 - 2 * i;
    s->odds[0] = 0.0f;
    // odds[i] is b / (1 - b) with b about i/255, so i = 51 gives b = 0.2 and odds 0.25. Both ends
    // are set apart: 0 at i = 0, and 100000000 at 255, where the formula would divide by zero.
    for (int32_t i = 1; i < 255; ++i) {
        const float b = float(i * 0.003921568627451);
        s->odds[i] = float(1.0 / (1.0 / double(b) - 1.0));
    }
    s->odds[255] = 100000000.0f;
}

// Saves what the row setters and proxy set-up change, so a caller can render differently in
// between and then restore it with PopRectState.
void PushRectState(StateStructure* s, Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    s->inRect = fr->inRect;
    s->outRect = fr->outRect;
    s->maskRect = fr->maskRect;
    s->proxyScale = Word(g, kWordProxyScale);
    s->filterTop = fr->filterRect.top;
    s->nextRow = g->nextRow;
}

void PopRectState(StateStructure* s, Globals* g) {
    FilterRecord* fr = g->filterRecord;
    fr->inRect = s->inRect;
    fr->outRect = s->outRect;
    fr->maskRect = s->maskRect;
    Word(g, kWordProxyScale) = s->proxyScale;
    g->nextRow = s->nextRow;
    // In the dialog preview the filter record is set up again for the restored proxy scale.
    if (Word(g, kWordInvocationMode) == kModeDialogPreview) SetUpFilterRecordForProxy(g, s->proxyScale);
}

void PushRectAndPreviewState(StateStructure* s, Globals* g) {
    s->panX = Word(g, kWordPanX);
    s->panY = Word(g, kWordPanY);
    s->invocationMode = Word(g, kWordInvocationMode);
    PushRectState(s, g);
}

void PopRectAndPreviewState(StateStructure* s, Globals* g) {
    Word(g, kWordPanX) = s->panX;
    Word(g, kWordPanY) = s->panY;
    // The mode is restored before PopRectState because that routine's proxy set-up depends on the
    // mode it finds.
    Word(g, kWordInvocationMode) = s->invocationMode;
    PopRectState(s, g);
}
