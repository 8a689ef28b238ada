// A product's settings-file layout as data, and the one reader and writer
// that follow it. Every product's ReadSettingsFileSwitchably and
// ParametersOut (mode 1) go through these, so the frame (open, version,
// words, the two preview blocks, close, which error wins) is written once.
#pragma once

#include <cstdint>
#include <span>

#include "Filter/files/settings_files.h"

// One item of a settings file after its version word, in file order.
struct SettingsItem {
    enum Kind : uint8_t { kWords, kReserved, kLegacyBlock, kJPEGBlock };
    Kind kind;
    int32_t first = 0, last = 0;  // kWords: the words first … last, one big-endian word each
    int32_t sinceVersion = 0;     // files of an older version do not hold the item
};

constexpr SettingsItem SettingsWords(int32_t first, int32_t last, int32_t sinceVersion = 0) {
    return {SettingsItem::kWords, first, last, sinceVersion};
}
constexpr SettingsItem SettingsWord(int32_t word, int32_t sinceVersion = 0) {
    return SettingsWords(word, word, sinceVersion);
}
// A word written as 0 and dropped when read.
constexpr SettingsItem kSettingsReserved{SettingsItem::kReserved};
constexpr SettingsItem kSettingsLegacyBlock{SettingsItem::kLegacyBlock};
constexpr SettingsItem SettingsJPEGBlock(int32_t sinceVersion = 0) {
    return {SettingsItem::kJPEGBlock, 0, 0, sinceVersion};
}

struct SettingsFileLayout {
    int32_t version;  // the version written
    std::span<const SettingsItem> items;
    PreviewBlockSizes blocks = kStandardPreviewBlocks;
    int32_t quality = kSettingsPreviewQuality;  // of the written JPEG block
};

// Writes the version and the items at the fork's mark; the JPEG block is a
// previewSide square. Answers the JPEG block writer's status.
OSErr WriteSettingsFileWith(Globals* g, int16_t fork, const SettingsFileLayout& layout);

// The whole of a product's ParametersOut in mode 1: word 31 holds the
// version while the file is written (0 afterwards), then as above.
OSErr WriteSettingsFileInParametersOut(Globals* g, int16_t fork, const SettingsFileLayout& layout);

// The whole of a product's ReadSettingsFileSwitchably: opens the file (the
// open's status, or kSettingsFileEmpty), reads the version and the items it
// holds (words into TParameters for read type 0, dropped for read type 1),
// the preview blocks through the block readers with the layout's sizes, and
// closes the fork. A version below kFirstSettingsVersion, a file that ends
// inside an item its version holds, or a block reader's kSettingsFileDamaged
// answers kSettingsFileDamaged; any other failure of a read is the answer;
// nothing after the first failure is read. Else the close status. The
// version read goes to *version when asked for (a product converting old
// files).
OSErr ReadSettingsFileWith(Globals* g, FSRef* file, int32_t readType, unsigned char* found,
                           const SettingsFileLayout& layout, int32_t* version = nullptr);
