// filterhost reads a PNG while the filter runs on its first rows. The output
// must be the same as from the same pixels read whole (ImageMagick's own
// decoding of the PNG, handed over as a TIFF), and a file found damaged
// halfway fails the run: a clear message, no output, nothing left behind,
// no decoder thread left running.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_support.h"
#include "host/core/image_source.h"
#include "support/run_command.h"

using namespace testsupport;

namespace {

std::string NewDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : TEST_SCRATCH_DIR) + "/png-overlap-XXXXXX";
    EXPECT_NE(mkdtemp(dir.data()), nullptr);
    return dir;
}

std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool HaveConvert() { return RunCommand("command -v convert >/dev/null") == 0; }

int Filterhost(const std::string& args, std::string* said) {
    return RunCommand(std::string(FILTERHOST_EXE) + " --plugin " + TEST_INVERT_PLUGIN + " --headless " + args, said);
}

// The threads of this process, as the kernel counts them.
int Threads() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// ImageMagick's noise at a size, and a noise alpha channel for it.
std::string Noise(const char* size, int seed) {
    return std::string(" -seed ") + std::to_string(seed) + " -size " + size + " xc: +noise Random ";
}
std::string Alpha(const char* size, int seed) {
    return " \\(" + Noise(size, seed) + "-colorspace Gray \\) -alpha off -compose CopyOpacity -composite ";
}

struct PngCase {
    const char* name;
    std::string convert;  // ImageMagick's arguments before the output
    int bitDepth, colorType;
    bool interlaced;
};

std::vector<PngCase> PngCases() {
    const std::string grey = "-colorspace Gray ", adam7 = "-interlace PNG ";
    auto type = [](int colorType, int depth) {
        return "-depth " + std::to_string(depth) + " -define png:color-type=" + std::to_string(colorType) +
               " -define png:bit-depth=" + std::to_string(depth) + " ";
    };
    return {
        {"grey8", Noise("37x21", 1) + grey + type(0, 8), 8, 0, false},
        {"grey16", Noise("37x21", 2) + grey + type(0, 16), 16, 0, false},
        {"greyAlpha8", Noise("37x21", 3) + grey + Alpha("37x21", 4) + type(4, 8), 8, 4, false},
        {"greyAlpha16", Noise("37x21", 5) + grey + Alpha("37x21", 6) + type(4, 16), 16, 4, false},
        {"rgb8", Noise("37x21", 7) + type(2, 8), 8, 2, false},
        {"rgb16", Noise("37x21", 8) + type(2, 16), 16, 2, false},
        {"rgba8", Noise("37x21", 9) + Alpha("37x21", 10) + type(6, 8), 8, 6, false},
        {"rgba16", Noise("37x21", 11) + Alpha("37x21", 12) + type(6, 16), 16, 6, false},
        {"interlacedRgb8", Noise("37x21", 13) + adam7 + type(2, 8), 8, 2, true},
        {"interlacedRgba16", Noise("37x21", 14) + Alpha("37x21", 15) + adam7 + type(6, 16), 16, 6, true},
        {"interlacedGrey16", Noise("29x17", 16) + grey + adam7 + type(0, 16), 16, 0, true},
        {"oneRow", Noise("53x1", 17) + type(2, 8), 8, 2, false},
        {"oneRowInterlaced", Noise("53x1", 18) + grey + adam7 + type(0, 8), 8, 0, true},
        {"tallThin", Noise("3x700", 19) + Alpha("3x700", 20) + type(6, 8), 8, 6, false},
        {"tallThin16", Noise("1x500", 21) + grey + type(0, 16), 16, 0, false},
        // Large enough that the filter starts long before the decoding ends.
        {"large", Noise("900x700", 22) + type(2, 16), 16, 2, false},
    };
}

// Makes the case's PNG and checks its header says what the case means.
std::string MakePng(const PngCase& c, const std::string& dir) {
    const std::string png = dir + "/" + c.name + ".png";
    std::string said;
    EXPECT_EQ(RunCommand("convert " + c.convert + png, &said), 0) << said;
    const std::string b = Bytes(png);
    EXPECT_GT(b.size(), 33u);
    if (b.size() > 33) {
        EXPECT_EQ(uint8_t(b[24]), c.bitDepth) << c.name;
        EXPECT_EQ(uint8_t(b[25]), c.colorType) << c.name;
        EXPECT_EQ(uint8_t(b[28]), c.interlaced ? 1 : 0) << c.name;
    }
    return png;
}

TEST(PngOverlap, EveryKindOfPngGivesTheBytesOfTheSamePixelsReadWhole) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
    const std::string dir = NewDir();
    const std::string mask = dir + "/mask.png";
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        const std::string png = MakePng(c, dir);
        // The reference: the pixels as ImageMagick decodes them, in a TIFF.
        const std::string tif = dir + "/" + c.name + ".tif";
        std::string said;
        ASSERT_EQ(RunCommand("convert " + png + " -compress none " + tif, &said), 0) << said;
        // Every kind as filterhost runs by default; a few also without
        // advanceState (a row a call) and under the dialog (read whole first).
        std::vector<std::string> variants = {""};
        const std::string name = c.name;
        if (name == "rgba16" || name == "interlacedGrey16" || name == "tallThin" || name == "large") {
            variants.push_back("--no-advance-state");
            variants.push_back("--dialog");
        }
        if (name == "rgb8" || name == "large") {
            // A selection: rows outside it are the source's, composited at the end.
            const std::string size = name == "large" ? "900x700" : "37x21";
            ASSERT_EQ(RunCommand("convert -size " + size + " xc:black -fill white -draw 'rectangle 3,2 20,15' " +
                                     "-depth 8 -define png:color-type=0 " + mask, &said), 0) << said;
            variants.push_back("--mask " + mask);
        }
        for (const std::string& v : variants) {
            SCOPED_TRACE(v);
            const std::string fromPng = dir + "/out-png.png", fromTif = dir + "/out-tif.png";
            ASSERT_EQ(Filterhost(v + " " + png + " " + fromPng, &said), 0) << said;
            ASSERT_EQ(Filterhost(v + " " + tif + " " + fromTif, &said), 0) << said;
            const std::string a = Bytes(fromPng), b = Bytes(fromTif);
            ASSERT_GT(a.size(), 8u);
            EXPECT_TRUE(a == b) << "outputs differ";
            // The invert did something: not a copy of the input.
            EXPECT_NE(a, Bytes(png));
            std::remove(fromPng.c_str());
            std::remove(fromTif.c_str());
        }
    }
}

// A PNG's chunks, each {type, data}.
using Chunks = std::vector<std::pair<std::string, std::string>>;

Chunks Split(const std::string& png) {
    Chunks out;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        out.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, n));
        at += 12 + n;
    }
    return out;
}

std::string Chunk(const std::string& type, const std::string& data) {
    std::string c;
    for (int s : {24, 16, 8, 0}) c += char(uint8_t(data.size() >> s));
    c += type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), uInt(c.size() - 4));
    for (int s : {24, 16, 8, 0}) c += char(uint8_t(crc >> s));
    return c;
}

// The PNG again with its image data cut into chunks of `piece` bytes.
std::string Rechunked(const std::string& png, size_t piece) {
    std::string idat, out = png.substr(0, 8);
    bool written = false;
    for (const auto& [type, data] : Split(png)) {
        if (type != "IDAT") {
            if (type == "IEND" && !written) {
                for (size_t at = 0; at < idat.size(); at += piece) out += Chunk("IDAT", idat.substr(at, piece));
                written = true;
            }
            out += Chunk(type, data);
        } else {
            idat += data;
        }
    }
    return out;
}

// Where the middle IDAT chunk starts in the file.
size_t MiddleIdat(const std::string& png) {
    std::vector<size_t> starts;
    size_t at = 8;
    for (const auto& [type, data] : Split(png)) {
        if (type == "IDAT") starts.push_back(at);
        at += 12 + data.size();
    }
    return starts.empty() ? 0 : starts[starts.size() / 2];
}

struct Damage {
    const char* name;
    std::string bytes;
    const char* reason;  // what the message must say after "cannot read PATH: "
};

// A good PNG of `rows` rows and its damaged copies.
std::vector<Damage> Damaged(const std::string& good) {
    const size_t mid = MiddleIdat(good);
    std::string crc = good, data = good;
    crc[mid + 8 + 100] ^= 0x5A;  // the chunk's data changed, its CRC not
    // The chunk's data changed and its CRC made to match: zlib finds it.
    {
        const uint32_t n = uint32_t(uint8_t(good[mid])) << 24 | uint32_t(uint8_t(good[mid + 1])) << 16 |
                           uint32_t(uint8_t(good[mid + 2])) << 8 | uint8_t(good[mid + 3]);
        std::string body = good.substr(mid + 8, n);
        for (size_t i = 10; i < body.size(); i += 7) body[i] = char(~body[i]);
        data = good.substr(0, mid) + Chunk("IDAT", body) + good.substr(mid + 12 + n);
    }
    const size_t n = good.size();
    return {
        {"cut at a fifth", good.substr(0, n / 5), "the file is truncated"},
        {"cut in the middle", good.substr(0, n / 2), "the file is truncated"},
        {"cut near the end", good.substr(0, n - n / 10), "the file is truncated"},
        {"no IEND", good.substr(0, n - 12), "the file is truncated"},
        {"CRC broken in the middle IDAT", crc, "invalid PNG data (IDAT: CRC error)"},
        {"data broken in the middle IDAT", data, "invalid PNG data ("},
    };
}

TEST(PngOverlap, DamageFoundMidRunFailsWithAClearMessageAndWritesNothing) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
    const std::string dir = NewDir();
    struct Source {
        const char* name;
        std::string convert;
        size_t piece;  // bytes of image data a chunk
    };
    for (const Source& s : {Source{"rgb8", Noise("300x200", 31) + "PNG24:", 8192},
                            Source{"rgba16", Noise("200x150", 32) + Alpha("200x150", 33) + "PNG64:", 8192},
                            Source{"interlaced", Noise("200x150", 34) + "-interlace PNG PNG24:", 8192},
                            // Fewer rows than the plug-in's first abort poll.
                            Source{"short", Noise("60x20", 35) + "PNG24:", 256}}) {
        SCOPED_TRACE(s.name);
        const std::string made = dir + "/made.png";
        std::string said;
        ASSERT_EQ(RunCommand("convert " + s.convert + made, &said), 0) << said;
        const std::string good = Rechunked(Bytes(made), s.piece);
        ASSERT_GE(Split(good).size(), 8u);
        for (const Damage& d : Damaged(good)) {
            for (const char* v : {"", "--no-advance-state", "--dialog"}) {
                SCOPED_TRACE(std::string(d.name) + " " + v);
                const std::string in = dir + "/damaged.png", out = dir + "/out.png", trace = dir + "/trace.json";
                Put(in, d.bytes);
                std::remove(trace.c_str());
                std::remove(out.c_str());
                const int status = Filterhost(std::string(v) + " --trace " + trace + " " + in + " " + out, &said);
                EXPECT_NE(status, 0);
                EXPECT_NE(said.find("filterhost: cannot read " + in + ": " + d.reason), std::string::npos) << said;
                EXPECT_EQ(said.find("left"), std::string::npos) << said;  // no buffer or handle left behind
                EXPECT_FALSE(Exists(out));
                // The filter had started on the rows before the damage, except
                // under a dialog, which waits for the whole image first.
                const bool started = Bytes(trace).find("\"event\":\"selector\",\"a\":3,") != std::string::npos;
                EXPECT_EQ(started, std::string(v) != "--dialog");
            }
        }
        // The good file itself passes.
        Put(dir + "/good.png", good);
        ASSERT_EQ(Filterhost(dir + "/good.png " + dir + "/good-out.png", &said), 0) << said;
    }
}

TEST(PngOverlap, AFailedOrCancelledRunStopsTheDecoderAndGivesEverythingBack) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
    const std::string dir = NewDir();
    const std::string big = dir + "/big.png";
    std::string said;
    ASSERT_EQ(RunCommand("convert " + Noise("1500x1200", 41) + "PNG48:" + big, &said), 0) << said;
    const std::string truncated = dir + "/truncated.png";
    Put(truncated, Bytes(big).substr(0, Bytes(big).size() * 3 / 4));
    auto plugin = LoadPlugin(TEST_INVERT_PLUGIN);
    struct Case {
        const char* name;
        const std::string* path;
        bool advance;
        int32_t abortAt;
        int16_t result;  // the plug-in's answer (0: -36 or -128, see below)
        const char* message;
    };
    const std::string truncatedMessage = "cannot read " + truncated + ": the file is truncated";
    {
        // A decoder started and stopped once first: a runtime's helper
        // threads (a sanitizer's) start with the first thread made.
        std::unique_ptr<fh::ImageSource> first;
        ASSERT_TRUE(fh::OpenImage(big, &first));
    }
    for (const Case& c : {Case{"cancelled", &big, true, 40, -128, ""},
                          Case{"cancelled without advanceState", &big, false, 40, -128, ""},
                          Case{"truncated", &truncated, true, -1, 0, truncatedMessage.c_str()},
                          Case{"truncated without advanceState", &truncated, false, -1, -128,
                               truncatedMessage.c_str()}}) {
        SCOPED_TRACE(c.name);
        const int before = Threads();
        fh::HostOptions opt;
        opt.advanceState = c.advance;
        opt.abortAtRow = c.abortAt;
        fh::FilterHost host(opt);
        std::unique_ptr<fh::ImageSource> source;
        ASSERT_TRUE(fh::OpenImage(*c.path, &source));
        fh::Image out;
        const fh::RunResult rr = host.Run(*plugin, *source, nullptr, out);
        // Gone before Run returns, not only when the source is.
        EXPECT_EQ(Threads(), before);
        EXPECT_FALSE(rr.ok);
        // What the source holds, whole: rows the decoding did not reach are zero.
        ASSERT_EQ(out.data.size(), out.rowBytes() * size_t(out.height));
        if (c.path == &truncated) {
            const uint8_t* last = out.row(out.height - 1);
            EXPECT_TRUE(std::all_of(last, last + out.rowBytes(), [](uint8_t v) { return v == 0; }));
        }
        if (c.result) {
            EXPECT_EQ(rr.result, c.result);
        } else {
            // The read error answered to advanceState (-36), or the abort
            // poll that came first once the decoder had failed (-128).
            EXPECT_TRUE(rr.result == -36 || rr.result == -128) << rr.result;
        }
        EXPECT_EQ(rr.message, c.message);
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_EQ(rr.liveHandles, 0);
        // Finish only follows a run that succeeded.
        for (const fh::TraceEvent& e : host.trace()) EXPECT_FALSE(e.kind == "selector" && e.a == 5);
    }
}

TEST(PngOverlap, ASourceDecodedWholeAndOneStillDecodingGiveTheSameRun) {
    // In process, the same host run over the image read whole and over the
    // file while it decodes, with and without advanceState.
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
    const std::string dir = NewDir();
    const std::string png = dir + "/in.png";
    std::string said;
    ASSERT_EQ(RunCommand("convert " + Noise("640x480", 51) + Alpha("640x480", 52) + "PNG64:" + png, &said), 0) << said;
    fh::Image whole;
    ASSERT_TRUE(fh::ReadImage(png, whole));
    auto plugin = LoadPlugin(TEST_INVERT_PLUGIN);
    for (bool advance : {true, false}) {
        SCOPED_TRACE(advance);
        fh::HostOptions opt;
        opt.advanceState = advance;
        fh::FilterHost host(opt);
        fh::Image a, b;
        ASSERT_TRUE(host.Run(*plugin, whole, nullptr, a).ok);
        std::unique_ptr<fh::ImageSource> source;
        ASSERT_TRUE(fh::OpenImage(png, &source));
        const fh::RunResult rr = host.Run(*plugin, *source, nullptr, b);
        ASSERT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_TRUE(a.data == b.data);
        EXPECT_TRUE(source->image().data == whole.data);
    }
}

}  // namespace
