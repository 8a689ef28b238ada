// Handles and pointers on the real heap, with nothing steered.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/mac/memory.h"

namespace {

// Used to check that new and newly grown memory arrives zeroed.
bool AllZero(const char* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(RealHeap, HandlesAndPointersAreZeroFilledAndKeepTheirContentWhenResized) {
    // A negative size gives null for handles and pointers alike.
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(NewPtr(-1), nullptr);
    for (const int32_t size : {0, 1, 100, 1 << 20}) {
        SCOPED_TRACE(size);
        Handle h = NewHandle(size);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(*h, nullptr);  // an empty handle still points somewhere
        EXPECT_EQ(GetHandleSize(h), size);
        EXPECT_TRUE(AllZero(*h, size));
        std::memset(*h, 7, size_t(size));
        ASSERT_EQ(SetHandleSize(h, size + 50), 0);
        EXPECT_EQ(GetHandleSize(h), size + 50);
        for (int32_t i = 0; i < size; ++i) ASSERT_EQ((*h)[i], 7) << i;
        // Growing a handle keeps its old bytes and zeroes the 50 new ones.
        EXPECT_TRUE(AllZero(*h + size, 50));
        ASSERT_EQ(SetHandleSize(h, size / 2), 0);
        EXPECT_EQ(GetHandleSize(h), size / 2);
        // A negative size is refused with −50, and the handle keeps its size.
        EXPECT_EQ(SetHandleSize(h, -1), -50);
        EXPECT_EQ(GetHandleSize(h), size / 2);
        DisposeHandle(h);
        Ptr p = NewPtr(size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllZero(p, size));
        DisposePtr(p);
    }
    DisposeHandle(nullptr);
    EXPECT_EQ(GetHandleSize(nullptr), 0);
}

// The heap refuses what the address space cannot hold: nothing is handed out
// and a handle that cannot grow stays as it was.
TEST(RealHeap, ARefusedAllocationGivesNullAndARefusedGrowthLeavesTheHandle) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own heaps do not run under an address-space limit";
#else
    // The child sets the limit, so the test process keeps its own address space unchanged.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Handle h = NewHandle(16);
        if (!h) _exit(10);
        std::memset(*h, 9, 16);
        // 1 GiB, used as both the soft and the hard limit.
        const rlimit limit{size_t(1) << 30, size_t(1) << 30};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
        // 1.5 GiB, which is 1610612736 and still fits in int32.
        const int32_t huge = int32_t(1.5 * (1 << 30));
        if (NewHandle(huge) != nullptr) _exit(12);
        if (NewPtr(huge) != nullptr) _exit(13);
        // Growing the handle must fail with −108 and leave it at 16 bytes holding 9s.
        if (SetHandleSize(h, huge) != -108) _exit(14);
        if (GetHandleSize(h) != 16) _exit(15);
        for (int i = 0; i < 16; ++i)
            if ((*h)[i] != 9) _exit(16);
        // _exit skips atexit handlers and stdio flushing, so buffers the child inherited from the
        // test process are not written twice.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Reaching here means the child returned normally, so its exit code tells which check it
    // stopped at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no handle, 11 no limit, 12 handle given, 13 pointer given, "
                                         "14 growth not refused, 15/16 handle changed";
#endif
}

}  // namespace
