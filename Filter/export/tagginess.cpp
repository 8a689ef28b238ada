// Keywords of the task, and the names of the glue modes that every
// product's keyword hook uses.
#include "Filter/export/tagginess.h"

#include "Filter/export/PSDwriter.h"
#include "Filter/export/iptc.h"

namespace {

// Glue modes 2 … 62; mode 1 ("normal") has no keyword.
constexpr const char* kGlueModeKeywords[61] = {
    "procedural +", "procedural -", "difference", "lighten",    "darken",       "add",        "subtract",
    "multiply",     "screen",       "hard light", "overlay",    "superlay",     "exclusion",  "color",
    "luminance",    "linear light", "pin light",  "spin light", "vivid a",      "vivid b",    "saturation",
    "hue",          "similarity",   "cross",      "hard diff",  "soft light",   "bright",     "dim",
    "dodge",        "burn",         "ace",        "king",       "queen",        "jack",       "and",
    "or",           "xor",          "multibright", "hot",       "cold",         "wet",        "dry",
    "up",           "down",         "wax",        "wane",       "north",        "south",      "east",
    "west",         "hard mix",     "frontal",    "parietal",   "temporal",     "occipital",  "limbic",
    "dextrous",     "sinister",     "anterior",   "posterior",  "screendim",
};

}  // namespace

// Only a depth of 4 bytes per channel gets the keywords; any other depth adds nothing. They go in
// as two separate keywords, "HDR" first.
void AddTaskSpecificKeywords(TIPTCThing* record, const PSDdoc* doc) {
    if (!record || !doc || doc->bytesPerChannel != 4) return;
    AddIPTCKeyword(record, "HDR");
    AddIPTCKeyword(record, "high dynamic range");
}

// Mode 2 maps to index 0 and mode 62 to index 60, the last of the 61 entries. For example,
// GlueModeKeyword(14) reads kGlueModeKeywords[12], "exclusion". The range test keeps every other
// value, mode 1 included, from indexing the table.
const char* GlueModeKeyword(int32_t glueMode) {
    return glueMode >= 2 && glueMode <= 62 ? kGlueModeKeywords[glueMode - 2] : "";
}
