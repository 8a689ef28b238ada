// Multiprocessing Services stand-in: tasks on std::thread and blocking
// message queues of three pointer-sized words.
//
// The processor counts come from the process's CPU affinity; the
// environment variable GIMBALUX_PROCESSORS=N, when set, stands in for that
// count (0: no processors, the service behaves as absent). It changes only
// how many workers there are, never what a job computes.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

struct MPOpaqueQueue;
struct MPOpaqueTask;
using MPQueueID = MPOpaqueQueue*;
using MPTaskID = MPOpaqueTask*;
using TaskProc = OSStatus (*)(void* parameter);

constexpr int32_t kDurationForever = 0x7FFFFFFF;
constexpr int32_t kDurationMillisecond = 1;

enum : OSStatus {
    kMPInvalidIDErr = -29292,      // a null, deleted or closed queue; a null task
    kMPTimeoutErr = -29290,        // a wait with a time limit ran out
    kMPInsufficientResourcesErr = -29294,
    kMPTaskAbortedErr = -29297,    // the task ended by a failure of its own
};

// True when the service can be used: at least one processor.
bool MPLibraryIsFullyInitialized();
// Processors of the machine (at least the scheduled ones), and those this
// process may run on now.
uint32_t MPProcessors();
uint32_t MPProcessorsScheduled();

OSStatus MPCreateQueue(MPQueueID* queue);
// Closes the queue first: every wait on it, present or future, fails.
OSStatus MPDeleteQueue(MPQueueID queue);
// Non-blocking post; kMPInvalidIDErr for a null or closed queue.
OSStatus MPNotifyQueue(MPQueueID queue, intptr_t p1, intptr_t p2, intptr_t p3);
// Blocking receive: waits up to `duration` milliseconds (kDurationForever:
// no limit). Fails at once on a null queue, and as soon as the queue is
// closed. Any out pointer may be null.
OSStatus MPWaitOnQueue(MPQueueID queue, intptr_t* p1, intptr_t* p2, intptr_t* p3, int32_t duration);
// Closes a queue without freeing it: waits fail, posts fail.
void MPCloseQueue(MPQueueID queue);

// Starts `entry(parameter)` on a new thread; when it returns, (terminationP1,
// terminationP2, its status) is posted to notifyQueue (when not null). The
// stack size is advisory.
OSStatus MPCreateTask(TaskProc entry, void* parameter, uint32_t stackSize, MPQueueID notifyQueue,
                      intptr_t terminationP1, intptr_t terminationP2, uint32_t options, MPTaskID* task);
// There is no safe way to stop a thread from outside: the task must be
// leaving (it was told to quit, or its queue was closed). Waits until it has
// ended and frees it. Null is ignored.
OSStatus MPTerminateTask(MPTaskID task, OSStatus reason);

// True for a task; a null task stands for the calling thread (false on
// threads the service did not start).
bool MPTaskIsPreemptive(MPTaskID task);

// Test hooks of the stand-in: the n-th creation from now (1 = the next) of a
// task or a queue fails, and the n-th wait from now made inside a task fails
// as if its queue had been deleted; 0 turns each off.
void MPFailTaskCreationAfter(int32_t n);
void MPFailQueueCreationAfter(int32_t n);
void MPFailWaitAfter(int32_t n);
// Tasks created and not yet terminated (for leak checks).
int32_t MPLiveTaskCount();
