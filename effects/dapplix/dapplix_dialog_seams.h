// What Dapplix's dialog hooks need of a window, behind small
// seams. The dialog subsystem is not
// built yet; until it is, these run on a headless model of the dialog's
// items, one per window pointer, that behaves as the real
// controls do. The dialog issue points each seam at the framework's
// operation and drops the model.
#pragma once

#include <cstdint>
#include <string>

#include "Filter/records.h"

namespace dapplix {

// StashValue_core: shows a value in an item's control (a slider pair: the
// slider, and the number box as "%g"); nothing without a window.
void StashToItem(WindowRef window, int16_t item, float value);
// UnStashValue_core: a slider pair's number box, clamped to the pair's range
// (a clamped value is written back); another control's value; -10 without a
// window.
double UnStashFromItem(WindowRef window, int16_t item);
// fixlite: activates or deactivates an item's control from its enable flag.
void ApplyItemUsable(int16_t item, WindowRef window, Globals* g);
// SetControlTitleZudazCString on the item's control.
void SetItemTitle(WindowRef window, int16_t item, const char* title);
// StandbyCursorForZudazGUI(window, not pressed).
void RestoreStandbyCursor(WindowRef window);
// Redraws the whole dialog.
void RedrawDialog(WindowRef window);

// The headless model, for tests: an item's control as the seams left it.
struct HeadlessItem {
    double value = 0;  // a slider's, checkbox's or popup's value
    std::string text;  // a number box's text
    std::string title;
    bool active = true;
};
// Null without a window; the item is made on first use.
HeadlessItem* HeadlessItemOf(WindowRef window, int16_t item);
void ForgetHeadlessWindow(WindowRef window);

}  // namespace dapplix
