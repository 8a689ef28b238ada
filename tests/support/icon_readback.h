// A file's custom icon as tools nobody here wrote see it: the sidecar read by
// tests/tools/appledouble_read.py (written from the AppleDouble and resource
// file documentation), its 'icns' -16455 decoded by icns2png (libicns).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/core/image.h"
#include "platform/files/appledouble.h"
#include "support/shell.h"

namespace testsupport {

struct IconReadBack {
    nlohmann::json sidecar;  // type, creator, flags, custom_icon, resources
    fh::Image icon;          // 128 x 128 RGBA, 8-bit; empty when there is none
};

// The sidecar's report; with `decode`, also the icon through icns2png.
inline IconReadBack ReadBackIcon(const std::string& file, bool decode = true) {
    IconReadBack r;
    const std::string sidecar = SidecarPath(file);
    // A folder of its own: tests run side by side.
    std::string work = std::string(TEST_SCRATCH_DIR) + "/icon-readback-XXXXXX";
    if (!mkdtemp(work.data())) ADD_FAILURE() << "mkdtemp " << work;
    const std::string icns = work + "/custom.icns";
    int status = 0;
    const std::string report = Shell("/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) +
                                         "/tests/tools/appledouble_read.py " + Quote(sidecar) +
                                         (decode ? " --extract icns -16455 " + Quote(icns) : std::string()),
                                     &status);
    r.sidecar = nlohmann::json::parse(report, nullptr, false);
    if (status != 0 || !decode) {
        Shell("rm -rf " + Quote(work));
        return r;
    }
    const std::string said = Shell("cd " + Quote(work) + " && icns2png -x custom.icns 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    if (!fh::ReadImage(work + "/custom_128x128x32.png", r.icon).ok) ADD_FAILURE() << "icns2png gave no PNG: " << said;
    Shell("rm -rf " + Quote(work));
    return r;
}

// How many resources of that type and id the sidecar holds.
inline int CountResources(const nlohmann::json& sidecar, const char* type, int id) {
    int n = 0;
    if (sidecar.contains("resources"))
        for (const auto& r : sidecar["resources"]) n += r["type"] == type && r["id"] == id;
    return n;
}

}  // namespace testsupport
