// A document mode the product cannot render.
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/services.h"

void ShowRefusalMessage3() {
    VekZReply reply{};
    ShowZudazAlertoid("no multichannel", &reply);
}
