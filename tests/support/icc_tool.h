// Colour profiles for tests, made and read back by tests/tools/icc_profiles.py
// (PIL, psd-tools, littleCMS): profiles, pictures carrying them, damaged
// PNG chunks, and what a written file carries.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "support/shell.h"

namespace icctest {

inline bool Available() { return access("/usr/bin/python3", X_OK) == 0; }

// The tool's answer, its trailing newline cut; a failure is the test's.
inline std::string Tool(const std::string& args) {
    int status = 0;
    std::string out = testsupport::Shell("/usr/bin/python3 " GIMBALUX_SOURCE_DIR "/tests/tools/icc_profiles.py " +
                                             args + " 2>&1",
                                         &status);
    EXPECT_EQ(status, 0) << args << ": " << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Writes the profile "srgb", "grey" or "large" into `folder`; its path.
inline std::string Profile(const std::string& kind, const std::string& folder) {
    const std::string path = folder + "/" + kind + ".icc";
    Tool("profile " + kind + " " + testsupport::Quote(path));
    return path;
}

// "LENGTH SHA-256" of a profile file, as Carried prints an embedded one.
inline std::string Digest(const std::string& profilePath) {
    return Tool("digest " + testsupport::Quote(profilePath));
}

// The profile a PNG, TIFF, JPEG or PSD file carries ("LENGTH SHA-256"), or "none".
inline std::string Carried(const std::string& path) { return Tool("read " + testsupport::Quote(path)); }

// The same for many files, read in one go.
inline std::vector<std::string> Carried(const std::vector<std::string>& paths) {
    std::string args = "read";
    for (const std::string& p : paths) args += " " + testsupport::Quote(p);
    std::vector<std::string> lines;
    std::istringstream text(Tool(args));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// exiftool's copy of the profile a file carries (a JPEG's joined from its
// APP2 markers), as Digest gives it, or "none".
inline std::string ExiftoolCarried(const std::string& path) {
    const std::string copy = path + ".exiftool.icc";
    int status = 0;
    testsupport::Shell("exiftool -b -ICC_Profile " + testsupport::Quote(path) + " > " + testsupport::Quote(copy),
                       &status);
    EXPECT_EQ(status, 0);
    std::ifstream f(copy, std::ios::binary | std::ios::ate);
    return f && f.tellg() > 0 ? Digest(copy) : "none";
}

inline bool HaveExiftool() { return !testsupport::Shell("command -v exiftool").empty(); }

// A 40 x 30 picture of PIL mode `mode` at `path` (.png, .tif, .jpg), with
// the profile file embedded, or none for an empty profile path.
inline void Picture(const std::string& profilePath, const std::string& mode, const std::string& path) {
    Tool("picture " + (profilePath.empty() ? std::string("-") : testsupport::Quote(profilePath)) + " " + mode + " " +
         testsupport::Quote(path));
}

}  // namespace icctest
