// Settings files: a product's parameter words and a small picture of what
// they make, as big-endian 32-bit words with a version word first. The same
// format serves presets, the cached last settings, memory dots and undo
// files. The framework owns the frame, the two preview blocks and the thin
// wrappers; the product owns the layout through two hooks, ParametersOut in
// mode 1 (writing) and ReadSettingsFileSwitchably (reading).
#pragma once

#include <cstdint>
#include <vector>

#include "Filter/export/metadata.h"
#include "Filter/records.h"

// The makers' creator code, on preset files and the cached settings.
constexpr OSType kMakersCreator = 0x53406EB6;

// Read types: the words and the picture, or the picture alone (the words
// are read and dropped; TParameters is not touched).
enum : int32_t {
    kReadSettingsAndPicture = 0,
    kReadPictureOnly = 1,
};

// A file of length 0: nothing is changed, callers treat it as missing.
constexpr OSErr kSettingsFileEmpty = 2;
// A file that is no settings file or contradicts its own structure: a
// version below kFirstSettingsVersion, a file that ends inside what its
// version holds, a block whose length runs past the end of the file or past
// the reader's buffer, a picture larger than the preview buffer, a JPEG
// stream that does not decode. A read that answers it (or any other failure)
// through ReadSettingsFileSwitchably_ref changes nothing: the words, the
// picture, its size and the found flag are put back.
constexpr OSErr kSettingsFileDamaged = 390;
// The lowest version any product has written.
constexpr int32_t kFirstSettingsVersion = 1;

// The preview blocks' limits.
constexpr int32_t kPreviewStagingBytes = 49152;    // the largest JPEG block data a reader takes
constexpr int32_t kPreviewBlockMaxSide = 128;      // stored sizes are clamped to 0 … 128
constexpr int32_t kLegacyPreviewBytes = 12288;     // the raw pixels of a legacy block
constexpr int32_t kSettingsPreviewQuality = 60;

// The sizes a product's preview blocks have: the raw pixels a legacy block
// with a picture holds, and the side of the square picture the blocks carry
// (a JPEG picture larger than it is damage).
struct PreviewBlockSizes {
    int32_t legacyBytes;
    int32_t previewSide;
};
constexpr PreviewBlockSizes kStandardPreviewBlocks{kLegacyPreviewBytes, kPresetPreviewSide};

// ---------------------------------------------------------------------------
// Product hooks.
//
// ParametersOut (Filter/hooks.h) with mode 1 and no writer writes a whole
// settings file at the fork's mark: the version word, the product's words,
// one Write_an_uncompressed_preview at the legacy block's place and, last,
// Write_a_JPEG_preview(g, fork, 1, 88, 88, 60, null, null). It neither
// opens, closes nor truncates the fork.
//
// Both hooks are written from the product's layout with WriteSettingsFileWith
// and ReadSettingsFileWith (Filter/files/settings_layout.h).
//
// ReadSettingsFileSwitchably opens the file read-only (kind -1) and answers
// the open's status when that fails; closes an empty file and answers
// kSettingsFileEmpty; otherwise reads the version and the items that version
// implies (words into TParameters for read type 0, dropped for read type 1),
// calls the two block readers at their places, and closes the fork. It
// answers kSettingsFileDamaged for a version below kFirstSettingsVersion, a
// file that ends inside what its version holds, or when a block reader
// answered it; else the close status. The flag byte is passed through from
// the callers.
OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char flag, int32_t readType, unsigned char* found);

// The two steps every product's reader begins and goes on with: open the
// file read-only (the open's status, or kSettingsFileEmpty with the fork
// closed again for an empty file), and read one word into TParameters for
// read type 0 or drop it for read type 1 (eofErr, the word untouched, at the
// end of the file).
OSErr OpenSettingsFileForReading(FSRef* file, int16_t* fork);
OSErr ReadSettingsWord(Globals* g, int16_t fork, int32_t readType, int32_t word);

// Copies the settings a preset carries (the preset name and the product's
// words) from the live block into the snapshot (direction 0) or back (1).
void DoTheFerret(TParameters* snapshot, Globals* g, unsigned char direction);

// ---------------------------------------------------------------------------
// The framework's wrappers.

// Opens the file for writing (kind 0, no Finder codes), has the product
// write it and closes it: the open's status, else the close status, which
// carries the first write that failed (the file then keeps its old content).
OSErr WriteSettingsFile_ref(Globals* g, FSRef* file);
// A full read (read type 0); the found flag is dropped.
OSErr ReadSettingsFile(Globals* g, FSRef* file, unsigned char flag);
OSErr ReadSettingsFile_ref(Globals* g, FSRef* file, unsigned char flag);
// The product's reader, with everything it may change put back when it
// answers anything but 0. Every reader in the framework goes through here.
OSErr ReadSettingsFileSwitchably_ref(Globals* g, FSRef* file, unsigned char flag, int32_t readType,
                                     unsigned char* found);

// The legacy (uncompressed) preview block: always written empty, one 0.
OSErr Write_an_uncompressed_preview(Globals* g, int16_t fork);
// Reads a legacy block: flag, and when it is not 0 width, height (clamped
// to 0 … 128) and sizes.legacyBytes raw RGB bytes into the start of the
// preview buffer (skipped without one). Clears the found flag first and sets
// it when a picture went in. kSettingsFileDamaged when the file ends before
// or inside the block; else the status of its last read.
OSErr Read_an_uncompressed_preview(Globals* g, int16_t fork, unsigned char* found, int32_t readType,
                                   const PreviewBlockSizes& sizes = kStandardPreviewBlocks);

// Writes the preview picture as a JPEG of width × height: with withHeader 1
// the settings-file block (1, width, height, byte count, the stream; or the
// single 0 when there is no picture or no memory), with 0 the bare stream,
// which then carries the host's ICC profile when it offers one. The builders
// may be null. The status of the write.
OSErr Write_a_JPEG_preview(Globals* g, int16_t fork, unsigned char withHeader, int32_t width, int32_t height,
                           int32_t quality, TIPTCThing* iptc, TEXIFThing* exif);
// What every product's Write_a_JPEG_preview shares once its canvas holds
// the picture: the block or bare stream of it, as above.
OSErr WritePreviewCanvasAsJPEG(Globals* g, int16_t fork, unsigned char withHeader, int32_t quality,
                               PyramidDescriptor* canvas, TIPTCThing* iptc, TEXIFThing* exif);
// Reads a JPEG block: flag 0 is no picture; 2 or more a picture of a kind
// this reader does not know, skipped by its byte count; otherwise the stream
// is decoded into the preview buffer and the found flag is set. Sets the
// stored size (clamped to 0 … 128) into presetPreviewWidth/Height.
// kSettingsFileDamaged when the file ends before or inside the block, for a
// byte count below 0, beyond the staging buffer or beyond the file, a picture larger than sizes.previewSide or the preview
// buffer, or a stream that does not decode or is larger than the block says.
OSErr Read_a_JPEG_preview(Globals* g, int16_t fork, unsigned char* found, int32_t readType,
                          const PreviewBlockSizes& sizes = kStandardPreviewBlocks);

// What the block readers share. A JPEG block up to its picture: the stored
// size into presetPreviewWidth/Height and, when a picture of at most
// largestSide each way decoded whole, a canvas of that size holding it
// (*decoded; the caller disposes it). The statuses of Read_a_JPEG_preview.
OSErr ReadJPEGPreviewBlockIntoCanvas(Globals* g, int16_t fork, int32_t largestSide, PyramidDescriptor* canvas,
                                     bool* decoded);
// A legacy block: its flag and clamped size into presetPreviewWidth/Height,
// and, with a picture and a preview buffer, its sizes.legacyBytes raw bytes
// (skipped without a buffer; *pixels empty when there is no picture).
OSErr ReadLegacyPreviewBlock(Globals* g, int16_t fork, const PreviewBlockSizes& sizes, std::vector<uint8_t>* pixels);

