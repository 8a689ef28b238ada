#include "Filter/files/settings_layout.h"

#include "Filter/files/filecore.h"
#include "platform/files/forks.h"

OSErr WriteSettingsFileWith(Globals* g, int16_t fork, const SettingsFileLayout& layout) {
    wrSInt32(layout.version, fork);
    OSErr status = noErr;
    for (const SettingsItem& item : layout.items) {
        switch (item.kind) {
            case SettingsItem::kWords:
                for (int32_t w = item.first; w <= item.last; ++w) wrSInt32(Word(g, w), fork);
                break;
            case SettingsItem::kReserved:
                wrSInt32(0, fork);
                break;
            case SettingsItem::kLegacyBlock:
                Write_an_uncompressed_preview(g, fork);
                break;
            case SettingsItem::kJPEGBlock:
                status = Write_a_JPEG_preview(g, fork, 1, layout.blocks.previewSide, layout.blocks.previewSide,
                                              layout.quality, nullptr, nullptr);
                break;
        }
    }
    return status;
}

OSErr WriteSettingsFileInParametersOut(Globals* g, int16_t fork, const SettingsFileLayout& layout) {
    Word(g, kWordSettingsVersionScratch) = layout.version;
    const OSErr e = WriteSettingsFileWith(g, fork, layout);
    Word(g, kWordSettingsVersionScratch) = 0;
    return e;
}

OSErr ReadSettingsFileWith(Globals* g, FSRef* file, int32_t readType, unsigned char* found,
                           const SettingsFileLayout& layout, int32_t* versionOut) {
    int16_t fork = 0;
    if (OSErr e = OpenSettingsFileForReading(file, &fork); e != noErr) return e;
    int32_t version = 0;
    NewRdSInt32(&version, fork);
    if (versionOut) *versionOut = version;
    OSErr damage = noErr;
    for (const SettingsItem& item : layout.items) {
        if (version < item.sinceVersion) continue;
        switch (item.kind) {
            case SettingsItem::kWords:
                for (int32_t w = item.first; w <= item.last; ++w) ReadSettingsWord(g, fork, readType, w);
                break;
            case SettingsItem::kReserved: {
                int32_t reserved = 0;
                NewRdSInt32(&reserved, fork);
                break;
            }
            case SettingsItem::kLegacyBlock:
            case SettingsItem::kJPEGBlock:
                // Past a damaged block nothing more is trusted to be a picture.
                if (damage == kSettingsFileDamaged) break;
                damage = item.kind == SettingsItem::kLegacyBlock
                             ? Read_an_uncompressed_preview(g, fork, found, readType, layout.blocks)
                             : Read_a_JPEG_preview(g, fork, found, readType, layout.blocks);
                break;
        }
    }
    const OSErr closed = VekCloseFile(fork);
    return damage == kSettingsFileDamaged ? damage : closed;
}
