// Dapplix's dialog as its nib lays it out agrees with its control table.
#include <gtest/gtest.h>

#include "effects/dapplix/guts_DapplixFilter.h"
#include "tests/ui/nib_check.h"

TEST(DapplixNib, TheDialogMatchesTheControlTable) {
    nib_check::ExpectDialogMatchesTable(GIMBALUX_SOURCE_DIR "/plugins/Dapplix/Resources/dapplix.nib", GetAssociations);
}
