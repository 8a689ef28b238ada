// The settings-file frame's wrappers: open, let the product write or read,
// close; and the guard that makes a failed read change nothing.
#include "Filter/files/settings_files.h"

#include <cstring>
#include <vector>

#include "Filter/files/filecore.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "platform/files/forks.h"

namespace {

// What a reader may change, taken before it runs and put back when it fails.
class ReadUndo {
public:
    ReadUndo(Globals* g, unsigned char* found) : g_(g), found_(found) {
        if (g->filterRecord && g->filterRecord->parameters && *g->filterRecord->parameters) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(*g->filterRecord->parameters);
            words_.assign(p, p + kProduct.parameterBlockBytes);
        }
        if (g->presetPreview) picture_.assign(g->presetPreview, g->presetPreview + PresetPreviewBytes());
        width_ = g->presetPreviewWidth;
        height_ = g->presetPreviewHeight;
        if (found) foundValue_ = *found;
    }
    void PutBack() {
        if (!words_.empty() && g_->filterRecord && g_->filterRecord->parameters && *g_->filterRecord->parameters)
            std::memcpy(*g_->filterRecord->parameters, words_.data(), words_.size());
        if (!picture_.empty() && g_->presetPreview) std::memcpy(g_->presetPreview, picture_.data(), picture_.size());
        g_->presetPreviewWidth = width_;
        g_->presetPreviewHeight = height_;
        if (found_) *found_ = foundValue_;
    }

private:
    Globals* g_;
    unsigned char* found_;
    std::vector<uint8_t> words_, picture_;
    int32_t width_ = 0, height_ = 0;
    unsigned char foundValue_ = 0;
};

}  // namespace

OSErr WriteSettingsFile_ref(Globals* g, FSRef* file) {
    int16_t fork = 0;
    if (OSErr e = OpenAFileRef(file, &fork, 1, kFileKindSettings); e != noErr) return e;
    ParametersOut(g, fork, 1, nullptr);
    // The file is what was just written: a longer old file leaves no tail.
    const OSErr cut = TruncateFile(fork);
    const OSErr closed = VekCloseFile(fork);
    return closed != noErr ? closed : cut;
}

OSErr ReadSettingsFileSwitchably_ref(Globals* g, FSRef* file, unsigned char flag, int32_t readType,
                                     unsigned char* found) {
    if (!g || !file) return kFileParamErr;
    unsigned char scratch = 0;
    if (!found) found = &scratch;
    ReadUndo undo(g, found);
    const OSErr e = ReadSettingsFileSwitchably(g, file, flag, readType, found);
    if (e != noErr) undo.PutBack();
    return e;
}

OSErr ReadSettingsFile_ref(Globals* g, FSRef* file, unsigned char flag) {
    unsigned char found = 0;
    return ReadSettingsFileSwitchably_ref(g, file, flag, kReadSettingsAndPicture, &found);
}

OSErr ReadSettingsFile(Globals* g, FSRef* file, unsigned char flag) { return ReadSettingsFile_ref(g, file, flag); }

OSErr Write_an_uncompressed_preview(Globals*, int16_t fork) {
    wrSInt32(0, fork);
    return noErr;
}

namespace {
// The words, a 12288-byte legacy picture and a JPEG block of at most 49152
// bytes: every settings file is far smaller than this; a larger one is damage.
constexpr int64_t kMaxSettingsFileBytes = int64_t(1) << 20;
}  // namespace

OSErr OpenSettingsFileForReading(FSRef* file, int16_t* fork) {
    if (OSErr e = OpenAFileRef(file, fork, 0, kFileKindRead); e != noErr) return e;
    int64_t length = 0;
    if (ForkGetSize(*fork, &length) == noErr && (length == 0 || length > kMaxSettingsFileBytes)) {
        VekCloseFile(*fork);
        return length == 0 ? kSettingsFileEmpty : kSettingsFileDamaged;
    }
    return noErr;
}

OSErr ReadSettingsWord(Globals* g, int16_t fork, int32_t readType, int32_t word) {
    int32_t dropped = 0;
    return NewRdSInt32(readType == kReadSettingsAndPicture ? &Word(g, word) : &dropped, fork);
}
