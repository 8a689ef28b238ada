// Export entry points: the document description, the export pyramid, the
// order of render and write, and telling the user when an export fails.
#include "Filter/export/rendercore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Filter/dialog/UIMac2.h"
#include "Filter/files/PreviewCompressPyr.h"
#include "Filter/driver/driver.h"
#include "Filter/export/exif.h"
#include "Filter/files/file_icons.h"
#include "Filter/files/filecore.h"
#include "Filter/files/filestuff.h"
#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/preview.h"
#include "Filter/export/iptc.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "Filter/export/tagginess.h"
#include "platform/files/appledouble.h"
#include "platform/files/forks.h"

namespace {

const char* FileName(const FSRef* file) {
    const char* slash = std::strrchr(file->path, '/');
    return slash ? slash + 1 : file->path;
}

// The file layer's open never creates: an export into a file that is not
// there yet makes it first, noted as made for this write so that a failed
// write takes it away again. The data fork is opened without the kind's
// Finder type and creator, which are stamped once the file is complete: a
// failed export leaves the file's Finder information as it was too.
OSErr OpenForExport(FSRef* file, int16_t* fork) {
    const int fd = open(file->path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        ForkNoteCreatedFile(file->path);
    } else if (errno != EEXIST) {
        return OSErrFromErrno(errno);
    }
    return OpenAFileRef(file, fork, 1, kFileKindSettings);
}

// After a failed or cancelled export: an empty file (made by the caller for
// the export, or by the export itself) does not stay behind.
void DiscardEmptyFile(const FSRef* file) {
    struct stat st;
    if (lstat(file->path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
    if (unlink(file->path) == 0) RemoveAppleDouble(file->path);
}

void ReportExportFailure(Globals* g, const FSRef* file, OSErr e) {
    char message[4400], explanation[600];
    std::snprintf(message, sizeof message, "\"%s\" could not be saved.", FileName(file));
    if (e == fsDataTooBigErr) {
        const Rect& f = g->savedFilterRect;
        std::snprintf(message, sizeof message, "The image is too large to be saved as \"%s\".", FileName(file));
        std::snprintf(explanation, sizeof explanation,
                      "A Photoshop file holds at most %d pixels on a side and 2 GB of pixels per layer; this image "
                      "is %d x %d pixels at %d bits per channel.",
                      int(kPSDMaxSide), int(f.right - f.left), int(f.bottom - f.top),
                      int(8 * ExportBytesPerChannel(g->filterRecord)));
    } else if (e == kExportNothingWritten) {
        std::snprintf(explanation, sizeof explanation,
                      "There is not enough memory to hold the whole image at full size.");
    } else if (e == dskFulErr) {
        std::snprintf(explanation, sizeof explanation, "The disk is full.");
    } else if (IsPermissionError(e)) {
        std::snprintf(explanation, sizeof explanation,
                      "The file or its folder is locked, read-only or not yours to change (error %d).", int(e));
    } else if (e == fnfErr || e == dirNFErr) {
        std::snprintf(explanation, sizeof explanation, "The folder of the file is gone (error %d).", int(e));
    } else {
        std::snprintf(explanation, sizeof explanation, "The export ended with error %d.", int(e));
    }
    ShowOSAlertoid(message, explanation);
}

OSErr WriteSections(Globals* g, int16_t fork, PSDdoc* doc, const TIPTCThing* iptc, const TEXIFThing* exif) {
    const PyramidDescriptor* pyr = &g->storage->exportPyramid;
    PSDSink sink = PSDWritingSink(fork);
    WrPSD_file_header_section(pyr, doc, &sink);
    WrPSD_color_mode_data_section(pyr, doc, &sink);
    WrPSD_image_resources_section(pyr, doc, iptc, exif, &sink, g);
    WrPSD_layer_and_mask_section(g, pyr, doc, &sink);
    WrPSD_image_data_section(pyr, doc, &sink);
    if (sink.status != noErr) {
        // A failure the fork did not see itself (not a failed write): leave
        // nothing of the half-written document in place.
        MoveFilePointerToBegining(fork);
        TruncateFile(fork);
        VekCloseFile(fork);
        return sink.status;
    }
    const OSErr cut = TruncateFile(fork);
    const OSErr closed = VekCloseFile(fork);
    return cut != noErr ? cut : closed;
}

}  // namespace

bool IsPermissionError(OSErr e) {
    return e == wPrErr || e == permErr || e == wrPermErr || e == afpAccessDenied || e == -45 /* fLckdErr */ ||
           e == -46 /* vLckdErr */;
}

void HostICCProfile(const FilterRecord* fr, int32_t* length, void** data) {
    // Exported pictures are RGB: a grey document's profile would describe
    // colours they do not hold, so other programs would misread them.
    const bool grey = fr && (fr->imageMode == plugInModeGrayScale || fr->imageMode == plugInModeGray16 ||
                             fr->imageMode == plugInModeGray32);
    const bool offered = fr && fr->iCCprofileData && fr->iCCprofileSize > 0 && fr->canUseICCProfiles && !grey;
    *length = offered ? fr->iCCprofileSize : 0;
    *data = offered ? const_cast<uint8_t*>(fr->iCCprofileData) : nullptr;
}

int32_t ExportBytesPerChannel(const FilterRecord* fr) {
    const int16_t mode = fr->imageMode, depth = fr->depth;
    if ((mode == plugInModeGrayScale || mode == plugInModeRGBColor) && depth <= 8) return 1;
    if ((mode == plugInModeGray16 || mode == plugInModeRGB48) && depth == 16) return 2;
    if (mode == plugInModeRGB96 || mode == plugInModeGray32 || depth == 32) return 4;
    return 1;
}

int32_t ExportPyramidFormat(int32_t bytesPerChannel) {
    return bytesPerChannel == 2 ? kPyrRGBA16 : bytesPerChannel == 4 ? kPyrRGBAFloat : kPyrRGBA8Packed;
}

void FillPSDdoc(Globals* g, PSDdoc* doc) {
    const Rect& f = g->savedFilterRect;
    int32_t exportKind = 0;
    std::memcpy(&exportKind, reinterpret_cast<const uint8_t*>(Params(g)) + kProduct.tailByteOffset + kTailExportKindOffset,
                sizeof exportKind);
    *doc = PSDdoc{4, 1, int32_t(f.right) - f.left, int32_t(f.bottom) - f.top, 1, exportKind,
                  ExportBytesPerChannel(g->filterRecord), 0, -1};
}

OSErr WriteImageFile(Globals* g, FSRef* file, unsigned char* cancelled, int32_t kind) {
    unsigned char ignored = 0;
    if (!cancelled) cancelled = &ignored;
    *cancelled = 0;
    return WriteImageFile_Mac(g, file, cancelled, kind);
}

OSErr WriteImageFile_Mac(Globals* g, FSRef* file, unsigned char* cancelled, int32_t kind) {
    if (!g || !g->storage || !file) return kFileParamErr;
    // The export's outcome is its answer; the dialog's run goes on as before.
    const int16_t resultBefore = g->result;
    CreateVerivProgressWindow(g);
    OSErr e = kFileParamErr;
    if (kind == kImageFileLayered) e = ReallyWritePSDFile(g, file, cancelled);
    else if (kind == kImageFileJPEG) e = ReallyWriteJPEGFile(g, file, cancelled);
    DestroyVerivProgress(g);
    SetArrowCursor();
    // The preview draws nothing while an export renders: it shows the
    // dialog's rendering again now.
    if (ControlRef preview = GetZudazItem(g->dialogWindow, kPreviewItem)) HIViewSetNeedsDisplay(preview, true);
    g->result = resultBefore;
    if (e != noErr && !*cancelled) ReportExportFailure(g, file, e);
    return e;
}

namespace {

// Every export renders in mode 2 into the export pyramid, with the dialog's
// rectangles and preview state saved for after.
void BeginExportRender(Globals* g, StateStructure* state, PSDdoc* doc) {
    PushRectAndPreviewState(state, g);
    Word(g, kWordInvocationMode) = kModeExportRendering;
    g->storage->exportTarget = &g->storage->exportPyramid;
    FillPSDdoc(g, doc);
    g->exportLayerIndex = 0;
}

}  // namespace

void StartExportRender(Globals* g) {
    UponFinalFiltrationTasks(g);
    SetFullsizeRects(g);
    Word(g, kWordInvocationMode) = kModeExportRendering;
    g->storage->exportTarget = &g->storage->exportPyramid;
    MakeTriangleWave(g);
    MaybeAllocatePyramids(g);
    if (g->result == noErr) PrerollManipulation(g);
}

void InitExportRecords(Globals* g, const PSDdoc* doc, TIPTCThing* iptc, TEXIFThing* exif) {
    InitIPTC(iptc);
    AddTaskSpecificKeywords(iptc, doc);
    AddSettingsSpecificKeywords(iptc, g);
    InitEXIF(exif);
}

void RenderLayerOverItsSource(Globals* g, PyramidDescriptor* target, unsigned char* cancelled) {
    if (!target) return;
    FilterRecord* fr = g->filterRecord;
    const bool advanceable = Advanceable(g);
    StateStructure state;
    PushRectAndPreviewState(&state, g);
    const Rect hostFilterRect = fr->filterRect;
    fr->filterRect = Rect{0, 0, int16_t(target->levelHeight[0]), int16_t(target->levelWidth[0])};
    StartExportRender(g);

    // As in every run, rows go on while there are rows and nothing failed.
    for (int32_t row = 0; g->moreRows && g->result == noErr; ++row) {
        if (advanceable) {
            SetOneRowHighRects(g);
            g->result = HostAdvanceState(g);
            if (g->result != noErr) break;
        }
        if (!*cancelled) {
            Manipulate1Line(g);
            // The row hook's own abort test answered: the user stopped the export.
            if (g->result == userCanceledErr) {
                g->result = noErr;
                *cancelled = 1;
                g->moreRows = 0;
                VerivProgressShowCancelling(g);
            }
        }
        // Seven rows in eight are tested; row 0 is not. The host's stop
        // and the progress window's Cancel are the user's alike.
        if (row % 8 != 0 && !*cancelled && (CCTestAbort(g) || VerivProgressCancelPressed(g))) {
            *cancelled = 1;
            g->moreRows = 0;
            VerivProgressShowCancelling(g);
        }
    }
    Postroll(g);
    fr->filterRect = hostFilterRect;
    PopRectAndPreviewState(&state, g);
}

OSErr ReallyWritePSDFile(Globals* g, FSRef* file, unsigned char* cancelled) {
    StateStructure state;
    PSDdoc doc;
    BeginExportRender(g, &state, &doc);
    const OSErr e = ReallyWritePSDFile_core(g, file, cancelled, &doc);
    PopRectAndPreviewState(&state, g);
    return e;
}

OSErr ReallyWritePSDFile_core(Globals* g, FSRef* file, unsigned char* cancelled, PSDdoc* doc) {
    Storage* s = g->storage;
    InitPyramidProcs(&s->exportPyramid, g);

    TIPTCThing iptc;
    TEXIFThing exif;
    InitExportRecords(g, doc, &iptc, &exif);
    // Built once, before anything is measured: a block that cannot be had
    // is then missing from the measure and the file alike.
    build_IPTC_resource(&iptc, 0, 0);
    build_EXIF_resource(&exif, 0, 0);

    OSErr result = PSDDocumentFits(g, doc, &iptc, &exif);
    if (result == noErr) {
        result = kExportNothingWritten;
        if (TryToAllocatePyramid_new(&s->exportPyramid, doc->width, doc->height,
                                     ExportPyramidFormat(doc->bytesPerChannel), 0)) {
            Word(g, kWordInvocationMode) = kModeExportRendering;
            s->exportTarget = &s->exportPyramid;
            g->result = noErr;
            GenerateOneLayer(g, &s->exportPyramid, doc->firstLayer, cancelled, doc);
            if (*cancelled) {
                result = userCanceledErr;
            } else if (g->result != noErr) {
                result = g->result;
            } else {
                int16_t fork = 0;
                result = OpenForExport(file, &fork);
                if (result == noErr) result = WriteSections(g, fork, doc, &iptc, &exif);
            }
        }
    }
    if (result == noErr) {
        MaybeAddOSXIcon(&s->exportPyramid, file);
        MacApplyTypeCreator_ref(file, FourCC("8BPS"), FourCC("8BIM"));
    }
    if (result != noErr) DiscardEmptyFile(file);
    DisposePyramidData(&s->exportPyramid);
    dispose_IPTC_resource_memory(&iptc, 0);
    dispose_EXIF_resource_memory(&exif, 0);
    return result;
}

OSErr ReallyWriteJPEGFile(Globals* g, FSRef* file, unsigned char* cancelled) {
    Storage* s = g->storage;
    StateStructure state;
    PSDdoc doc;
    BeginExportRender(g, &state, &doc);

    InitPyramidProcs(&s->exportPyramid, g);
    OSErr result = kExportNothingWritten;
    if (TryToAllocatePyramid_new(&s->exportPyramid, doc.width, doc.height, kPyrRGBA8Packed, 0)) {
        g->result = noErr;
        GenerateOneLayerOfBasicResult(g, &s->exportPyramid, doc.firstLayer, cancelled, &doc);
        if (*cancelled) {
            result = userCanceledErr;
        } else if (g->result != noErr) {
            result = g->result;
        } else {
            int16_t fork = 0;
            result = OpenForExport(file, &fork);
            if (result == noErr) {
                const OSErr written = WriteExportJPEG(g, &s->exportPyramid, fork);
                if (written != noErr) {
                    MoveFilePointerToBegining(fork);
                    TruncateFile(fork);
                    VekCloseFile(fork);
                    result = written;
                } else {
                    const OSErr cut = TruncateFile(fork);
                    const OSErr closed = VekCloseFile(fork);
                    result = cut != noErr ? cut : closed;
                }
            }
        }
    }
    if (result == noErr) {
        MaybeAddOSXIcon(&s->exportPyramid, file);
        MacApplyTypeCreator_ref(file, FourCC("JPEG"), FourCC("8BIM"));
    }
    if (result != noErr) DiscardEmptyFile(file);
    DisposePyramidData(&s->exportPyramid);
    PopRectAndPreviewState(&state, g);
    return result;
}
