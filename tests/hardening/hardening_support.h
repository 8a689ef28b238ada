// Shared by the hardening tests: filterhost run as a user runs it, with a
// Preferences folder of the test's choosing and a time limit, and small file
// helpers that look at entries without following links.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "tests/support/run_command.h"

namespace hardening {

struct Outcome {
    int exitCode = -1;       // -1 when killed (for example by the time limit)
    std::string output;      // stdout and stderr together
    double seconds = 0;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// timeout -s KILL answers 137 when it had to kill: that is -1, as a signal is.
inline int ExitUnlessKilled(int code) { return code == 137 ? -1 : code; }

// Runs filterhost with XDG_CONFIG_HOME set to `config` (none: inherited)
// and `env`'s NAME=value entries, killed after `limit` seconds.
inline Outcome RunHost(const std::string& args, const std::string& config = {}, int limit = 30,
                       const std::vector<std::string>& env = {}) {
    Outcome o;
    std::string cmd = testsupport::FontconfigLeakSuppression() + "env ";
    if (!config.empty()) cmd += "XDG_CONFIG_HOME=" + Quote(config) + " ";
    for (const std::string& e : env) cmd += Quote(e) + " ";
    cmd += "timeout -s KILL " + std::to_string(limit) + " " + std::string(FILTERHOST_EXE) + " " + args;
    const auto start = std::chrono::steady_clock::now();
    o.exitCode = ExitUnlessKilled(testsupport::RunCommand(cmd, &o.output));
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

// The prefix that runs a command as an unprivileged user when the tests run
// as root (hostile files are met as a user meets them); none otherwise.
inline std::string UnprivilegedPrefix() {
    return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

// A fresh folder under the test program's TMPDIR that the unprivileged user
// may write in.
inline std::string SharedScratch(const std::string& stem) {
    // The test program's folders let the user pass (not list), so that it
    // reaches this folder and the images written beside it.
    const std::string tmp = getenv("TMPDIR");
    for (std::string dir = tmp; dir.size() > 1; dir = dir.substr(0, dir.rfind('/'))) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != geteuid()) break;
        if (!(st.st_mode & S_IXOTH)) chmod(dir.c_str(), (st.st_mode & 07777) | 0011);
        if (dir.rfind('/') == 0) break;
    }
    std::string path = tmp + "/" + stem + "-XXXXXX";
    if (!mkdtemp(path.data())) return {};
    chmod(path.c_str(), 01777);
    return path;
}

// filterhost run as the unprivileged user, with its Preferences in `config`.
inline Outcome RunHostUnprivileged(const std::string& args, const std::string& config, int limit = 30) {
    Outcome o;
    const std::string cmd = testsupport::FontconfigLeakSuppression() + "env XDG_CONFIG_HOME=" + Quote(config) +
                            " TMPDIR=" + Quote(config) + " " + UnprivilegedPrefix() + "timeout -s KILL " +
                            std::to_string(limit) + " " + std::string(FILTERHOST_EXE) + " " + args;
    o.exitCode = ExitUnlessKilled(testsupport::RunCommand(cmd, &o.output));
    return o;
}

// LD_PRELOAD's value that loads `lib` into filterhost; under
// AddressSanitizer its runtime must stay the first library, so it is named
// first (as this program has it loaded).
inline std::string PreloadOf(const std::string& lib) {
#if defined(__SANITIZE_ADDRESS__)
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (const size_t at = line.find('/'); at != std::string::npos && line.find("/libasan.so") != std::string::npos)
            return line.substr(at) + ":" + lib;
#endif
    return lib;
}

inline std::string ProductPlugin(const std::string& product) {
    return std::string(GIMBALUX_BINARY_DIR) + "/plugins/" + product + ".plugin/" + product + ".so";
}

// A fresh folder under the test program's TMPDIR.
inline std::string FreshFolder(const std::string& stem) {
    std::string path = std::string(getenv("TMPDIR")) + "/" + stem + "-XXXXXX";
    return mkdtemp(path.data()) ? path : std::string();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool IsRegular(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The names in a folder that begin with a dot: temporary files among them.
inline std::vector<std::string> DotFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

// What a folder holds, as lstat sees each name: its type, inode and device.
inline std::map<std::string, std::string> Nodes(const std::string& folder) {
    std::map<std::string, std::string> nodes;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        nodes[e.path().filename()] = std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_ino) + " " +
                                     std::to_string(st.st_rdev) + " " + std::to_string(st.st_size);
    }
    return nodes;
}

// Fills the disk at folder until nothing more goes in.
inline void Fill(const std::string& folder) {
    FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
    if (!f) return;
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fclose(f);
    for (int i = 0; i < 64; ++i) {
        f = std::fopen((folder + "/small-" + std::to_string(i)).c_str(), "wb");
        if (!f) break;
        const bool full = std::fwrite(block, 1, 512, f) != 512 || std::fflush(f) != 0;
        std::fclose(f);
        if (full) break;
    }
}

// A small image with detail, written once per test program.
inline std::string SmallImage(int32_t channels = 3, int32_t depth = 8) {
    const std::string path = std::string(getenv("TMPDIR")) + "/small-" + std::to_string(channels) + "-" +
                             std::to_string(depth) + (depth == 32 ? ".tif" : ".png");
    if (IsRegular(path)) return path;
    fh::Image img;
    img.allocate(40, 32, channels, depth);
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                const double v = double((x * 7 + y * 13 + c * 50) % 97) / 96.0;
                uint8_t* p = img.row(y) + (size_t(x) * channels + c) * size_t(depth / 8);
                if (depth == 8) *p = uint8_t(v * 255);
                else if (depth == 16) {
                    const uint16_t w = uint16_t(v * 32768);
                    std::memcpy(p, &w, 2);
                } else {
                    const float f = float(v);
                    std::memcpy(p, &f, 4);
                }
            }
    fh::WriteImage(path, img);
    return path;
}

}  // namespace hardening
