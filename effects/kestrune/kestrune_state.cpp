/*
 * Holds Kestrune's run state behind Globals::productState. The grab allocates the state, prepares
 * the procs of the source pyramid and all three median pyramids, and takes one task record per
 * processor from the host's buffers. The dispose frees the pyramid data, the records and the
 * state, then clears the pointer. PoolOf hands the worker pool to code that has only Globals, and
 * gives null before the grab or after the dispose.
 */
#include "effects/kestrune/kestrune_state.h"

#include <new>

#include "Filter/driver/driver.h"

namespace kestrune {

KestruneState* StateOf(const Globals* g) { return g ? static_cast<KestruneState*>(g->productState) : nullptr; }

bool GrabKestruneState(Globals* g) {
    auto* st = new (std::nothrow) KestruneState;
    if (!st) return false;
    // Set before the records are requested, so the failure path below can find and free the state
    // through StateOf.
    g->productState = st;
    InitPyramidProcs(&st->sourcePyramid, g);
    for (PyramidDescriptor& m : st->medianPyramid) InitPyramidProcs(&m, g);
    // One record per processor, from the host's buffers like the rest of the work memory.
    const int32_t n = GetMaximumProcessorCount();
    BufferProcs* procs = g->filterRecord ? g->filterRecord->bufferProcs : nullptr;
    void* records = RobustNewPtr(int32_t(sizeof(PerTaskStuffType)) * n, &st->tasksHostId, procs);
    if (!records) {
        DisposeKestruneState(g);
        return false;
    }
    st->pool.tasks = static_cast<PerTaskStuffType*>(records);
    st->pool.recordCount = n;
    for (int32_t i = 0; i < n; ++i) st->pool.tasks[i] = PerTaskStuffType{};
    // Every record starts value-initialised, then has its status set to -1.
    for (int32_t i = 0; i < n; ++i) st->pool.tasks[i].status = -1;
    return true;
}

void DisposeKestruneState(Globals* g) {
    KestruneState* st = StateOf(g);
    if (!st) return;
    DisposePyramidData(&st->sourcePyramid);
    for (PyramidDescriptor& m : st->medianPyramid) DisposePyramidData(&m);
    // Null when disposal comes from a grab whose records could not be had.
    if (st->pool.tasks) {
        void* records = st->pool.tasks;
        RobustDisposePtr(&records, &st->tasksHostId, g->filterRecord ? g->filterRecord->bufferProcs : nullptr);
    }
    delete st;
    // Cleared so a second dispose returns at once.
    g->productState = nullptr;
}

}  // namespace kestrune

TaskPool* PoolOf(Globals* g) {
    kestrune::KestruneState* st = kestrune::StateOf(g);
    return st ? &st->pool : nullptr;
}
