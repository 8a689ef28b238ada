/*
 * Runs each piece of a job either on a worker created through the multiprocessing service or on
 * the calling thread. Start_multithreading gives each record a request queue, a done queue and a
 * worker running MacThreadedTaskDispatcher, all sharing one termination queue. A job is cut into
 * pool->pieceCount records by Bust_row_into_tasks or Bust_rectangle_into_tasks.
 * launch_only_all_tasks then posts each job code, and finish_only_all_tasks waits on each posted
 * piece's done queue in record order. Caller and worker share a record's status, its dead flag,
 * and its result and thrown marks, which the caller reads after the job.
 */
#include "effects/kestrune/multitask.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Filter/pyramids/pyr_levels.h"
#include "effects/kestrune/kestrune_pyramids.h"

namespace {

// Runs a piece; a throw is kept in the piece (never let out of a worker) and
// thrown again on the calling thread once every piece of the job is done.
void RunPiece(PerTaskStuffType* t, int32_t job) {
    try {
        // Returns false for any job that is not the pool's own (tile clearing, level building),
        // which goes on to the product's DoMyTask.
        if (!DoStandardTasks(t, job)) DoMyTask(t, job);
    } catch (const std::bad_alloc&) {
        // launch_and_finish_all_tasks raises these marks again: out of memory as std::bad_alloc,
        // any other exception as std::runtime_error.
        t->result = memFullErr;
        t->thrown = kThrewBadAlloc;
    } catch (...) {
        t->result = kResultStopQuietly;
        t->thrown = kThrewOther;
    }
}

// Runs a piece on the calling thread.
void RunInline(PerTaskStuffType* t) {
    // Status -1 makes finish_only_all_tasks skip this record, since nothing was posted for it.
    t->status = -1;
    RunPiece(t, t->job);
}

// The worker sets dead from its own thread, so the flag is read through atomic_ref.
bool IsDead(PerTaskStuffType& t) { return std::atomic_ref<uint8_t>(t.dead).load(); }

// What every piece of a job gets, whatever the job's shape.
void SetPiece(PerTaskStuffType& t, int32_t index, int32_t count, int32_t job, Globals* g, PyramidDescriptor* pyramid,
              vort* argument) {
    t.taskIndex = index;
    t.taskCount = count;
    t.job = job;
    t.globals = g;
    t.pyramid = pyramid;
    t.argument = argument;
    // Resetting result and thrown keeps a record from reporting the outcome of an earlier job.
    t.result = 0;
    t.thrown = 0;
}

// At least 1, so a job with any work is never cut into zero pieces.
int32_t Scheduled() { return std::max<int32_t>(int32_t(MPProcessorsScheduled()), 1); }

}  // namespace

int32_t GetMaximumProcessorCount() { return std::max<int32_t>(int32_t(MPProcessors()), 1); }

void Start_multithreading(Globals* g) {
    // Every record is reset before the service is checked, so without the service no record has a
    // worker and every piece runs inline.
    TaskPool* pool = PoolOf(g);
    if (!pool || !pool->tasks) return;
    pool->terminationQueue = nullptr;
    pool->running = 0;
    const int32_t n = pool->recordCount;
    for (int32_t i = 0; i < n; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        t.requestQueue = t.doneQueue = nullptr;
        t.taskID = nullptr;
        t.status = -1;
        t.dead = 0;
    }
    if (!MPLibraryIsFullyInitialized()) return;
    if (MPCreateQueue(&pool->terminationQueue) != noErr) return;
    pool->running = 1;
    for (int32_t i = 0; i < n; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        // After the first failure no further workers are made; this record and all later ones keep
        // a null taskID and are stripped below.
        if (MPCreateQueue(&t.requestQueue) != noErr) break;
        if (MPCreateQueue(&t.doneQueue) != noErr) break;
        if (MPCreateTask(&MacThreadedTaskDispatcher, &t, 20000, pool->terminationQueue, 0, 0, 0, &t.taskID) !=
            noErr) {
            t.taskID = nullptr;
            break;
        }
    }
    // A record left without a worker keeps no queues: its pieces run inline.
    for (int32_t i = 0; i < n; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        if (t.taskID) continue;
        MPDeleteQueue(t.requestQueue);
        MPDeleteQueue(t.doneQueue);
        t.requestQueue = t.doneQueue = nullptr;
    }
}

void End_multithreading(Globals* g) {
    TaskPool* pool = PoolOf(g);
    // Without running no worker was ever created, so there is nothing to stop.
    if (!pool || !pool->tasks || !pool->running) return;
    const int32_t n = pool->recordCount;
    for (int32_t i = 0; i < n; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        if (!t.taskID) continue;
        // Outstanding pieces are answered before the quit, in queue order.
        if (t.status == 0) {
            MPWaitOnQueue(t.doneQueue, nullptr, nullptr, nullptr, kDurationForever);
            t.status = -1;
        }
        // A dead worker has already returned, so no quit is posted to it; a live one answers the
        // quit on its done queue.
        if (!IsDead(t) && MPNotifyQueue(t.requestQueue, kJobQuit, 0, 0) == noErr)
            MPWaitOnQueue(t.doneQueue, nullptr, nullptr, nullptr, kDurationForever);
        // A worker that did not take the quit is woken by the closed queue.
        MPCloseQueue(t.requestQueue);
        MPTerminateTask(t.taskID, 0);
        t.taskID = nullptr;
        // Waits at most 100 ms for the termination notice, so a worker that never ends cannot
        // stall shutdown.
        MPWaitOnQueue(pool->terminationQueue, nullptr, nullptr, nullptr, 100 * kDurationMillisecond);
    }
    for (int32_t i = 0; i < n; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        MPDeleteQueue(t.requestQueue);
        MPDeleteQueue(t.doneQueue);
        t.requestQueue = t.doneQueue = nullptr;
        t.status = -1;
    }
    MPDeleteQueue(pool->terminationQueue);
    pool->terminationQueue = nullptr;
    // No pieces remain, so a later finish or CollectTaskResults finds nothing.
    pool->pieceCount = 0;
    pool->running = 0;
}

void Bust_row_into_tasks(int32_t first, int32_t last, int32_t job, Globals* g, vort* argument, int32_t row,
                         PyramidDescriptor* pyramid) {
    TaskPool* pool = PoolOf(g);
    if (!pool || !pool->tasks) return;
    // Computed in 64 bits so the length of an extreme int32 range cannot overflow; an empty or
    // reversed range yields zero pieces.
    const int64_t len = int64_t(last) - first + 1;
    const int64_t count = len < 1 ? 0 : std::min<int64_t>({len, Scheduled(), pool->recordCount});
    pool->pieceCount = int32_t(count);
    for (int64_t i = 0; i < count; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        // Pieces tile the range without gaps and differ in size by at most one. For example, 0..9
        // in 3 pieces gives 0..2, 3..5 and 6..9.
        t.first = int32_t(first + i * len / count);
        t.last = int32_t(first + (i + 1) * len / count - 1);
        SetPiece(t, int32_t(i), int32_t(count), job, g, pyramid, argument);
        t.rangeFirst = first;
        t.rangeLast = last;
        t.row = row;
    }
}

void Bust_rectangle_into_tasks(const Rect* rect, int32_t job, Globals* g, vort* argument, PyramidDescriptor* pyramid) {
    TaskPool* pool = PoolOf(g);
    if (!pool || !pool->tasks || !rect) return;
    const int32_t w = int32_t(rect->right) - rect->left, h = int32_t(rect->bottom) - rect->top;
    // The longer side is cut: on 4 processors, a 300 × 100 rectangle becomes four strips of 75
    // columns.
    const bool vertical = w >= h;
    const int32_t length = vertical ? w : h;
    const int32_t start = vertical ? rect->left : rect->top;
    const int32_t count = w < 1 || h < 1 ? 0 : std::min({length, Scheduled(), pool->recordCount});
    pool->pieceCount = count;
    for (int32_t i = 0; i < count; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        const int16_t a = int16_t(start + int64_t(i) * length / count);
        const int16_t b = int16_t(start + int64_t(i + 1) * length / count);
        // A column strip keeps top and bottom and takes columns a..b; a row strip keeps left and
        // right and takes rows a..b.
        t.strip = vertical ? Rect{rect->top, a, rect->bottom, b} : Rect{a, rect->left, b, rect->right};
        SetPiece(t, i, count, job, g, pyramid, argument);
    }
}

void launch_only_all_tasks(Globals* g) {
    TaskPool* pool = PoolOf(g);
    if (!pool || !pool->tasks) return;
    // A post that fails, a missing or dead worker, or a pool that is not running leaves status
    // nonzero, and the piece runs here before the next one is posted.
    for (int32_t i = 0; i < pool->pieceCount; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        const bool hasWorker = pool->running && t.taskID && !IsDead(t);
        t.status = hasWorker ? MPNotifyQueue(t.requestQueue, t.job, 0, 0) : -1;
        if (t.status != 0) RunInline(&t);
    }
}

void finish_only_all_tasks(Globals* g) {
    TaskPool* pool = PoolOf(g);
    // Without running nothing was posted, because every piece ran inline during launch.
    if (!pool || !pool->tasks || !pool->running) return;
    for (int32_t i = 0; i < pool->pieceCount; ++i) {
        PerTaskStuffType& t = pool->tasks[i];
        if (t.status != 0) continue;
        // The answer comes either from a finished piece or from a worker whose own wait failed.
        const OSStatus answered = MPWaitOnQueue(t.doneQueue, nullptr, nullptr, nullptr, kDurationForever);
        t.status = -1;
        // A worker that answered after its own wait failed did not run the piece.
        if (answered == noErr && IsDead(t)) RunInline(&t);
    }
}

void launch_and_finish_all_tasks(Globals* g) {
    launch_only_all_tasks(g);
    finish_only_all_tasks(g);
    TaskPool* pool = PoolOf(g);
    if (!pool || !pool->tasks) return;
    // At most one exception is raised: the first recorded in piece order, and only after every
    // piece has finished.
    for (int32_t i = 0; i < pool->pieceCount; ++i) {
        const uint8_t thrown = pool->tasks[i].thrown;
        if (thrown == kThrewBadAlloc) throw std::bad_alloc();
        if (thrown == kThrewOther) throw std::runtime_error("a piece of the work failed");
    }
}

int16_t CollectTaskResults(Globals* g) {
    TaskPool* pool = PoolOf(g);
    if (!pool || !pool->tasks) return noErr;
    for (int32_t i = 0; i < pool->pieceCount; ++i)
        if (pool->tasks[i].result != noErr) return pool->tasks[i].result;
    return noErr;
}

OSStatus MacThreadedTaskDispatcher(void* record) {
    auto* t = static_cast<PerTaskStuffType*>(record);
    for (;;) {
        intptr_t code = 0;
        // Blocks until launch_only_all_tasks posts a job code or End_multithreading posts
        // kJobQuit.
        const OSStatus waited = MPWaitOnQueue(t->requestQueue, &code, nullptr, nullptr, kDurationForever);
        if (waited != noErr) {
            // Marked dead and answered, so that whoever posted to it runs the
            // piece itself; later pieces are not posted to it.
            std::atomic_ref<uint8_t>(t->dead).store(1);
            MPCloseQueue(t->requestQueue);
            MPNotifyQueue(t->doneQueue, 0, 0, 0);
            return waited;
        }
        const bool quit = code == kJobQuit;
        if (!quit) RunPiece(t, int32_t(code));
        // Each request, the quit included, gets exactly one done notification, which is what the
        // caller's waits count on.
        MPNotifyQueue(t->doneQueue, 0, 0, 0);
        if (quit) return noErr;
    }
}

bool DoStandardTasks(PerTaskStuffType* t, int32_t job) {
    if (job == kJobClearTiles) {
        const PyramidDescriptor* pyr = t->pyramid;
        if (!pyr || !pyr->tiles) return true;
        // The piece's range is clamped to existing tiles, so indices beyond the pyramid are
        // ignored.
        for (int32_t i = std::max(t->first, 0); i <= std::min(t->last, pyr->tileCount - 1); ++i) {
            const PyramidTile& tile = pyr->tiles[i];
            if (tile.pixels)
                std::memset(tile.pixels, 0, size_t(tile.width) * size_t(tile.height) * size_t(pyr->bytesPerPixel));
        }
        return true;
    }
    if (job != kJobBuildLevel && job != kJobBuildLevelHighQuality) return false;
    // A level job with no argument or pyramid is treated as handled and does nothing.
    if (!t->argument || !t->argument->pyramid) return true;
    // Only this piece's strip of the next level is built.
    if (job == kJobBuildLevel)
        UpdateNextSmallerLevel_core(t->argument->pyramid, t->argument->level, &t->strip);
    else
        UpdateNextSmallerLevel_high_quality_core(t->argument->pyramid, t->argument->level, &t->strip);
    return true;
}
