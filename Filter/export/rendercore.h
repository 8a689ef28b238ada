// Export: the current settings rendered once more over the whole image at
// full size (invocation mode 2) into the export pyramid, then written as a
// layered Photoshop document (kind 2) or a JPEG file (kind 5).
//
// The render runs before the file is opened, so a refused, failed or
// cancelled export never touches the file: what was there stays, and an
// empty file made for the export is removed again. A write goes to a private
// copy that replaces the file only when every write succeeded.
#pragma once

#include <cstdint>

#include "Filter/export/PSDwriter.h"
#include "Filter/records.h"

enum : int32_t {
    kImageFileLayered = 2,
    kImageFileJPEG = 5,
};

// The export pyramid could not be had: nothing was written.
constexpr OSErr kExportNothingWritten = -99;

// The entry of the save and drag paths. Clears *cancelled, runs the export
// under the progress window and answers 0, userCanceledErr (with *cancelled
// set) when the user stopped it, or the failure, which it also shows the
// user. The Globals result is as it was before.
OSErr WriteImageFile(Globals* g, FSRef* file, unsigned char* cancelled, int32_t kind);
OSErr WriteImageFile_Mac(Globals* g, FSRef* file, unsigned char* cancelled, int32_t kind);

OSErr ReallyWritePSDFile(Globals* g, FSRef* file, unsigned char* cancelled);
OSErr ReallyWritePSDFile_core(Globals* g, FSRef* file, unsigned char* cancelled, PSDdoc* doc);
OSErr ReallyWriteJPEGFile(Globals* g, FSRef* file, unsigned char* cancelled);

// The full-size render of one layer into target (the export pyramid), with
// the product's own row hooks. A product may replace it (Filter/defaults).
void GenerateOneLayer(Globals* g, PyramidDescriptor* target, int32_t layer, unsigned char* cancelled, PSDdoc* doc);
// The render of GenerateOneLayer once the target holds the source: the
// product's row hooks over the whole target in mode 2, with progress, the
// host's row for each step where it offers one, and the user's abort. The
// rectangles and preview state are as they were afterwards.
void RenderLayerOverItsSource(Globals* g, PyramidDescriptor* target, unsigned char* cancelled);
// The start of every export render once the filter rectangle is the
// target's: no pan, full-size rectangles, mode 2 into the export pyramid,
// the triangle wave, the product's pyramids and its PrerollManipulation.
void StartExportRender(Globals* g);
// An export's IPTC record with the task's keywords (those of the document
// when given) and the settings' keywords, and its EXIF record.
void InitExportRecords(Globals* g, const PSDdoc* doc, TIPTCThing* iptc, TEXIFThing* exif);
// The render of the JPEG kind. A product may replace it (Filter/defaults).
void GenerateOneLayerOfBasicResult(Globals* g, PyramidDescriptor* target, int32_t layer, unsigned char* cancelled,
                                   PSDdoc* doc);

// Writes the rendered pyramid of the JPEG kind as a JPEG file at the
// fork's mark, with its metadata; the caller cuts and closes the fork. A
// product may replace it (Filter/defaults).
OSErr WriteExportJPEG(Globals* g, PyramidDescriptor* pyramid, int16_t fork);
// The host's colour profile, when it offers one a picture may carry: its
// length and bytes, else 0 and null.
void HostICCProfile(const FilterRecord* fr, int32_t* length, void** data);

// Bytes per channel of the host's image mode and depth: 1, 2 or 4; and the
// export pyramid's format for them.
int32_t ExportBytesPerChannel(const FilterRecord* fr);
int32_t ExportPyramidFormat(int32_t bytesPerChannel);
void FillPSDdoc(Globals* g, PSDdoc* doc);

// The export's share of the dialog subsystem: the progress window and the
// standard alert. Filter/defaults gives bodies for a run without windows.
void CreateVerivProgressWindow(Globals* g);
void VerivProgressShowCancelling(Globals* g);
bool VerivProgressCancelPressed(Globals* g);
void DestroyVerivProgress(Globals* g);
// A caution alert with a message and an explanation; the item hit.
int16_t ShowOSAlertoid(const char* message, const char* explanation);
// A locked file or volume, or a folder or file not ours to change.
bool IsPermissionError(OSErr e);
