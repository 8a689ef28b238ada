// Dapplix's rows worked out ahead of the one being output. A row's palette
// positions and colours depend only on its number, the run's words and the
// positions of the row above, so blocks of rows are computed on every
// processor while the calling thread blends and writes them in row order;
// the column history, pixel output, progress and abort stay on the calling
// thread, and every pixel is the one the row-by-row loop gives.
#pragma once

#include <cstdint>

#include "Filter/records.h"
#include "effects/dapplix/DapplixFilter.h"

namespace dapplix {

// Everything a row's computation reads besides its number.
struct RowInputs {
    DapplixPattern pattern;
    uint8_t map[3][256];
    const PyramidDescriptor* palette;  // null: colours from the maps alone
    int32_t scale, panX, panY;
    int32_t width;        // pixels per row
    int32_t height;       // rows of the run (no block reaches past them)
    int32_t historySize;  // entries of the column history
    bool antialias;
};

// Bit for bit the same inputs (a NaN word compares equal to itself).
bool SameRowInputs(const RowInputs& a, const RowInputs& b);

// One row: palette positions p and colours rgb (three per pixel; null for
// the positions alone). above holds the column history the row reads,
// aboveCount entries of it (-1 past them).
void ComputeRow(const RowInputs& in, int32_t row, const float* above, int32_t aboveCount, float* p, uint8_t* rgb);

// Rows computed by workers on every scheduled processor, a window of blocks
// ahead of the row asked for.
class RowsAhead {
public:
    RowsAhead() = default;
    RowsAhead(const RowsAhead&) = delete;
    RowsAhead& operator=(const RowsAhead&) = delete;
    ~RowsAhead() { Stop(); }

    // Row `row` computed under `in`: its positions and colours, and with
    // antialiasing the positions of the row above that its column history
    // was taken from (null: the run's first row, a history of -1 alone).
    // False when there are no workers (one processor, or they could not be
    // started): the caller computes the row itself.
    bool Fetch(const RowInputs& in, int32_t row, const float** p, const uint8_t** rgb, const float** rowAbove);
    // Waits for every block in flight and ends the workers.
    void Stop();

private:
    struct Impl;
    Impl* impl_ = nullptr;
};

}  // namespace dapplix
