#pragma once
// Helpers for the host image I/O tests: scratch folders, running the
// independent readers (tests/tools/dump_image.py, ImageMagick), test images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#include <vector>

#include "host/core/image.h"

namespace hostio {

// A fresh folder for one test, inside the run's TMPDIR (set by test_main).
inline std::string NewScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : TEST_SCRATCH_DIR) + "/hostio-XXXXXX";
    char* made = mkdtemp(base.data());
    if (!made) ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    return base;
}

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs `cmd` through /bin/sh; stdout goes to *out. Returns the exit status
// (or -1 when it did not exit normally).
inline int Run(const std::string& cmd, std::string* out = nullptr) {
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveProgram(const std::string& name) {
    return Run("command -v " + name + " >/dev/null 2>&1") == 0;
}

inline bool HavePython() { return access("/usr/bin/python3", X_OK) == 0; }

#define HOSTIO_REQUIRE_CONVERT()                                                      \
    do {                                                                              \
        if (!::hostio::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick convert not installed"; \
    } while (0)

#define HOSTIO_REQUIRE_PYTHON()                                                       \
    do {                                                                              \
        if (!::hostio::HavePython()) GTEST_SKIP() << "/usr/bin/python3 not installed"; \
    } while (0)

// Samples as the file stores them, read by an independent reader.
struct Reference {
    int width = 0, height = 0, channels = 0;
    std::string kind;           // u8, u16, f32, f64
    std::vector<double> values;  // row-major, interleaved
    double at(int x, int y, int c) const { return values[(size_t(y) * width + x) * channels + c]; }
};

// Runs tests/tools/dump_image.py READER PATH. Returns its exit status; 77
// means a module or tool is missing.
inline int Dump(const std::string& reader, const std::string& path, Reference& ref, std::string* error = nullptr) {
    std::string tool = std::string(GIMBALUX_SOURCE_DIR) + "/tests/tools/dump_image.py";
    std::string text;
    // The tool's messages go to a scratch file, never beside `path` (which
    // may be in the source tree, e.g. samples/).
    const char* tmp = std::getenv("TMPDIR");
    std::string errFile = std::string(tmp && *tmp ? tmp : TEST_SCRATCH_DIR) + "/dump-err-XXXXXX";
    int errFd = mkstemp(errFile.data());
    if (errFd >= 0) close(errFd);
    int rc = Run("/usr/bin/python3 " + ShellQuote(tool) + " " + reader + " " + ShellQuote(path) + " 2>" +
                     ShellQuote(errFile),
                 &text);
    if (error) {
        std::ifstream e(errFile);
        *error = std::string(std::istreambuf_iterator<char>(e), {});
    }
    std::remove(errFile.c_str());
    if (rc != 0) return rc;
    std::istringstream in(text);
    in >> ref.width >> ref.height >> ref.channels >> ref.kind;
    ref.values.clear();
    ref.values.reserve(size_t(ref.width) * ref.height * ref.channels);
    std::string token;
    while (in >> token) ref.values.push_back(std::strtod(token.c_str(), nullptr));
    if (ref.values.size() != size_t(ref.width) * ref.height * ref.channels) return 1;
    return 0;
}

#define HOSTIO_DUMP(reader, path, ref)                                                 \
    do {                                                                               \
        std::string dumpError_;                                                        \
        int rc_ = ::hostio::Dump(reader, path, ref, &dumpError_);                      \
        if (rc_ == 77) GTEST_SKIP() << "independent reader unavailable: " << dumpError_; \
        ASSERT_EQ(rc_, 0) << "dump_image.py " << reader << " " << path << ": " << dumpError_; \
    } while (0)

// One host sample as a double (8-bit and 16-bit as integers, float as is).
inline double HostSample(const fh::Image& img, int x, int y, int c) {
    const size_t i = (size_t(y) * img.width + x) * img.channels + c;
    if (img.depth == 8) return img.data[i];
    if (img.depth == 16) {
        uint16_t v;
        std::memcpy(&v, img.data.data() + 2 * i, 2);
        return v;
    }
    float f;
    std::memcpy(&f, img.data.data() + 4 * i, 4);
    return f;
}

inline void SetSample(fh::Image& img, int x, int y, int c, double v) {
    const size_t i = (size_t(y) * img.width + x) * img.channels + c;
    if (img.depth == 8) {
        img.data[i] = uint8_t(v);
    } else if (img.depth == 16) {
        uint16_t u = uint16_t(v);
        std::memcpy(img.data.data() + 2 * i, &u, 2);
    } else {
        float f = float(v);
        std::memcpy(img.data.data() + 4 * i, &f, 4);
    }
}

// A test image covering each depth's full range, with the extremes present
// (0 and full in the first pixels) and pseudo-random values elsewhere.
inline fh::Image MakeImage(int w, int h, int channels, int depth, uint32_t seed = 1) {
    fh::Image img;
    img.allocate(w, h, channels, depth);
    std::mt19937 rng(seed);
    const size_t n = size_t(w) * h * channels;
    for (size_t i = 0; i < n; ++i) {
        if (depth == 8) {
            img.data[i] = i == 0 ? 0 : i == 1 ? 255 : uint8_t(rng() & 0xFF);
        } else if (depth == 16) {
            uint16_t v = i == 0 ? 0 : i == 1 ? 32768 : i == 2 ? 16384 : uint16_t(rng() % 32769u);
            std::memcpy(img.data.data() + 2 * i, &v, 2);
        } else {
            float v = i == 0 ? 0.0f : i == 1 ? 1.0f : float(rng() % 1000001u) / 1000000.0f;
            std::memcpy(img.data.data() + 4 * i, &v, 4);
        }
    }
    return img;
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// CRC-32 as PNG chunks use it, for crafting headers.
inline uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

}  // namespace hostio
