// Shared by the Kestrune tests: pyramids on a host-less record, the built
// plug-in through the host with chosen words, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Filter/pyramids/pyramids.h"
#include "Filter/records.h"
#include "host/core/host.h"
#include "host/core/image.h"
#include "support/effect_runs.h"

namespace kestrunetest {

// A Globals bound to an empty record: enough for pyramids in plain memory.
struct Bare {
    Bare() {
        std::memset(&fr, 0, sizeof fr);
        std::memset(&g, 0, sizeof g);
        g.filterRecord = &fr;
    }
    FilterRecord fr;
    Globals g;
};

using effecttest::ScopedEnv;

// Threads of this process now. Sanitizers start a thread of their own with
// the first thread a program makes: take a baseline after some have run.
inline int32_t ThreadCount() {
    int32_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }
// In the running test's own temporary folder.
inline std::string Scratch(const std::string& name) { return std::string(std::getenv("TMPDIR")) + "/" + name; }

template <class T>
inline void WriteRaw(const std::string& path, const std::vector<T>& v) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
}
template <class T>
inline std::vector<T> ReadRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

inline int RunPython(const std::string& script, const std::string& args) {
    const std::string cmd =
        std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR + "/tests/tools/" + script + " " + args;
    return std::system(cmd.c_str());
}

// ---------------------------------------------------------------------------
// The plug-in through the host.

using effecttest::Words;

inline std::unique_ptr<fh::Plugin> LoadKestrune() { return effecttest::LoadPlugin(Kestrune_PLUGIN); }

using effecttest::BlockWords;
using effecttest::Converted;
using effecttest::Crop;
using effecttest::HostRender;
using effecttest::RenderWithWords;
using effecttest::SampleImage;

}  // namespace kestrunetest
