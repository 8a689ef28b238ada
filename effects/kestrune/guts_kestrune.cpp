// Kestrune's rendering hooks with their row state machine. A step
// is a median row (states 1 to 3: red, green, then the chosen source or
// blue) or an output row (state 4). Medians are kept between runs while
// source, radius, rectangle and level stay the same.
#include <algorithm>
#include <cmath>
#include <memory>

#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/hooks.h"
#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_tables.h"
#include "effects/kestrune/KestruneFilter.h"
#include "effects/kestrune/kestrune_pyramids.h"
#include "effects/kestrune/kestrune_state.h"
#include "effects/kestrune/kestrune_words.h"
#include "effects/kestrune/medians.h"

using namespace kestrune;

namespace {

enum : int32_t { kStateIdle = 0, kStateRedMedians = 1, kStateGreenMedians = 2, kStateMedians = 3, kStateRows = 4 };

WorkRect Grown(const WorkRect& r, int32_t by) { return {r.top - by, r.left - by, r.bottom + by, r.right + by}; }

WorkRect Clipped(const WorkRect& r, const WorkRect& to) {
    WorkRect c{std::max(r.top, to.top), std::max(r.left, to.left), std::min(r.bottom, to.bottom),
               std::min(r.right, to.right)};
    if (c.bottom < c.top) c.bottom = c.top;
    if (c.right < c.left) c.right = c.left;
    return c;
}

int32_t Narrow(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The run cannot go on without memory it asked for.
void Fail(Globals* g) {
    g->result = 999;
    g->moreRows = 0;
}

// Nothing the final run does after its medians reads the source; a later
// render of this invocation fetches it again.
void GiveSourceBack(Globals* g, KestruneState* st) {
    DisposePyramidData(&st->sourcePyramid);
    ParamByte(g, kBytePyramidsFilled) = 0;
}

// Rows first..last of a row job, split among the workers.
void RowsOnPool(Globals* g, KestruneState* st, int32_t first, int32_t last, int32_t job) {
    if (last < first) return;
    TaskPool* pool = PoolOf(g);
    if (pool && pool->tasks) {
        Bust_row_into_tasks(first, last, job, g, &st->twirlies, first, nullptr);
        launch_and_finish_all_tasks(g);
        return;
    }
    PerTaskStuffType whole{};
    whole.first = first;
    whole.last = last;
    whole.globals = g;
    DoMyTask(&whole, job);
}

// Whether to stop, asked of the host after each heavy step (a band of
// medians, heights or bins takes a tenth of a second or so): the
// framework's poll at every 32nd step would leave a Cancel waiting seconds.
// The dialog's preview is not the host's to stop.
bool StepAborted(Globals* g) {
    if (Word(g, kWordInvocationMode) == kModeDialogPreview) return false;
    if (!HostTestAbort(g)) return false;
    g->result = userCanceledErr;
    g->moreRows = 0;
    return true;
}

// Rows per band of a height or bin job between two such questions.
constexpr int32_t kRowsPerBand = 256;

// A row job over first..last in bands, asking between them whether to stop;
// false when the run was stopped. The rows do not depend on one another:
// the bands give the same bytes as one job.
bool RowsOnPoolInBands(Globals* g, KestruneState* st, int32_t first, int32_t last, int32_t job) {
    for (int32_t from = first; from <= last; from += kRowsPerBand) {
        RowsOnPool(g, st, from, std::min(last, from + kRowsPerBand - 1), job);
        if (StepAborted(g)) return false;
    }
    return true;
}

// Writes a height source over the height rectangle and gathers the bins the
// coming median pass reads, each a job of rows on the pool (every height is
// written before any bin is read).
void PrepareMedianPass(Globals* g, KestruneState* st, int32_t type, PyramidDescriptor* target) {
    st->heightType = type;
    if (!SourceHoldsHeights(&st->sourcePyramid) &&
        !RowsOnPoolInBands(g, st, st->heightRect.top, st->heightRect.bottom - 1, kJobHeights))
        return;
    st->medianTarget = target;
    const int32_t r = st->medianRadius;
    BinPlane& p = st->plane;
    p.bins.reset();
    if (r <= 0 || st->medianRect.height() <= 0 || st->medianRect.width() <= 0) {
        if (!EnsureMedianPyramid(target, g)) Fail(g);
        return;
    }
    p.left = st->medianRect.left - r - 1;
    p.top = st->medianRect.top - r;
    p.width = st->medianRect.width() + 2 * r + 2;
    p.height = st->medianRect.height() + 2 * r;
    p.bins = std::make_unique_for_overwrite<uint8_t[]>(size_t(p.width) * size_t(p.height));
    if (!RowsOnPoolInBands(g, st, p.top, p.top + p.height - 1, kJobGatherBins)) return;
    // The last pass of the final run reads only its bins: the source goes
    // before the field is had, so the two are never held at once.
    if (target == &st->medianPyramid[0] && Word(g, kWordInvocationMode) == kModeHostFiltering) GiveSourceBack(g, st);
    if (!EnsureMedianPyramid(target, g)) Fail(g);
}

// Median rows per job: each job is one wait for every worker, and the rows
// of a pass do not depend on one another.
constexpr int32_t kMedianRowsPerStep = 32;

// A band of median rows of the current pass from row medianRect.top + next
// row on, split among the workers by rows; the rows done.
int32_t MedianStep(Globals* g, KestruneState* st) {
    const int32_t rows = std::min(kMedianRowsPerStep, st->medianRows - g->nextRow);
    if (rows <= 0) return 1;
    const int32_t y = st->medianRect.top + g->nextRow;
    Bust_row_into_tasks(y, y + rows - 1, kJobMedianRows, g, &st->twirlies, y, st->medianTarget);
    launch_and_finish_all_tasks(g);
    return rows;
}

// From here on only the medians are read.
void EnterRows(Globals* g, KestruneState* st) {
    g->repeatRow = 0;
    g->rowsSetUp = 1;
    g->effectState = kStateRows;
    if (Word(g, kWordInvocationMode) == kModeHostFiltering) GiveSourceBack(g, st);
}

// Advances a median state; at the end of its pass the next pass is
// prepared (or, after the last, the cache key is written).
void EndOfMedianRow(Globals* g, KestruneState* st, int32_t done = 1) {
    if (g->nextRow + done < st->medianRows) {
        g->nextRow += done;
        return;
    }
    g->nextRow = 0;
    switch (g->effectState) {
        case kStateRedMedians:
            PrepareMedianPass(g, st, kSourceGreen, &st->medianPyramid[1]);
            g->effectState = kStateGreenMedians;
            break;
        case kStateGreenMedians:
            PrepareMedianPass(g, st, kSourceBlue, &st->medianPyramid[0]);
            g->effectState = kStateMedians;
            break;
        default:
            // The whole key at once: a run that stops later still leaves a
            // key that names these medians.
            st->cachedSource = Word(g, kWordHeightSource);
            st->cachedRadius = st->medianRadius;
            st->cachedRect = st->medianRect;
            st->cachedLevel = st->workLevel;
            st->medianPyramid[0].mediansValid = 1;
            st->plane.bins.reset();
            EnterRows(g, st);
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rendering hooks.

void MaybeAllocatePyramids(Globals* g) {
    KestruneState* st = StateOf(g);
    // A final run that stopped early may leave its heights alone: read again.
    if (st && PyramidHoldsPixels(&st->sourcePyramid) && SourceHoldsHeights(&st->sourcePyramid))
        ParamByte(g, kBytePyramidsFilled) = 0;
    if (ParamByte(g, kBytePyramidsFilled) != 0) {
        // A source filled by a final run that stopped early has no smaller levels.
        if (st && Word(g, kWordInvocationMode) != kModeHostFiltering && PyramidHoldsPixels(&st->sourcePyramid) &&
            st->sourcePyramid.levelState != kPyrLevelsPainted)
            paint_mipmap_of_pyramid(&st->sourcePyramid);
        return;
    }
    const Rect& f = g->savedFilterRect;
    if (!AllocateColorPyramids(int32_t(f.right) - f.left, int32_t(f.bottom) - f.top, g)) {
        g->result = 999;
        return;
    }
    g->nextRow = 0;
    g->effectState = kStateIdle;
    g->repeatRow = 0;
    g->rowsSetUp = 1;
    g->progressTotal = g->renderHeight;
    g->progressDone = 0;
    g->moreRows = 1;
    FillPyramids(g);
}

void PrerollManipulation(Globals* g) {
    KestruneState* st = StateOf(g);
    FixBuffersThatDependOnOutputDimensions(g);
    if (g->result != noErr) return;
    if (!st || !PyramidHoldsPixels(&st->sourcePyramid)) {
        g->result = 999;
        g->moreRows = 0;
        return;
    }
    initGaussianPyrTable(g);
    const int32_t lastLevel = st->sourcePyramid.lastLevel;
    const bool preview = Word(g, kWordInvocationMode) == kModeDialogPreview;
    const int32_t scale = preview ? std::max(Word(g, kWordProxyScale), int32_t(1)) : 1;
    st->workLevel = preview ? std::clamp(integerLog2(float(scale)), int32_t(0), lastLevel) : 0;
    const int32_t L = st->workLevel;
    const WorkRect level{0, 0, st->sourcePyramid.levelHeight[L], st->sourcePyramid.levelWidth[L]};
    st->workRect = level;
    if (preview) {
        // The proxy area at the origin, in image pixels, panned, grown by one,
        // at the work level.
        const Rect& a = g->proxyArea;
        const int64_t w = int64_t(a.right) - a.left, h = int64_t(a.bottom) - a.top;
        const int64_t px = Word(g, kWordPanX), py = Word(g, kWordPanY);
        const int64_t d = int64_t(1) << L;
        const WorkRect r{Narrow((py - 1) / d), Narrow((px - 1) / d), Narrow((h * scale + py + 1) / d),
                         Narrow((w * scale + px + 1) / d)};
        st->workRect = Clipped(r, level);
    }
    st->medianRadius =
        std::clamp(TruncToInt32(double(Word(g, kWordSmoothingRadius)) * 100.0 * std::exp2(-double(L)) * 0.01),
                   int32_t(0), int32_t(100));
    // Every median the shader reads, and every height those medians read,
    // belongs to this run.
    st->medianRect = Clipped(Grown(st->workRect, Word(g, kWordAntialias) != 0 ? 3 : 2), level);
    st->heightRect = Clipped(Grown(st->medianRect, st->medianRadius + 1), level);

    const int32_t source = Word(g, kWordHeightSource);
    // Only a colour source reads the second and third fields.
    const int32_t fields = source == kSourceColour ? 3 : 1;
    for (int32_t k = fields; k < 3; ++k) DisposePyramidData(&st->medianPyramid[k]);
    bool held = true;
    for (int32_t k = 0; k < fields; ++k) held = held && PyramidHoldsPixels(&st->medianPyramid[k]);
    if (!held || source != st->cachedSource || st->medianRadius != st->cachedRadius ||
        !(st->medianRect == st->cachedRect) || L != st->cachedLevel)
        st->medianPyramid[0].mediansValid = 0;

    st->medianRows = 0;
    g->nextRow = 0;
    g->progressDone = 0;
    g->moreRows = g->renderHeight >= 1 ? 1 : 0;
    if (st->medianPyramid[0].mediansValid == 1) {
        g->progressTotal = g->renderHeight;
        EnterRows(g, st);
        return;
    }
    st->medianRows = st->medianRect.height();
    int32_t extra = 0;
    if (source == kSourceColour) {
        PrepareMedianPass(g, st, kSourceRed, &st->medianPyramid[2]);
        g->effectState = kStateRedMedians;
        extra = 2 * st->medianRows;
    } else {
        PrepareMedianPass(g, st, source, &st->medianPyramid[0]);
        g->effectState = kStateMedians;
    }
    if (g->result != noErr) return;
    g->repeatRow = 1;
    g->rowsSetUp = 0;
    g->progressTotal = extra + st->medianRows + g->renderHeight;
    // Nothing to filter: straight to the rows.
    if (st->medianRows == 0) {
        g->effectState = kStateMedians;
        EndOfMedianRow(g, st);
    }
}

void Manipulate1Line(Globals* g) {
    KestruneState* st = StateOf(g);
    CCUpdateProgressMulti(g, g->progressDone, g->progressTotal, 1);
    g->progressDone += 1;
    g->renderRow = g->nextRow;
    if (!st) {
        g->moreRows = 0;
        return;
    }
    switch (g->effectState) {
        case kStateRedMedians:
        case kStateGreenMedians:
        case kStateMedians:
        {
            const int32_t done = MedianStep(g, st);
            // Progress counts median rows.
            g->progressDone += done - 1;
            if (StepAborted(g)) return;
            EndOfMedianRow(g, st, done);
            break;
        }
        case kStateRows:
            DoKestruneFilterRect(g);
            MaybeUpdateProgressivePreview(g, g->renderRow);
            if (g->nextRow < g->renderHeight - 1) {
                g->nextRow += 1;
            } else {
                g->moreRows = 0;
                g->repeatRow = 0;
                g->nextRow = 0;
            }
            break;
        default: break;
    }
    if (CCTestAbort(g)) g->result = userCanceledErr;
}
