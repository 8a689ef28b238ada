/*
 * Tasks are std::threads and queues are deques of three-word messages under a mutex and condition
 * variable. A task thread runs its entry, turns any exception into a status, and posts
 * (terminationP1, terminationP2, status) to its notify queue. MPTerminateTask only joins, so the
 * task must already be leaving, for example because its queue was closed. Closing a queue wakes
 * every waiter; messages posted earlier are still handed out before waits fail. Three atomic
 * countdowns let tests force the n-th creation or in-task wait to fail, and liveTasks counts tasks
 * created but not yet terminated.
 */
#include "platform/mp/multiprocessing.h"

#include "platform/host/filter_interface.h"

#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

// closed is only ever set, under the lock, and never cleared; messages leave in the order they
// were posted.
struct MPOpaqueQueue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::array<intptr_t, 3>> messages;
    bool closed = false;
};

struct MPOpaqueTask {
    std::thread thread;
};

namespace {

// Each is a countdown for Trips; 0 means off.
std::atomic<int32_t> failTaskAt{0}, failQueueAt{0}, failWaitAt{0};
std::atomic<int32_t> liveTasks{0};
// Set on each thread MPCreateTask starts; failWaitAt fires only there, and
// MPTaskIsPreemptive(nullptr) reports it.
thread_local bool insideTask = false;

// Counts down a test hook; true on the call it names.
bool Trips(std::atomic<int32_t>& counter) {
    int32_t n = counter.load();
    while (n > 0) {
        // On failure compare_exchange_weak reloads n, so concurrent callers each use up one step;
        // with 3 the calls return false, false, true, and then the counter stays at 0.
        if (counter.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

uint32_t AffinityCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread; a failure or an empty set falls back to
    // hardware_concurrency, then to 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return uint32_t(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

uint32_t ProcessorCount() {
    if (const char* text = std::getenv("GIMBALUX_PROCESSORS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        // Anything with trailing characters, like "4x", falls back to the affinity count; 0 is
        // accepted and makes MPLibraryIsFullyInitialized false; values are capped at 256.
        if (end != text && *end == 0 && n >= 0) return uint32_t(n > 256 ? 256 : n);
    }
    return AffinityCount();
}

}  // namespace

// The environment is read again on every call.
bool MPLibraryIsFullyInitialized() { return ProcessorCount() > 0; }
uint32_t MPProcessors() { return ProcessorCount(); }
uint32_t MPProcessorsScheduled() { return ProcessorCount(); }

OSStatus MPCreateQueue(MPQueueID* queue) {
    if (!queue) return paramErr;
    *queue = nullptr;
    if (Trips(failQueueAt)) return kMPInsufficientResourcesErr;
    *queue = new (std::nothrow) MPOpaqueQueue;
    return *queue ? OSStatus(noErr) : OSStatus(kMPInsufficientResourcesErr);
}

void MPCloseQueue(MPQueueID queue) {
    if (!queue) return;
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->closed = true;
    }
    // Every waiter wakes and sees closed through its predicate.
    queue->ready.notify_all();
}

OSStatus MPDeleteQueue(MPQueueID queue) {
    if (!queue) return kMPInvalidIDErr;
    MPCloseQueue(queue);
    delete queue;
    return noErr;
}

OSStatus MPNotifyQueue(MPQueueID queue, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (!queue) return kMPInvalidIDErr;
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        // A post after the close is refused and never enters the deque.
        if (queue->closed) return kMPInvalidIDErr;
        queue->messages.push_back({p1, p2, p3});
    }
    queue->ready.notify_one();
    return noErr;
}

OSStatus MPWaitOnQueue(MPQueueID queue, intptr_t* p1, intptr_t* p2, intptr_t* p3, int32_t duration) {
    if (!queue) return kMPInvalidIDErr;
    // The test hook counts only waits made on task threads.
    if (insideTask && Trips(failWaitAt)) return kMPInvalidIDErr;
    std::unique_lock<std::mutex> hold(queue->lock);
    auto ready = [&] { return queue->closed || !queue->messages.empty(); };
    if (duration == kDurationForever) {
        queue->ready.wait(hold, ready);
    } else if (!queue->ready.wait_for(hold, std::chrono::milliseconds(duration < 0 ? 0 : duration), ready)) {
        return kMPTimeoutErr;
    }
    // Messages posted before the close are still delivered.
    if (queue->messages.empty()) return kMPInvalidIDErr;
    // The message is copied before pop_front destroys it.
    const std::array<intptr_t, 3> m = queue->messages.front();
    queue->messages.pop_front();
    if (p1) *p1 = m[0];
    if (p2) *p2 = m[1];
    if (p3) *p3 = m[2];
    return noErr;
}

OSStatus MPCreateTask(TaskProc entry, void* parameter, uint32_t, MPQueueID notifyQueue, intptr_t terminationP1,
                      intptr_t terminationP2, uint32_t, MPTaskID* task) {
    if (!task || !entry) return paramErr;
    *task = nullptr;
    if (Trips(failTaskAt)) return kMPInsufficientResourcesErr;
    auto* t = new (std::nothrow) MPOpaqueTask;
    if (!t) return kMPInsufficientResourcesErr;
    try {
        // Capturing by value means the caller's arguments need not outlive the call.
        t->thread = std::thread([=] {
            insideTask = true;
            // A task's throw ends the task with a status, never the process.
            OSStatus status;
            try {
                status = entry(parameter);
            } catch (const std::bad_alloc&) {
                status = memFullErr;
            } catch (...) {
                status = kMPTaskAbortedErr;
            }
            if (notifyQueue) MPNotifyQueue(notifyQueue, terminationP1, terminationP2, status);
        });
    } catch (...) {
        delete t;
        return kMPInsufficientResourcesErr;
    }
    // The task is counted only once its thread exists.
    liveTasks++;
    *task = t;
    return noErr;
}

OSStatus MPTerminateTask(MPTaskID task, OSStatus) {
    if (!task) return kMPInvalidIDErr;
    // Blocks until entry has returned and the termination message has been posted.
    if (task->thread.joinable()) task->thread.join();
    delete task;
    liveTasks--;
    return noErr;
}

// Any non-null task answers true.
bool MPTaskIsPreemptive(MPTaskID task) { return task ? true : insideTask; }

// Negative values clamp to 0, which turns the hook off.
void MPFailTaskCreationAfter(int32_t n) { failTaskAt = n > 0 ? n : 0; }
void MPFailQueueCreationAfter(int32_t n) { failQueueAt = n > 0 ? n : 0; }
void MPFailWaitAfter(int32_t n) { failWaitAt = n > 0 ? n : 0; }
int32_t MPLiveTaskCount() { return liveTasks.load(); }
