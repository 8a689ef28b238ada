// A product with plain row hooks: each row of the input is copied (or, in
// TestInvert, inverted) straight into the output row, so a run's output can
// be compared byte for byte with its input. The driver's tests run it; an
// effect starts from fade_product.cpp beside it.
//
// Switches for driver tests, from the environment:
//   GIMBALUX_TEST_REPEAT_ROW=N   render row N twice (repeatRow once)
//   GIMBALUX_TEST_FAIL_PREROLL=1 the preroll fails with -128
//   GIMBALUX_TEST_PREVIEW_SCALE=S before the final pass, render one preview
//                                 of the unfiltered source at scale S into
//                                 a preview item at (10, 20, 318, 428), as
//                                 the dialog would, and draw it
// In an export render (mode 2) each row goes through pixel output into the
// export target, opaque, its colour copied (or inverted) from the source
// there. Word 96 counts the rows rendered in the last pass.
//
// Its settings file: version 3, words 95, 97 and 50, the empty legacy
// preview block, then the JPEG preview block (versions 2 and later).
#include <cstdlib>
#include <cstring>

#include "Filter/driver/driver.h"
#include "Filter/files/filecore.h"
#include "Filter/hooks.h"
#include "Filter/output/Output_a_Pixel.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/files/settings_layout.h"
#include "Filter/dialog/zudaz.h"
#include "platform/files/forks.h"

#ifdef TEST_PRODUCT_INVERT
#define TEST_PRODUCT_NAME "TestInvert"
#else
#define TEST_PRODUCT_NAME "TestCopy"
#endif

namespace {

constexpr int32_t kWordLevel = 95;      // an integer setting
constexpr int32_t kWordRowsRendered = 96;
constexpr int32_t kWordFlag = 97;       // a boolean setting
constexpr int32_t kTailOffset = 500;
constexpr int32_t kSettingsVersion = 3;
constexpr int32_t kFirstVersionWithJPEG = 2;
constexpr int32_t kSettingsWords[] = {kWordLevel, kWordFlag, kWordGlueMode};
constexpr SettingsItem kSettingsItems[] = {
    SettingsWord(kWordLevel), SettingsWord(kWordFlag), SettingsWord(kWordGlueMode),
    kSettingsLegacyBlock,     SettingsJPEGBlock(kFirstVersionWithJPEG),
};
constexpr SettingsFileLayout kSettingsLayout{kSettingsVersion, kSettingsItems};

int32_t EnvInt(const char* name, int32_t fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

}  // namespace

const ProductConstants kProduct = {
    .name = TEST_PRODUCT_NAME,
    .settingsExtension = "tst",
    .presetType = FourCC("Tsts"),
    .defaultPresetName = TEST_PRODUCT_NAME " settings.tst",
    .parameterBlockBytes = kTailOffset + kTailBytes,
    .tailByteOffset = kTailOffset,
    .wordSpot = 81,
    .wordFresh = 89,
    .wordExportWidth = 92,
};

const OSType array[] = {FourCC("0001"), FourCC("0003"), FourCC("GLUE"), 0};

void ValidateParameters(Globals* g) {
    if (!EnsureParameterBlock(g)) return;
    GrabDefaultSettings(g);
}

void GrabDefaultSettings(Globals* g) {
    Word(g, kWordLevel) = 50;
    Word(g, kWordFlag) = 1;
    Word(g, kWordGlueMode) = 1;
}

void PrerollManipulation(Globals* g) {
    FixBuffersThatDependOnOutputDimensions(g);
    if (g->result != noErr) return;
    if (EnvInt("GIMBALUX_TEST_FAIL_PREROLL", 0)) {
        g->result = userCanceledErr;
        return;
    }
    g->progressDone = 0;
    g->moreRows = 1;
    g->nextRow = 0;
    g->repeatRow = 0;
    g->rowsSetUp = 1;
    g->effectState = 0;
    g->progressTotal = g->renderHeight + 1;
    Word(g, kWordRowsRendered) = 0;
}

namespace {

template <typename T>
void CopyRow(const FilterRecord* fr, int32_t width, T full, bool invert) {
    const int32_t planes = fr->outHiPlane - fr->outLoPlane + 1;
    // Only colour planes are inverted; a transparency plane is copied.
    const int32_t colourPlanes = fr->outTransparencyMask ? fr->outLayerPlanes : planes;
    const T* in = static_cast<const T*>(fr->inData);
    T* out = static_cast<T*>(fr->outData);
    if (!invert) {
        std::memcpy(out, in, size_t(width) * size_t(planes) * sizeof(T));
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t p = 0; p < planes; ++p) {
            T v = in[x * planes + p];
            out[x * planes + p] = (invert && p < colourPlanes) ? T(full - v) : v;
        }
    }
}

}  // namespace

namespace {

// An export row: the source under each pixel (what the export loaded into
// its target) goes out opaque through pixel output, as an effect's colour.
void ExportRow(Globals* g, bool invert) {
    const PyramidDescriptor* source = g->storage ? g->storage->exportTarget : nullptr;
    if (!PyramidHoldsPixels(source)) return;
    for (int32_t x = 0; x < g->renderWidth; ++x) {
        float colour[4];
        get_unitary_color(x, g->renderRow, source, 0, colour);
        for (int32_t k = 0; k < 3 && invert; ++k) colour[k] = 1.0f - colour[k];
        colour[3] = 1.0f;
        Output_a_Pixel(x, g->renderRow, colour, g);
    }
}

}  // namespace

void Manipulate1Line(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    CCUpdateProgressMulti(g, g->progressDone, g->progressTotal, 1);
    g->progressDone++;
    g->renderRow = g->nextRow;
    Word(g, kWordRowsRendered) += 1;
    const bool preview = Word(g, kWordInvocationMode) == kModeDialogPreview;

#ifdef TEST_PRODUCT_INVERT
    const bool invert = true;
#else
    const bool invert = false;
#endif
    if (preview) {
        DuplicateSource1Line(g);  // the whole proxy is in the buffers
    } else if (Word(g, kWordInvocationMode) == kModeExportRendering) {
        ExportRow(g, invert);
    } else if (fr->inData && fr->outData) {
        switch (fr->depth) {
            case 16: CopyRow<uint16_t>(fr, g->renderWidth, uint16_t(32768), invert); break;
            case 32: CopyRow<float>(fr, g->renderWidth, 1.0f, invert); break;
            default: CopyRow<uint8_t>(fr, g->renderWidth, uint8_t(255), invert); break;
        }
    }
    MaybeUpdateProgressivePreview(g, g->renderRow);

    if (g->renderRow == EnvInt("GIMBALUX_TEST_REPEAT_ROW", -1) && g->effectState == 0) {
        g->effectState = 1;
        g->repeatRow = 1;
    } else {
        g->repeatRow = 0;
        if (g->nextRow + 1 == g->renderHeight) {
            g->moreRows = 0;
            g->repeatRow = 0;
            g->nextRow = 0;
        } else {
            g->nextRow++;
        }
    }
    if (CCTestAbort(g)) g->result = userCanceledErr;
}

namespace {

// What the dialog does for its preview, without a window.
void RenderTestPreview(Globals* g, int32_t scale) {
    Word(g, kWordInvocationMode) = kModeDialogPreview;
    SetUpProxyForPreviewItem(g, Rect{10, 20, 318, 428});
    SetUpFilterRecordForProxy(g, scale);
    if (g->result != noErr) return;
    DoPreviewFiltration(g);
    // The preview view's redraw shows the rows the progressive drawing left.
    Xarvox(g, g->renderHeight, kPreviewItem);
    Word(g, kWordInvocationMode) = kModeHostFiltering;
}

}  // namespace

namespace {

// A key of another type than the product's keeps its value.
void ReadTestKey(Globals* g, PIReadDescriptor reader, DescriptorKeyID key) {
    if (key == FourCC("0001")) {
        HostGetInt(g, reader, &Word(g, kWordLevel));
    } else if (key == FourCC("0003")) {
        Boolean b = 0;
        if (HostGetBool(g, reader, &b) == noErr) Word(g, kWordFlag) = b ? 1 : 0;
    } else if (key == FourCC("GLUE")) {
        OSType v = 0;
        if (HostGetEnum(g, reader, &v) == noErr) Word(g, kWordGlueMode) = int32_t(v & 0xFF);
    }
}

}  // namespace

Boolean ReadScriptParams(Globals* g) {
    if (const int32_t scale = EnvInt("GIMBALUX_TEST_PREVIEW_SCALE", 0); scale > 0) RenderTestPreview(g, scale);
    return ReadScriptParamsWith(g, array, &ReadTestKey);
}

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) return WriteSettingsFileWith(g, fork, kSettingsLayout);
    if (mode != 0 || !writer) return noErr;
    HostPutInt(g, writer, FourCC("0001"), Word(g, kWordLevel));
    HostPutBool(g, writer, FourCC("0003"), Boolean(Word(g, kWordFlag) & 0xFF));
    HostPutEnum(g, writer, FourCC("GLUE"), FourCC("GLty"), OSType(Word(g, kWordGlueMode)));
    return noErr;
}

OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char, int32_t readType, unsigned char* found) {
    return ReadSettingsFileWith(g, file, readType, found, kSettingsLayout);
}

// The dialog's table: a ball (an angle in degrees) and a colour swatch; no
// setting is bound to them.
void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max) {
    *partner = -1;
    *main = -1;
    *kind = -1;
    *spare1 = *spare2 = *spare3 = *spare4 = -1;
    *extra = 0;
    *min = 0;
    *max = 100;
    if (item == 29 || item == 30) {
        *main = item;
        *kind = item == 29 ? kKindAngle : kKindSwatch;
    }
}

void DoTheFerret(TParameters* snapshot, Globals* g, unsigned char direction) {
    uint8_t* live = reinterpret_cast<uint8_t*>(Params(g));
    uint8_t* kept = reinterpret_cast<uint8_t*>(snapshot);
    for (int32_t w : kSettingsWords) {
        if (direction) {
            Word(g, w) = snapshot->w[w];
        } else {
            snapshot->w[w] = Word(g, w);
        }
    }
    if (direction) {
        std::memcpy(live + kTailOffset, kept + kTailOffset, kTailTextBytes);
    } else {
        std::memcpy(kept + kTailOffset, live + kTailOffset, kTailTextBytes);
    }
}
