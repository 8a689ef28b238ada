// The IPTC-NAA record: keywords gathered before the build, then the
// datasets of record 2 wrapped as image resource 1028.
#pragma once

#include <cstdint>

#include "Filter/export/metadata.h"

// The maker's web address: IPTC source and the layered image's URL resource.
inline constexpr const char kMakerWebAddress[] = "https://gimbalux.example/";

// No block, no keywords. Nothing for a null record.
void InitIPTC(TIPTCThing* record);
// Stores the keyword unless it is null or empty, longer than 49 characters,
// the record is full (19), or a stored keyword begins with it (A-Z folded).
void AddIPTCKeyword(TIPTCThing* record, const char* keyword);
// The datasets 2:00, 2:115, 2:55, 2:120 and 2:25 (the product name, then the
// stored keywords), padded to an even count; the count includes the pad.
// Writes at the record's cursor unless measuring.
int32_t append_all_iptc_tags(TIPTCThing* record, unsigned char measureOnly);
