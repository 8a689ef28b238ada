// Bands of rows on the workers: every row exactly once, in bands no shorter
// than asked, whatever the processor count; calls from inside a band, and
// from two threads at once, finish and cover their rows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "Filter/driver/row_bands.h"

namespace {

// Keeps a count per row and the list of bands seen. The counts are atomics because bands may run
// on several threads at once, so a row visited twice shows as 2 rather than being lost in a race.
// Only the band list is guarded by the mutex.
struct Coverage {
    std::vector<std::atomic<int32_t>> hits;
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> bands;
    explicit Coverage(int32_t n) : hits(size_t(n)) {}
    void Add(int32_t first, int32_t end) {
        for (int32_t r = first; r < end; ++r) hits[size_t(r)]++;
        std::lock_guard<std::mutex> hold(lock);
        bands.emplace_back(first, end);
    }
};

TEST(RowBands, EveryRowOnceInBandsNoShorterThanAsked) {
    struct Case { int32_t count, minRows; };
    // Some cases leave room for only one band. With 7 rows and a minimum of 4, any split would
    // need two bands of at least 4 rows each, which is 8, so the rows must stay in one band. The
    // same holds for 1000 rows with a minimum of 600. A count of 0 must give no band at all.
    const Case cases[] = {{0, 1}, {1, 1}, {7, 1}, {7, 4}, {100, 3}, {1000, 1}, {1000, 16}, {1000, 600}};
    for (const char* procs : {"1", "3", "8", "64"}) {
        // Each processor count is set in GIMBALUX_PROCESSORS before every case runs under it.
        setenv("GIMBALUX_PROCESSORS", procs, 1);
        for (const Case& c : cases) {
            Coverage cover(c.count);
            RunRowBands(c.count, c.minRows, [&](int32_t first, int32_t end) { cover.Add(first, end); });
            for (int32_t r = 0; r < c.count; ++r)
                ASSERT_EQ(cover.hits[size_t(r)].load(), 1) << "row " << r << " of " << c.count << ", processors " << procs;
            for (const auto& [first, end] : cover.bands) {
                EXPECT_LT(first, end);
                // The minimum applies only when the rows were split, since a lone band covers
                // whatever count was asked.
                if (cover.bands.size() > 1) {
                    EXPECT_GE(end - first, c.minRows) << "processors " << procs;
                }
            }
            // With one processor the rows stay whole: one band, or none when the count is 0.
            if (std::string(procs) == "1") {
                EXPECT_LE(cover.bands.size(), 1u);
            }
        }
    }
    // Unset so that later tests do not inherit the last processor count.
    unsetenv("GIMBALUX_PROCESSORS");
}

TEST(RowBands, NestedAndConcurrentCallsFinish) {
    setenv("GIMBALUX_PROCESSORS", "4", 1);
    constexpr int32_t kOuter = 64, kInner = 50;
    Coverage outer(kOuter);
    std::vector<std::unique_ptr<Coverage>> inner;
    for (int32_t i = 0; i < kOuter; ++i) inner.push_back(std::make_unique<Coverage>(kInner));
    // Each call covers half of the outer rows, offset by base. Inside every band, each row starts
    // its own inner RunRowBands, so the bands also test nested calls. Every outer row has its own
    // inner Coverage, which keeps the nested bands from counting into each other.
    auto run = [&](int32_t base) {
        RunRowBands(kOuter / 2, 1, [&](int32_t first, int32_t end) {
            outer.Add(base + first, base + end);
            for (int32_t r = first; r < end; ++r)
                RunRowBands(kInner, 1, [&](int32_t a, int32_t b) { inner[size_t(base + r)]->Add(a, b); });
        });
    };
    // This thread does rows 0 to 31 while the other does rows 32 to 63, all through RunRowBands at
    // the same time.
    std::thread other(run, kOuter / 2);
    run(0);
    other.join();
    for (int32_t r = 0; r < kOuter; ++r) {
        ASSERT_EQ(outer.hits[size_t(r)].load(), 1) << r;
        for (int32_t k = 0; k < kInner; ++k) ASSERT_EQ(inner[size_t(r)]->hits[size_t(k)].load(), 1) << r << " " << k;
    }
    unsetenv("GIMBALUX_PROCESSORS");
}

}  // namespace
