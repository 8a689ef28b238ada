// Dapplix's dialog as its nib lays it out agrees with its control table.
#include <gtest/gtest.h>

#include "effects/dapplix/guts_DapplixFilter.h"
#include "tests/ui/nib_check.h"

TEST(DapplixNib, TheDialogMatchesTheControlTable) {
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceFromFile(GIMBALUX_SOURCE_DIR "/plugins/Dapplix/Resources/dapplix.nib", &nib), noErr);
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, "xparams", &w), noErr);
    for (const std::string& problem : nib_check::CheckWindowAgainstTable(w, GetAssociations)) ADD_FAILURE() << problem;
    DisposeWindow(w);
    DisposeNibReference(nib);
}
