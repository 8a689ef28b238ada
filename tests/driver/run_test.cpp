// Whole runs of the test products through the host: what a paint program sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver_support.h"

using namespace testsupport;

namespace {

// One configuration for the copy product: the sample layout (channels, depth) plus the host
// options copied into fh::HostOptions; name becomes the test's suffix, so each name must be unique
// and a valid identifier.
struct IdentityCase {
    const char* name;
    int32_t channels;
    int32_t depth;
    bool advanceState;
    // Handed to HostOptions::rowPadding unchanged; the cases use 0, 5, 6 and 12, across 8, 16 and
    // 32-bit samples.
    int32_t rowPadding;
    bool bufferSuite;
    bool handleSuite;
    // Set only in the two "movingRecord" cases, one with advanceState and one without, so both
    // Continue patterns meet the option.
    bool newRecordEachCall;
};

// Holds no state of its own; each test instance reads its IdentityCase through GetParam.
class IdentityRun : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityRun, CopyProductGivesTheInputBackAndLeavesNothingBehind) {
    const IdentityCase& c = GetParam();
    // The product is loaded afresh for each case, and the host is built from that case's options
    // alone.
    auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
    fh::HostOptions opt;
    opt.advanceState = c.advanceState;
    opt.rowPadding = c.rowPadding;
    opt.bufferSuite = c.bufferSuite;
    opt.handleSuite = c.handleSuite;
    opt.newRecordEachCall = c.newRecordEachCall;
    fh::FilterHost host(opt);
    // Width 37 and height 29 are both odd; height matters below, since the expected call counts
    // are derived from src.height.
    const fh::Image src = RandomImage(37, 29, c.channels, c.depth, 7);
    fh::Image out;
    fh::RunResult rr = host.Run(*plugin, src, nullptr, out);
    ASSERT_TRUE(rr.ok) << rr.message << " result " << rr.result;
    EXPECT_EQ(rr.result, 0);
    // Compares the whole byte vectors, so a single changed sample or a size difference fails the
    // case.
    EXPECT_TRUE(out.data == src.data);
    // Zero live buffers and handles means everything taken through the host's suites was given
    // back by the end of the run.
    EXPECT_EQ(rr.liveBuffers, 0);
    EXPECT_EQ(rr.liveHandles, 0);
    // With advanceState one Continue renders every row; without, one row each.
    EXPECT_EQ(rr.continueCalls, c.advanceState ? 1 : src.height);
    // With advanceState, one advance per row (29 here); without it, the host is never asked for
    // data this way.
    EXPECT_EQ(rr.advanceCalls, c.advanceState ? src.height : 0);
}

// The lambda names each instance after its case, e.g.
// Formats/IdentityRun.CopyProductGivesTheInputBackAndLeavesNothingBehind/grey8.
INSTANTIATE_TEST_SUITE_P(
    Formats, IdentityRun,
    ::testing::Values(IdentityCase{"grey8", 1, 8, true, 0, true, true, false},
                      IdentityCase{"rgb8", 3, 8, true, 0, true, true, false},
                      IdentityCase{"rgba8", 4, 8, true, 0, true, true, false},
                      IdentityCase{"greyAlpha8", 2, 8, false, 0, true, true, false},
                      IdentityCase{"grey16", 1, 16, true, 0, true, true, false},
                      IdentityCase{"rgb16", 3, 16, false, 0, true, true, false},
                      IdentityCase{"rgba16Padded", 4, 16, true, 6, true, true, false},
                      IdentityCase{"grey32", 1, 32, true, 0, true, true, false},
                      IdentityCase{"rgb32NoAdvance", 3, 32, false, 0, true, true, false},
                      IdentityCase{"rgb32Padded", 3, 32, true, 12, true, true, false},
                      IdentityCase{"rgb8Padded", 3, 8, false, 5, true, true, false},
                      IdentityCase{"noSuites", 3, 8, true, 0, false, false, false},
                      IdentityCase{"movingRecord", 3, 16, true, 0, true, true, true},
                      IdentityCase{"movingRecordNoAdvance", 1, 8, false, 0, true, true, true}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

// Runs one host over three 9x5 four-channel images, one per depth, reusing the host between runs.
TEST(Run, InvertProductInvertsColourAndKeepsAlpha) {
    auto plugin = LoadPlugin(TEST_INVERT_PLUGIN);
    fh::FilterHost host;
    for (int32_t depth : {8, 16, 32}) {
        const fh::Image src = RandomImage(9, 5, 4, depth, 3);
        fh::Image out;
        ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
        for (size_t i = 0; i < size_t(9 * 5 * 4); ++i) {
            // The fourth sample of every pixel is alpha and must pass through, e.g. i = 7 is pixel
            // 1's alpha; all others are inverted.
            const bool alpha = i % 4 == 3;
            if (depth == 8) {
                EXPECT_EQ(out.data[i], alpha ? src.data[i] : 255 - src.data[i]);
            } else if (depth == 16) {
                const auto* s = reinterpret_cast<const uint16_t*>(src.data.data());
                const auto* o = reinterpret_cast<const uint16_t*>(out.data.data());
                // Full scale at 16 bits is 32768, so 0 becomes 32768 and 32768 becomes 0.
                EXPECT_EQ(o[i], alpha ? s[i] : 32768 - s[i]);
            } else {
                const auto* s = reinterpret_cast<const float*>(src.data.data());
                const auto* o = reinterpret_cast<const float*>(out.data.data());
                // The comparison is exact, so the product's float result must equal 1.0f - s bit
                // for bit.
                EXPECT_EQ(o[i], alpha ? s[i] : 1.0f - s[i]);
            }
        }
    }
}

TEST(Run, RepeatedRowIsRenderedAgainWithoutAHostCall) {
    // The variable holds "5" for the whole test, covering both passes of the loop.
    ScopedEnv repeat("GIMBALUX_TEST_REPEAT_ROW", "5");
    for (bool advance : {true, false}) {
        // Loaded again for each pass, so the rendered-row count read from the parameter block
        // below belongs to this pass alone.
        auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
        fh::HostOptions opt;
        opt.advanceState = advance;
        fh::FilterHost host(opt);
        const fh::Image src = RandomImage(8, 12, 1, 8, 1);
        fh::Image out;
        fh::RunResult rr = host.Run(*plugin, src, nullptr, out);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_TRUE(out.data == src.data);
        // 12 rows give one Continue with advanceState or twelve without; the repeated row adds no
        // host call in either case.
        EXPECT_EQ(rr.continueCalls, advance ? 1 : 12);
        EXPECT_EQ(rr.advanceCalls, advance ? 12 : 0);
        // Word 96 of the test product counts rendered rows: one row twice.
        EXPECT_EQ(reinterpret_cast<int32_t*>(*plugin->parameters)[96], 13);
        // Progress is not reset by the repeat: done runs 0..12 once each.
        int32_t lastDone = -1;
        // Each progress event's done value must be strictly greater than the last, so a repeated
        // row that reported progress again would fail here.
        for (const fh::TraceEvent& e : host.trace()) {
            if (e.kind != "progress") continue;
            EXPECT_GT(e.a, lastDone);
            lastDone = e.a;
        }
    }
}

// 100 rows of one 8-bit channel under default host options, to see exactly when progress and abort
// are reported.
TEST(Run, ProgressAndAbortCadence) {
    auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
    fh::FilterHost host;
    const fh::Image src = RandomImage(4, 100, 1, 8, 2);
    fh::Image out;
    ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
    std::vector<int32_t> progress, abortRows;
    for (const fh::TraceEvent& e : host.trace()) {
        if (e.kind == "progress") {
            progress.push_back(e.a);
            EXPECT_EQ(e.b, 101);  // rows + 1
        }
        // For abort events the b field holds the row being rendered when the host was asked.
        if (e.kind == "abort") abortRows.push_back(e.b);
    }
    // Progress is reported before the first row and then every 32 rows: 0, 32, 64, 96 of a total
    // of 101.
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 32, 64, 96}));
    // The host is asked on every 32nd poll: while rows 31, 63 and 95 render.
    EXPECT_EQ(abortRows, (std::vector<int32_t>{31, 63, 95}));
}

TEST(Run, AbortStopsAtTheFirstPollPastTheRowAndDiscardsTheOutput) {
    struct Case {
        int32_t height;
        int32_t abortAt;
        bool advance;
        bool expectAbort;
    };
    // With polls at rows 31, 63 and 95, abortAt 40 is first honoured at 63 and abortAt 0 at 31; a
    // 20-row image never reaches row 31, so it finishes normally.
    for (const Case& c : {Case{100, 40, true, true}, Case{100, 40, false, true}, Case{100, 0, true, true},
                          Case{20, 0, true, false} /* never polled below 32 rows */}) {
        auto plugin = LoadPlugin(TEST_INVERT_PLUGIN);
        fh::HostOptions opt;
        opt.advanceState = c.advance;
        opt.abortAtRow = c.abortAt;
        fh::FilterHost host(opt);
        const fh::Image src = RandomImage(6, c.height, 3, 8, 4);
        fh::Image out;
        fh::RunResult rr = host.Run(*plugin, src, nullptr, out);
        // A stopped run reports ok false and result -128; a finished one ok true and 0.
        EXPECT_EQ(rr.ok, !c.expectAbort);
        EXPECT_EQ(rr.result, c.expectAbort ? -128 : 0);
        if (c.expectAbort) {
            // The invert product changes every sample it writes, so equality with the input shows
            // the aborted output was discarded as a whole.
            EXPECT_TRUE(out.data == src.data);
        }
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_EQ(rr.liveHandles, 0);
        if (c.expectAbort && c.abortAt == 40) {
            int32_t rendered = reinterpret_cast<int32_t*>(*plugin->parameters)[96];
            EXPECT_EQ(rendered, 64);  // rows 0..63: the poll at row 63 said stop
        }
    }
}

// Each case forces one failure through a host option or an environment variable, then checks the
// result code, the output, that nothing is left allocated and whether Finish ran.
TEST(Run, FailuresGiveEverythingBack) {
    struct Case {
        const char* name;
        fh::HostOptions opt;
        const char* env;
        int16_t expectResult;
        bool expectOk;
    };
    // Builds default HostOptions and lets one lambda change a few fields, so each case stays a
    // single initializer.
    auto with = [](auto f) {
        fh::HostOptions o;
        f(o);
        return o;
    };
    const Case cases[] = {
        {"advance error in Start", with([](fh::HostOptions& o) { o.failAdvanceAt = 1; }), nullptr, -108, false},
        {"advance error in Continue", with([](fh::HostOptions& o) { o.failAdvanceAt = 7; }), nullptr, -108, false},
        {"row buffer refused", with([](fh::HostOptions& o) { o.failBufferAt = 1; }), nullptr, 0, true},
        {"preview buffer refused", with([](fh::HostOptions& o) { o.failBufferAt = 2; }), nullptr, 0, true},
        {"work block refused", with([](fh::HostOptions& o) { o.failBufferAt = 3; }), nullptr, 0, true},
        {"multichannel", with([](fh::HostOptions& o) { o.imageModeOverride = 7; }), nullptr, 1, false},
        {"multichannel without advance",
         with([](fh::HostOptions& o) {
             // The "multichannel" cases set imageModeOverride to 7 and expect result 1, with and
             // without advanceState.
             o.imageModeOverride = 7;
             o.advanceState = false;
         }),
         nullptr, 1, false},
        {"preroll fails", {}, "GIMBALUX_TEST_FAIL_PREROLL", -128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScopedEnv> env;
        // Only cases that name a variable set it, to "1"; it stays set until this iteration's
        // unique_ptr goes out of scope.
        if (c.env) env = std::make_unique<ScopedEnv>(c.env, "1");
        auto plugin = LoadPlugin(TEST_INVERT_PLUGIN);
        fh::FilterHost host(c.opt);
        // 40 rows give enough advance calls for the failure at call 7 to land in Continue rather
        // than Start.
        const fh::Image src = RandomImage(11, 40, 3, 16, 5);
        fh::Image out;
        fh::RunResult rr = host.Run(*plugin, src, nullptr, out);
        EXPECT_EQ(rr.ok, c.expectOk) << rr.message;
        EXPECT_EQ(rr.result, c.expectResult);
        if (!c.expectOk) {
            // A failed run leaves the output equal to the input, as after an abort.
            EXPECT_TRUE(out.data == src.data);
        }
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_EQ(rr.liveHandles, 0);
        // Finish is called only after a run that succeeded.
        bool finished = false;
        // A selector event whose a is 5 is the Finish call the comment above refers to.
        for (const fh::TraceEvent& e : host.trace()) finished |= e.kind == "selector" && e.a == 5;
        EXPECT_EQ(finished, c.expectOk);
    }
}

TEST(Run, RepeatRunsKeepTheParameterBlock) {
    // Start restores cached settings when a cache file exists; other tests of
    // this program may have left one, so this test gets a Preferences folder
    // of its own.
    std::string prefs = std::string(TEST_SCRATCH_DIR) + "/repeat-prefs-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX inside the string in place and returns null on failure.
    ASSERT_NE(mkdtemp(prefs.data()), nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", prefs.c_str());
    auto plugin = LoadPlugin(TEST_COPY_PLUGIN);
    fh::FilterHost host;
    const fh::Image src = RandomImage(5, 5, 3, 8, 6);
    fh::Image out;
    ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
    // The handle and data slot after the first run; the later runs must hand the same ones back
    // rather than new ones.
    Handle params = plugin->parameters;
    const intptr_t slot = plugin->data;
    reinterpret_cast<int32_t*>(*params)[95] = 77;  // a setting the host keeps
    for (int i = 0; i < 3; ++i) {
        fh::RunResult rr = host.Run(*plugin, src, nullptr, out);
        ASSERT_TRUE(rr.ok);
        EXPECT_EQ(rr.liveBuffers, 0);
    }
    // Three further runs must keep the same handle, the same slot and the value written into word
    // 95.
    EXPECT_EQ(plugin->parameters, params);
    EXPECT_EQ(plugin->data, slot);
    EXPECT_EQ(reinterpret_cast<int32_t*>(*params)[95], 77);
}

// Both products stay loaded and are run alternately for two rounds with one host, so crossed hooks
// would show in the second round.
TEST(Run, TwoPluginsInOneProcessKeepTheirOwnHooks) {
    auto copy = LoadPlugin(TEST_COPY_PLUGIN);
    auto invert = LoadPlugin(TEST_INVERT_PLUGIN);
    fh::FilterHost host;
    const fh::Image src = RandomImage(7, 7, 1, 8, 8);
    for (int round = 0; round < 2; ++round) {
        fh::Image a, b;
        ASSERT_TRUE(host.Run(*copy, src, nullptr, a).ok);
        ASSERT_TRUE(host.Run(*invert, src, nullptr, b).ok);
        EXPECT_TRUE(a.data == src.data);
        // ASSERT_EQ stops at the first wrong sample instead of reporting every one.
        for (size_t i = 0; i < src.data.size(); ++i) ASSERT_EQ(b.data[i], 255 - src.data[i]);
    }
    // Each keeps its own preset name.
    EXPECT_STREQ(reinterpret_cast<char*>(*copy->parameters) + 500, "TestCopy settings.tst");
    // Byte offset 500 of each product's parameter block holds its preset file name, which differs
    // between the two.
    EXPECT_STREQ(reinterpret_cast<char*>(*invert->parameters) + 500, "TestInvert settings.tst");
}

TEST(Run, SecondEntryRunsTheSameDispatcher) {
    auto plugin = LoadPlugin(TEST_INVERT_PLUGIN);
    // The product must export a second entry; useHuskEntry makes the host call through it, and the
    // result must still be the inverse.
    ASSERT_NE(plugin->huskEntry(), nullptr);
    fh::HostOptions opt;
    opt.useHuskEntry = true;
    fh::FilterHost host(opt);
    const fh::Image src = RandomImage(3, 4, 3, 8, 9);
    fh::Image out;
    ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
    for (size_t i = 0; i < src.data.size(); ++i) ASSERT_EQ(out.data[i], 255 - src.data[i]);
}

}  // namespace
