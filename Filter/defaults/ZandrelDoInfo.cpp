// The product's quick-information window, in information mode: OK and
// Cancel close it, other commands are ignored.
#include "Filter/dialog/zudaz.h"

void ZandrelDoInfo(Globals* g) {
    VekZReply reply{};
    reply.globals = g;
    RunZudazWindowModally("quickinfo", &reply, kReplyModeInformation);
}
