// Rolvane's dialog as its nib lays it out agrees with its control table.
#include <gtest/gtest.h>

#include "effects/rolvane/guts_RolvaneFilter.h"
#include "tests/ui/nib_check.h"

TEST(RolvaneNib, TheDialogMatchesTheControlTable) {
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceFromFile(GIMBALUX_SOURCE_DIR "/plugins/Rolvane/Resources/rolvane.nib", &nib), noErr);
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, "xparams", &w), noErr);
    for (const std::string& problem : nib_check::CheckWindowAgainstTable(w, GetAssociations)) ADD_FAILURE() << problem;
    DisposeWindow(w);
    DisposeNibReference(nib);
}
