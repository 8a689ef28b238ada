// Velmora's parameter block, its defaults and the engine words derived from
// the settings before every render.
//
// Settings from scripts and files are stored as they come; the engine words
// are bounded here instead, so no setting can reach an index or an integer
// conversion out of range: strength 0..100, the angle into 0..359, shape,
// axes and channel into their tables (an unknown value takes the factory
// one). A style outside 1..13 keeps an engine style that renders nothing.
#include <cstring>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"
#include "effects/velmora/velmora_words.h"

namespace {

using namespace velmora;

int32_t FactoryOf(int32_t word) {
    for (const Setting& s : kSettings)
        if (s.word == word) return s.factory;
    return 0;
}

// The word when it lies in its control's range, else its factory value.
int32_t InTable(const Globals* g, int32_t word, int32_t minimum, int32_t maximum) {
    const int32_t v = Word(g, word);
    return v >= minimum && v <= maximum ? v : FactoryOf(word);
}

}  // namespace

void ValidateParameters(Globals* g) {
    if (!g || !g->filterRecord) return;
    if (!EnsureParameterBlock(g)) return;
    SetFreshParameterHead(g);
    GrabDefaultSettings(g);
}

void GrabDefaultSettings(Globals* g) {
    for (const Setting& s : kSettings) Word(g, s.word) = s.factory;
    Word(g, kWordGlueMode) = 1;
    Word(g, kWordRefreshByte) = 1;
    ParamByte(g, kByteEngine407) = 0;
}

void PrerollManipulation(Globals* g) {
    FixBuffersThatDependOnOutputDimensions(g);
    const int32_t scale = Word(g, kWordProxyScale) > 1 ? Word(g, kWordProxyScale) : 1;
    const int32_t width = Word(g, kWordEdgeWidth) / scale;
    Word(g, kWordEngineWidth) = width == 0 ? 1 : width;
    const int32_t strength = Word(g, kWordEdgeStrength);
    Word(g, kWordEngineStrength) = strength < 0 ? 0 : strength > 100 ? 100 : strength;
    const int32_t angle = Word(g, kWordOrientationAngle) % 360;
    Word(g, kWordEngineAngle) = angle < 0 ? angle + 360 : angle;
    const int32_t axes = InTable(g, kWordGradientAxes, 1, 3);
    ParamByte(g, kByteUseHorizontal) = axes == 1 || axes == 3 ? 1 : 0;
    ParamByte(g, kByteUseVertical) = axes == 2 || axes == 3 ? 1 : 0;
    ParamByte(g, kByteEngineColourPalette) = uint8_t(Word(g, kWordColourPalette) & 0xFF);
    ParamByte(g, kByteEngineSmoothOrientation) = uint8_t(Word(g, kWordSmoothOrientation) & 0xFF);
    const int32_t spare = Word(g, kWordSpareChoice);
    ParamByte(g, kByteEngine409) = spare >= 2 ? 1 : 0;
    Word(g, kWordEngine103) = spare == 3 ? 1 : spare == 4 ? 2 : 0;
    Word(g, kWordEngineChannel) = InTable(g, kWordSourceChannel, 1, 4) - 1;
    const int32_t style = Word(g, kWordStyleChoice);
    Word(g, kWordStyleIndex) = style >= 1 && style <= 13 ? style - 1 : -1;
    Word(g, kWordEngineShape) = InTable(g, kWordOrientationShape, 1, 6) - 1;

    g->nextRow = 0;
    g->progressDone = 0;
    g->moreRows = 1;
    g->repeatRow = 0;
    g->rowsSetUp = 1;
    g->progressTotal = g->lastRow - g->firstRow + 2;
}

// The persistent settings: the preset name, slots 3 to 12, the glue mode and slot 13.
void DoTheFerret(TParameters* snapshot, Globals* g, unsigned char restore) {
    const auto [from, to] = BeginFerret(snapshot, g, restore != 0);
    if (!to) return;
    for (int32_t w = kWordStyleChoice; w <= kWordInvertValues; ++w) to->w[w] = from->w[w];
    to->w[kWordGlueMode] = from->w[kWordGlueMode];
}
