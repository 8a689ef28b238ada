// The keywords that name Dapplix's settings in the images it exports: the
// symmetry the pattern has and the glue mode it is blended in.
#include "Filter/hooks.h"
#include "Filter/export/iptc.h"
#include "Filter/export/tagginess.h"
#include "effects/dapplix/DapplixFilter.h"

void AddSettingsSpecificKeywords(TIPTCThing* record, Globals* g) {
    if (!record || !g) return;
    // Words 1 … 4 make a pattern of 2 … 5 fold symmetry.
    static constexpr const char* kSymmetry[] = {"symmetry2", "symmetry3", "symmetry4", "symmetry5"};
    const int32_t symmetry = Word(g, dapplix::kWordSymmetry);
    if (symmetry >= 1 && symmetry <= 4) AddIPTCKeyword(record, kSymmetry[symmetry - 1]);
    // "normal" and values outside the modes give the empty keyword, which is not stored.
    AddIPTCKeyword(record, GlueModeKeyword(Word(g, kWordGlueMode)));
}
