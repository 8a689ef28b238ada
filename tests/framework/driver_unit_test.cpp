// The row driver's pieces in-process: host rectangles, cadences, tables and
// the allocation routines, on a record the test builds itself.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "platform/mac/memory.h"
#include "support/counting_buffers.h"
#include "support/in_process.h"

namespace {

// The fixture sets 3 planes and a filter rectangle of 100 rows by 200 columns whose top-left is at
// row 10, column 20. The same rectangle is copied into g.savedFilterRect so that both agree at the
// start.
class DriverUnit : public testsupport::InProcess {
protected:
    void SetUp() override {
        InProcess::SetUp();
        fr.planes = 3;
        fr.filterRect = Rect{10, 20, 110, 220};  // 100 rows, 200 columns
        g.savedFilterRect = fr.filterRect;
        active = this;
    }
    void TearDown() override {
        InProcess::TearDown();
        // Clears the static so that no pointer to a finished fixture stays behind.
        active = nullptr;
    }
    std::vector<std::pair<int32_t, int32_t>> progress;
    int32_t abortCalls = 0;
    // Static, because Abort and Progress are installed as plain function pointers and need a way
    // back to this fixture's counters.
    static DriverUnit* active;
    static Boolean Abort() {
        active->abortCalls++;
        return false;
    }
    static void Progress(int32_t done, int32_t total) { active->progress.emplace_back(done, total); }
};
DriverUnit* DriverUnit::active = nullptr;

// The in and out rectangles are the single row filter.top + nextRow. The mask spans two rows above
// that row and one row below it, clipped to the filter rectangle, and maskFirst/maskLast are those
// rows relative to filter.top. For example, row 50 gives in rows 60..61 and mask rows 58..62,
// which are relative rows 48..51.
TEST_F(DriverUnit, OneRowRectanglesAskForTheMaskRowsAroundTheRow) {
    struct Case {
        const char* name;
        Rect filter;
        bool haveMask;
        bool rowsSetUp;
        int32_t mode;
        int32_t nextRow;
        Rect in, mask;
        int32_t maskFirst, maskLast;
    };
    const Rect f{10, 20, 110, 220};
    // With no mask, or before the first pass, the mask is an empty rectangle at the filter's
    // top-left and the last mask row is -1, so no rows count. A nextRow past the end clamps to row
    // 99.
    const Case cases[] = {
        {"first row", f, true, true, 0, 0, {10, 20, 11, 220}, {10, 20, 12, 220}, 0, 1},
        {"middle row", f, true, true, 0, 50, {60, 20, 61, 220}, {58, 20, 62, 220}, 48, 51},
        {"last row", f, true, true, 0, 99, {109, 20, 110, 220}, {107, 20, 110, 220}, 97, 99},
        {"past the end clamps", f, true, true, 0, 140, {109, 20, 110, 220}, {107, 20, 110, 220}, 97, 99},
        {"one-row selection", {5, 0, 6, 8}, true, true, 0, 0, {5, 0, 6, 8}, {5, 0, 6, 8}, 0, 0},
        {"no mask", f, false, true, 0, 50, {60, 20, 61, 220}, {10, 20, 10, 20}, 0, -1},
        {"before the first pass", f, true, false, 0, 50, {60, 20, 61, 220}, {10, 20, 10, 20}, 0, -1},
        // An export renders in its own coordinates; the mask stays the document's.
        {"export", {0, 0, 100, 200}, true, true, 2, 50, {50, 0, 51, 200}, {58, 20, 62, 220}, 48, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fr.filterRect = c.filter;
        fr.haveMask = c.haveMask;
        g.rowsSetUp = c.rowsSetUp;
        // The invocation mode is set for each case; mode 2 is the one the table marks as an
        // export.
        Word(&g, kWordInvocationMode) = c.mode;
        g.nextRow = c.nextRow;
        SetOneRowHighRects(&g);
        EXPECT_EQ(std::memcmp(&fr.inRect, &c.in, sizeof(Rect)), 0)
            << fr.inRect.top << "," << fr.inRect.left << "," << fr.inRect.bottom << "," << fr.inRect.right;
        EXPECT_EQ(std::memcmp(&fr.outRect, &c.in, sizeof(Rect)), 0);
        EXPECT_EQ(std::memcmp(&fr.maskRect, &c.mask, sizeof(Rect)), 0)
            << fr.maskRect.top << "," << fr.maskRect.left << "," << fr.maskRect.bottom << "," << fr.maskRect.right;
        EXPECT_EQ(g.maskFirstRow, c.maskFirst);
        EXPECT_EQ(g.maskLastRow, c.maskLast);
        // Every case also fixes the same side values. The highest input plane is 2, for three
        // planes. The input rate is 0x10000, which is scale 1 in 16.16 fixed point. The mask
        // padding is -1 and the proxy scale is 1.
        EXPECT_EQ(fr.inHiPlane, 2);
        EXPECT_EQ(fr.inputRate, 0x10000);
        EXPECT_EQ(fr.maskPadding, -1);
        EXPECT_EQ(Word(&g, kWordProxyScale), 1);
    }
}

// In full-size mode the input and mask rectangles both equal the whole filter rectangle. The mask
// rows run from 0 to 99, and the render size is 200 wide by 100 high.
TEST_F(DriverUnit, FullsizeRectanglesCoverTheFilterRectangle) {
    fr.haveMask = true;
    g.rowsSetUp = 1;
    Word(&g, kWordInvocationMode) = 2;
    SetFullsizeRects(&g);
    const Rect f{10, 20, 110, 220};
    EXPECT_EQ(std::memcmp(&fr.inRect, &f, sizeof f), 0);
    EXPECT_EQ(std::memcmp(&fr.maskRect, &f, sizeof f), 0);  // not moved, even in an export
    EXPECT_EQ(g.maskFirstRow, 0);
    EXPECT_EQ(g.maskLastRow, 99);
    EXPECT_EQ(g.renderWidth, 200);
    EXPECT_EQ(g.renderHeight, 100);
}

// CCTestAbort asks the host only on every 32nd call: 100 calls reach it 3 times. In the dialog
// preview it answers false without asking. 64 more calls in export mode then reach the host twice.
TEST_F(DriverUnit, AbortIsAskedEvery32ndPollAndNeverInThePreview) {
    fr.abortProc = &Abort;
    for (int i = 0; i < 100; ++i) CCTestAbort(&g);
    EXPECT_EQ(abortCalls, 3);
    Word(&g, kWordInvocationMode) = kModeDialogPreview;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(CCTestAbort(&g));
    EXPECT_EQ(abortCalls, 3);
    Word(&g, kWordInvocationMode) = kModeExportRendering;
    for (int i = 0; i < 64; ++i) CCTestAbort(&g);
    EXPECT_EQ(abortCalls, 5);
}

// Done 0 is reported. Steps 1, 2 and 3 are within 4 of the last report, and the 32-call cadence
// has not come round. Done 10 jumps by more than 4, so it is reported and the count restarts.
TEST_F(DriverUnit, ProgressReportsFirstRowEvery32ndCallAndJumps) {
    fr.progressProc = &Progress;
    for (int32_t done : {0, 1, 2, 3, 10, 11, 12}) CCUpdateProgressMulti(&g, done, 50, 1);
    // 0 always; 10 jumped by more than 4 and restarts the count.
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 50}, {10, 50}}));
    progress.clear();
    // Counting from the report at 10, the 32nd later call is done 42 and the 64th is done 74.
    // Steps of 1 never count as jumps.
    for (int32_t done = 13; done < 13 + 64; ++done) CCUpdateProgressMulti(&g, done, 100, 1);
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{42, 100}, {74, 100}}));
    progress.clear();
    // In the dialog preview nothing is reported, not even done 0.
    Word(&g, kWordInvocationMode) = kModeDialogPreview;
    for (int32_t done = 0; done < 40; ++done) CCUpdateProgressMulti(&g, done, 40, 1);
    EXPECT_TRUE(progress.empty());
}

// The triangle rises by 2 up to 254 at index 127, then 511 - 2i falls from 255 to 1. odds[i] is
// i/(255-i), which is 0 at i = 0. Index 255, where that would divide by zero, is pinned at 1e8.
TEST_F(DriverUnit, TrianglesAndOddsTables) {
    MakeTriangleWave(&g);
    for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(storage->triangleWave[i], i <= 127 ? 2 * i : 511 - 2 * i);
    EXPECT_EQ(storage->triangleWave[127], 254);
    EXPECT_EQ(storage->triangleWave[128], 255);
    EXPECT_EQ(storage->triangleWave[255], 1);
    EXPECT_EQ(storage->odds[0], 0.0f);
    EXPECT_EQ(storage->odds[255], 1e8f);
    EXPECT_LT(storage->odds[127], 1.0f);
    EXPECT_GT(storage->odds[127], 0.99f);
    EXPECT_GT(storage->odds[128], 1.0f);
    EXPECT_LT(storage->odds[128], 1.01f);
    // The odds of i/255: i / (255 - i), to within the single-precision rounding of i/255.
    for (int32_t i = 1; i < 255; ++i) EXPECT_NEAR(storage->odds[i], i / (255.0 - i), 1e-5 * i / (255.0 - i) * 255) << i;
}

// The row buffer holds 4-byte floats, and its length is the render width plus 4. Width 100 needs
// 104 floats, which the 416 bytes already hold, so the pointer stays. Width 101 needs 105 floats,
// so the buffer is reallocated to 420 bytes.
TEST_F(DriverUnit, RowBufferGrowsOnlyForAWiderRender) {
    g.rowBufferBytes = 4 * 104;
    g.rowBuffer = static_cast<float*>(RobustNewPtr(g.rowBufferBytes, &g.rowBufferHostId, nullptr));
    float* before = g.rowBuffer;
    fr.inRect = Rect{0, 0, 1, 100};  // 100 + 4 fits
    FixBuffersThatDependOnOutputDimensions(&g);
    EXPECT_EQ(g.rowBuffer, before);
    EXPECT_EQ(g.rowBufferLength, 104);
    fr.inRect = Rect{0, 0, 1, 101};
    FixBuffersThatDependOnOutputDimensions(&g);
    EXPECT_EQ(g.rowBufferBytes, 4 * 105);
    ASSERT_NE(g.rowBuffer, nullptr);
    g.rowBuffer[104] = 1.0f;  // the whole new length is usable (ASan watches)
    EXPECT_EQ(g.result, 0);
    // Disposal nulls the caller's pointer, which the last check relies on. With null host procs,
    // plain memory is used throughout.
    RobustDisposePtr(reinterpret_cast<void**>(&g.rowBuffer), &g.rowBufferHostId, nullptr);
    EXPECT_EQ(g.rowBuffer, nullptr);
}

using FakeSuite = testsupport::CountingBuffers;

// RobustNewPtr tries the host buffer suite first. A successful allocate and lock leaves a non-null
// id and one live host buffer, and disposal gives that buffer back and nulls p.
TEST(Allocation, HostBuffersFirstPlainMemoryOtherwise) {
    FakeSuite::Reset();
    BufferProcs procs = FakeSuite::Procs();
    BufferID id = nullptr;
    FakeSuite::lockFails = false;
    void* p = RobustNewPtr(64, &id, &procs);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(id, nullptr);
    EXPECT_EQ(FakeSuite::live, 1);
    RobustDisposePtr(&p, &id, &procs);
    EXPECT_EQ(FakeSuite::live, 0);
    EXPECT_EQ(p, nullptr);

    // Allocated but not lockable: the host buffer goes back, plain memory serves.
    FakeSuite::lockFails = true;
    p = RobustNewPtr(64, &id, &procs);
    ASSERT_NE(p, nullptr);
    // The id is null and no host buffer stays live, so only plain memory is in use.
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(FakeSuite::live, 0);
    RobustDisposePtr(&p, &id, &procs);

    // An incomplete suite is not used at all.
    BufferProcs incomplete = procs;
    // With spaceProc missing, the suite is skipped entirely: its request count does not move.
    incomplete.spaceProc = nullptr;
    const int32_t before = FakeSuite::requests;
    p = RobustNewPtr(64, &id, &incomplete);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FakeSuite::requests, before);
    RobustDisposePtr(&p, &id, &incomplete);
    // lockFails is static in the fake suite, so it is reset here to keep later tests from
    // inheriting failing locks.
    FakeSuite::lockFails = false;
}

// Push saves the in, out and mask rectangles, the proxy scale, the pan, the invocation mode and
// the next row, and Pop restores them. A change to filterRect.top made between the two survives
// the pop.
TEST_F(DriverUnit, RectStateRoundTripsButNotTheFilterTop) {
    fr.inRect = Rect{1, 2, 3, 4};
    fr.outRect = Rect{5, 6, 7, 8};
    fr.maskRect = Rect{9, 10, 11, 12};
    Word(&g, kWordProxyScale) = 3;
    Word(&g, kWordPanX) = 40;
    Word(&g, kWordPanY) = 50;
    Word(&g, kWordInvocationMode) = 0;
    g.nextRow = 17;
    // Value-initialised so that Push writes into a zeroed record.
    StateStructure s{};
    PushRectAndPreviewState(&s, &g);
    fr.inRect = fr.outRect = fr.maskRect = Rect{0, 0, 0, 0};
    Word(&g, kWordProxyScale) = 1;
    Word(&g, kWordPanX) = Word(&g, kWordPanY) = 0;
    Word(&g, kWordInvocationMode) = 2;
    g.nextRow = 0;
    fr.filterRect.top = 77;
    PopRectAndPreviewState(&s, &g);
    EXPECT_EQ(fr.inRect.right, 4);
    EXPECT_EQ(fr.outRect.top, 5);
    EXPECT_EQ(fr.maskRect.bottom, 11);
    EXPECT_EQ(Word(&g, kWordProxyScale), 3);
    EXPECT_EQ(Word(&g, kWordPanX), 40);
    EXPECT_EQ(Word(&g, kWordPanY), 50);
    EXPECT_EQ(Word(&g, kWordInvocationMode), 0);
    EXPECT_EQ(g.nextRow, 17);
    EXPECT_EQ(fr.filterRect.top, 77);
}

}  // namespace
