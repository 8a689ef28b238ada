// The standard caution alert: a window of the toolkit over the window in
// front whenever windows have input (a display, a script); with no window
// system at all it speaks on stderr and answers OK.
#include "Filter/product.h"
#include "Filter/export/rendercore.h"
#include "platform/ui/toolkit.h"

int16_t ShowOSAlertoid(const char* message, const char* explanation) {
    UIAlertRequest request;
    request.type = kUIAlertCaution;
    request.clientName = kProduct.name;
    request.message = message;
    request.explanation = explanation;
    UIRunStandardAlert(request);
    return 1;
}
