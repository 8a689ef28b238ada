// Rolvane's dialog as its nib lays it out agrees with its control table.
#include <gtest/gtest.h>

#include "effects/rolvane/guts_RolvaneFilter.h"
#include "tests/ui/nib_check.h"

TEST(RolvaneNib, TheDialogMatchesTheControlTable) {
    nib_check::ExpectDialogMatchesTable(GIMBALUX_SOURCE_DIR "/plugins/Rolvane/Resources/rolvane.nib", GetAssociations);
}
