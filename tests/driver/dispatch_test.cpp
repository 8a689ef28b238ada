// Selector dispatch and the parameter block, seen from the host.
#include <gtest/gtest.h>

#include <cstring>

#include "Filter/records.h"
#include "driver_support.h"
#include "platform/mac/memory.h"

using namespace testsupport;

namespace {

// The slot's handle begins with the record the plug-in keeps between calls.
const Globals& Kept(const fh::Plugin& p) { return *reinterpret_cast<const Globals*>(*reinterpret_cast<Handle>(p.data)); }

// Reads word n of the parameter block as an int32_t array, with no bounds check; n must lie inside
// the handle.
int32_t ParamWord(const fh::Plugin& p, int32_t n) { return reinterpret_cast<const int32_t*>(*p.parameters)[n]; }

// Every test gets a freshly loaded copy plug-in and a host set up on a 100x50, three-channel,
// 8-bit random image; if Setup fails, why is reported and the test stops.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = LoadPlugin(TEST_COPY_PLUGIN);
        src = RandomImage(100, 50, 3, 8, 1);
        std::string why;
        ASSERT_TRUE(host.Setup(*plugin, src, nullptr, &why)) << why;
    }
    std::unique_ptr<fh::Plugin> plugin;
    fh::FilterHost host;
    fh::Image src;
};

TEST_F(Dispatch, AboutFirstCreatesNothingAndLeavesTheResult) {
    EXPECT_EQ(host.About(*plugin), 0x7A7A);  // the host's preset result, untouched
    EXPECT_EQ(plugin->data, 0);
    EXPECT_EQ(plugin->parameters, nullptr);
}

// The Parameters call that creates the record sets freshParameters and the show-dialog word to 1;
// a second Parameters call finds the record already there and clears freshParameters to 0.
TEST_F(Dispatch, ParametersMarksOnlyTheCallThatCreatedTheRecord) {
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorParameters), 0);
    ASSERT_NE(plugin->data, 0);
    EXPECT_EQ(Kept(*plugin).freshParameters, 1);
    EXPECT_EQ(ParamWord(*plugin, kWordShowDialog), 1);
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorParameters), 0);
    EXPECT_EQ(Kept(*plugin).freshParameters, 0);
}

TEST_F(Dispatch, PrepareOnAnEmptySlotCreatesTheRecordWithoutFreshParameters) {
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
    ASSERT_NE(plugin->data, 0);
    EXPECT_EQ(Kept(*plugin).freshParameters, 0);
}

// These values cover negatives, the value just past the known selectors, a large value and the
// int16_t minimum; each returns -30100 only once the record and block exist.
TEST_F(Dispatch, UnknownSelectorsAnswerAfterTheRecordAndBlockExist) {
    for (int16_t selector : {int16_t(-1), int16_t(6), int16_t(100), int16_t(-32768)}) {
        EXPECT_EQ(host.CallSelector(*plugin, selector), -30100) << selector;
        EXPECT_NE(plugin->data, 0);
        EXPECT_NE(plugin->parameters, nullptr);
    }
}

TEST_F(Dispatch, RecordThatCannotBeAllocatedAnswersOutOfMemoryAndLeavesTheSlotEmpty) {
    {
        // Only inside this scope does the variable make the record's allocation fail. The later
        // successful Prepare on the same host shows that the failure left the slot empty and
        // usable.
        ScopedEnv fail("GIMBALUX_FAIL_NEW_HANDLE", "1");
        EXPECT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), -108);
    }
    EXPECT_EQ(plugin->data, 0);
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
    EXPECT_NE(plugin->data, 0);
}

TEST_F(Dispatch, RefusedParameterBlockStopsBeforeTheHandler) {
    // The sentinel 4242 shows that Prepare's handler never ran. data being set shows the record is
    // created before the block is asked for.
    host.options().failHandleAt = 1;
    host.record().bufferSpace = 4242;
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), -108);
    EXPECT_EQ(host.record().bufferSpace, 4242);  // Prepare did not run
    EXPECT_EQ(plugin->parameters, nullptr);
    EXPECT_NE(plugin->data, 0);
}

TEST_F(Dispatch, FreshBlockHoldsTheFrameworkDefaults) {
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
    ASSERT_NE(plugin->parameters, nullptr);
    EXPECT_EQ(GetHandleSize(plugin->parameters), 500 + 1044);
    EXPECT_EQ(ParamWord(*plugin, kWordGlueMode), 1);
    EXPECT_EQ(ParamWord(*plugin, kWordProxyScale), 1);
    EXPECT_EQ(ParamWord(*plugin, kWordInvocationMode), 0);
    EXPECT_EQ(ParamWord(*plugin, kWordRefreshByte), 1);
    EXPECT_EQ(ParamWord(*plugin, 76), -1);
    EXPECT_EQ(ParamWord(*plugin, 77), -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(*plugin->parameters) + 500, "TestCopy settings.tst");
    // The fresh words and the export size are there even though no
    // Parameters call came first.
    const int32_t fresh[] = {0, 0, 1, 100, 100};
    // Compares words 89 to 93 with fresh[w - 89], so word 91 must be 1 and words 92 and 93 must be
    // 100.
    for (int32_t w = 89; w <= 93; ++w) EXPECT_EQ(ParamWord(*plugin, w), fresh[w - 89]);
    // The block points at the plug-in's working record, which stays put.
    Globals* inBlock = nullptr;
    std::memcpy(&inBlock, *plugin->parameters + kByteGlobalsPointer, sizeof inBlock);
    // The stored pointer must point just past the kept Globals at the start of the data handle, so
    // the working record sits right behind it in the same handle.
    EXPECT_EQ(reinterpret_cast<const char*>(inBlock), *reinterpret_cast<Handle>(plugin->data) + sizeof(Globals));
}

TEST_F(Dispatch, ParametersFirstThenStartSetsTheFreshWords) {
    ASSERT_EQ(host.CallSelector(*plugin, filterSelectorParameters), 0);
    int32_t* words = reinterpret_cast<int32_t*>(*plugin->parameters);
    // Overwriting these words with 555 after the block exists shows that Start, not creation,
    // writes the values checked below.
    for (int32_t w = 89; w <= 93; ++w) words[w] = 555;  // changed after creation
    ASSERT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
    ASSERT_EQ(host.CallSelector(*plugin, filterSelectorStart), 0);
    // The words pointer is re-read from the handle after the calls instead of reusing the old one.
    words = reinterpret_cast<int32_t*>(*plugin->parameters);
    EXPECT_EQ(words[89], 0);
    EXPECT_EQ(words[90], 0);
    EXPECT_EQ(words[91], 1);
    EXPECT_EQ(words[92], 100);
    EXPECT_EQ(words[93], 100);
    EXPECT_EQ(Kept(*plugin).freshParameters, 0);
    // Finish the run so its memory goes back.
    while (host.record().outRect.bottom > host.record().outRect.top)
        ASSERT_EQ(host.CallSelector(*plugin, filterSelectorContinue), 0);
    EXPECT_EQ(host.liveBuffers(), 0);
}

TEST_F(Dispatch, TooSmallParameterHandleIsReplacedNotOverrun) {
    // A 16-byte handle filled with 0x5A is too small for the block; Prepare must swap in a full
    // default block instead of writing past its end.
    plugin->parameters = NewHandle(16);
    std::memset(*plugin->parameters, 0x5A, 16);
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
    ASSERT_NE(plugin->parameters, nullptr);
    EXPECT_EQ(GetHandleSize(plugin->parameters), 500 + 1044);
    EXPECT_EQ(ParamWord(*plugin, kWordGlueMode), 1);
}

TEST_F(Dispatch, ExistingBlockOfTheRightSizeIsKeptAsItIs) {
    ASSERT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
    Handle block = plugin->parameters;
    // Word 95 keeps 12345 and the handle stays the same object, so Prepare leaves a full-size
    // block alone.
    reinterpret_cast<int32_t*>(*block)[95] = 12345;
    ASSERT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
    EXPECT_EQ(plugin->parameters, block);
    EXPECT_EQ(ParamWord(*plugin, 95), 12345);
}

TEST_F(Dispatch, RecordOfAnotherInterfaceVersionIsRefused) {
    // A version one past the expected one is refused before the record is created, so data stays
    // 0.
    host.record().interfaceVersion = kFilterRecordInterfaceVersion + 1;
    EXPECT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), errPlugInHostInsufficient);
    EXPECT_EQ(plugin->data, 0);
}

TEST(Prepare, BufferRequestFollowsTheRenderSize) {
    struct Case {
        int32_t w, h, rowBufferLength;
    };
    // A fresh plug-in and host per size keep records from carrying over; bufferSpace must be 4 ×
    // rowBufferLength + 1112, e.g. 100x50 gives 4 × 2484 + 1112 = 11048.
    for (const Case& c : {Case{100, 50, 2484}, Case{2000, 3000, 8184}, Case{100, 2000, 4008}, Case{1, 1, 2187}}) {
        auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
        fh::FilterHost host;
        fh::Image img;
        img.allocate(c.w, c.h, 1, 8);
        ASSERT_TRUE(host.Setup(*plugin, img, nullptr, nullptr));
        ASSERT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), 0);
        EXPECT_EQ(host.record().bufferSpace, 4 * c.rowBufferLength + 1112) << c.w << "x" << c.h;
        EXPECT_EQ(Kept(*plugin).rowBufferLength, c.rowBufferLength);
        EXPECT_EQ(Kept(*plugin).rowBufferBytes, 4 * c.rowBufferLength);
        EXPECT_EQ(Kept(*plugin).savedFilterRect.right, c.w);
    }
}

}  // namespace
