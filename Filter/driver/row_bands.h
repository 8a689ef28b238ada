// Work over rows split into bands, shared by the calling thread and parked
// workers, one per further scheduled processor.
#pragma once

#include <cstdint>
#include <functional>

// Calls work(first, end) for consecutive bands of rows covering 0 … count − 1
// (no band shorter than minRows unless count is) and returns when all are
// done. Bands are claimed in turn by the calling thread and the workers, so a
// worker that is slow to wake costs nothing. Everything stays on the calling
// thread with one processor, when there are fewer than 2 × minRows rows, when
// another call is using the workers, or when the caller is itself a task, a
// worker or inside a band. Each band runs once; bands must not depend on each
// other's order.
void RunRowBands(int32_t count, int32_t minRows, const std::function<void(int32_t, int32_t)>& work);
// How many threads RunRowBands would share work among, called from here
// (1 on a worker or inside a band).
int32_t RowBandProcessors();
