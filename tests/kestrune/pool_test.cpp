// The worker pool: how jobs are cut, that every piece runs exactly once and
// has finished when the launch returns, whatever the number of workers and
// whatever fails to start or dies; and that nothing is left running.
#include <random>

#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "effects/kestrune/kestrune_pyramids.h"
#include "effects/kestrune/kestrune_state.h"
#include "effects/kestrune/multitask.h"
#include "kestrune_support.h"

using namespace kestrunetest;

namespace {

// A run state with `processors` records, its pool started.
struct PoolRig {
    // The env member is built before the body runs, so GrabKestruneState and Start_multithreading
    // see the chosen processor count; it is put back only after the destructor body has ended the
    // pool and disposed the state.
    explicit PoolRig(int32_t processors) : env("GIMBALUX_PROCESSORS", std::to_string(processors).c_str()) {
        EXPECT_TRUE(kestrune::GrabKestruneState(&bare.g));
        Start_multithreading(&bare.g);
    }
    ~PoolRig() {
        End_multithreading(&bare.g);
        kestrune::DisposeKestruneState(&bare.g);
    }
    // Valid only between the constructor's start and the destructor's end of multithreading.
    TaskPool& pool() { return *PoolOf(&bare.g); }
    ScopedEnv env;
    Bare bare;
};

TEST(KestrunePool, RowAndRectangleSplits) {
    struct RowCase {
        int32_t processors, first, last;
        std::vector<std::pair<int32_t, int32_t>> pieces;
    };
    // 10 rows (0 to 9) over 4 processors give pieces of 2, 3, 2 and 3 rows. 3 rows over 8
    // processors give one row per piece, not eight pieces. first above last gives none.
    const RowCase rows[] = {
        {8, 0, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {4, 0, 9, {{0, 1}, {2, 4}, {5, 6}, {7, 9}}},
        {4, 5, 4, {}},
        {1, 3, 7, {{3, 7}}},
    };
    for (const RowCase& c : rows) {
        PoolRig rig(c.processors);
        Bust_row_into_tasks(c.first, c.last, kJobPaintRow, &rig.bare.g, nullptr, 0, nullptr);
        ASSERT_EQ(rig.pool().pieceCount, int32_t(c.pieces.size()));
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(rig.pool().tasks[i].first, c.pieces[i].first);
            EXPECT_EQ(rig.pool().tasks[i].last, c.pieces[i].second);
            EXPECT_EQ(rig.pool().tasks[i].taskIndex, int32_t(i));
        }
    }
    struct RectCase {
        Rect r;
        std::vector<Rect> strips;
    };
    const RectCase rects[] = {
        {{10, 5, 50, 105}, {{10, 5, 50, 55}, {10, 55, 50, 105}}},   // 100 wide, 40 high: vertical strips
        {{0, 0, 100, 40}, {{0, 0, 50, 40}, {50, 0, 100, 40}}},      // 40 wide, 100 high: horizontal
        {{0, 0, 10, 10}, {{0, 0, 10, 5}, {0, 5, 10, 10}}},          // a tie cuts columns
        {{0, 0, 0, 10}, {}},
    };
    // Two processors each time: a rectangle is cut in two across its longer side, and one with
    // zero width gives no strip.
    for (const RectCase& c : rects) {
        PoolRig rig(2);
        Bust_rectangle_into_tasks(&c.r, kJobBuildLevel, &rig.bare.g, nullptr, nullptr);
        ASSERT_EQ(rig.pool().pieceCount, int32_t(c.strips.size()));
        for (size_t i = 0; i < c.strips.size(); ++i) {
            const Rect& s = rig.pool().tasks[i].strip;
            EXPECT_EQ(std::tie(s.top, s.left, s.bottom, s.right),
                      std::tie(c.strips[i].top, c.strips[i].left, c.strips[i].bottom, c.strips[i].right));
        }
    }
}

// Level building through the pool, against the serial builder: every strip
// of every level written once and complete when the launch returns.
class PyramidOnPool {
public:
    // Level 0 is filled from a fixed seed, so every instance of this size holds the same samples,
    // and a serial build and a pool build can be compared value for value.
    PyramidOnPool(Globals* g, int32_t w, int32_t h) {
        InitPyramidProcs(&pyr, g);
        EXPECT_TRUE(TryToAllocatePyramid_2006(&pyr, w, h, kPyrRGBA16, 0));
        std::mt19937 rng(5);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                set_pyramid_sample_point64bit(x, y, &pyr, 0, int32_t(rng() % 32769), (x * 91) % 32769, y * 50, 32768);
    }
    ~PyramidOnPool() { DisposePyramidData(&pyr); }
    // Flattens levels 1 through lastLevel, four channels per sample, into one vector. Level 0 is
    // left out because both builds only read it.
    std::vector<int32_t> Levels() const {
        std::vector<int32_t> v;
        for (int32_t L = 1; L <= pyr.lastLevel; ++L)
            for (int32_t y = 0; y < pyr.levelHeight[L]; ++y)
                for (int32_t x = 0; x < pyr.levelWidth[L]; ++x) {
                    int32_t c[4];
                    get_pyramid_sample_point64bitcall(x, y, &pyr, L, &c[0], &c[1], &c[2], &c[3]);
                    v.insert(v.end(), c, c + 4);
                }
        return v;
    }
    PyramidDescriptor pyr;
};

std::vector<int32_t> SerialLevels(int32_t w, int32_t h) {
    Bare bare;  // no run state: the framework's serial builder
    PyramidOnPool p(&bare.g, w, h);
    // With no run state on this Globals, paint_mipmap_of_pyramid builds every level on this
    // thread.
    paint_mipmap_of_pyramid(&p.pyr);
    return p.Levels();
}

TEST(KestrunePool, LevelsBuiltOnThePoolEqualTheSerialBuild) {
    // The reference comes from the serial build; each processor count below must give the same
    // values.
    const std::vector<int32_t> want = SerialLevels(700, 530);
    for (int32_t processors : {1, 2, 3, 8}) {
        SCOPED_TRACE(processors);
        PoolRig rig(processors);
        PyramidOnPool p(&rig.bare.g, 700, 530);
        paint_mipmap_of_pyramid(&p.pyr);
        EXPECT_EQ(p.Levels(), want);
    }
}

TEST(KestrunePool, FailuresRunThePiecesInlineAndLeaveNoThread) {
    const std::vector<int32_t> want = SerialLevels(300, 260);
    { PoolRig warmUp(2); }
    // The baseline is taken after one pool has started and ended, so a thread a sanitizer starts
    // with the first thread is already counted.
    const int32_t threadsBefore = ThreadCount();
    struct Case {
        const char* name;
        int32_t processors;
        void (*inject)();
    };
    const Case cases[] = {
        {"no service", 0, [] {}},
        {"second task cannot start", 4, [] { MPFailTaskCreationAfter(2); }},
        {"third queue cannot be made", 4, [] { MPFailQueueCreationAfter(3); }},
        {"a worker's first wait fails", 4, [] { MPFailWaitAfter(1); }},
        {"a worker dies after some pieces", 3, [] { MPFailWaitAfter(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Armed before the rig is made, so the failure can hit pool start-up as well as workers'
        // later waits.
        c.inject();
        {
            PoolRig rig(c.processors);
            // Three builds on one pool, so pieces a dead or missing worker would have taken must
            // still run in later rounds.
            for (int32_t round = 0; round < 3; ++round) {
                PyramidOnPool p(&rig.bare.g, 300, 260);
                paint_mipmap_of_pyramid(&p.pyr);
                EXPECT_EQ(p.Levels(), want) << "round " << round;
            }
        }
        // The injectors get 0 only after the rig has ended its pool. Then no task and no extra
        // thread may be left.
        MPFailTaskCreationAfter(0);
        MPFailQueueCreationAfter(0);
        MPFailWaitAfter(0);
        EXPECT_EQ(MPLiveTaskCount(), 0);
        EXPECT_EQ(ThreadCount(), threadsBefore);
    }
}

TEST(KestrunePool, EndWaitsForOutstandingPieces) {
    for (int32_t processors : {1, 4}) {
        // With 1 processor and with 4, End must not return before every launched piece has written
        // its strip.
        PoolRig rig(processors);
        PyramidOnPool p(&rig.bare.g, 400, 300);
        PyramidOnPool serial(&rig.bare.g, 400, 300);
        // Rect fields go top, left, bottom, right: this covers the whole of level 1.
        Rect r{0, 0, int16_t(p.pyr.levelHeight[1]), int16_t(p.pyr.levelWidth[1])};
        vort argument{&p.pyr, 0};
        Bust_rectangle_into_tasks(&r, kJobBuildLevel, &rig.bare.g, &argument, &p.pyr);
        // Launches without waiting, so End_multithreading is the first call that must wait for the
        // pieces.
        launch_only_all_tasks(&rig.bare.g);
        End_multithreading(&rig.bare.g);
        EXPECT_EQ(MPLiveTaskCount(), 0);
        // Same input as p (same size, same seed), built on this thread over the same rectangle, as
        // the reference for level 1.
        UpdateNextSmallerLevel_core(&serial.pyr, 0, &r);
        for (int32_t y = 0; y < r.bottom; ++y)
            for (int32_t x = 0; x < r.right; ++x) {
                int32_t a[4], b[4];
                get_pyramid_sample_point64bitcall(x, y, &p.pyr, 1, &a[0], &a[1], &a[2], &a[3]);
                get_pyramid_sample_point64bitcall(x, y, &serial.pyr, 1, &b[0], &b[1], &b[2], &b[3]);
                ASSERT_TRUE(std::equal(a, a + 4, b)) << x << "," << y;
            }
    }
}

}  // namespace
