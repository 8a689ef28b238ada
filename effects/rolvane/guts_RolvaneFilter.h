// Rolvane's hooks: its settings declared once as data, and the dialog hooks
// that show, read, reset and synchronise them.
#pragma once

#include <cstdint>

#include "Filter/records.h"
#include "effects/rolvane/RolvaneFilter.h"

// One setting edited by a slider and its number box.
struct ToneSetting {
    int32_t word;
    int16_t slider;  // the main item: its value is the word
    int16_t box;     // the partner number box
    int32_t minimum, maximum;
    int32_t factory;
    OSType key;  // scripting key
};

inline constexpr ToneSetting kToneSettings[] = {
    {WaveWord(0, kWaveFrequency), 15, 20, 0, 25, 1, FourCC("0000")},
    {WaveWord(0, kWavePhase), 17, 19, -100, 100, 0, FourCC("0001")},
    {WaveWord(0, kWaveOffset), 16, 18, -99, 99, 0, FourCC("0002")},
    {WaveWord(0, kWaveAmplitude), 22, 21, 1, 100, 100, FourCC("0003")},
    {WaveWord(1, kWaveFrequency), 27, 32, 0, 25, 1, FourCC("0004")},
    {WaveWord(1, kWavePhase), 29, 31, -100, 100, 0, FourCC("0005")},
    {WaveWord(1, kWaveOffset), 28, 30, -99, 99, 0, FourCC("0006")},
    {WaveWord(1, kWaveAmplitude), 34, 33, 1, 100, 100, FourCC("0007")},
    {WaveWord(2, kWaveFrequency), 37, 42, 0, 25, 1, FourCC("0008")},
    {WaveWord(2, kWavePhase), 39, 41, -100, 100, 0, FourCC("0009")},
    {WaveWord(2, kWaveOffset), 38, 40, -99, 99, 0, FourCC("0010")},
    {WaveWord(2, kWaveAmplitude), 44, 43, 1, 100, 100, FourCC("0011")},
    {kWordMasterFrequency, 25, 24, 0, 25, 1, FourCC("0012")},
};

// The slider of channel c's wave part (kWaveFrequency ...).
constexpr int16_t WaveSlider(int32_t channel, int32_t part) { return kToneSettings[4 * channel + part].slider; }

constexpr int16_t kItemGluePopup = 9;
constexpr int16_t kItemFactory = 115;

// The enumerations of the scripting keys: 'GLty' ('GL01' … 'GL62', the glue
// mode) and 'IQty' ('IQr1' … 'IQr3'). An unknown code gives 0 and false; an
// unknown number gives '<NO>'.
Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number);
void vek_ValueToEnum(int32_t number, OSType type, OSType* value);

// The control table: kind, pairing and range of each dialog item.
void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1,
                     int32_t* spare2, int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* minimum,
                     int32_t* maximum);

// Moves the words to the controls (fromControls 0) or back.
void DoTheStash(WindowRef window, Globals* g, uint8_t unused, uint8_t fromControls);
// Copies the preset name, the wave and master words and the glue mode from
// the live block into the snapshot (restore 0) or back.
void DoTheFerret(TParameters* snapshot, Globals* g, uint8_t restore);
void Factory(Globals* g, WindowRef window, int16_t item, uint8_t* refresh);
bool ProvokesSync(int16_t item);
void SynchronizeAndClampParms(WindowRef window, Globals* g, int16_t item);
void SetGlueHilite(WindowRef window, Globals* g);
bool ProvokesRefresh(int16_t item, unsigned char flag, Globals* g);
bool MagicProvocation(int32_t item, Globals* g);
int32_t UndoWorthy(int16_t item, Globals* g);

// The dice: the glue-mode stepper (RandomizeIt) and the buttons 4, 7, 47,
// 48, 49 and 50 (RolvaneRandomizer).
void RandomizeIt(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
void RolvaneRandomizer(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
