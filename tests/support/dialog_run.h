// Runs a plug-in's dialog through the host with a script of user actions,
// and reads what the run left: the recorded scripting parameters and the
// preview renders in the host's trace.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "host/core/host.h"
#include "host/core/image.h"
#include "tests/support/run_command.h"

namespace dialogtest {

inline std::string ScriptFile(const std::string& name, const std::string& text) {
    const std::string path = std::string(TEST_SCRATCH_DIR) + "/" + name;
    std::ofstream(path) << text;
    return path;
}

struct DialogRun {
    std::unique_ptr<fh::FilterHost> host;
    fh::RunResult result;
    fh::Image out;
};

inline DialogRun RunDialog(fh::Plugin& plugin, const fh::Image& src, const std::string& scriptName,
                           const std::string& script, const std::string& shots = "") {
    fh::HostOptions opt;
    opt.callParameters = true;
    opt.uiScript = ScriptFile(scriptName, script);
    opt.screenshotDir = shots;
    DialogRun r;
    r.host = std::make_unique<fh::FilterHost>(opt);
    r.result = r.host->Run(plugin, src, nullptr, r.out);
    return r;
}

// The run's recorded descriptor, replayed without the dialog, gives the same
// image; the factory settings give another (the dialog's changes matter).
inline void ExpectReplayEqualsAndFactoryDiffers(fh::Plugin& plugin, const fh::Image& src, const DialogRun& r) {
    ASSERT_TRUE(r.host->recorded());
    fh::HostOptions replay;
    replay.descriptor = *r.host->recorded();
    fh::FilterHost again(replay);
    fh::Image out2;
    const fh::RunResult rr = again.Run(plugin, src, nullptr, out2);
    ASSERT_TRUE(rr.ok) << rr.message;
    EXPECT_TRUE(out2.data == r.out.data);
    fh::HostOptions factory;
    factory.descriptor = fh::Descriptor{};
    fh::FilterHost plain(factory);
    fh::Image out3;
    ASSERT_TRUE(plain.Run(plugin, src, nullptr, out3).ok);
    EXPECT_FALSE(out3.data == r.out.data);
}

// A word as the run recorded it under its scripting key; INT32_MIN when not.
inline int32_t RecordedLong(const fh::FilterHost& host, OSType key) {
    if (!host.recorded()) return INT32_MIN;
    for (const fh::DescriptorItem& item : *host.recorded())
        if (item.key == key) return item.value;
    return INT32_MIN;
}

// Preview renders: each draws its first rows at the top of the preview,
// once; nothing else draws there while no screenshot is taken.
inline int32_t PreviewRenders(const fh::FilterHost& host) {
    int32_t top = INT32_MAX, count = 0;
    for (const fh::TraceEvent& e : host.trace())
        if (e.kind == "displayPixels") top = std::min(top, e.a);
    for (const fh::TraceEvent& e : host.trace())
        if (e.kind == "displayPixels" && e.a == top) ++count;
    return count;
}

// For products that draw no rows while they render: the host's advances of
// a proxy (more than one row), one at the set-up and one after each preview
// render, while the dialog neither zooms nor pans.
inline int32_t ProxyAdvances(const fh::FilterHost& host) {
    int32_t count = 0;
    for (const fh::TraceEvent& e : host.trace())
        if (e.kind == "advanceState" && e.outRect.bottom - e.outRect.top > 1) ++count;
    return count;
}

using Command = testsupport::CapturedCommand;

// filterhost with these arguments, its stdout and stderr together.
inline Command RunFilterhost(const std::string& args) {
    return testsupport::RunCaptured(std::string(FILTERHOST_EXE) + " " + args);
}

}  // namespace dialogtest
