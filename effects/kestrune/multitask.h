// Kestrune's worker pool: one worker per processor, each with a request and
// a completion queue. A job is cut into pieces (the columns of one row, or
// strips of a rectangle), one per scheduled processor; the caller posts
// every piece and waits for all of them in piece order.
//
// A piece whose worker could not be started, whose post fails, or whose
// worker has died runs on the calling thread instead: every piece of a job
// always runs, and the image does not depend on the number of workers.
#pragma once

#include <cstdint>

#include "Filter/records.h"
#include "platform/mp/multiprocessing.h"

// A job's argument record; only the level builders read it.
struct vort {
    PyramidDescriptor* pyramid;
    int32_t level;
};

struct PerTaskStuffType {
    int32_t taskCount;
    int32_t taskIndex;
    int32_t first, last;            // this piece's columns, inclusive (row jobs)
    int32_t rangeFirst, rangeLast;  // the whole row job's columns
    int32_t job;
    int32_t status;  // 0 posted and not collected; -1 nothing outstanding; else the post's error
    Rect strip;      // this piece's part of a rectangle job
    Globals* globals;
    int32_t row;
    MPQueueID requestQueue;
    MPQueueID doneQueue;
    MPTaskID taskID;
    PyramidDescriptor* pyramid;
    vort* argument;
    // What the piece reports to the caller (0: done), collected after the
    // job; pieces never write a shared result.
    int16_t result;
    // The worker's wait failed and it has ended: nothing is posted to it again.
    uint8_t dead;
    // The piece threw (kThrewBadAlloc, kThrewOther): thrown again by the
    // caller once the whole job is done.
    uint8_t thrown;
};

enum : uint8_t { kThrewBadAlloc = 1, kThrewOther = 2 };

// The pool of one invocation: the records (one per processor), the piece
// count of the current job and the termination queue.
struct TaskPool {
    PerTaskStuffType* tasks;
    int32_t recordCount;
    int32_t pieceCount;
    MPQueueID terminationQueue;
    uint8_t running;  // Start_multithreading found the service
};

// Job codes.
enum : int32_t {
    kJobQuit = 999,
    kJobBuildLevel = -1000,  // level L + 1 of argument->pyramid from level L over the strip
    kJobBuildLevelHighQuality = -1001,  // the same from 6 × 6 weighted samples
    kJobClearTiles = -1002,  // zeros into tiles first..last of the pyramid
    kJobPaintRow = 1,        // the product's: paint columns first..last of row
    kJobMedianRows = 2,      // the product's: median rows first..last, every column of the pass
    kJobHeights = 3,         // the product's: the pass's heights into rows first..last of the height rectangle
    kJobGatherBins = 4,      // the product's: bin plane rows first..last from those heights
};

// The pool of a Globals (owned by the product's run state); null without one.
TaskPool* PoolOf(Globals* g);

int32_t GetMaximumProcessorCount();
void Start_multithreading(Globals* g);
void End_multithreading(Globals* g);
void Bust_row_into_tasks(int32_t first, int32_t last, int32_t job, Globals* g, vort* argument, int32_t row,
                         PyramidDescriptor* pyramid);
void Bust_rectangle_into_tasks(const Rect* rect, int32_t job, Globals* g, vort* argument, PyramidDescriptor* pyramid);
void launch_only_all_tasks(Globals* g);
void finish_only_all_tasks(Globals* g);
void launch_and_finish_all_tasks(Globals* g);
// The first non-zero result of the current job's pieces, or 0.
int16_t CollectTaskResults(Globals* g);

OSStatus MacThreadedTaskDispatcher(void* record);
bool DoStandardTasks(PerTaskStuffType* task, int32_t job);
// The product's job handler.
void DoMyTask(PerTaskStuffType* task, int32_t job);
