// The keyword Rolvane adds to exported images: the glue mode's name, none
// for "normal" or a value outside the modes.
#include "Filter/export/iptc.h"
#include "rolvane_support.h"

using namespace rolvane;

namespace {

TEST(RolvaneKeywords, TheGlueModeIsNamed) {
    const struct {
        int32_t glue;
        std::vector<std::string> keywords;
    } cases[] = {{1, {}}, {2, {"procedural +"}}, {24, {"similarity"}}, {62, {"screendim"}}, {0, {}}, {99, {}}};
    InProcess run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glue);
        run.W(kWordGlueMode) = c.glue;
        TIPTCThing r;
        InitIPTC(&r);
        AddSettingsSpecificKeywords(&r, &run.g);
        std::vector<std::string> got;
        for (int32_t k = 0; k < r.keywordCount; ++k) got.emplace_back(r.keywords[k]);
        EXPECT_EQ(got, c.keywords);
    }
}

}  // namespace
