// The render of the JPEG export kind: exactly as many rows as the image
// has, without asking the host for rows; the product's settings, the pan,
// the mode and the host's rectangles are as they were afterwards.
#include <cstring>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/export/rendercore.h"

void GenerateOneLayerOfBasicResult(Globals* g, PyramidDescriptor* target, int32_t, unsigned char* cancelled,
                                   PSDdoc* doc) {
    if (!target) return;
    FilterRecord* fr = g->filterRecord;
    StateStructure state;
    PushRectState(&state, g);
    const int32_t panX = Word(g, kWordPanX), panY = Word(g, kWordPanY), mode = Word(g, kWordInvocationMode);
    std::vector<uint8_t> settings(size_t(kProduct.parameterBlockBytes));
    std::memcpy(settings.data(), Params(g), settings.size());

    Fill_a_Pyramid(target, g);
    const Rect hostFilterRect = fr->filterRect;
    fr->filterRect = Rect{0, 0, int16_t(target->levelHeight[0]), int16_t(target->levelWidth[0])};
    if (g->result == noErr) {
        StartExportRender(g);
        const int32_t rows = doc ? doc->height : target->levelHeight[0];
        for (int32_t row = 0; row < rows && g->result == noErr; ++row) {
            if (!*cancelled) {
                Manipulate1Line(g);
                if (g->result == userCanceledErr) {
                    g->result = noErr;
                    *cancelled = 1;
                    VerivProgressShowCancelling(g);
                }
            }
            if (row % 8 != 0 && !*cancelled && CCTestAbort(g)) {
                *cancelled = 1;
                VerivProgressShowCancelling(g);
            }
        }
        Postroll(g);
    }
    fr->filterRect = hostFilterRect;
    PopRectState(&state, g);
    std::memcpy(Params(g), settings.data(), settings.size());
    Word(g, kWordPanX) = panX;
    Word(g, kWordPanY) = panY;
    Word(g, kWordInvocationMode) = mode;
    SetUpFilterRecordForProxy(g, Word(g, kWordProxyScale));
}
