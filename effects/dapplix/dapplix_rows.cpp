/*
 * Computes Dapplix rows in blocks of eight on worker tasks of the MP queue API, ahead of the row
 * the caller asks for. Fetch compares the caller's inputs with those of the blocks in flight, bit
 * for bit and palette pixels included. It then slides or restarts a window of two slots per worker
 * and waits on the done queue until the asked block is in. Workers take slot numbers from the
 * request queue, run ComputeBlock into that slot's buffers and post the number back. Only the
 * caller's thread moves base, outstanding and the slots' flags.
 */
#include "effects/dapplix/dapplix_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "Filter/pyramids/pyr_sampler_blurred_unit.h"
#include "platform/mp/multiprocessing.h"

namespace dapplix {

namespace {

// The palette sampler clamps any position outside 0 … 1 to the end pixels,
// but an infinite or NaN position would reach its integer conversions
// unbounded: such positions are brought to the nearest end first.
float SafeUnit(float p) {
    // NaN becomes 0, minus infinity and anything below -1 become -1, and plus infinity and
    // anything above 2 become 2 (5.0 gives 2). Finite values in -1 … 2 pass unchanged for the
    // sampler to clamp.
    if (!(p >= -1.0f)) return p != p ? 0.0f : -1.0f;
    return p > 2.0f ? 2.0f : p;
}

// Comparing bits makes a NaN equal to the identical NaN, and makes 0.0 and -0.0 differ.
bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

template <size_t N>
bool SameBits(const float (&a)[N], const float (&b)[N]) {
    return std::equal(a, a + N, b, [](float x, float y) { return SameBits(x, y); });
}

// Compared field by field, so padding between the bools and floats plays no part.
bool SamePattern(const DapplixPattern& a, const DapplixPattern& b) {
    return SameBits(a.weight, b.weight) && std::equal(a.layerOn, a.layerOn + kLayers, b.layerOn) &&
           SameBits(a.hardness, b.hardness) && SameBits(a.fx, b.fx) && SameBits(a.fy, b.fy) &&
           SameBits(a.overallHardness, b.overallHardness) && SameBits(a.scale, b.scale) && a.mirror == b.mirror &&
           a.additive == b.additive && a.squareCells == b.squareCells && a.symmetry == b.symmetry &&
           SameBits(a.width, b.width) && SameBits(a.height, b.height) && SameBits(a.aspect, b.aspect);
}

// Rows per block: one block is one worker's piece, long enough that the
// row above it, computed again, costs little.
constexpr int32_t kRowsPerBlock = 8;

// Message codes on the request queue (slot numbers are 0 and up).
constexpr intptr_t kQuit = -1;
// And on the done queue: a worker whose wait failed has ended.
constexpr intptr_t kWorkerEnded = -1;

// The workers' own copy of the palette pyramid: they never read memory the
// caller may free or repaint while blocks are in flight.
struct PaletteCopy {
    PyramidDescriptor pyramid{};
    std::vector<PyramidTile> tiles;
    std::vector<std::vector<uint8_t>> pixels;

    // Negative sizes count as 0 bytes, so a tile of width -3 copies nothing.
    static size_t Bytes(const PyramidDescriptor& p, const PyramidTile& t) {
        return size_t(std::max(t.width, 0)) * size_t(std::max(t.height, 0)) * size_t(std::max(p.bytesPerPixel, 0));
    }

    void Take(const PyramidDescriptor& from) {
        pyramid = from;
        // A null tile array or a negative count gives an empty copy.
        tiles.assign(from.tiles, from.tiles + (from.tiles ? std::max(from.tileCount, 0) : 0));
        pixels.resize(tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i) {
            const auto* src = static_cast<const uint8_t*>(from.tiles[i].pixels);
            pixels[i].assign(src, src + (src ? Bytes(from, tiles[i]) : 0));
            // Each tile is pointed at the copy's own bytes. The vectors are not resized again
            // before the next Take, so these pointers stay valid while blocks run.
            tiles[i].buffer = nullptr;
            tiles[i].pixels = pixels[i].data();
        }
        pyramid.tiles = tiles.data();
        pyramid.tilesBuffer = nullptr;
    }

    // The same geometry and the same pixels.
    bool Matches(const PyramidDescriptor& p) const {
        // Geometry is checked before any pixels are compared. A caller without tiles matches only
        // a copy that has none.
        if (p.tileCount != pyramid.tileCount || p.format != pyramid.format || p.lastLevel != pyramid.lastLevel ||
            p.bytesPerPixel != pyramid.bytesPerPixel || p.edgeMode != pyramid.edgeMode ||
            (!p.tiles && !tiles.empty()))
            return false;
        for (size_t i = 0; i < tiles.size(); ++i) {
            // Equal tileCounts keep i within the caller's tile array.
            const PyramidTile& t = p.tiles[i];
            if (t.width != tiles[i].width || t.height != tiles[i].height || t.originX != tiles[i].originX ||
                t.originY != tiles[i].originY || !t.pixels ||
                std::memcmp(t.pixels, pixels[i].data(), Bytes(p, t)) != 0)
                return false;
        }
        return std::memcmp(p.levelWidth, pyramid.levelWidth, sizeof p.levelWidth) == 0 &&
               std::memcmp(p.levelHeight, pyramid.levelHeight, sizeof p.levelHeight) == 0 &&
               std::memcmp(p.levelMaxX, pyramid.levelMaxX, sizeof p.levelMaxX) == 0 &&
               std::memcmp(p.levelMaxY, pyramid.levelMaxY, sizeof p.levelMaxY) == 0 &&
               std::memcmp(p.firstTile, pyramid.firstTile, sizeof p.firstTile) == 0 &&
               std::memcmp(p.lastTile, pyramid.lastTile, sizeof p.lastTile) == 0 &&
               std::memcmp(p.tilesPerRow, pyramid.tilesPerRow, sizeof p.tilesPerRow) == 0;
    }
};

}  // namespace

// The palette is compared by pointer only here; Holds adds the check of its pixels.
bool SameRowInputs(const RowInputs& a, const RowInputs& b) {
    return SamePattern(a.pattern, b.pattern) && std::memcmp(a.map, b.map, sizeof a.map) == 0 &&
           a.palette == b.palette && a.scale == b.scale && a.panX == b.panX && a.panY == b.panY &&
           a.width == b.width && a.height == b.height && a.historySize == b.historySize &&
           a.antialias == b.antialias;
}

// Column 0 starts with prev -1. Columns at or past aboveCount read a history of -1. With rgb null
// only p is filled, and prev is kept only under antialiasing, as the history rule needs.
void ComputeRow(const RowInputs& in, int32_t row, const float* above, int32_t aboveCount, float* p, uint8_t* rgb) {
    const int32_t y = FullImagePosition(in.scale, row, in.panY);
    float prev = -1.0f;
    for (int32_t i = 0; i < in.width; ++i) {
        const float pos = PatternPosition(in.pattern, FullImagePosition(in.scale, i, in.panX), y);
        p[i] = pos;
        if (!rgb) continue;
        const int32_t index = PaletteIndex(pos);
        int32_t c[3] = {in.map[0][index], in.map[1][index], in.map[2][index]};
        if (in.antialias) {
            if (in.palette) {
                const float history = i < aboveCount ? above[i] : -1.0f;
                const float level = AntialiasLevel(pos, prev, history, in.palette->lastLevel);
                // The level splits into a pyramid level and a blend fraction: 2.75 gives L 2 and
                // fraction 0.75.
                const int32_t L = TruncToInt32(level);
                int32_t alpha = 0;
                blurred_unit_ramped_pyramid_sampleColor(nullptr, in.palette, L, level - float(L), SafeUnit(pos), 0.0f,
                                                        &c[0], &c[1], &c[2], &alpha);
                // The sampler's channels are clamped before they are narrowed to bytes.
                for (int32_t& v : c) v = std::clamp(v, int32_t(0), int32_t(255));
            }
            prev = pos;
        }
        for (int32_t k = 0; k < 3; ++k) rgb[3 * i + k] = uint8_t(c[k]);
    }
}

struct RowsAhead::Impl {
    struct Slot {
        int32_t block = -1;
        bool done = false;
        // There are kRowsPerBlock + 1 rows, so row k of the block writes entry k + 1 and the next
        // row reads it as its row above.
        std::vector<float> p;  // rows first-1 … last: the row above comes first
        std::vector<uint8_t> rgb;
        std::vector<float> above;  // the worker's scratch history
    };

    RowInputs inputs{};  // its palette is `palette`
    const PyramidDescriptor* callerPalette = nullptr;
    PaletteCopy palette;
    bool haveInputs = false;
    std::vector<Slot> slots;
    int32_t base = 0;  // the lowest block of the window
    // Blocks posted to the workers and not yet collected.
    int32_t outstanding = 0;
    int32_t liveWorkers = 0;
    MPQueueID requests = nullptr, done = nullptr;
    std::vector<MPTaskID> workers;

    // Each worker runs this loop until kQuit. If its wait fails it announces kWorkerEnded, so
    // Collect can count it out instead of waiting for it forever.
    static OSStatus Work(void* self) {
        auto* impl = static_cast<Impl*>(self);
        for (;;) {
            intptr_t slot = 0;
            if (MPWaitOnQueue(impl->requests, &slot, nullptr, nullptr, kDurationForever) != noErr) {
                MPNotifyQueue(impl->done, kWorkerEnded, 0, 0);
                return noErr;
            }
            if (slot == kQuit) return noErr;
            impl->ComputeBlock(impl->slots[size_t(slot)]);
            MPNotifyQueue(impl->done, slot, 0, 0);
        }
    }

    // Rows of a block, within the run.
    int32_t RowsOf(int32_t block) const {
        // With height 20, block 2 has min(8, 4) = 4 rows and block 3 has none.
        return std::max(0, std::min(kRowsPerBlock, inputs.height - block * kRowsPerBlock));
    }

    void ComputeBlock(Slot& s) const {
        const RowInputs& in = inputs;
        const size_t w = size_t(in.width);
        const int32_t first = s.block * kRowsPerBlock;
        const int32_t n = std::min(in.width, in.historySize);
        // The block's first row takes its history from the row above, which this block computes
        // again itself. Block 0 has no row above.
        const bool history = in.antialias && first > 0;
        if (history) ComputeRow(in, first - 1, nullptr, 0, s.p.data(), nullptr);
        for (int32_t k = 0; k < RowsOf(s.block); ++k) {
            const int32_t row = first + k;
            int32_t count = 0;
            if (in.antialias && row > 0) {
                // The history the row-by-row loop leaves: each column holds
                // its left neighbour's position in the row above.
                const float* up = s.p.data() + size_t(k) * w;
                // Column i takes up[i - 1] and column 0 takes -1, so up = {a, b, c} gives above =
                // {-1, a, b}. n is bounded by historySize.
                for (int32_t i = 0; i < n; ++i) s.above[size_t(i)] = i == 0 ? -1.0f : up[i - 1];
                count = n;
            }
            ComputeRow(in, row, s.above.data(), count, s.p.data() + size_t(k + 1) * w, s.rgb.data() + size_t(k) * w * 3);
        }
    }

    bool Start() {
        // At most 64 workers. A single processor yields false, and Fetch's caller then computes
        // rows itself.
        const int32_t n = int32_t(std::min<uint32_t>(MPProcessorsScheduled(), 64));
        if (n < 2 || !MPLibraryIsFullyInitialized()) return false;
        if (MPCreateQueue(&requests) != noErr || MPCreateQueue(&done) != noErr) return false;
        // Two blocks per worker: one being computed while one waits.
        slots.resize(size_t(2 * n));
        for (int32_t i = 0; i < n; ++i) {
            MPTaskID t = nullptr;
            // If a task cannot be created, the workers made so far carry on alone.
            if (MPCreateTask(&Work, this, 0, nullptr, 0, 0, 0, &t) != noErr) break;
            workers.push_back(t);
        }
        liveWorkers = int32_t(workers.size());
        return liveWorkers > 0;
    }

    // Drain comes first, so no worker is inside a slot when the queues close. One kQuit is sent
    // per worker.
    void End() {
        Drain();
        for (size_t i = 0; i < workers.size(); ++i) MPNotifyQueue(requests, kQuit, 0, 0);
        MPCloseQueue(requests);
        for (MPTaskID t : workers) MPTerminateTask(t, 0);
        workers.clear();
        MPDeleteQueue(requests);
        MPDeleteQueue(done);
        requests = done = nullptr;
    }

    // Takes one answer from the workers; with none left alive, the caller
    // runs the pieces still queued.
    void Collect() {
        intptr_t slot = 0;
        if (liveWorkers > 0) {
            if (MPWaitOnQueue(done, &slot, nullptr, nullptr, kDurationForever) != noErr) {
                liveWorkers = 0;
                return;
            }
            if (slot == kWorkerEnded) {
                --liveWorkers;
                return;
            }
        } else if (MPWaitOnQueue(requests, &slot, nullptr, nullptr, 0) == noErr && slot >= 0) {
            ComputeBlock(slots[size_t(slot)]);
        } else {
            // Nothing left to run: whatever is outstanding was lost with its worker.
            for (Slot& s : slots)
                if (s.block >= 0 && !s.done) s.block = -1;
            outstanding = 0;
            return;
        }
        slots[size_t(slot)].done = true;
        --outstanding;
    }

    void Drain() {
        while (outstanding > 0) Collect();
    }

    // A block's slot is block modulo the window. Blocks past the run are marked done without work,
    // and a failed post is computed right here.
    void Post(int32_t block) {
        Slot& s = slots[size_t(block) % slots.size()];
        s.block = block;
        s.done = false;
        if (RowsOf(block) < 1) {
            s.done = true;
            return;
        }
        if (MPNotifyQueue(requests, intptr_t(block % int32_t(slots.size())), 0, 0) != noErr) {
            ComputeBlock(s);
            s.done = true;
            return;
        }
        ++outstanding;
    }

    // The inputs of the blocks in flight are these.
    bool Holds(const RowInputs& in) const {
        // A palette repainted at the same address fails the pixel match and causes a restart.
        if (!haveInputs || in.palette != callerPalette) return false;
        RowInputs mine = inputs;
        mine.palette = callerPalette;
        return SameRowInputs(in, mine) && (!in.palette || palette.Matches(*in.palette));
    }

    void Restart(const RowInputs& in, int32_t block) {
        // Draining first keeps workers from reading inputs or buffers while they are replaced.
        Drain();
        inputs = in;
        callerPalette = in.palette;
        if (in.palette) {
            palette.Take(*in.palette);
            inputs.palette = &palette.pyramid;
        }
        haveInputs = true;
        const size_t w = size_t(std::max(in.width, 0));
        for (Slot& s : slots) {
            s.block = -1;
            s.p.resize((kRowsPerBlock + 1) * w);
            s.rgb.resize(kRowsPerBlock * w * 3);
            s.above.resize(w);
        }
        base = block;
        // Posts the whole window, base … base + 2n - 1.
        for (int32_t b = base; b < base + int32_t(slots.size()); ++b) Post(b);
    }
};

bool RowsAhead::Fetch(const RowInputs& in, int32_t row, const float** p, const uint8_t** rgb, const float** rowAbove) {
    if (row < 0 || row >= in.height || in.width < 1) return false;
    if (!impl_) {
        impl_ = new (std::nothrow) Impl;
        if (!impl_) return false;
        if (!impl_->Start()) {
            Stop();
            return false;
        }
    }
    Impl& m = *impl_;
    // Row 19 falls in block 2.
    const int32_t block = row / kRowsPerBlock;
    const int32_t window = int32_t(m.slots.size());
    // Any difference in inputs, or a block behind or beyond the window, starts the window again at
    // this block.
    if (!m.Holds(in) || block < m.base || block >= m.base + window) {
        m.Restart(in, block);
    } else {
        // Blocks below this one are done with: their slots take the next blocks.
        while (m.base < block) {
            // The slot of base is reused for base + window, once whatever is still in flight has
            // drained.
            Impl::Slot& old = m.slots[size_t(m.base) % m.slots.size()];
            if (!old.done) m.Drain();
            m.Post(m.base + window);
            ++m.base;
        }
    }
    Impl::Slot& s = m.slots[size_t(block) % m.slots.size()];
    while (s.block == block && !s.done) m.Collect();
    // A slot left with block -1 lost its worker. One restart is tried before giving up.
    if (s.block != block) {
        // Its worker was lost: start the window again from here.
        m.Restart(in, block);
        while (s.block == block && !s.done) m.Collect();
        if (s.block != block) return false;
    }
    const size_t w = size_t(in.width);
    // For row 19, k = 3: p is entry 4 of the slot, and rowAbove is entry 3.
    const size_t k = size_t(row - block * kRowsPerBlock);
    *p = s.p.data() + (k + 1) * w;
    *rgb = s.rgb.data() + k * w * 3;
    *rowAbove = in.antialias && row > 0 ? s.p.data() + k * w : nullptr;
    return true;
}

// Safe to call again, or without workers: impl_ is cleared after End.
void RowsAhead::Stop() {
    if (!impl_) return;
    impl_->End();
    delete impl_;
    impl_ = nullptr;
}

}  // namespace dapplix
