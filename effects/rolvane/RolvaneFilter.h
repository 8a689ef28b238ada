// Rolvane's effect: every pixel recoloured through three tone maps, one per
// colour channel, each a sine curve laid over the channel's input range.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// Rolvane's words of TParameters. Channel c (0 red, 1 green, 2 blue) keeps
// its wave at kWordWave + 4c: frequency, phase, offset, amplitude.
enum : int32_t {
    kWordWave = 79,
    kWordMasterFrequency = 91,
    kWordMasterFrequencyShadow = 92,  // the master frequency last spread
    kWordOffsetShadow = 93,           // red, green, blue: the offsets last synchronised
    kWordAmplitudeShadow = 96,        // red, green, blue: the amplitudes last synchronised
    kWordReserved = 99,               // 99 and 100
};

enum : int32_t { kWaveFrequency = 0, kWavePhase = 1, kWaveOffset = 2, kWaveAmplitude = 3 };

constexpr int32_t WaveWord(int32_t channel, int32_t part) { return kWordWave + 4 * channel + part; }

// Builds the three maps from the words (frequency as is, phase in hundredths
// of pi, offset and amplitude in hundredths) and marks them built.
void BuildToneMaps(const Globals* g, TMaps* maps);

// Renders the row being rendered (g->renderRow). A null host buffer leaves
// -108 in the result and writes nothing; the maps are built on the first
// call of a run.
void ProcessImage(Globals* g, TMaps* maps);
