// The headless stand-in behind Dapplix's dialog seams (see the header).
#include "effects/dapplix/dapplix_dialog_seams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "Filter/numeric.h"
#include "effects/dapplix/guts_DapplixFilter.h"

namespace dapplix {

namespace {

// One function-local map holds every window's items, made on first call. Items are created by
// operator[] and live until ForgetHeadlessWindow.
std::map<std::pair<WindowRef, int16_t>, HeadlessItem>& Items() {
    static std::map<std::pair<WindowRef, int16_t>, HeadlessItem> items;
    return items;
}

struct Association {
    int16_t partner = -1, main = -1;
    int32_t kind = -1, min = 0, max = 100;
};

// The four outputs that are not kept share one scratch variable. Any field GetAssociations leaves
// unwritten keeps the defaults above.
Association Associate(int16_t item) {
    Association a;
    int32_t spare = 0, extra = 0;
    GetAssociations(item, &a.partner, &a.main, &a.kind, &spare, &spare, &spare, &spare, &extra, &a.min, &a.max);
    return a;
}

// A control's value is a 16-bit integer.
double AsControlValue(double v) { return double(std::clamp(TruncToInt32(v), int32_t(INT16_MIN), int32_t(INT16_MAX))); }

// %g keeps six significant digits: 12.5 gives "12.5" and 1234567 gives "1.23457e+06".
std::string Formatted(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

HeadlessItem* HeadlessItemOf(WindowRef window, int16_t item) {
    if (!window) return nullptr;
    return &Items()[{window, item}];
}

void ForgetHeadlessWindow(WindowRef window) {
    auto& items = Items();
    // erase returns the next iterator, so one pass removes every item of the window.
    for (auto it = items.begin(); it != items.end();) it = it->first.first == window ? items.erase(it) : std::next(it);
}

void StashToItem(WindowRef window, int16_t item, float value) {
    if (!window) return;
    const Association a = Associate(item);
    // For kind 0 the value goes to the associated slider and number box, not to the item itself.
    if (a.kind == 0) {
        HeadlessItemOf(window, a.main)->value = double(value);  // the slider, without its action
        HeadlessItemOf(window, a.partner)->text = Formatted(double(value));
    } else if (a.kind == 17) {
        HeadlessItemOf(window, item)->value = double(value);
    } else {
        // Any other kind truncates and clamps to 16 bits: 3.9 gives 3 and 40000 gives 32767.
        HeadlessItemOf(window, item)->value = AsControlValue(double(value));
    }
}

double UnStashFromItem(WindowRef window, int16_t item) {
    if (!window) return -10.0;
    const Association a = Associate(item);
    if (a.kind == 0) {
        HeadlessItem* box = HeadlessItemOf(window, a.partner);
        // Text with no number reads as 0, and NaN becomes 0. With range 0 … 100, "150" gives 100
        // and the box is rewritten.
        const double typed = std::strtod(box->text.c_str(), nullptr);
        const double v = std::clamp(typed != typed ? 0.0 : typed, double(a.min), double(a.max));
        if (v != typed) box->text = Formatted(v);
        return v;
    }
    return HeadlessItemOf(window, item)->value;
}

void ApplyItemUsable(int16_t item, WindowRef window, Globals* g) {
    // The range check keeps item inside itemUsable.
    if (!window || !g || !g->storage || item < 0 || item >= kDialogItemCount) return;
    HeadlessItemOf(window, item)->active = g->storage->itemUsable[item] != 0;
}

void SetItemTitle(WindowRef window, int16_t item, const char* title) {
    if (!window || !title) return;
    HeadlessItemOf(window, item)->title = title;
}

void RestoreStandbyCursor(WindowRef) {}
void RedrawDialog(WindowRef) {}

}  // namespace dapplix
