// An export run in-process: a host held in this process serves a document
// (an fh::Image) to the framework and whichever product hooks are linked
// in, the plug-in takes its work memory as Start does, and the test calls
// the export as the dialog would. Afterwards the final pass can run over the
// same instance, so export and final pass can be compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "Filter/export/rendercore.h"
#include "host/core/image.h"
#include "platform/mac/memory.h"
#include "support/scratch_disk.h"
#include "support/shell.h"
#include "support/counting_buffers.h"

namespace exporttest {

using Buffers = testsupport::CountingBuffers;

// One or two channels count as grey, more as RGB; depths other than 16 and 32 get the 8-bit modes.
inline int16_t ModeOf(const fh::Image& img) {
    const bool grey = img.channels <= 2;
    switch (img.depth) {
        case 16: return grey ? plugInModeGray16 : plugInModeRGB48;
        case 32: return grey ? plugInModeGray32 : plugInModeRGB96;
        default: return grey ? plugInModeGrayScale : plugInModeRGBColor;
    }
}

// Acts as the host inside this process; Advance and Abort are plain function pointers, so they
// reach the rig through the static active pointer, which holds the most recently constructed rig.
class ExportRig {
public:
    // The document; the filter rectangle is the whole image unless given.
    explicit ExportRig(const fh::Image& document, const Rect* filter = nullptr, int16_t modeOverride = -1)
        : image(document), output(document) {
        active = this;
        Buffers::Reset();
        // Both records start zeroed, so every field not set below is zero or null.
        std::memset(&fr, 0, sizeof fr);
        std::memset(&g, 0, sizeof g);
        procs = Buffers::Procs();
        fr.recordSize = sizeof(FilterRecord);
        fr.interfaceVersion = kFilterRecordInterfaceVersion;
        // Point and Rect put the vertical coordinate first: imageSize is (height, width) and the
        // default rect is {top 0, left 0, bottom height, right width}.
        fr.imageSize = Point{int16_t(image.height), int16_t(image.width)};
        fr.planes = int16_t(image.channels);
        fr.filterRect = filter ? *filter : Rect{0, 0, int16_t(image.height), int16_t(image.width)};
        fr.imageMode = modeOverride >= 0 ? modeOverride : ModeOf(image);
        fr.depth = int16_t(image.depth);
        const bool alpha = image.hasAlpha();
        fr.filterCase = alpha ? filterCaseEditableTransparencyNoSelection : filterCaseFlatImageNoSelection;
        // With alpha, the layer planes leave out the transparency plane: 4 channels give 3 layer
        // planes and a transparency mask of 1.
        fr.inLayerPlanes = fr.outLayerPlanes = int16_t(alpha ? image.channels - 1 : image.channels);
        fr.inTransparencyMask = fr.outTransparencyMask = alpha ? 1 : 0;
        fr.bufferProcs = &procs;
        fr.advanceState = &Advance;
        fr.abortProc = &Abort;
        fr.hostSig = FourCC("FLTH");
        fr.samplingSupport = 1;
        // One in 16.16 fixed point, so Advance reads the integer rate as 1 and samples at full
        // resolution.
        fr.inputRate = fr.maskRate = kFixedOne;
        // The globals point into this object; this is why copying is deleted below.
        g.filterRecord = &fr;
    }
    // If the plug-in still holds storage (Open without FinalPass), it is shut down here, before
    // the check that no host buffers remain.
    ~ExportRig() {
        if (g.storage) {
            DoShutDown(&g);
            KillRects(&g);
        }
        EXPECT_EQ(Buffers::live, 0) << "host buffers left";
        if (fr.parameters) DisposeHandle(fr.parameters);
        active = nullptr;
    }
    ExportRig(const ExportRig&) = delete;
    ExportRig& operator=(const ExportRig&) = delete;

    // The bytes are copied into the rig, so the pointer handed over stays valid until UseProfile
    // is called again or the rig ends.
    void UseProfile(const std::vector<uint8_t>& bytes) {
        profile = bytes;
        fr.iCCprofileData = profile.data();
        fr.iCCprofileSize = int32_t(profile.size());
        fr.canUseICCProfiles = 1;
    }

    // Prepare, then the work memory Start takes before it shows the dialog.
    bool Open() {
        // The order is fixed: Prepare, then grabbing work memory, then the per-invocation tasks;
        // each failure stops before the next step.
        DoPrepare(&g);
        if (g.result != noErr) return false;
        if (!DoGrabbing(&g)) return false;
        OncePerInvocationTasksNeedingMemory(&g);
        // The render size comes from the filter rect, e.g. {top 2, left 3, bottom 10, right 13}
        // gives 10 wide and 8 high.
        g.renderWidth = int32_t(fr.filterRect.right) - fr.filterRect.left;
        g.renderHeight = int32_t(fr.filterRect.bottom) - fr.filterRect.top;
        return g.result == noErr;
    }

    OSErr Export(const std::string& path, int32_t kind = kImageFileLayered, unsigned char* cancelled = nullptr) {
        FSRef ref{};
        // snprintf cuts the path to fit the FSRef buffer and always terminates it.
        std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
        unsigned char flag = 0;
        return WriteImageFile(&g, &ref, cancelled ? cancelled : &flag, kind);
    }

    // The final pass over the filter rectangle, as a host runs it after the
    // dialog; it ends the run. The document with the pass's rows in place.
    fh::Image FinalPass() {
        // The invocation mode is set before CommenceLineByLine so the pass runs as a host-driven
        // filter.
        Word(&g, kWordInvocationMode) = kModeHostFiltering;
        CommenceLineByLine(&g);
        int32_t guard = 0;
        // Stops on an error, when the plug-in has released its storage, when an empty outRect
        // marks the end, or after 100000 steps.
        while (g.result == noErr && g.storage && guard++ < 100000) {
            DoContinue(&g);
            if (fr.outRect.bottom <= fr.outRect.top) break;
        }
        // Rows written after the last Advance are still pending, since only Advance and this call
        // write them back.
        Commit();
        if (g.storage) {
            DoShutDown(&g);
            KillRects(&g);
        }
        return output;
    }

    // image is what the plug-in reads; output starts as a copy and receives each committed block
    // of rows.
    fh::Image image, output;
    FilterRecord fr;
    Globals g;
    BufferProcs procs;
    std::vector<uint8_t> profile;
    int32_t advanceCalls = 0, abortAsks = 0;
    // E.g. 3 answers no twice and then stop on every later ask.
    int32_t abortFromAsk = 0;   // the host answers "stop" from this ask on; 0 never
    int32_t failAdvanceAt = 0;  // this advance-state call fails; 0 never

private:
    static inline ExportRig* active = nullptr;
    std::vector<uint8_t> inBuf, outBuf;
    // The out rectangle whose buffer has not yet been copied back into output.
    Rect pendingOut{};
    bool pending = false;

    size_t SampleBytes() const { return size_t(image.bytesPerSample()); }

    // outBuf holds packed pixels with every channel, row stride cols * px; pixels outside the
    // image are skipped.
    void Commit() {
        if (!pending) return;
        pending = false;
        const size_t bps = SampleBytes(), px = bps * size_t(image.channels);
        const int32_t cols = pendingOut.right - pendingOut.left;
        for (int32_t y = pendingOut.top; y < pendingOut.bottom; ++y) {
            if (y < 0 || y >= output.height) continue;
            for (int32_t x = pendingOut.left; x < pendingOut.right; ++x) {
                if (x < 0 || x >= output.width) continue;
                const uint8_t* src = outBuf.data() + (size_t(y - pendingOut.top) * cols + (x - pendingOut.left)) * px;
                std::memcpy(output.row(y) + size_t(x) * px, src, px);
            }
        }
    }

    static int16_t Advance() {
        ExportRig* r = active;
        r->advanceCalls++;
        // The failing call returns before Commit, so the previous rows stay pending and the
        // buffers keep their contents.
        if (r->failAdvanceAt && r->advanceCalls == r->failAdvanceAt) return memFullErr;
        // The plug-in's writes to outData go into output before the buffers are rebuilt for the
        // new rects.
        r->Commit();
        FilterRecord& f = r->fr;
        const fh::Image& im = r->image;
        const size_t bps = r->SampleBytes(), px = bps * size_t(im.channels);
        // The integer part of inputRate, at least 1; e.g. 0x20000 gives 2, so inRect column 5
        // reads image column 10.
        const int32_t rate = std::max(int32_t(f.inputRate >> 16), int32_t(1));
        const int32_t lo = f.inLoPlane, planes = f.inHiPlane - f.inLoPlane + 1;
        const int32_t rows = std::max(f.inRect.bottom - f.inRect.top, 0), cols = std::max(f.inRect.right - f.inRect.left, 0);
        // At least one byte, so data() stays usable when the rect is empty.
        r->inBuf.assign(std::max(size_t(rows) * cols * planes * bps, size_t(1)), 0);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x) {
                // Coordinates beyond the image are clamped, so edge pixels repeat.
                const int32_t sy = std::clamp((f.inRect.top + y) * rate, 0, im.height - 1);
                const int32_t sx = std::clamp((f.inRect.left + x) * rate, 0, im.width - 1);
                // Only planes inLoPlane..inHiPlane are copied, packed together for each pixel.
                std::memcpy(r->inBuf.data() + (size_t(y) * cols + x) * planes * bps,
                            im.row(sy) + size_t(sx) * px + size_t(lo) * bps, size_t(planes) * bps);
            }
        f.inData = r->inBuf.data();
        // E.g. 10 columns of 3 planes at 16 bits give 60 bytes per row.
        f.inRowBytes = cols * planes * int32_t(bps);
        const int32_t orows = std::max(f.outRect.bottom - f.outRect.top, 0);
        const int32_t ocols = std::max(f.outRect.right - f.outRect.left, 0);
        r->outBuf.assign(std::max(size_t(orows) * ocols * px, size_t(1)), 0);
        for (int32_t y = 0; y < orows; ++y)
            for (int32_t x = 0; x < ocols; ++x) {
                const int32_t sy = std::clamp(f.outRect.top + y, 0, im.height - 1);
                const int32_t sx = std::clamp(f.outRect.left + x, 0, im.width - 1);
                // Filled from output, not image, so rows committed earlier are what the plug-in
                // sees again.
                std::memcpy(r->outBuf.data() + (size_t(y) * ocols + x) * px, r->output.row(sy) + size_t(sx) * px, px);
            }
        f.outData = r->outBuf.data();
        f.outRowBytes = ocols * int32_t(px);
        r->pendingOut = f.outRect;
        // An empty outRect leaves nothing pending, so Commit does nothing.
        r->pending = orows > 0 && ocols > 0;
        return noErr;
    }

    static Boolean Abort() {
        ExportRig* r = active;
        r->abortAsks++;
        // With abortFromAsk 0 the host never says stop; the count goes on either way.
        return r->abortFromAsk > 0 && r->abortAsks >= r->abortFromAsk;
    }
};

// ---------------------------------------------------------------------------
// Documents and files.

inline fh::Image Sample(const char* name = "astronaut.png") {
    fh::Image img;
    const fh::IoStatus st = fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/" + name, img);
    // A read failure is reported without stopping the test; the image is returned as it stands.
    EXPECT_TRUE(st.ok) << st.message;
    return img;
}

// A crop of an 8-bit image brought to `channels` (1 grey, 3 RGB, 4 RGB with
// a transparency ramp) and `depth`. 16-bit values use every low bit and
// reach 32768; 32-bit values include some beyond the unit range.
inline fh::Image Document(const fh::Image& src, int32_t w, int32_t h, int32_t channels, int32_t depth) {
    fh::Image out;
    out.allocate(w, h, channels, depth);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Source coordinates wrap with the modulo, so a crop larger than the sample tiles it.
            const uint8_t* p = src.row(y % src.height) + size_t(x % src.width) * src.channels;
            const int32_t rgb[3] = {p[0], p[src.channels >= 3 ? 1 : 0], p[src.channels >= 3 ? 2 : 0]};
            for (int32_t c = 0; c < channels; ++c) {
                // Grey uses (77r + 150g + 28b) >> 8, e.g. (200, 100, 50) gives 31800 >> 8 = 124.
                int32_t s = channels <= 2 ? (77 * rgb[0] + 150 * rgb[1] + 28 * rgb[2]) >> 8 : rgb[std::min(c, 2)];
                const bool isAlpha = (channels == 4 && c == 3) || (channels == 2 && c == 1);
                // Alpha ramps left to right: with w = 11, x = 5 gives 1275 / 10 = 127.
                if (isAlpha) s = (x * 255) / std::max(w - 1, 1);
                const size_t k = (size_t(y) * w + x) * channels + c;
                if (depth == 8) {
                    out.data[k] = uint8_t(s);
                } else if (depth == 16) {
                    // E.g. s = 100, x = 2, y = 1, c = 0 gives 12800 | 17 = 12817; 255 maps to
                    // 32768.
                    const int32_t v = s == 255 ? 32768 : (s << 7) | ((x * 7 + y * 3 + c) & 127);
                    reinterpret_cast<uint16_t*>(out.data.data())[k] = uint16_t(v);
                } else {
                    float v = float(s) / 255.0f;
                    // The top four rows span -1.5 to 2.5.
                    if (!isAlpha && y < 4) v = v * 4.0f - 1.5f;  // high dynamic range in the top rows
                    reinterpret_cast<float*>(out.data.data())[k] = v;
                }
            }
        }
    return out;
}

inline std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }

using testsupport::Folder;

inline bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow a symbolic link, so a dangling link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// An unreadable or missing file gives an empty vector.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

inline void WriteAll(const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // In a void function ASSERT_TRUE returns at once on failure, before anything is written.
    ASSERT_TRUE(f) << path;
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

// A command's standard output; its exit status in *status.
inline std::string Run(const std::string& command, int* status = nullptr) { return testsupport::Shell(command, status); }
using testsupport::Quote;

// The independent checker: Debian's psd-tools reads the file and compares it
// with the expectations. Its report, and whether it passed.
inline bool PSDCheck(const std::string& psd, const std::string& arguments, std::string* report) {
    int status = 0;
    *report = Run(std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR + "/tests/tools/psd_check.py " + Quote(psd) +
                      " " + arguments + " 2>&1",
                  &status);
    // The report includes standard error through the 2>&1 redirect; the check passes only on exit
    // status 0.
    return status == 0;
}

}  // namespace exporttest
