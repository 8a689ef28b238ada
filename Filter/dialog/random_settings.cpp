/*
 * Draws dice values from the QuickDraw generator and applies the glue-mode step and random naming
 * to the dialog. Each action pushes the words into the controls with DoTheStash and, through the
 * optional refresh pointer, asks for the preview to be rendered again.
 */
#include "Filter/dialog/random_settings.h"
#include "Filter/dialog/preset_name.h"

#include <utility>

#include "Filter/driver/bdelloid.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"

namespace {
constexpr int32_t kLastGlueMode = 62;
}

int32_t RandomRange(int32_t lo, int32_t hi) {
    if (lo > hi) std::swap(lo, hi);
    const int64_t d = int64_t(hi) - lo;
    int64_t m = 1;
    // m grows 1, 3, 7, … until it reaches hi - lo; with lo 0 and hi 5, m ends at 7, so draws of 6
    // or 7 are thrown back.
    for (int32_t k = 0; d > 1 && m < d && k < 30; ++k) m = 2 * m + 1;
    for (;;) {
        // The arithmetic shift keeps the sign: -2048 … 2047, sign-extended.
        const int64_t w = int16_t(QDRandom()) >> 4;
        const int64_t r = lo + (m & w);
        if (r <= hi) return int32_t(r);
    }
}

int32_t RandomPercent() { return QDRandom() / 327; }

void StepGlueMode(Globals* g, WindowRef window, unsigned char* refresh) {
    int32_t& mode = Word(g, kWordGlueMode);
    mode = mode >= kLastGlueMode ? 1 : mode + 1;
    DoTheStash(window, g, 0, 0);
    if (refresh) *refresh = 1;
}

void ShowRandomSettings(Globals* g, WindowRef window, unsigned char* refresh) {
    DoTheStash(window, g, 0, 0);
    if (refresh) *refresh = 1;
    GetRandomName(g);
    ShowPresetName(g, window);
}
