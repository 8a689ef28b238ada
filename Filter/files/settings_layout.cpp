/*
 * Writes and reads a settings file by walking a layout's items in order after a leading version
 * word: words, reserved zeros and the two preview blocks. The writer emits every item whatever its
 * sinceVersion, while the reader skips items newer than the file's version and stops at the first
 * failed read. WriteSettingsFileInParametersOut holds the version in the scratch word only while
 * the writer runs.
 */
#include "Filter/files/settings_layout.h"

#include "Filter/files/filecore.h"
#include "platform/files/forks.h"

OSErr WriteSettingsFileWith(Globals* g, int16_t fork, const SettingsFileLayout& layout) {
    wrSInt32(layout.version, fork);
    OSErr status = noErr;
    for (const SettingsItem& item : layout.items) {
        switch (item.kind) {
            case SettingsItem::kWords:
                // The range is inclusive, so SettingsWord(5) gives first = last = 5 and writes
                // exactly one word.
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
    // Cleared whatever the write answered, so the scratch word is 0 afterwards on every path.
    Word(g, kWordSettingsVersionScratch) = 0;
    return e;
}

OSErr ReadSettingsFileWith(Globals* g, FSRef* file, int32_t readType, unsigned char* found,
                           const SettingsFileLayout& layout, int32_t* versionOut) {
    int16_t fork = 0;
    if (OSErr e = OpenSettingsFileForReading(file, &fork); e != noErr) return e;
    int32_t version = 0;
    // No settings file of any product was written with a version below 1:
    // such a header (a file of zeros, most other bytes) is no settings file.
    if (NewRdSInt32(&version, fork) != noErr || version < kFirstSettingsVersion) {
        VekCloseFile(fork);
        return kSettingsFileDamaged;
    }
    if (versionOut) *versionOut = version;
    // A file that ends inside what its version holds is damage, as is a
    // block that contradicts itself; nothing past the damage is read.
    OSErr status = noErr;
    for (const SettingsItem& item : layout.items) {
        if (status != noErr) break;
        // An item newer than the file is absent from it: a JPEG block with sinceVersion 3 in a
        // version-2 file is not read, and the loop goes on with the next item.
        if (version < item.sinceVersion) continue;
        switch (item.kind) {
            case SettingsItem::kWords:
                for (int32_t w = item.first; w <= item.last && status == noErr; ++w)
                    status = ReadSettingsWord(g, fork, readType, w);
                break;
            case SettingsItem::kReserved: {
                int32_t reserved = 0;
                status = NewRdSInt32(&reserved, fork);
                break;
            }
            case SettingsItem::kLegacyBlock:
                status = Read_an_uncompressed_preview(g, fork, found, readType, layout.blocks);
                break;
            case SettingsItem::kJPEGBlock:
                status = Read_a_JPEG_preview(g, fork, found, readType, layout.blocks);
                break;
        }
    }
    // Closed before the status is mapped, so every path past a successful open closes the fork.
    const OSErr closed = VekCloseFile(fork);
    // End of file inside any item means the file is shorter than its version says, which is
    // damage.
    if (status == eofErr) return kSettingsFileDamaged;
    // A read failure wins over the close status.
    return status != noErr ? status : closed;
}
