// Keywords that name how an exported image was made. The task's own are
// the same in every product; each product adds those of its settings
// through its AddSettingsSpecificKeywords hook.
#pragma once

#include <cstdint>

#include "Filter/export/metadata.h"

struct PSDdoc;

// "HDR" and "high dynamic range" for a document of 4 bytes per channel;
// nothing without a record or a document.
void AddTaskSpecificKeywords(TIPTCThing* record, const PSDdoc* doc);

// The keyword of glue modes 2 … 62; "" for 1 ("normal") and for any other value.
const char* GlueModeKeyword(int32_t glueMode);
