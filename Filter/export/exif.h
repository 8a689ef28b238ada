// The EXIF record: one big-endian TIFF directory whose Software tag names
// the product.
#pragma once

#include "Filter/export/metadata.h"

// No block. Nothing for a null record.
void InitEXIF(TEXIFThing* record);
