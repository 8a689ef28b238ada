// The keywords that name Velmora's settings in the images it exports: the
// style and the glue mode.
#include "Filter/hooks.h"
#include "Filter/export/iptc.h"
#include "Filter/export/tagginess.h"
#include "effects/velmora/velmora_words.h"

void AddSettingsSpecificKeywords(TIPTCThing* record, Globals* g) {
    if (!record || !g) return;
    static constexpr const char* kStyles[] = {"blurry", "thin/hard",   "thin/soft", "chrome", "scribble",
                                              "halo",   "tangled",     "splotchy",  "racetrack", "zero",
                                              "antitangled", "checker", "thorny"};
    // Only styles 1 .. 13 have a name; any other stored value adds none.
    const int32_t style = Word(g, velmora::kWordStyleChoice);
    if (style >= 1 && style <= 13) AddIPTCKeyword(record, kStyles[style - 1]);
    // "normal" and values outside the modes give the empty keyword, which is not stored.
    AddIPTCKeyword(record, GlueModeKeyword(Word(g, kWordGlueMode)));
}
