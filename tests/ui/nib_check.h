// Checks a product's dialog window against its control table: every item the
// table lists has a control of the right type and command, slider pairs have
// the table's range, and the items the framework itself addresses exist.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Filter/dialog/UIMac2.h"
#include "platform/ui/toolkit.h"

namespace nib_check {

// A product's control table, as a function: for one item number it writes the item's partner and
// main item, its kind, an extra value and a min..max range. The four spare outputs are read by
// nothing here.
typedef void (*GetAssociationsFn)(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1,
                                  int32_t* spare2, int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min,
                                  int32_t* max);

// The defaults mean "no entry". Kind -1 is what the check skips, and any output the table leaves
// unwritten keeps these values.
struct Entry {
    int16_t partner = -1, main = -1;
    int32_t kind = -1, extra = 0, min = 0, max = 100;
};

// All four spare outputs point at one scratch variable, since their values are dropped, so the
// order in which a table writes them cannot change the Entry.
inline Entry Lookup(GetAssociationsFn table, int16_t item) {
    Entry e;
    int32_t spare = 0;
    table(item, &e.partner, &e.main, &e.kind, &spare, &spare, &spare, &spare, &e.extra, &e.min, &e.max);
    return e;
}

// The command an item is expected to report is its number right-aligned in four characters, first
// character in the high byte. For item 15, "%4d" gives "  15", so the bytes are 0x20 0x20 0x31
// 0x35 and the result is 0x20203135, the value the tests compare with FourCC("  15"). A number
// wider than four characters keeps only its first four.
inline uint32_t ItemCommand(int32_t item) {
    char four[16];
    std::snprintf(four, sizeof four, "%4d", int(item));
    return (uint32_t(uint8_t(four[0])) << 24) | (uint32_t(uint8_t(four[1])) << 16) |
           (uint32_t(uint8_t(four[2])) << 8) | uint32_t(uint8_t(four[3]));
}

// A window of a nib file; null (with a test failure) when it cannot be made.
inline WindowRef WindowFromNibFile(const char* path, const char* name) {
    IBNibRef nib = nullptr;
    WindowRef w = nullptr;
    // The nib reference is released once the window is made; the tests also dispose it before
    // using the window.
    if (CreateNibReferenceFromFile(path, &nib) == noErr) {
        CreateWindowFromNib(nib, name, &w);
        DisposeNibReference(nib);
    }
    // A nib file that cannot be opened and a window the nib lacks both end here, with the loader's
    // reason appended.
    if (!w) ADD_FAILURE() << "no window " << name << " in " << path << ": " << GetNibError();
    return w;
}

// The problems found, one line each; empty when the window matches.
inline std::vector<std::string> CheckWindowAgainstTable(WindowRef w, GetAssociationsFn table,
                                                        int32_t itemCount = 200) {
    std::vector<std::string> problems;
    // Every line starts with "item N:", which is what callers search for.
    auto problem = [&](int32_t item, const std::string& what) {
        problems.push_back("item " + std::to_string(item) + ": " + what);
    };
    auto control = [&](int32_t item) { return GetZudazItem(w, int16_t(item)); };
    // The command starts at 0 so it stays 0 if nothing is written. No ItemCommand value is 0,
    // since it always holds spaces or digits.
    auto commandOf = [&](ControlRef c) {
        uint32_t command = 0;
        GetControlCommandID(c, &command);
        return command;
    };
    // Only items 0..itemCount-1 are read from the table; with the default of 200, any entry at 200
    // or above is never checked.
    for (int32_t item = 0; item < itemCount; ++item) {
        const Entry e = Lookup(table, int16_t(item));
        // A window may hold controls the table does not list; they draw no complaint here.
        if (e.kind == -1) continue;
        ControlRef c = control(item);
        if (!c) {
            problem(item, "kind " + std::to_string(e.kind) + " in the table but no control");
            continue;
        }
        const ControlType type = GetControlType(c);
        bool typeOk = true;
        // Kinds not listed below accept any control type but still get the command check.
        switch (e.kind) {
            // In a kind-0 pair the main item must be the slider and the partner the edit text box.
            case 0: typeOk = item == e.main ? type == kSliderControl : type == kEditTextControl; break;
            case 1: typeOk = type == kStaticTextControl; break;
            case 3: typeOk = type == kCheckBoxControl; break;
            case 7:
            case 18:
                typeOk = type == kPushButtonControl || type == kBevelButtonControl || type == kIconButtonControl ||
                         type == kCustomViewControl;
                break;
            // A pop-up also needs at least one entry.
            case 13: typeOk = type == kPopupButtonControl && CountPopupEntries(c) > 0; break;
            case 25: typeOk = type == kIconButtonControl; break;
            case 8:
            case 17:
            case 26: typeOk = type == kCustomViewControl; break;
            default: break;
        }
        if (!typeOk) problem(item, "kind " + std::to_string(e.kind) + " but control type " + std::to_string(type));
        // Static texts (kind 1) report no command and are exempt. Every other listed control must
        // report the code of its own number.
        if (e.kind != 1 && commandOf(c) != ItemCommand(item)) problem(item, "command is not the item's");
        if (e.kind == 0) {
            // A pair must be made of two distinct items.
            if (e.main == item && e.partner == item) problem(item, "a pair of one item");
            // The pair's other item must carry the same entry, so the table is symmetric. With
            // main 22 and partner 21, Lookup(21) must also give kind 0, main 22 and partner 21.
            const Entry other = Lookup(table, item == e.main ? e.partner : e.main);
            if (other.kind != 0 || other.main != e.main || other.partner != e.partner)
                problem(item, "its pair's other item has another entry");
            // Only the slider, the main item, holds the range; the edit box's range is not
            // compared.
            if (item == e.main && (GetControl32BitMinimum(c) != e.min || GetControl32BitMaximum(c) != e.max))
                problem(item, "slider range " + std::to_string(GetControl32BitMinimum(c)) + ".." +
                                  std::to_string(GetControl32BitMaximum(c)) + ", table " + std::to_string(e.min) +
                                  ".." + std::to_string(e.max));
        }
        // A pop-up's maximum must equal its entry count, for example 2 for a menu of two entries.
        if (e.kind == 13 && GetControl32BitMaximum(c) != CountPopupEntries(c))
            problem(item, "pop-up range does not match its entries");
    }
    // What the framework addresses whatever the product.
    struct Fixed {
        int32_t item;
        ControlType type;
        uint32_t command;
    };
    // Items 1 and 2 are push buttons with fixed codes, 5 is a custom view reporting its own
    // number, and 120 is a group box reporting no command.
    const Fixed fixed[] = {{1, kPushButtonControl, FourCC("ok  ")},
                           {2, kPushButtonControl, FourCC("not!")},
                           {5, kCustomViewControl, ItemCommand(5)},
                           {120, kGroupBoxControl, 0}};
    for (const Fixed& f : fixed) {
        ControlRef c = control(f.item);
        if (!c || GetControlType(c) != f.type || commandOf(c) != f.command) problem(f.item, "missing or wrong");
    }
    // The custom view 119 and the dots 121..145 must have group 120 as their direct parent, not
    // merely sit somewhere in the window.
    ControlRef group = control(120);
    for (int32_t item = 119; item <= 145; ++item) {
        if (item == 120) continue;
        ControlRef c = control(item);
        if (!c || HIViewGetSuperview(c) != group) problem(item, "not in the memory group 120");
    }
    return problems;
}

// The dialog window "xparams" of a product's nib file against its table:
// every problem is a test failure.
inline void ExpectDialogMatchesTable(const char* nibPath, GetAssociationsFn table) {
    // The dialog is always looked up under this one name. A product nib without it gives the
    // single failure from WindowFromNibFile and no further checks.
    WindowRef w = WindowFromNibFile(nibPath, "xparams");
    if (!w) return;
    // itemCount keeps its default of 200.
    for (const std::string& problem : CheckWindowAgainstTable(w, table)) ADD_FAILURE() << problem;
    DisposeWindow(w);
}

}  // namespace nib_check
