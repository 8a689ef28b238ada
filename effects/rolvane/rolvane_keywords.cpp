// The keyword that names Rolvane's settings in the images it exports: the
// glue mode the tone-mapped picture is blended in.
#include "Filter/hooks.h"
#include "Filter/export/iptc.h"
#include "Filter/export/tagginess.h"

void AddSettingsSpecificKeywords(TIPTCThing* record, Globals* g) {
    if (!record || !g) return;
    // "normal" and values outside the modes give the empty keyword, which is not stored.
    AddIPTCKeyword(record, GlueModeKeyword(Word(g, kWordGlueMode)));
}
