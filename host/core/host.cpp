#include "host/core/host.h"
#include "host/core/progress.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "platform/files/regular_file.h"
#include "platform/mac/memory.h"
#include "platform/mac/quickdraw.h"

namespace fh {

namespace {

bool IsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The answer to a delivery the source file could not give (the system's I/O error).
constexpr int16_t kSourceReadErr = -36;

// How many rows from the top of an image of `height` rows a delivery of
// rectangle r at rate s reads, edges replicated.
int32_t RowsRead(const Rect& r, int32_t s, int32_t height) {
    return std::clamp((int32_t(r.bottom) - 1) * s, 0, height - 1) + 1;
}

bool AllEmpty(const FilterRecord& fr) { return IsEmpty(fr.inRect) && IsEmpty(fr.outRect) && IsEmpty(fr.maskRect); }

std::string RectJson(const Rect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%d,%d,%d,%d]", r.top, r.left, r.bottom, r.right);
    return buf;
}

int16_t ModeFor(const Image& img) {
    const bool rgb = img.channels >= 3;
    switch (img.depth) {
        case 16: return rgb ? plugInModeRGB48 : plugInModeGray16;
        case 32: return rgb ? plugInModeRGB96 : plugInModeGray32;
        default: return rgb ? plugInModeRGBColor : plugInModeGrayScale;
    }
}

}  // namespace


std::string ImageModeRefusal(const Image& src, int16_t mode) {
    // The image can be shown in its own mode or as plain channels
    // (multichannel); any other mode would describe buffers it does not have.
    if (mode < 0 || mode == ModeFor(src) || mode == plugInModeMultichannel) return {};
    return "the image (" + std::to_string(src.channels) + " channels, " + std::to_string(src.depth) +
           "-bit) cannot be presented as mode " + std::to_string(mode) + "; only as its own mode " +
           std::to_string(ModeFor(src)) + " or as 7 (multichannel)";
}

// ---------------------------------------------------------------------------
// Plug-in loading

Plugin::~Plugin() {
    // The host owns the data slot's handle and the parameter block.
    if (data) DisposeHandle(reinterpret_cast<Handle>(data));
    if (parameters) DisposeHandle(parameters);
    if (lib_) dlclose(lib_);
}

std::unique_ptr<Plugin> Plugin::Load(const std::string& nameOrPath, const std::string& pluginDir,
                                     std::string* error) {
    auto isDir = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    auto isFile = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    auto stem = [](std::string p) {
        while (!p.empty() && p.back() == '/') p.pop_back();
        size_t slash = p.rfind('/');
        std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
        size_t dot = base.rfind('.');
        return dot == std::string::npos ? base : base.substr(0, dot);
    };

    std::string path;
    if (nameOrPath.find('/') == std::string::npos) {
        if (pluginDir.empty()) {
            if (error) *error = "no folder of products to find '" + nameOrPath + "' in; give its bundle's path";
            return nullptr;
        }
        path = pluginDir + "/" + nameOrPath + ".plugin/" + nameOrPath + ".so";
    } else if (isDir(nameOrPath)) {
        path = nameOrPath + "/" + stem(nameOrPath) + ".so";
    } else {
        path = nameOrPath;
    }
    if (!isFile(path)) {
        if (error) *error = "no plug-in at " + path;
        return nullptr;
    }

    std::unique_ptr<Plugin> p(new Plugin());
    p->path_ = path;
    dlerror();
    p->lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!p->lib_) {
        const char* why = dlerror();
        if (error) *error = "not a plug-in: " + path + " (" + (why ? why : "cannot load") + ")";
        return nullptr;
    }
    p->entry_ = reinterpret_cast<PluginEntryProc>(dlsym(p->lib_, "PluginMain"));
    p->husk_ = reinterpret_cast<PluginEntryProc>(dlsym(p->lib_, "mac_core_routine_for_husk"));
    if (!p->entry_) {
        if (error) *error = "not a plug-in: " + path + " has no PluginMain entry";
        return nullptr;
    }
    return p;
}

// ---------------------------------------------------------------------------
// The host's state during a run. Callbacks carry no user data, so the active
// host is kept here; every callback comes on the host's thread.

struct BufferRecord {
    void* memory;
    int32_t size;
    bool locked;
};

namespace {

template <size_t B>
void CopyStrided(uint8_t* dst, size_t dstStep, const uint8_t* src, size_t srcStep, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += dstStep, src += srcStep) std::memcpy(dst, src, B);
}

// Copies `count` pixels of `bytes` each from src (a pixel every srcStep
// bytes) to dst (every dstStep bytes): one copy when both are packed.
void CopyPixels(uint8_t* dst, size_t dstStep, const uint8_t* src, size_t srcStep, size_t bytes, int32_t count) {
    if (count <= 0) return;
    if (dstStep == bytes && srcStep == bytes) {
        std::memcpy(dst, src, bytes * size_t(count));
        return;
    }
    switch (bytes) {
        case 1: CopyStrided<1>(dst, dstStep, src, srcStep, count); return;
        case 2: CopyStrided<2>(dst, dstStep, src, srcStep, count); return;
        case 3: CopyStrided<3>(dst, dstStep, src, srcStep, count); return;
        case 4: CopyStrided<4>(dst, dstStep, src, srcStep, count); return;
        case 6: CopyStrided<6>(dst, dstStep, src, srcStep, count); return;
        case 8: CopyStrided<8>(dst, dstStep, src, srcStep, count); return;
        default:
            for (int32_t i = 0; i < count; ++i, dst += dstStep, src += srcStep) std::memcpy(dst, src, bytes);
    }
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif

// Faults a fresh block's pages in on helper threads, 2 MiB at a time from
// the top, ahead of the host's copy into it: the first touch of fresh memory
// is slow on these machines and the kernel takes faults on several CPUs at
// once. Only page tables change; what the host has written stays.
class Prefault {
public:
    ~Prefault() { Stop(); }

    void Start(uint8_t* data, size_t bytes) {
        Stop();
        constexpr uintptr_t kPage = 4096;
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
        if (end <= begin || end - begin < kMinBytes) return;
        begin_ = begin;
        end_ = end;
        next_ = 0;
        stop_ = false;
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        // The host's thread goes on copying; the rest of the run's CPUs help.
        const int helpers = std::min(kMaxHelpers, cpus - 1);
        try {
            for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the copy faults the pages in itself.
        }
    }

    // Stops and waits: the block must not be freed or handed on before.
    void Stop() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    static constexpr size_t kChunk = size_t(2) << 20;
    static constexpr size_t kMinBytes = 4 * kChunk;
    static constexpr int kMaxHelpers = 4;

    void Work() {
        for (;;) {
            // Chunks on huge-page boundaries, so each fault takes a whole one.
            const uintptr_t base = (begin_ & ~uintptr_t(kChunk - 1)) + next_.fetch_add(1) * kChunk;
            const uintptr_t at = std::max(base, begin_), to = std::min(base + kChunk, end_);
            if (stop_ || at >= end_) return;
            // An older kernel or no memory to spare: the copy faults the rest.
            if (madvise(reinterpret_cast<void*>(at), to - at, MADV_POPULATE_WRITE)) {
                stop_ = true;
                return;
            }
        }
    }

    uintptr_t begin_ = 0, end_ = 0;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stop_{true};
    std::vector<std::thread> threads_;
};

// Room for an image of src's shape in fresh memory, its data still empty:
// rows are appended as they are copied in, so no byte is written twice.
// Measured by the shape, not by src's data: a source still decoding holds
// only the rows read so far.
void ReserveLike(Image& dst, const Image& src) { dst.reserve(src.width, src.height, src.channels, src.depth); }

}  // namespace

struct FilterHost::Impl {
    FilterHost* host;
    Plugin* plugin = nullptr;
    ImageSource* source = nullptr;           // the run's image, maybe still decoding
    std::unique_ptr<ImageSource> borrowed;   // an image handed over whole
    const Image* src = nullptr;              // the source's image
    std::string sourceError;                 // set once the source failed during the run
    const Image* mask = nullptr;
    Image out;            // the plug-in's output, unmasked; its data holds outRows rows
    int32_t outRows = 0;  // rows of out that hold the source's pixels or the plug-in's
    Prefault outPages;    // out's room faulted in ahead; stopped before out goes (declared after it)

    BufferProcs bufferProcs{};
    HandleProcs handleProcs{};
    std::map<BufferID, BufferRecord> buffers;
    std::set<Handle> handles;
    int32_t bufferAllocations = 0;
    int32_t handleAllocations = 0;

    DescriptorSuite descriptors;
    std::optional<Descriptor> recorded;

    std::vector<uint8_t> inBuf, outBuf, maskBuf;
    bool outDelivered = false;
    Rect deliveredOut{};
    int32_t deliveredOutRowBytes = 0;
    int16_t deliveredOutLo = 0, deliveredOutHi = 0;

    int32_t advanceCalls = 0;
    int32_t currentRow = 0;
    std::unique_ptr<RunProgress> progress;  // the run's bar and window; none outside a run
    pthread_t hostThread{};
    bool wrongThread = false;
    std::string deliveryError;
    bool advanceFailureInjected = false;  // --fail-advance answered a call
    FILE* traceFile = nullptr;
    int traceErrno = 0;  // why the trace's first failed write failed
    Image screen;  // what displayPixels draws on
    // The source's colour profile as the record offers it: the plug-in's own
    // copy, so one writing through the pointer cannot change what is written
    // out (the images share theirs).
    std::vector<uint8_t> profile;

    static thread_local Impl* active;

    // Never throws into the plug-in that called back: an event that finds no
    // memory is left out of the trace.
    void Trace(const TraceEvent& e, const std::string& extra = "") noexcept {
        try {
            host->trace_.push_back(e);
        } catch (...) {
            return;
        }
        if (!traceFile) return;
        std::fprintf(traceFile, "{\"event\":\"%s\",\"a\":%d,\"b\":%d", e.kind.c_str(), e.a, e.b);
        if (e.kind == "selector" || e.kind == "advanceState") {
            std::fprintf(traceFile, ",\"inRect\":%s,\"outRect\":%s,\"maskRect\":%s,\"inputRate\":%d",
                         RectJson(e.inRect).c_str(), RectJson(e.outRect).c_str(), RectJson(e.maskRect).c_str(),
                         e.inputRate);
        }
        std::fprintf(traceFile, "%s}\n", extra.c_str());
        if (std::ferror(traceFile) && !traceErrno) traceErrno = errno ? errno : EIO;
    }

    TraceEvent Event(const char* kind, int32_t a, int32_t b) {
        TraceEvent e;
        e.kind = kind;
        e.a = a;
        e.b = b;
        e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const FilterRecord& fr = *host->rec_;
        e.inRect = fr.inRect;
        e.outRect = fr.outRect;
        e.maskRect = fr.maskRect;
        e.inputRate = fr.inputRate;
        return e;
    }

    void CheckThread() {
        if (!pthread_equal(pthread_self(), hostThread)) wrongThread = true;
    }

    // -- buffer suite
    static int16_t Allocate(int32_t size, BufferID* id) {
        Impl* self = active;
        self->CheckThread();
        int32_t n = ++self->bufferAllocations;
        if (!id || size < 0 || (self->host->opt_.failBufferAt && n == self->host->opt_.failBufferAt)) {
            try {
                self->Trace(self->Event("buffer", size, memFullErr), ",\"op\":\"refused\"");
            } catch (...) {
            }
            return memFullErr;
        }
        void* mem = std::malloc(size ? size_t(size) : 1);
        if (!mem) return memFullErr;
        auto bid = reinterpret_cast<BufferID>(mem);
        try {
            self->buffers[bid] = BufferRecord{mem, size, false};
            *id = bid;
            self->Trace(self->Event("buffer", size, 0), ",\"op\":\"allocate\"");
        } catch (...) {
            // No memory to keep count of it: refused, never thrown at the plug-in.
            self->buffers.erase(bid);
            std::free(mem);
            *id = nullptr;
            return memFullErr;
        }
        return noErr;
    }
    static void* Lock(BufferID id, Boolean) {
        auto it = active->buffers.find(id);
        if (it == active->buffers.end()) return nullptr;
        it->second.locked = true;
        return it->second.memory;
    }
    static void Unlock(BufferID id) {
        auto it = active->buffers.find(id);
        if (it != active->buffers.end()) it->second.locked = false;
    }
    static void Free(BufferID id) {
        Impl* self = active;
        auto it = self->buffers.find(id);
        if (it == self->buffers.end()) {
            self->deliveryError = "the plug-in freed a buffer the host does not know";
            return;
        }
        if (it->second.locked) self->deliveryError = "the plug-in freed a locked buffer";
        std::free(it->second.memory);
        self->buffers.erase(it);
    }
    static int32_t Space() { return 512 * 1024 * 1024; }

    // -- handle suite (shares the platform's handle layout)
    static Handle NewH(int32_t size) {
        Impl* self = active;
        int32_t n = ++self->handleAllocations;
        if (self->host->opt_.failHandleAt && n == self->host->opt_.failHandleAt) return nullptr;
        Handle h = NewHandle(size);
        try {
            if (h) active->handles.insert(h);
        } catch (...) {
            DisposeHandle(h);
            return nullptr;
        }
        return h;
    }
    static void DisposeH(Handle h) {
        if (!h) return;
        active->handles.erase(h);
        DisposeHandle(h);
    }
    static int32_t SizeH(Handle h) { return GetHandleSize(h); }
    static int16_t SetSizeH(Handle h, int32_t size) { return SetHandleSize(h, size); }
    static Ptr LockH(Handle h, Boolean) { return h ? *h : nullptr; }
    static void UnlockH(Handle) {}
    static void RecoverH(int32_t) {}

    // -- descriptors: handles of the handle suite's kind when it is offered,
    // so the plug-in may dispose them either way.
    Handle NewDescriptorHandle(int32_t size) {
        Handle h = NewHandle(size);
        try {
            if (h && host->opt_.handleSuite) handles.insert(h);
        } catch (...) {
            DisposeHandle(h);
            return nullptr;
        }
        return h;
    }
    void ReleaseDescriptor() {
        PIDescriptorParameters* d = descriptors.parameters();
        if (!d->descriptor) return;
        handles.erase(d->descriptor);
        DisposeHandle(d->descriptor);
        d->descriptor = nullptr;
    }
    // Sets up the suite for a run: the incoming descriptor and play option.
    bool SetUpDescriptors(std::string* why) {
        ReleaseDescriptor();
        recorded.reset();
        const HostOptions& opt = host->opt_;
        PIDescriptorParameters* d = descriptors.parameters();
        descriptors.newHandle = [this](int32_t size) { return NewDescriptorHandle(size); };
        const int16_t asked = opt.callParameters ? plugInDialogDisplay : plugInDialogDontDisplay;
        d->playInfo = opt.playInfo >= 0 ? opt.playInfo : asked;
        d->recordInfo = plugInDialogRecordOptional;
        if (opt.descriptorSuite && opt.descriptor) {
            d->descriptor = DescriptorToHandle(*opt.descriptor, descriptors.newHandle);
            if (!d->descriptor) {
                if (why) *why = "no memory for the scripting parameters";
                return false;
            }
        }
        host->rec_->descriptorParameters = opt.descriptorSuite ? d : nullptr;
        return true;
    }
    // After Finish: what the plug-in's writer left in the slot.
    void TakeRecorded() {
        const PIDescriptorParameters* d = descriptors.parameters();
        Descriptor items;
        if (d->descriptor && d->descriptor == descriptors.lastWritten() && DescriptorFromHandle(d->descriptor, &items))
            recorded = std::move(items);
    }

    // -- callbacks
    static int16_t AdvanceState() {
        Impl* self = active;
        self->CheckThread();
        self->advanceCalls++;
        self->PollProgress();
        const auto started = std::chrono::steady_clock::now();
        self->Commit();
        const HostOptions& opt = self->host->opt_;
        int16_t err = noErr;
        if (opt.failAdvanceAt && self->advanceCalls == opt.failAdvanceAt) {
            err = memFullErr;
            self->advanceFailureInjected = true;
        } else {
            err = self->Deliver();
            if (err == noErr && self->SourceFailed()) err = kSourceReadErr;
        }
        TraceEvent e = self->Event("advanceState", self->advanceCalls, err);
        e.hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        self->Trace(e);
        return err;
    }

    static Boolean TestAbort() {
        Impl* self = active;
        self->CheckThread();
        const HostOptions& opt = self->host->opt_;
        // A source that cannot be read stops the plug-in too, also one that
        // never calls advanceState.
        // The progress window's events are taken here: the host's thread
        // is the plug-in's between polls.
        bool stop = self->PollProgress() || InterruptRequested() ||
                    (opt.abortAtRow >= 0 && self->currentRow >= opt.abortAtRow) || self->SourceFailed();
        self->Trace(self->Event("abort", stop ? 1 : 0, self->currentRow));
        return stop;
    }

    static void Progress(int32_t done, int32_t total) {
        Impl* self = active;
        self->CheckThread();
        self->Trace(self->Event("progress", done, total));
        if (!self->progress) return;
        // A plug-in tells its progress only once its final pass is under
        // way, its dialog closed: the window may come now, not only after
        // Start (where a product may render its whole pass).
        if (self->progress->Suspended()) self->progress->Resume();
        self->progress->Report(RunProgress::kFiltering, done, total);
    }

    // Takes the progress window's input; true once the person cancelled.
    bool PollProgress() {
        if (!progress) return false;
        progress->Poll();
        return progress->Cancelled();
    }

    static int16_t DisplayPixels(const PSPixelMap* map, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                                 void* platformContext) {
        Impl* self = active;
        self->CheckThread();
        if (!map || !srcRect || !map->baseAddr) return paramErr;
        // Only 8-bit maps reach the screen; deeper ones are the plug-in's to convert.
        if (map->imageMode != plugInModeGrayScale && map->imageMode != plugInModeRGBColor) return paramErr;
        if (map->planeBytes != 1 || map->colBytes < 1) return paramErr;
        const bool grey = map->imageMode == plugInModeGrayScale;
        // Given a port (the plug-in's window), the pixels go there, as a
        // host draws into the current port; otherwise onto the screen.
        if (auto* port = static_cast<GrafPort*>(platformContext)) {
            if (!port->pixels) return paramErr;
            for (int32_t r = srcRect->top; r < srcRect->bottom; ++r) {
                const int32_t y = dstRow + r - srcRect->top;
                if (y < 0 || y >= port->height) continue;
                const uint8_t* row = static_cast<const uint8_t*>(map->baseAddr) +
                                     int64_t(r - map->bounds.top) * map->rowBytes;
                for (int32_t c = srcRect->left; c < srcRect->right; ++c) {
                    const int32_t x = dstCol + c - srcRect->left;
                    if (x < 0 || x >= port->width) continue;
                    const uint8_t* px = row + int64_t(c - map->bounds.left) * map->colBytes;
                    const uint32_t red = px[0], green = grey ? px[0] : px[1], blue = grey ? px[0] : px[2];
                    port->pixels[int64_t(y) * port->rowPixels + x] = 0xFF000000u | red << 16 | green << 8 | blue;
                }
            }
            self->Trace(self->Event("displayPixels", dstRow, dstCol));
            return noErr;
        }
        Image& screen = self->screen;
        for (int32_t r = srcRect->top; r < srcRect->bottom; ++r) {
            const int32_t y = dstRow + r - srcRect->top;
            if (y < 0 || y >= screen.height) continue;
            const uint8_t* row = static_cast<const uint8_t*>(map->baseAddr) +
                                 int64_t(r - map->bounds.top) * map->rowBytes;
            for (int32_t c = srcRect->left; c < srcRect->right; ++c) {
                const int32_t x = dstCol + c - srcRect->left;
                if (x < 0 || x >= screen.width) continue;
                const uint8_t* px = row + int64_t(c - map->bounds.left) * map->colBytes;
                uint8_t* dst = screen.row(y) + size_t(x) * 3;
                dst[0] = px[0];
                dst[1] = grey ? px[0] : px[1];
                dst[2] = grey ? px[0] : px[2];
            }
        }
        self->Trace(self->Event("displayPixels", dstRow, dstCol));
        return noErr;
    }

    // Whether the source has failed: noted for the run's message once seen.
    // Does not wait.
    bool SourceFailed() {
        if (sourceError.empty() && source && source->Failed()) sourceError = source->error();
        return !sourceError.empty();
    }

    // Waits until the source's top `rows` rows are there. Once it has failed
    // they are as far as the decoding got (the decoder is done writing) and
    // the run fails with its message; the delivery goes on, so a plug-in
    // without advanceState stops at its next abort poll and gives back what
    // it holds.
    void SourceRows(int32_t rows) {
        // A long decoding shows from the start, before the plug-in's own
        // progress; Cancel in the window ends it.
        auto reading = [&](int32_t ready, int32_t height) {
            if (!progress) return;
            progress->Report(RunProgress::kReading, ready, height);
            if (progress->Cancelled()) source->Stop();
        };
        if (!source->WaitRows(rows, reading) && sourceError.empty()) sourceError = source->error();
        if (progress) progress->End(RunProgress::kReading, false);
    }

    // The output starts as the source: its top `rows` rows are appended
    // when first needed, before anything is delivered from them or written
    // (within the room reserved, so rows already handed over never move).
    void OutRows(int32_t rows) {
        rows = std::min(rows, out.height);
        if (rows <= outRows) return;
        SourceRows(rows);
        out.data.insert(out.data.end(), src->row(outRows), src->row(rows));
        outRows = rows;
    }

    // Copies the output buffer delivered last into the output image, at the
    // rectangle recorded when it was delivered.
    void Commit() {
        if (!outDelivered) return;
        const int32_t bps = out.bytesPerSample();
        const int32_t n = deliveredOutHi - deliveredOutLo + 1;
        const int32_t x0 = std::max<int32_t>(deliveredOut.left, 0), x1 = std::min<int32_t>(deliveredOut.right, out.width);
        if (x1 <= x0) {
            outDelivered = false;
            return;
        }
        for (int32_t y = std::max<int32_t>(deliveredOut.top, 0); y < std::min<int32_t>(deliveredOut.bottom, out.height);
             ++y) {
            const uint8_t* s = outBuf.data() + size_t(y - deliveredOut.top) * size_t(deliveredOutRowBytes) +
                               size_t(x0 - deliveredOut.left) * size_t(n * bps);
            CopyPixels(out.row(y) + (size_t(x0) * out.channels + deliveredOutLo) * bps, size_t(out.channels) * bps, s,
                       size_t(n * bps), size_t(n * bps), x1 - x0);
        }
        outDelivered = false;
    }

    // Fills one buffer from an image: rectangle r in coordinates sampled at
    // rate s, planes lo..hi, edges padded as asked. Every byte is written
    // once: the image's pixels copied, the rest padded, replicated or set.
    static void Fill(std::vector<uint8_t>& buf, const Image& img, const Rect& r, int32_t s, int16_t lo,
                     int16_t hi, int16_t padding, int32_t rowBytes) {
        const int32_t bps = img.bytesPerSample();
        const size_t px = size_t(hi - lo + 1) * size_t(bps);  // bytes of one delivered pixel
        const size_t stride = size_t(img.channels) * size_t(bps) * size_t(s);
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        // What the plug-in finds where nothing is copied or padded.
        const uint8_t blank = padding == plugInDoesNotWantPadding ? 0xCD : 0;
        const uint8_t pad = padding >= 0 ? uint8_t(padding & 0xFF) : blank;
        buf.resize(size_t(rowBytes) * size_t(std::max(h, 0)));
        const size_t used = size_t(std::max(w, 0)) * px;
        // The columns inside the image, x0 <= x < x1: 0 <= (r.left + x)·s < width.
        const int64_t firstInside = -int64_t(r.left), endInside = (int64_t(img.width) + s - 1) / s - r.left;
        const int32_t x0 = int32_t(std::clamp<int64_t>(firstInside, 0, std::max(w, 0)));
        const int32_t x1 = int32_t(std::clamp<int64_t>(endInside, x0, std::max(w, x0)));
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = buf.data() + size_t(y) * size_t(rowBytes);
            if (size_t(rowBytes) > used) std::memset(row + used, blank, size_t(rowBytes) - used);
            const int32_t sy = (r.top + y) * s;
            const bool yOut = sy < 0 || sy >= img.height;
            if (padding == plugInWantsEdgeReplication) {
                const uint8_t* from = img.row(std::clamp(sy, 0, img.height - 1));
                for (int32_t x = 0; x < w; ++x) {
                    if (!yOut && x == x0 && x1 > x0) x = x1;  // the inside is copied below
                    if (x >= w) break;
                    const int32_t sx = std::clamp((r.left + x) * s, 0, img.width - 1);
                    std::memcpy(row + size_t(x) * px, from + (size_t(sx) * img.channels + lo) * bps, px);
                }
            } else if (yOut || x1 <= x0) {
                std::memset(row, pad, used);
            } else {
                std::memset(row, pad, size_t(x0) * px);
                std::memset(row + size_t(x1) * px, pad, size_t(w - x1) * px);
            }
            if (yOut || x1 <= x0) continue;
            const int32_t sx0 = (r.left + x0) * s;
            CopyPixels(row + size_t(x0) * px, px, img.row(sy) + (size_t(sx0) * img.channels + lo) * bps, stride, px,
                       x1 - x0);
        }
    }

    // Row padding in whole samples: a plug-in steps through deep rows in samples.
    int32_t Padding(int32_t bps) const { return (host->opt_.rowPadding + bps - 1) / bps * bps; }

    // Reads what the plug-in asked for and hands it over.
    int16_t Deliver() {
        FilterRecord& fr = *host->rec_;
        const Image& img = *src;
        const int32_t bps = img.bytesPerSample();
        auto badRect = [](const Rect& r) { return r.bottom < r.top || r.right < r.left; };
        auto badRate = [](Fixed rate) { return rate < kFixedOne || (rate & 0xFFFF) != 0; };
        auto badPlanes = [&](int16_t lo, int16_t hi) { return lo < 0 || hi < lo || hi >= fr.planes; };

        fr.inData = fr.outData = fr.maskData = nullptr;
        fr.inRowBytes = fr.outRowBytes = fr.maskRowBytes = 0;

        if (badRect(fr.inRect) || badRect(fr.outRect) || badRect(fr.maskRect)) {
            deliveryError = "the plug-in asked for an inverted rectangle";
            return paramErr;
        }
        if (!IsEmpty(fr.inRect)) {
            if (badRate(fr.inputRate) || badPlanes(fr.inLoPlane, fr.inHiPlane)) {
                deliveryError = "the plug-in asked for input at a bad rate or planes";
                return paramErr;
            }
            const int32_t n = fr.inHiPlane - fr.inLoPlane + 1;
            fr.inColumnBytes = n * bps;
            fr.inRowBytes = (fr.inRect.right - fr.inRect.left) * n * bps + Padding(bps);
            SourceRows(RowsRead(fr.inRect, fr.inputRate >> 16, img.height));
            Fill(inBuf, img, fr.inRect, fr.inputRate >> 16, fr.inLoPlane, fr.inHiPlane, fr.inputPadding,
                 fr.inRowBytes);
            fr.inData = inBuf.data();
        }
        if (!IsEmpty(fr.outRect)) {
            if (badPlanes(fr.outLoPlane, fr.outHiPlane)) {
                deliveryError = "the plug-in asked for bad output planes";
                return paramErr;
            }
            const int32_t n = fr.outHiPlane - fr.outLoPlane + 1;
            fr.outColumnBytes = n * bps;
            fr.outRowBytes = (fr.outRect.right - fr.outRect.left) * n * bps + Padding(bps);
            OutRows(RowsRead(fr.outRect, 1, out.height));
            currentRow = fr.outRect.top - fr.filterRect.top;
            // Whole rows of every plane, all inside the image, unpadded: the
            // plug-in writes into the output itself, as laid out there.
            const bool whole = fr.outRect.left == 0 && fr.outRect.right == out.width && fr.outRect.top >= 0 &&
                               fr.outRect.bottom <= out.height && fr.outLoPlane == 0 &&
                               fr.outHiPlane == out.channels - 1 && size_t(fr.outRowBytes) == out.rowBytes();
            if (whole) {
                fr.outData = out.row(fr.outRect.top);
            } else {
                Fill(outBuf, out, fr.outRect, 1, fr.outLoPlane, fr.outHiPlane, fr.outputPadding, fr.outRowBytes);
                fr.outData = outBuf.data();
                outDelivered = true;
                deliveredOut = fr.outRect;
                deliveredOutRowBytes = fr.outRowBytes;
                deliveredOutLo = fr.outLoPlane;
                deliveredOutHi = fr.outHiPlane;
            }
        }
        if (!IsEmpty(fr.maskRect) && fr.haveMask && mask) {
            if (badRate(fr.maskRate)) {
                deliveryError = "the plug-in asked for the mask at a bad rate";
                return paramErr;
            }
            fr.maskRowBytes = (fr.maskRect.right - fr.maskRect.left) + host->opt_.rowPadding;
            Rect m = fr.maskRect;
            const int32_t rate = fr.maskRate >> 16;
            if (fr.hostSig == FourCC("PSP8") && rate > 1) {
                // This host reads a sampled mask rectangle relative to the filter rectangle.
                const int32_t dv = fr.filterRect.top / rate, dh = fr.filterRect.left / rate;
                m = Rect{int16_t(m.top + dv), int16_t(m.left + dh), int16_t(m.bottom + dv), int16_t(m.right + dh)};
            }
            Fill(maskBuf, *mask, m, rate, 0, 0, fr.maskPadding, fr.maskRowBytes);
            fr.maskData = maskBuf.data();
        }
        return noErr;
    }
};

thread_local FilterHost::Impl* FilterHost::Impl::active = nullptr;

// ---------------------------------------------------------------------------

FilterHost::FilterHost(HostOptions options) : opt_(std::move(options)), impl_(new Impl()) {
    impl_->host = this;
    BufferProcs& b = impl_->bufferProcs;
    b.bufferProcsVersion = 2;
    b.numBufferProcs = 5;
    b.allocateProc = &Impl::Allocate;
    b.lockProc = &Impl::Lock;
    b.unlockProc = &Impl::Unlock;
    b.freeProc = &Impl::Free;
    b.spaceProc = &Impl::Space;
    HandleProcs& h = impl_->handleProcs;
    h.handleProcsVersion = 1;
    h.numHandleProcs = 8;
    h.newProc = &Impl::NewH;
    h.disposeProc = &Impl::DisposeH;
    h.getSizeProc = &Impl::SizeH;
    h.setSizeProc = &Impl::SetSizeH;
    h.lockProc = &Impl::LockH;
    h.unlockProc = &Impl::UnlockH;
    h.recoverSpaceProc = &Impl::RecoverH;
    h.disposeRegularHandleProc = &Impl::DisposeH;
    rec_ = new FilterRecord{};
    impl_->screen.allocate(1200, 900, 3, 8);
}

FilterHost::~FilterHost() {
    impl_->ReleaseDescriptor();
    for (auto& [id, b] : impl_->buffers) std::free(b.memory);
    delete rec_;
}

int32_t FilterHost::liveBuffers() const { return int32_t(impl_->buffers.size()); }
int32_t FilterHost::liveHandles() const { return int32_t(impl_->handles.size()); }

namespace {

// Sets up the host-owned fields of a fresh record for an image.
void FillRecord(FilterRecord& fr, const HostOptions& opt, FilterHost::Impl& impl, const Image& img,
                const Image* mask, const Rect& filterRect, Handle parameters, BufferProcs* bp, HandleProcs* hp) {
    fr = FilterRecord{};
    fr.recordSize = int32_t(sizeof(FilterRecord));
    fr.interfaceVersion = kFilterRecordInterfaceVersion;
    fr.abortProc = nullptr;
    fr.parameters = parameters;
    fr.imageSize = Point{int16_t(img.height), int16_t(img.width)};
    fr.planes = int16_t(img.channels);
    fr.filterRect = filterRect;
    fr.maxSpace = 512 * 1024 * 1024;
    fr.haveMask = mask ? 1 : 0;
    fr.hostSig = opt.hostSig;
    fr.bufferProcs = opt.bufferSuite ? bp : nullptr;
    fr.handleProcs = opt.handleSuite ? hp : nullptr;
    fr.descriptorParameters = nullptr;  // offered by SetUpDescriptors
    fr.imageMode = opt.imageModeOverride >= 0 ? opt.imageModeOverride : ModeFor(img);
    fr.depth = int16_t(img.depth);
    const bool alpha = img.hasAlpha();
    fr.filterCase = alpha ? (mask ? filterCaseEditableTransparencyWithSelection
                                  : filterCaseEditableTransparencyNoSelection)
                          : (mask ? filterCaseFlatImageWithSelection : filterCaseFlatImageNoSelection);
    fr.samplingSupport = opt.sampling ? 1 : 0;
    fr.inputRate = fr.maskRate = kFixedOne;
    const int16_t colour = int16_t(img.channels >= 3 ? 3 : 1);
    fr.inLayerPlanes = fr.outLayerPlanes = alpha ? colour : int16_t(img.channels);
    fr.inTransparencyMask = fr.outTransparencyMask = alpha ? 1 : 0;
    fr.backColor[0] = fr.backColor[1] = fr.backColor[2] = 255;
    fr.foreColor[3] = fr.backColor[3] = 0;
    fr.advanceState = opt.advanceState ? &FilterHost::Impl::AdvanceState : nullptr;
    fr.displayPixels = opt.displayPixels ? &FilterHost::Impl::DisplayPixels : nullptr;
    fr.abortProc = &FilterHost::Impl::TestAbort;
    fr.progressProc = &FilterHost::Impl::Progress;
    (void)impl;
}

}  // namespace

int16_t FilterHost::About(Plugin& plugin) {
    Impl::active = impl_.get();
    int16_t result = 0x7A7A;
    intptr_t data = plugin.data;
    plugin.entry()(filterSelectorAbout, nullptr, &data, &result);
    Impl::active = nullptr;
    return result;
}

int16_t FilterHost::CallSelector(Plugin& plugin, int16_t selector) {
    Impl& im = *impl_;
    Impl::active = &im;
    im.descriptors.MakeCurrent();
    im.hostThread = pthread_self();
    im.plugin = &plugin;
    if (opt_.newRecordEachCall) {
        // Move the record: the plug-in must not keep the old address.
        auto* moved = new FilterRecord(*rec_);
        std::memset(static_cast<void*>(rec_), 0xA5, sizeof(FilterRecord));
        delete rec_;
        rec_ = moved;
    }
    rec_->parameters = plugin.parameters;
    int16_t result = 0;
    TraceEvent before = im.Event("selector", selector, 0);
    PluginEntryProc entry = opt_.useHuskEntry && plugin.huskEntry() ? plugin.huskEntry() : plugin.entry();
    entry(selector, rec_, &plugin.data, &result);
    plugin.parameters = rec_->parameters;
    TraceEvent after = im.Event("selector", selector, result);
    char icc[96];
    std::snprintf(icc, sizeof icc, ",\"iCCprofileSize\":%d,\"canUseICCProfiles\":%d", rec_->iCCprofileSize,
                  rec_->canUseICCProfiles);
    im.Trace(after, icc);
    (void)before;
    return result;
}

bool FilterHost::Setup(Plugin& plugin, const Image& src, const Image* mask, std::string* why) {
    impl_->borrowed = std::make_unique<ImageSource>(src);
    return SetupSource(plugin, *impl_->borrowed, mask, why);
}

bool FilterHost::SetupSource(Plugin& plugin, ImageSource& source, const Image* mask, std::string* why) {
    Impl& im = *impl_;
    const Image& src = source.image();
    auto refuse = [&](const std::string& m) {
        if (why) *why = m;
        return false;
    };
    // What a host refuses before it calls anything.
    if (src.width <= 0 || src.height <= 0) return refuse("the image is empty");
    if (src.width > 32767 || src.height > 32767) {
        return refuse("the image is " + std::to_string(src.width) + " x " + std::to_string(src.height) +
                      " pixels; a filter can take at most 32767 on a side");
    }
    if (std::string m = ImageModeRefusal(src, opt_.imageModeOverride); !m.empty()) return refuse(m);
    Rect filterRect{0, 0, int16_t(src.height), int16_t(src.width)};
    if (mask) {
        if (mask->width != src.width || mask->height != src.height || mask->channels != 1 || mask->depth != 8) {
            return refuse("the selection mask is " + std::to_string(mask->width) + " x " +
                          std::to_string(mask->height) + " but the image is " + std::to_string(src.width) + " x " +
                          std::to_string(src.height));
        }
        int32_t top = src.height, left = src.width, bottom = -1, right = -1;
        for (int32_t y = 0; y < mask->height; ++y) {
            const uint8_t* row = mask->row(y);
            for (int32_t x = 0; x < mask->width; ++x) {
                if (!row[x]) continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (bottom < 0) return refuse("the selection is empty: the mask has no selected pixel");
        filterRect = Rect{int16_t(top), int16_t(left), int16_t(bottom + 1), int16_t(right + 1)};
    }

    if (!opt_.tracePath.empty() && !im.traceFile) {
        // A new file in the name's place from the start, so that another
        // link to the old one keeps what it held; a pipe, a device or a
        // folder there is left as it was, never waited on.
        std::string temp, refused;
        const int fd = CreateTempBeside(opt_.tracePath, &temp, &refused);
        if (fd < 0)
            return refuse("cannot write the trace " + opt_.tracePath + ": " +
                          (refused.empty() ? std::strerror(errno) : refused));
        if (IoStatus placed = CommitStaged(temp, opt_.tracePath); !placed) {
            close(fd);
            return refuse(placed.message);
        }
        im.traceFile = fdopen(fd, "w");
        if (!im.traceFile) {
            close(fd);
            return refuse("cannot write the trace " + opt_.tracePath);
        }
    }
    im.source = &source;
    im.src = &src;
    im.sourceError.clear();
    im.mask = mask;
    im.outPages.Stop();
    ReserveLike(im.out, src);
    im.outPages.Start(im.out.data.data(), im.out.data.capacity());
    im.outRows = 0;
    im.outDelivered = false;
    im.advanceCalls = 0;
    im.currentRow = 0;
    im.wrongThread = false;
    im.deliveryError.clear();
    im.advanceFailureInjected = false;
    FillRecord(*rec_, opt_, im, src, mask, filterRect, plugin.parameters, &im.bufferProcs, &im.handleProcs);
    im.profile = src.iccProfile.bytes();
    if (!im.profile.empty()) {
        rec_->iCCprofileData = im.profile.data();
        rec_->iCCprofileSize = int32_t(im.profile.size());
        rec_->canUseICCProfiles = 1;
    }
    return im.SetUpDescriptors(why);
}

const Image& FilterHost::output() const { return impl_->out; }
const Image& FilterHost::screen() const { return impl_->screen; }
const std::optional<Descriptor>& FilterHost::recorded() const { return impl_->recorded; }
RunProgress* FilterHost::progress() { return impl_->progress.get(); }

namespace {

// The plug-in's window toolkit takes the dialog's script and screenshot
// folder from the environment, as a dialog takes its user's input from the
// system: set for one run, each run reading its script afresh.
class UiEnvironment {
public:
    explicit UiEnvironment(const HostOptions& opt) {
        static int32_t runs = 0;
        Set("GIMBALUX_UI_SCRIPT", opt.uiScript);
        Set("GIMBALUX_UI_RUN", opt.uiScript.empty() ? "" : std::to_string(getpid()) + "-" + std::to_string(++runs));
        Set("GIMBALUX_SCREENSHOTS", opt.screenshotDir);
    }
    // Named as they are once the run has made its files (the trace): by
    // device and inode, so a hard link or another spelling is caught too,
    // and those still to be made by their folder's and their last name.
    void KeepFromScreenshots(const std::vector<std::string>& paths) {
        std::string ids;
        for (const std::string& path : paths)
            if (const std::string id = FileIdentity(path); !id.empty()) ids += id + " ";
        Set("GIMBALUX_SCREENSHOTS_KEEP", ids);
    }
    ~UiEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void Set(const char* name, const std::string& value) {
        if (value.empty()) return;
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

RunResult FilterHost::Run(Plugin& plugin, const Image& src, const Image* mask, Image& out) {
    impl_->borrowed = std::make_unique<ImageSource>(src);
    return Run(plugin, *impl_->borrowed, mask, out);
}

RunResult FilterHost::Run(Plugin& plugin, ImageSource& source, const Image* mask, Image& out) {
    RunResult rr;
    Impl& im = *impl_;
    const Image& src = source.image();
    trace_.clear();
    UiEnvironment ui(opt_);
    // The window's title: the product's name, from its bundle's.
    std::string title = plugin.path().substr(plugin.path().rfind('/') + 1);
    title = title.substr(0, title.find('.'));
    im.progress = std::make_unique<RunProgress>(opt_.progressBar, opt_.progressWindow, title + " progress");
    // A run that fails leaves no decoder behind.
    auto failed = [&] {
        source.Stop();
        // Without the memory for the copy, the result of a failed run is empty.
        try {
            out = src;
        } catch (const std::bad_alloc&) {
            out = Image{};
        }
    };
    if (!SetupSource(plugin, source, mask, &rr.message)) {
        failed();
        return rr;
    }
    if (!opt_.screenshotDir.empty()) ui.KeepFromScreenshots(opt_.keptFiles);
    const Rect filterRect = rec_->filterRect;

    auto finish = [&](bool ok, int16_t result, const std::string& why) {
        im.Commit();
        im.outPages.Stop();
        rr.ok = ok;
        rr.result = result;
        rr.message = why;
        rr.advanceCalls = im.advanceCalls;
        if (im.wrongThread) {
            rr.ok = false;
            rr.message = "a callback came from another thread than the host's";
        }
        if (!im.deliveryError.empty() && rr.message.empty()) {
            rr.ok = false;
            rr.message = im.deliveryError;
        }
        // The host's own refusal is why such a run failed, whatever code the
        // plug-in turned it into.
        if (!ok && im.advanceFailureInjected && rr.message.empty())
            rr.message = "the host refused advance-state call " + std::to_string(opt_.failAdvanceAt) +
                         " (--fail-advance); nothing written";
        // A file that could not be read is why the run ended, whatever the
        // plug-in answered to it.
        if (!im.sourceError.empty()) {
            rr.ok = false;
            rr.message = im.sourceError;
        }
        if (ok) im.TakeRecorded();
        im.ReleaseDescriptor();
        // The parameter block is the plug-in's to keep; it is not a leak.
        im.handles.erase(plugin.parameters);
        rr.liveBuffers = liveBuffers();
        rr.liveHandles = liveHandles();
        // Cancelled in the progress window, whatever the plug-in answered.
        if (im.progress && im.progress->Cancelled()) {
            rr.ok = false;
            rr.result = userCanceledErr;
            rr.message = "the filter was cancelled; nothing written";
        }
        // Plug-ins count rows done before each row, so their last report
        // falls short of the total; a finished run is complete.
        if (im.progress) im.progress->End(RunProgress::kFiltering, rr.ok);
        // A trace cut short by a full disk is no trace: the run says so.
        if (im.traceFile && (std::fflush(im.traceFile) != 0 || std::ferror(im.traceFile))) {
            const int error = im.traceErrno ? im.traceErrno : errno ? errno : EIO;
            rr.ok = false;
            rr.message = "the trace " + opt_.tracePath + " could not be written (" + std::strerror(error) +
                         "); nothing else written";
        }
        Impl::active = nullptr;
        if (!rr.ok) return failed();
        // Rows no delivery reached are the source's.
        im.OutRows(src.height);
        // The selection is laid in once, at the end.
        out = std::move(im.out);
        out.iccProfile = src.iccProfile;  // shared, not copied
        if (!mask) return;
        const int32_t bps = src.bytesPerSample();
        for (int32_t y = 0; y < src.height; ++y) {
            const uint8_t* m = mask->row(y);
            const uint8_t* s = src.row(y);
            uint8_t* o = out.row(y);
            for (int32_t x = 0; x < src.width; ++x) {
                const uint32_t a = m[x];
                for (int32_t c = 0; c < src.channels; ++c) {
                    const size_t i = (size_t(x) * src.channels + c) * bps;
                    if (bps == 1) {
                        o[i] = uint8_t((s[i] * (255 - a) + o[i] * a + 127) / 255);
                    } else if (bps == 2) {
                        uint16_t sv, ov;
                        std::memcpy(&sv, s + i, 2);
                        std::memcpy(&ov, o + i, 2);
                        uint16_t r = uint16_t((uint32_t(sv) * (255 - a) + uint32_t(ov) * a + 127) / 255);
                        std::memcpy(o + i, &r, 2);
                    } else {
                        float sv, ov;
                        std::memcpy(&sv, s + i, 4);
                        std::memcpy(&ov, o + i, 4);
                        float r = sv + (ov - sv) * (float(a) / 255.0f);
                        std::memcpy(o + i, &r, 4);
                    }
                }
            }
        }
    };

    // The whole file read, or the reason noted for the run's message.
    auto wholeSource = [&] {
        im.SourceRows(src.height);
        if (source.WaitAll()) return true;
        im.SourceFailed();
        return false;
    };
    int16_t result = 0;
    // The dialog is the person's (a product may show it as late as Start):
    // no progress window over it until the plug-in reports progress.
    const bool dialog = opt_.callParameters || opt_.playInfo == plugInDialogDisplay;
    if (dialog) im.progress->Suspend();
    // A dialog may show the whole image: it waits for all of it.
    if ((opt_.callParameters || opt_.playInfo == plugInDialogDisplay) && !wholeSource()) {
        finish(false, kSourceReadErr, "");
        return rr;
    }
    if (opt_.callParameters) {
        result = CallSelector(plugin, filterSelectorParameters);
        if (result != noErr) {
            finish(false, result, "the plug-in refused its parameters");
            return rr;
        }
    }
    result = CallSelector(plugin, filterSelectorPrepare);
    if (result != noErr) {
        finish(false, result, "the plug-in could not prepare");
        return rr;
    }
    result = CallSelector(plugin, filterSelectorStart);
    if (dialog && im.progress->Suspended()) im.progress->Resume();
    im.Commit();
    if (result != noErr) {
        finish(false, result, "");
        return rr;
    }
    const int32_t limit = (filterRect.bottom - filterRect.top) + 16;
    while (!AllEmpty(*rec_)) {
        if (rr.continueCalls > limit) {
            finish(false, result, "the plug-in kept asking for rows");
            return rr;
        }
        if (int16_t err = im.Deliver(); err != noErr) {
            finish(false, err, "");
            return rr;
        }
        result = CallSelector(plugin, filterSelectorContinue);
        rr.continueCalls++;
        im.Commit();
        if (result != noErr) {
            finish(false, result, "");
            return rr;
        }
    }
    // The run is good only when the whole file is.
    if (!wholeSource()) {
        finish(false, kSourceReadErr, "");
        return rr;
    }
    result = CallSelector(plugin, filterSelectorFinish);
    finish(true, result, "");
    return rr;
}

}  // namespace fh
