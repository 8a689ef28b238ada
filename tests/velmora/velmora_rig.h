// Velmora in-process on the export tests' rig: a host in this process, the
// display-pixels callback Velmora needs, and the export's render of one
// layer read back.
#pragma once

#include <vector>

#include "Filter/export/rendercore.h"
#include "export/export_rig.h"
#include "velmora_support.h"

namespace velmoratest {

using exporttest::ExportRig;

inline int16_t NoDisplay(const PSPixelMap*, const VRect*, int32_t, int32_t, void*) { return noErr; }

// The rig with the display-pixels callback Velmora needs, Prepare done and
// the work memory taken.
struct Rig {
    ExportRig rig;
    Rig(const fh::Image& doc, const Rect* selection) : rig(doc, selection) { rig.fr.displayPixels = &NoDisplay; }
    bool Open() { return rig.Open(); }
    void Set(int32_t word, int32_t value) { Word(&rig.g, word) = value; }

    // The export's render of one layer into a fresh export pyramid: its
    // pixels as c1, c2, c3, alpha per pixel (floats as their bits). Empty
    // when the render failed; the result code in *result.
    std::vector<int32_t> ExportLayer(int16_t* result) {
        Storage* s = rig.g.storage;
        const Rect& f = rig.g.savedFilterRect;
        const int32_t w = f.right - f.left, h = f.bottom - f.top;
        InitPyramidProcs(&s->exportPyramid, &rig.g);
        std::vector<int32_t> px;
        if (!TryToAllocatePyramid_new(&s->exportPyramid, w, h,
                                      ExportPyramidFormat(ExportBytesPerChannel(&rig.fr)), 0))
            return px;
        s->exportTarget = &s->exportPyramid;
        rig.g.result = noErr;
        unsigned char cancelled = 0;
        GenerateOneLayer(&rig.g, &s->exportPyramid, 0, &cancelled, nullptr);
        *result = rig.g.result;
        if (rig.g.result == noErr) {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    int32_t c[4];
                    get_pyramid_sample_pointColorcall(x, y, &s->exportPyramid, 0, &c[0], &c[1], &c[2], &c[3]);
                    px.insert(px.end(), c, c + 4);
                }
        }
        DisposePyramidData(&s->exportPyramid);
        s->exportTarget = nullptr;
        rig.g.result = noErr;
        return px;
    }
};


}  // namespace velmoratest
