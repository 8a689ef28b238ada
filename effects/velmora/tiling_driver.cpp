#include "effects/velmora/tiling_driver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/numeric.h"
#include "Filter/driver/row_bands.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/export/rendercore.h"
#include "effects/velmora/edge_renderers.h"
#include "effects/velmora/gaussian_derivatives.h"
#include "effects/velmora/line_plotting.h"
#include "effects/velmora/velmora_state.h"
#include "effects/velmora/velmora_words.h"

namespace velmora {

namespace {

bool EightBitSamples(const FilterRecord* fr) {
    return (fr->imageMode == plugInModeGrayScale || fr->imageMode == plugInModeRGBColor) && fr->depth <= 8;
}

bool FloatSamples(const FilterRecord* fr) {
    return fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;
}

bool HasTransparency(const FilterRecord* fr) {
    return fr->filterCase == filterCaseEditableTransparencyNoSelection ||
           fr->filterCase == filterCaseEditableTransparencyWithSelection;
}

bool IsLineStyle(int32_t style) { return style == kStyleThinSoft || style == kStyleScribble; }

// Host rectangles are 16-bit: the tiles past a side near the limit end at
// it, which still holds every pixel of the image.
int16_t Coordinate(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

Rect Grown(const Rect& r, int32_t by) {
    return Rect{Coordinate(r.top - by), Coordinate(r.left - by), Coordinate(r.bottom + by), Coordinate(r.right + by)};
}

int32_t TileFormat(const FilterRecord* fr) { return EightBitSamples(fr) ? kPyrRGBA8Packed : kPyrRGBA16; }

bool TilePyramidFits(const Globals* g, const VelmoraState* s, int32_t side) {
    const PyramidDescriptor& t = s->tilePyramid;
    return PyramidHoldsPixels(&t) && t.format == TileFormat(g->filterRecord) && t.levelWidth[0] == side &&
           t.levelHeight[0] == side;
}

// Every pixel of level 0 is painted before it is read: a pyramid of the
// same side and format is used again as it is.
bool AllocateTilePyramid(Globals* g, VelmoraState* s, int32_t side) {
    if (TilePyramidFits(g, s, side)) return true;
    return TryToAllocatePyramid_2006(&s->tilePyramid, side, side, TileFormat(g->filterRecord), 0, 0) != 0;
}

void ForgetKeptInput(VelmoraState* s) { s->kept.valid = s->kept.margin = s->kept.derived = 0; }

// The host's input as the copy-in reads it: its layout, and the bytes of
// each row it reads.
struct InputView {
    int32_t layout[sizeof(KeptTileInput::layout) / sizeof(int32_t)]{};
    const uint8_t* data = nullptr;
    int32_t rowBytes = 0;
    size_t rows = 0, rowLength = 0;
};

InputView ViewOfInput(const Globals* g, const VelmoraState* s, const Rect& grown) {
    const FilterRecord* fr = g->filterRecord;
    InputView v;
    Rect data;
    if (!fr->inData || !VekSectRect(&fr->inRect, &grown, &data)) return v;
    const int32_t planes = fr->inHiPlane - fr->inLoPlane + 1;
    const int32_t sample = EightBitSamples(fr) ? 1 : FloatSamples(fr) ? 4 : 2;
    const int32_t width = int32_t(fr->inRect.right) - fr->inRect.left;
    const PyramidDescriptor& t = s->tilePyramid;
    const int32_t layout[] = {fr->inRect.top, fr->inRect.left, fr->inRect.bottom, fr->inRect.right,
                              grown.top,      grown.left,      grown.bottom,      grown.right,
                              fr->planes,     fr->inLoPlane,   fr->inHiPlane,     fr->imageMode,
                              fr->depth,      fr->filterCase,  fr->inLayerPlanes, t.format,
                              t.levelWidth[0], t.levelHeight[0]};
    static_assert(sizeof layout <= sizeof v.layout);
    std::memcpy(v.layout, layout, sizeof layout);
    if (planes < 1 || width < 1) return v;
    v.data = static_cast<const uint8_t*>(fr->inData);
    v.rowBytes = fr->inRowBytes;
    v.rows = size_t(int32_t(data.bottom) - data.top);
    v.rowLength = size_t(width) * size_t(planes) * size_t(sample);
    return v;
}

// Whether the tile pyramid already holds this input (with its margin when
// one is wanted).
bool HoldsInput(const VelmoraState* s, const InputView& v, bool margin) {
    const KeptTileInput& k = s->kept;
    if (!k.valid || !v.data || (margin && !k.margin) || k.byteCount != v.rows * v.rowLength) return false;
    if (std::memcmp(k.layout, v.layout, sizeof k.layout) != 0) return false;
    for (size_t i = 0; i < v.rows; ++i)
        if (std::memcmp(v.data + int64_t(i) * v.rowBytes, k.bytes + i * v.rowLength, v.rowLength) != 0) return false;
    return true;
}

// Notes the input just copied in; without the memory to keep it, nothing is kept.
void KeepInput(VelmoraState* s, const InputView& v, bool margin) {
    KeptTileInput& k = s->kept;
    ForgetKeptInput(s);
    const size_t bytes = v.rows * v.rowLength;
    if (!v.data || bytes == 0) return;
    if (k.byteCapacity < bytes) {
        std::free(k.bytes);
        k.bytes = static_cast<uint8_t*>(std::malloc(bytes));
        k.byteCapacity = k.bytes ? bytes : 0;
        if (!k.bytes) return;
    }
    for (size_t i = 0; i < v.rows; ++i)
        std::memcpy(k.bytes + i * v.rowLength, v.data + int64_t(i) * v.rowBytes, v.rowLength);
    std::memcpy(k.layout, v.layout, sizeof k.layout);
    k.byteCount = bytes;
    k.margin = margin ? 1 : 0;
    k.valid = 1;
}

// Zeroes the canvas pixels of columns 0 .. w - 1 and rows 0 .. h - 1 of level 0.
void ZeroCanvasCorner(PyramidDescriptor* canvas, int32_t w, int32_t h) {
    if (!PyramidHoldsPixels(canvas) || canvas->format != kPyrGrey8) return;
    for (int32_t i = canvas->firstTile[0]; i <= canvas->lastTile[0]; ++i) {
        const PyramidTile& t = canvas->tiles[i];
        const int32_t cols = std::min(t.width, w - t.originX), rows = std::min(t.height, h - t.originY);
        if (cols <= 0 || rows <= 0) continue;
        auto* p = static_cast<uint8_t*>(t.pixels);
        for (int32_t y = 0; y < rows; ++y) std::memset(p + size_t(y) * size_t(t.width), 0, size_t(cols));
    }
}

// The sample plane, strips and derivative arrays of a tile pyramid of side N.
int16_t AllocateTileBuffers(Globals* g, VelmoraState* s, int32_t N) {
    const int64_t strip = int64_t(N - 40) * (N - 40) * 8;
    const int64_t deriv = int64_t(N - 80) * (N - 80) * 8;
    if (int16_t e = AllocateBuffers(g, strip, &s->strips); e != noErr) return e;
    if (int16_t e = AllocateBuffers(g, deriv, &s->derivatives); e != noErr) return e;
    const size_t count = size_t(N) * size_t(N);
    if (s->sampleCount != count) {
        std::free(s->samples);
        s->samples = static_cast<double*>(std::malloc(count * sizeof(double)));
        s->sampleCount = s->samples ? count : 0;
        if (!s->samples) return memFullErr;
    }
    return noErr;
}

// The export renders without a monolithic start before it: the line
// styles then need a canvas of their own, at least as large as the area.
bool LineCanvasCovers(Globals* g, VelmoraState* s, const Rect& clip) {
    const int32_t w = int32_t(clip.right) - clip.left, h = int32_t(clip.bottom) - clip.top;
    const PyramidDescriptor& c = s->lineCanvas;
    if (PyramidHoldsPixels(&c) && c.format == kPyrGrey8 && c.levelWidth[0] >= w && c.levelHeight[0] >= h) return true;
    const Rect& f = g->savedFilterRect;
    return AllocateColorPyramids(std::max(int32_t(f.right) - f.left, w), std::max(int32_t(f.bottom) - f.top, h), g);
}

void SetHostPlanes(FilterRecord* fr) {
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
}

// The merge pass reads only the tile's own pixels: its margin is not painted.
// With from and to, only rows and columns from .. to - 1 of the tile are
// painted.
void PaintTile(Globals* g, PyramidDescriptor* tile, const Rect* grownTile, bool margin, int32_t from = 0,
               int32_t to = -1);

double SigmaOf(const Globals* g) {
    const int32_t width = Word(g, kWordEngineWidth);
    return double(width > 1 ? width : 2) * 0.1;
}

// The filter pass over buffers already had and locked: no host call, so it
// runs on any thread.
void FilterTileWith(Globals* g, PyramidDescriptor* tile, double* dx, double* dy, double* strip1, double* strip2);

// Bytes of one sample as the tile copy reads the host's input and the pixel
// output writes its output.
int32_t InSampleBytes(const FilterRecord* fr) { return EightBitSamples(fr) ? 1 : FloatSamples(fr) ? 4 : 2; }
int32_t OutSampleBytes(const FilterRecord* fr) { return fr->depth <= 8 ? 1 : fr->depth == 16 ? 2 : 4; }

// One worker's share of the final run: a tile pyramid, buffers and planes of
// its own, the run's line canvas, and a Globals and FilterRecord that show
// the host's strip as the one tile it is rendering.
struct TileWorker {
    VelmoraState state;
    FilterRecord record;
    Globals globals;
    double *dx = nullptr, *dy = nullptr, *strip1 = nullptr, *strip2 = nullptr;
    bool locked = false;
    LinePoints stripPoints;  // plotted on the host's thread after each strip
};

// The pyramid and the buffers, locked for the run; on the host's thread.
// 0 or the failure's code.
int16_t PrepareWorker(Globals* g, TileWorker* w, int32_t N) {
    w->state = VelmoraState{};
    InitPyramidProcs(&w->state.tilePyramid, g);
    w->state.lineCanvas = StateOf(g)->lineCanvas;
    w->state.stripPoints = &w->stripPoints;
    if (!AllocateTilePyramid(g, &w->state, N)) return memFullErr;
    if (const int16_t e = AllocateTileBuffers(g, &w->state, N); e != noErr) return e;
    LockBuffers(g, &w->state.derivatives, &w->dx, &w->dy);
    LockBuffers(g, &w->state.strips, &w->strip1, &w->strip2);
    w->locked = true;
    return w->dx && w->dy && w->strip1 && w->strip2 ? int16_t(noErr) : int16_t(memFullErr);
}

void ReleaseWorker(Globals* g, TileWorker* w) {
    if (w->locked) {
        UnlockBuffers(g, &w->state.derivatives);
        UnlockBuffers(g, &w->state.strips);
    }
    DisposePyramidData(&w->state.tilePyramid);
    FreeBuffers(g, &w->state.strips);
    FreeBuffers(g, &w->state.derivatives);
    std::free(w->state.samples);
    std::free(w->state.magnitudes);
    w->state = VelmoraState{};
    w->locked = false;
}

// Tile c of the strip the host has just handed out (fr's rectangles and
// data), rendered by worker w.
void RunStripTile(Globals* g, TileWorker* w, const Rect& clip, int32_t r, int32_t c, bool merge) {
    const FilterRecord* fr = g->filterRecord;
    Rect tile{Coordinate(clip.top + kTileSide * r), Coordinate(clip.left + kTileSide * c), 0, 0};
    SizeRect(&tile, kTileSide, kTileSide);
    const Rect grown = Grown(tile, kTileMargin);
    FilterRecord& t = w->record;
    t = *fr;
    // The tile's pixels the pass reads: its own for the merge, those the
    // derivatives reach for the filter pass.
    int32_t from = kTileMargin, to = kTileMargin + kTileSide;
    if (!merge) {
        TFilters kernels;
        buildGaussianFilters(SigmaOf(g), &kernels);
        const int32_t N = kTileSide + 2 * kTileMargin;
        from = 40 - SampleReach(&kernels);
        to = N - 40 + SampleReach(&kernels);
    }
    Rect read{Coordinate(grown.top + from), Coordinate(grown.left + from), 0, 0};
    SizeRect(&read, to - from, to - from);
    Rect out;
    // A tile past the right side has no pixels to write.
    if (!VekSectRect(&clip, &tile, &out) || !VekSectRect(&clip, &read, &t.inRect)) return;
    t.outRect = out;
    const int32_t nIn = fr->inHiPlane - fr->inLoPlane + 1;
    t.inData = static_cast<uint8_t*>(fr->inData) + int64_t(t.inRect.top - fr->inRect.top) * fr->inRowBytes +
               int64_t(t.inRect.left - fr->inRect.left) * nIn * InSampleBytes(fr);
    t.outData = static_cast<uint8_t*>(fr->outData) + int64_t(out.top - fr->outRect.top) * fr->outRowBytes +
                int64_t(out.left - fr->outRect.left) * fr->planes * OutSampleBytes(fr);
    w->globals = *g;
    w->globals.filterRecord = &t;
    w->globals.productState = &w->state;
    w->state.tileRowOffset = kTileSide * r;
    w->state.tileColumnOffset = kTileSide * c;
    PaintTile(&w->globals, &w->state.tilePyramid, &grown, !merge, from, to);
    if (merge) DoVelmoraMergeRect(&w->globals, &w->state.tilePyramid);
    else FilterTileWith(&w->globals, &w->state.tilePyramid, w->dx, w->dy, w->strip1, w->strip2);
}

}  // namespace

void DriveVelmoraTilingMaybe(Globals* g) {
    if (Word(g, kWordInvocationMode) == kModeDialogPreview) {
        DriveVelmoraTilingForPreview(g);
        return;
    }
    // The final run paints the tile pyramid over: what the dialog kept goes.
    if (VelmoraState* s = ExistingState(g)) {
        ForgetKeptInput(s);
        std::free(s->kept.bytes);
        s->kept.bytes = nullptr;
        s->kept.byteCapacity = s->kept.byteCount = 0;
    }
    DriveVelmoraTiling(g);
}

void DriveVelmoraTiling(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    VelmoraState* s = StateOf(g);
    if (!s) {
        g->result = memFullErr;
        return;
    }
    CalcTemporaryDimensions(g, &fr->filterRect, 1);
    const Rect clip = fr->filterRect;
    // A side that is a multiple of 256 gets one more tile, whose output is empty.
    const int32_t R = (int32_t(clip.bottom) - clip.top) / kTileSide + 1;
    const int32_t C = (int32_t(clip.right) - clip.left) / kTileSide + 1;
    const bool lines = IsLineStyle(Word(g, kWordStyleIndex));
    const int32_t T = R * C * (lines ? 2 : 1);
    HostUpdateProgress(g, 0, T);
    SetHostPlanes(fr);
    if (lines) PaintLevelSolidColor1(&s->lineCanvas, 0, 0);

    // The host hands out one strip a tile row wide; its tiles go to the
    // workers, each with pyramid and buffers of its own, all taken before the
    // host is asked for anything. The first worker's memory is needed (a
    // failure ends the run with its code); without more, fewer workers run.
    // What the dialog's preview kept is given back first.
    DisposePyramidData(&s->tilePyramid);
    FreeBuffers(g, &s->strips);
    FreeBuffers(g, &s->derivatives);
    const int32_t N = kTileSide + 2 * kTileMargin;
    std::vector<TileWorker> workers(size_t(std::clamp(RowBandProcessors(), int32_t(1), C)));
    size_t ready = 0;
    for (; ready < workers.size(); ++ready) {
        const int16_t e = PrepareWorker(g, &workers[ready], N);
        if (e == noErr) continue;
        ReleaseWorker(g, &workers[ready]);
        if (ready == 0) g->result = e;
        break;
    }

    // Each pass tests for an earlier failure or an abort before and after
    // each strip is asked for and before every further tile the host's
    // thread takes (workers stop taking tiles then); a failed advance ends
    // the pass (and, through that test, the next one). An earlier failure
    // keeps its own code: only an abort is a cancel. Progress counts every
    // tile, in order, as the host's thread sees them done.
    auto pass = [&](bool merge) {
        const int32_t base = merge ? T / 2 : 0;
        int32_t reported = base;
        for (int32_t r = 0; r < R; ++r) {
            if (g->result != noErr) return;
            if (HostTestAbort(g)) {
                g->result = userCanceledErr;
                return;
            }
            Rect strip{Coordinate(clip.top + kTileSide * r), clip.left, 0, 0};
            SizeRect(&strip, kTileSide * C, kTileSide);
            fr->inRect = Grown(strip, kTileMargin);
            VekSectRect(&clip, &strip, &fr->outRect);
            SetLargeClippedRects(g, &clip, &fr->inRect, &fr->outRect);
            if (const int16_t e = HostAdvanceState(g); e != noErr) {
                g->result = e;
                return;
            }
            if (HostTestAbort(g)) {
                g->result = userCanceledErr;
                return;
            }
            const std::thread::id host = std::this_thread::get_id();
            std::atomic<int32_t> next{0}, done{0};
            std::atomic<bool> stop{false};
            bool first = true;
            auto report = [&] {
                for (const int32_t upTo = base + C * r + done.load(); reported < upTo;)
                    HostUpdateProgress(g, ++reported, T);
            };
            RunRowBands(int32_t(ready), 1, [&](int32_t from, int32_t to) {
                const bool onHost = std::this_thread::get_id() == host;
                for (int32_t k = from; k < to; ++k) {
                    for (;;) {
                        if (onHost && !std::exchange(first, false)) {
                            report();
                            if (HostTestAbort(g)) stop = true;
                        }
                        if (stop.load()) return;
                        const int32_t c = next++;
                        if (c >= C) break;
                        RunStripTile(g, &workers[size_t(k)], clip, r, c, merge);
                        ++done;
                    }
                }
            });
            // No worker raises the canvas now.
            for (size_t k = 0; k < ready; ++k) PlotLinePoints(&workers[k].stripPoints);
            report();
            if (stop.load()) {
                g->result = userCanceledErr;
                return;
            }
        }
    };
    // A throw (no memory in a renderer) still gives every worker's memory back.
    try {
        if (g->result == noErr) {
            pass(false);
            if (lines) pass(true);
        }
    } catch (...) {
        for (size_t k = 0; k < ready; ++k) ReleaseWorker(g, &workers[k]);
        throw;
    }
    for (size_t k = 0; k < ready; ++k) ReleaseWorker(g, &workers[k]);
    fr->inRect = fr->outRect = fr->maskRect = Rect{0, 0, 0, 0};
}

void DriveVelmoraTilingForPreview(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    const bool exporting = Word(g, kWordInvocationMode) == kModeExportRendering;
    const int16_t refusal = exporting ? int16_t(kExportNothingWritten) : int16_t(memFullErr);
    VelmoraState* s = StateOf(g);
    if (!s) {
        g->result = refusal;
        return;
    }
    // Between dialog refreshes the tile pyramid and what it was made of are
    // kept: a change of a renderer's setting neither copies the input in
    // again nor works out its derivatives again.
    const bool dialog = Word(g, kWordInvocationMode) == kModeDialogPreview;
    if (!dialog) ForgetKeptInput(s);
    StateStructure state;
    PushRectState(&state, g);
    const Rect clip = fr->inRect;
    const int32_t side = std::max(int32_t(clip.bottom) - clip.top, int32_t(clip.right) - clip.left);
    const int32_t N = side + 2 * kTileMargin;
    const bool lines = IsLineStyle(Word(g, kWordStyleIndex));
    auto refuse = [&] {
        ForgetKeptInput(s);
        DisposePyramidData(&s->tilePyramid);
        g->result = refusal;
        PopRectState(&state, g);
    };
    if (side <= 0) {
        PopRectState(&state, g);
        return;
    }
    if (!TilePyramidFits(g, s, N)) ForgetKeptInput(s);
    // Work and memory grow with the square of the longer side: everything
    // the tile needs is taken before the host is asked for anything.
    if (int32_t(clip.top) + N > kPyramidMaxSide || int32_t(clip.left) + N > kPyramidMaxSide ||
        (lines && !LineCanvasCovers(g, s, clip)) || !AllocateTilePyramid(g, s, N) ||
        AllocateTileBuffers(g, s, N) != noErr) {
        refuse();
        return;
    }
    // Only the area's corner of the canvas is read: the rest may keep the
    // lines of an earlier, larger area.
    if (lines)
        ZeroCanvasCorner(&s->lineCanvas, int32_t(clip.right) - clip.left, int32_t(clip.bottom) - clip.top);
    if (exporting) CCUpdateProgressMulti(g, 0, 1, 1);
    s->tileRowOffset = s->tileColumnOffset = 0;

    for (int32_t pass = 0; pass < (lines ? 2 : 1); ++pass) {
        Rect tile{clip.top, clip.left, 0, 0};
        SizeRect(&tile, side, side);
        const Rect grown = Grown(tile, kTileMargin);
        fr->inRect = grown;
        VekSectRect(&clip, &tile, &fr->outRect);
        SetLargeClippedRects(g, &clip, &fr->inRect, &fr->outRect);
        g->result = HostAdvanceState(g);
        if (g->result == noErr) {
            // The merge pass reads the pixels the filter pass copied in.
            const bool margin = pass == 0;
            const InputView input = ViewOfInput(g, s, grown);
            if (!dialog || !HoldsInput(s, input, margin)) {
                PaintTile(g, &s->tilePyramid, &grown, margin);
                if (dialog) KeepInput(s, input, margin);
            }
            if (pass == 0) DoVelmoraFilterRect(g, &s->tilePyramid);
            else DoVelmoraMergeRect(g, &s->tilePyramid);
            if (!dialog) s->strips.sigma = s->derivatives.sigma = 0.0;
        }
        if (g->result != noErr) break;
    }
    if (!dialog || g->result != noErr) {
        ForgetKeptInput(s);
        DisposePyramidData(&s->tilePyramid);
    }
    PopRectState(&state, g);
}

void SetLargeClippedRects(Globals* g, const Rect* clip, Rect* inRect, Rect* outRect) {
    FilterRecord* fr = g->filterRecord;
    const int32_t scale = std::max(Word(g, kWordProxyScale), int32_t(1));
    CalcTemporaryDimensions(g, &fr->filterRect, scale);
    Rect clipped;
    VekSectRect(inRect, clip, &clipped);
    *inRect = clipped;
    VekSectRect(outRect, clip, &clipped);
    *outRect = clipped;
    AssignTokenMaskRect(&fr->maskRect, g);
    if (fr->haveMask) fr->maskRect = *outRect;
    const int32_t mode = Word(g, kWordInvocationMode);
    if (mode == kModeDialogPreview) AlignTopLeftCornerOfA2B(outRect, &fr->filterRect);
    if (fr->hostSig == FourCC("PSP8") && scale > 1) {
        Rect& m = fr->maskRect;
        const int32_t h = int32_t(m.bottom) - m.top, w = int32_t(m.right) - m.left;
        m = Rect{int16_t(Word(g, kWordPanY) / scale), int16_t(Word(g, kWordPanX) / scale), 0, 0};
        SizeRect(&m, w, h);
    }
    SetHostPlanes(fr);
    fr->inputRate = fr->maskRate = Fixed(scale) << 16;
    fr->inputPadding = fr->outputPadding = fr->maskPadding = plugInDoesNotWantPadding;
    const int32_t top = fr->filterRect.top;
    if (mode == kModeDialogPreview) {
        g->maskFirstRow = g->inputFirstRow = g->firstRow;
        g->maskLastRow = g->inputLastRow = g->lastRow;
    } else {
        g->maskFirstRow = fr->maskRect.top - top;
        g->maskLastRow = fr->maskRect.bottom - top - 1;
        g->inputFirstRow = inRect->top - top;
        g->inputLastRow = inRect->bottom - top - 1;
    }
}

namespace {

// The 8-bit row of `width` host pixels of n samples (alpha at alphaIndex, or
// opaque with -1) into row y of a packed pyramid from `column` on: the
// pixels inside the level, one storage tile's run at a time.
template <bool kColour, bool kAlpha>
void CopyEightBitRun(uint8_t* d, const uint8_t* s, int32_t n, int32_t alphaIndex, int32_t count) {
    for (int32_t i = 0; i < count; ++i, s += n, d += 4) {
        const uint32_t a = kAlpha ? s[alphaIndex] : 255u;
        PyrStore<uint32_t>(d, PackRGBA8(s[0], s[kColour ? 1 : 0], s[kColour ? 2 : 0], int32_t(a)));
    }
}

void CopyEightBitRow(PyramidDescriptor* pyr, const uint8_t* src, int32_t n, bool colour, int32_t alphaIndex,
                     int32_t width, int32_t column, int32_t y) {
    if (y < 0 || y > pyr->levelMaxY[0]) return;
    int32_t k = std::max(0, -column);
    const int32_t end = int32_t(std::min<int64_t>(width, int64_t(pyr->levelMaxX[0]) - column + 1));
    while (k < end) {
        const int32_t x = column + k;
        const int32_t run = std::min(end - k, kPyramidTileSize - (x & kPyramidTileMask));
        uint8_t* d = PyrPixelAddress(pyr, 0, x, y);
        const uint8_t* s = src + int64_t(n) * k;
        if (colour && alphaIndex >= 0) CopyEightBitRun<true, true>(d, s, n, alphaIndex, run);
        else if (colour) CopyEightBitRun<true, false>(d, s, n, alphaIndex, run);
        else if (alphaIndex >= 0) CopyEightBitRun<false, true>(d, s, n, alphaIndex, run);
        else CopyEightBitRun<false, false>(d, s, n, alphaIndex, run);
        k += run;
    }
}

}  // namespace

void CopyInRectLineToPyramidsColor_using_offsets_for_Velmora(PyramidDescriptor* pyr, int32_t row,
                                                             uint8_t useRowOffset, Globals* g, int32_t column,
                                                             int32_t rowOffset) {
    const FilterRecord* fr = g->filterRecord;
    if (!PyramidHoldsPixels(pyr) || !fr->inData) return;
    const uint8_t* src = static_cast<const uint8_t*>(fr->inData) + (useRowOffset ? int64_t(row) * fr->inRowBytes : 0);
    const int32_t n = fr->inHiPlane - fr->inLoPlane + 1;
    const bool colour = fr->planes > 2;
    const bool transparency = HasTransparency(fr);
    const int32_t alphaIndex = fr->inLayerPlanes;
    const int32_t width = int32_t(fr->inRect.right) - fr->inRect.left;
    const int32_t y = row + rowOffset;
    const bool eight = EightBitSamples(fr), floats = FloatSamples(fr);
    if (eight && pyr->format == kPyrRGBA8Packed) {
        CopyEightBitRow(pyr, src, n, colour, transparency && alphaIndex < n ? alphaIndex : -1, width, column, y);
        return;
    }
    for (int32_t k = 0; k < width; ++k) {
        int32_t v[4];
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t at = n * k + (colour ? i : 0);
            if (eight) {
                v[i] = src[at];
            } else if (floats) {
                // Floating-point samples are worked on the 16-bit scale: clamped to 0..1 (NaN as 0).
                const float f = PyrLoad<float>(src + 4 * int64_t(at));
                v[i] = TruncToInt32(double(f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f) * 32768.0);
            } else {
                v[i] = PyrLoad<uint16_t>(src + 2 * int64_t(at));
            }
        }
        if (!transparency || alphaIndex >= n) {
            v[3] = eight ? 255 : 32768;
        } else if (eight) {
            v[3] = src[n * k + alphaIndex];
        } else if (floats) {
            const float f = PyrLoad<float>(src + 4 * int64_t(n * k + alphaIndex));
            v[3] = TruncToInt32(double(f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f) * 32768.0);
        } else {
            v[3] = PyrLoad<uint16_t>(src + 2 * int64_t(n * k + alphaIndex));
        }
        const int32_t x = column + k;
        if (!PyrInLevel(pyr, 0, x, y)) continue;
        uint8_t* p = PyrPixelAddress(pyr, 0, x, y);
        if (pyr->format == kPyrRGBA8Packed) {
            PyrStore<uint32_t>(p, PackRGBA8(v[0], v[1], v[2], v[3]));
        } else {
            for (int32_t i = 0; i < 4; ++i) PyrStore<uint16_t>(p + 2 * i, uint16_t(v[i]));
        }
    }
}

void Paint_ideal_canvas(Globals* g, PyramidDescriptor* tile, const Rect* grownTile) {
    if (VelmoraState* s = ExistingState(g); s && tile == &s->tilePyramid) ForgetKeptInput(s);
    PaintTile(g, tile, grownTile, true);
}

namespace {

void PaintTile(Globals* g, PyramidDescriptor* tile, const Rect* grownTile, bool margin, int32_t from, int32_t to) {
    if (!PyramidHoldsPixels(tile)) return;
    if (to < 0) to = std::max(tile->levelWidth[0], tile->levelHeight[0]);
    Rect data;
    if (!VekSectRect(&g->filterRecord->inRect, grownTile, &data)) return;
    const int32_t colOffset = data.left - grownTile->left, rowOffset = data.top - grownTile->top;
    const int32_t dataW = int32_t(data.right) - data.left, dataH = int32_t(data.bottom) - data.top;
    RunRowBands(dataH, kBandRows, [&](int32_t first, int32_t end) {
        for (int32_t i = first; i < end; ++i)
            CopyInRectLineToPyramidsColor_using_offsets_for_Velmora(tile, i, 1, g, colOffset, rowOffset);
    });
    if (!margin) return;

    // Edge replication: the margin reads the data with clamped coordinates.
    // The data the input shows holds every one of its rows and columns from
    // .. to - 1, so the rows and columns painted replicate the same pixels.
    const int32_t W = std::min(tile->levelWidth[0], to), H = std::min(tile->levelHeight[0], to);
    const int32_t x0 = std::max(from, int32_t(0)), y0 = x0;
    const size_t bpp = size_t(tile->bytesPerPixel);
    const int32_t first = rowOffset, last = rowOffset + dataH - 1;
    const int32_t left = colOffset, right = colOffset + dataW - 1;
    // Rows above and below first, each from a data row; then each row's sides.
    RunRowBands(H - y0, kBandRows, [&](int32_t top, int32_t end) {
        for (int32_t y = y0 + top; y < y0 + end; ++y) {
            if (y >= first && y <= last) continue;
            const int32_t from = y < first ? first : last;
            for (int32_t x = left; x <= right; ++x)
                std::memcpy(PyrPixelAddress(tile, 0, x, y), PyrPixelAddress(tile, 0, x, from), bpp);
        }
    });
    RunRowBands(H - y0, kBandRows, [&](int32_t top, int32_t end) {
        for (int32_t y = y0 + top; y < y0 + end; ++y) {
            const uint8_t* l = PyrPixelAddress(tile, 0, left, y);
            const uint8_t* r = PyrPixelAddress(tile, 0, right, y);
            for (int32_t x = x0; x < left; ++x) std::memcpy(PyrPixelAddress(tile, 0, x, y), l, bpp);
            for (int32_t x = right + 1; x < W; ++x) std::memcpy(PyrPixelAddress(tile, 0, x, y), r, bpp);
        }
    });
}

}  // namespace

int16_t TurnedAngle(int32_t engineAngle) {
    // The engine angle is kept in 0..359; whatever reaches here still turns into that range.
    const int32_t turned = (engineAngle % 360 + 180) % 360;
    return int16_t(turned < 0 ? turned + 360 : turned);
}

int16_t GainOfStrength(int32_t strength) {
    const float x = float(double(strength) * 0.01);
    const float curve = x + x * x;
    return int16_t(TruncToInt32(100.0 * double(curve)));
}

void DoVelmoraFilterRect(Globals* g, PyramidDescriptor* tile) {
    VelmoraState* s = ExistingState(g);
    if (!s || !PyramidHoldsPixels(tile)) return;
    if (const int16_t e = AllocateTileBuffers(g, s, tile->levelWidth[0]); e != noErr) {
        g->result = e;
        return;
    }
    double *dx = nullptr, *dy = nullptr, *strip1 = nullptr, *strip2 = nullptr;
    LockBuffers(g, &s->derivatives, &dx, &dy);
    LockBuffers(g, &s->strips, &strip1, &strip2);
    if (dx && dy && strip1 && strip2) FilterTileWith(g, tile, dx, dy, strip1, strip2);
    else g->result = memFullErr;
    UnlockBuffers(g, &s->derivatives);
    UnlockBuffers(g, &s->strips);
}

namespace {

void FilterTileWith(Globals* g, PyramidDescriptor* tile, double* dx, double* dy, double* strip1, double* strip2) {
    FilterRecord* fr = g->filterRecord;
    VelmoraState* s = ExistingState(g);
    const double sigma = SigmaOf(g);
    const int16_t gain = GainOfStrength(Word(g, kWordEngineStrength));
    const int16_t turned = TurnedAngle(Word(g, kWordEngineAngle));
    const int32_t engineChannel = Word(g, kWordEngineChannel);
    const int16_t channel = int16_t(engineChannel >= 1 && engineChannel <= 3 ? engineChannel - 1
                                    : fr->imageMode == plugInModeGrayScale ? 0
                                                                           : -1);
    // A dialog refresh of the same tile input, width and channel finds its derivatives in place.
    const bool dialog = Word(g, kWordInvocationMode) == kModeDialogPreview;
    if (!(dialog && s->kept.valid && s->kept.derived && s->derivatives.sigma == sigma &&
          s->derivatives.channel == channel)) {
        TFilters kernels;
        buildGaussianFilters(sigma, &kernels);
        derivatives(fr, channel, &kernels, s->samples, strip1, strip2, dx, dy, tile);
        s->derivatives.sigma = sigma;
        s->derivatives.channel = channel;
    }
    s->kept.derived = dialog && s->kept.valid;

    const double* xArray = ParamByte(g, kByteUseHorizontal) ? dx : nullptr;
    const double* yArray = ParamByte(g, kByteUseVertical) ? dy : nullptr;
    Palette palette;
    if (ParamByte(g, kByteEngineColourPalette)) BuildColorMap(fr, palette);
    else BuildGrayMap(palette);
    const uint8_t b407 = ParamByte(g, kByteEngine407), b409 = ParamByte(g, kByteEngine409);
    const int16_t w103 = int16_t(Word(g, kWordEngine103));
    const int32_t style = Word(g, kWordStyleIndex);
    // Every renderer needs a derivative array; styles outside the table render nothing.
    if (!xArray && !yArray) return;
    if (style == kStyleBlurry) {
        derivativeImage(fr, xArray, yArray, gain, palette, b407, b409, w103, g, tile);
    } else if (style == kStyleThinHard) {
        magnitudeImage(fr, xArray, yArray, gain, palette, b407, b409, w103, g, tile);
    } else if (style == kStyleThinSoft) {
        magnitudeImageAA(fr, xArray, yArray, gain, palette, b407, b409, w103, g, tile);
    } else if (style == kStyleChrome) {
        uint8_t map[kOrientationEntries];
        buildOrientationMap(int16_t(Word(g, kWordEngineShape)), turned, gain, map);
        orientationImage(fr, xArray, yArray, map, palette, b407, ParamByte(g, kByteEngineSmoothOrientation), b409,
                         w103, g, tile);
    } else if (style == kStyleScribble) {
        // Scribble neither builds nor reads the map.
        uint8_t map[kOrientationEntries];
        orientationImageLines(fr, xArray, yArray, map, palette, b407, ParamByte(g, kByteEngineSmoothOrientation),
                              b409, w103, g, turned, gain, tile);
    } else if (style == kStyleHalo) {
        derivativeImage2(fr, xArray, yArray, gain, palette, b407, b409, w103, g, tile);
    } else if (style >= kStyleFirstHessian && style <= kStyleLast) {
        derivativeImage3(fr, xArray, yArray, gain, palette, b407, b409, w103, g, tile, style - kStyleFirstHessian);
    }
}

}  // namespace

void DoVelmoraMergeRect(Globals* g, PyramidDescriptor* tile) {
    FilterRecord* fr = g->filterRecord;
    if (!PyramidHoldsPixels(tile)) return;
    Palette palette;
    if (ParamByte(g, kByteEngineColourPalette)) BuildColorMap(fr, palette);
    else BuildGrayMap(palette);
    MergeImage(fr, int16_t(Word(g, kWordEngineStrength)), palette, ParamByte(g, kByteEngine407),
               ParamByte(g, kByteEngine409), int16_t(Word(g, kWordEngine103)), g, tile);
}

bool VekSectRect(const Rect* a, const Rect* b, Rect* out) {
    const Rect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
                 std::min(a->right, b->right)};
    if (r.top >= r.bottom || r.left >= r.right) {
        *out = Rect{0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}

void SizeRect(Rect* r, int32_t width, int32_t height) {
    r->right = Coordinate(r->left + width);
    r->bottom = Coordinate(r->top + height);
}

void AlignTopLeftCornerOfA2B(Rect* a, const Rect* b) {
    const int32_t w = int32_t(a->right) - a->left, h = int32_t(a->bottom) - a->top;
    a->top = b->top;
    a->left = b->left;
    SizeRect(a, w, h);
}

void AssignTokenMaskRect(Rect* r, const Globals* g) {
    const Rect& f = g->filterRecord->filterRect;
    *r = Rect{f.top, f.left, f.top, f.left};
}

void PaintLevelSolidColor1(PyramidDescriptor* pyr, int32_t level, int32_t value) {
    if (!PyramidHoldsPixels(pyr) || pyr->format != kPyrGrey8 || level < 0 || level > pyr->lastLevel) return;
    for (int32_t i = pyr->firstTile[level]; i <= pyr->lastTile[level]; ++i) {
        const PyramidTile& t = pyr->tiles[i];
        std::memset(t.pixels, value & 255, size_t(t.width) * size_t(t.height));
    }
}

}  // namespace velmora
