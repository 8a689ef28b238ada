// Rolvane's hooks for the framework: the parameter block and its defaults,
// the row hooks, and the scripting hooks.
#include "effects/rolvane/guts_RolvaneFilter.h"

#include <cstring>

#include "Filter/driver.h"
#include "Filter/hooks.h"
#include "Filter/host_callbacks.h"
#include "Filter/product.h"

const OSType array[] = {
    FourCC("0000"), FourCC("0001"), FourCC("0002"), FourCC("0003"), FourCC("0004"),
    FourCC("0005"), FourCC("0006"), FourCC("0007"), FourCC("0008"), FourCC("0009"),
    FourCC("0010"), FourCC("0011"), FourCC("0012"), FourCC("GLUE"), 0,
};

void SetPresetName(const Globals* g, const char* name) {
    char* tail = reinterpret_cast<char*>(&ParamByte(g, kProduct.tailByteOffset));
    std::strncpy(tail, name, kTailTextBytes - 1);
    tail[kTailTextBytes - 1] = 0;
}

void ValidateParameters(Globals* g) {
    if (!EnsureParameterBlock(g)) return;
    const int16_t one = 1;
    std::memcpy(&ParamByte(g, kByteHead16), &one, sizeof one);
    ParamByte(g, kByteFlag78) = 1;
    ParamByte(g, kByteFlag79) = 1;
    GrabDefaultSettings(g);
}

void GrabDefaultSettings(Globals* g) {
    for (const ToneSetting& s : kToneSettings) Word(g, s.word) = s.factory;
    Word(g, kWordMasterFrequencyShadow) = Word(g, kWordMasterFrequency);
    for (int32_t c = 0; c < 3; ++c) {
        Word(g, kWordOffsetShadow + c) = Word(g, WaveWord(c, kWaveOffset));
        Word(g, kWordAmplitudeShadow + c) = Word(g, WaveWord(c, kWaveAmplitude));
    }
    Word(g, kWordReserved) = 0;
    Word(g, kWordReserved + 1) = 0;
    Word(g, kWordGlueMode) = 1;
}

void PrerollManipulation(Globals* g) {
    FixBuffersThatDependOnOutputDimensions(g);
    g->progressTotal = g->renderHeight;
    g->rowsSetUp = 1;
    g->progressDone = 0;
    g->moreRows = 1;
    g->repeatRow = 0;
    g->nextRow = 0;
    g->storage->maps.built = 0;  // this run's words make the maps
}

void Manipulate1Line(Globals* g) {
    CCUpdateProgressMulti(g, g->progressDone, g->progressTotal, 1);
    g->progressDone += 1;
    g->renderRow = g->nextRow;
    ProcessImage(g, &g->storage->maps);
    if (g->nextRow >= g->renderHeight - 1) {
        g->repeatRow = 0;
        g->nextRow = 0;
        g->moreRows = 0;
    } else {
        g->nextRow += 1;
    }
    if (CCTestAbort(g)) g->result = userCanceledErr;
}

// Reading the scripting keys comes with the settings files; until then a
// host with the descriptor suite delivers nothing and the words stand.
Boolean ReadScriptParams(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    if (fr->hostSig == FourCC("PSP8") || fr->hostSig == FourCC("PSP9")) return 0;
    if (!HostDescriptorAvailable(fr->descriptorParameters)) return 1;
    return Boolean(Word(g, kWordShowDialog) != 0);
}

// Writing scripting keys and settings files comes with the settings files:
// nothing is written yet, and a settings file is reported as not written.
OSErr ParametersOut(Globals*, int16_t, int16_t mode, PIOpaqueWriteDescriptor) {
    return mode == 0 ? noErr : paramErr;
}
