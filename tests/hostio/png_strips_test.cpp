// The PNG writer compresses strips of rows on several threads into one
// stream: the file must be valid (pngcheck), decode (ImageMagick) to the
// same pixels as libpng's own single-threaded write of the same image, hold
// the very rows libpng filters (each row's filter chosen as libpng chooses
// it), stay within 1 % of that file's size, and not depend on the thread
// count.
#include <zlib.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/host.h"

#include "host/core/image_io_detail.h"
#include "tests/hostio/libpng_reference.h"
#include "tests/hostio/hostio_util.h"

namespace {

using hostio::ShellQuote;

// The photograph tiled to w x h, as grey, grey+alpha, RGB or RGBA at 8 or
// 16 bits; alpha is a soft diagonal ramp, the low byte of 16-bit samples
// carries the neighbouring channel, so every byte varies as in a real image.
fh::Image PhotoLike(const fh::Image& photo, int w, int h, int channels, int depth) {
    fh::Image img;
    img.allocate(w, h, channels, depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = photo.row(y % photo.height) + size_t(x % photo.width) * photo.channels;
            const int colour[3] = {p[0], p[1 % photo.channels], p[2 % photo.channels]};
            for (int c = 0; c < channels; ++c) {
                const bool alpha = c == channels - 1 && (channels == 2 || channels == 4);
                const int v8 = alpha ? (x + y) * 255 / (w + h) : colour[channels == 1 || channels == 2 ? 0 : c];
                if (depth == 8) {
                    img.row(y)[size_t(x) * channels + size_t(c)] = uint8_t(v8);
                } else {
                    const int v16 = std::min(32768, v8 * 128 + colour[(c + 1) % 3] / 2);
                    hostio::SetSample(img, x, y, c, v16);
                }
            }
        }
    return img;
}

bool WriteWithLibpng(const std::string& path, const fh::Image& img) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = libpng_reference::Write(f, img);
    return std::fclose(f) == 0 && written;
}

// The filtered rows of a PNG file: its IDAT chunks joined and inflated.
std::string FilteredRows(const std::string& png) {
    std::string stream;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(png.data() + at);
        const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        if (png.compare(at + 4, 4, "IDAT") == 0) stream.append(png, at + 8, length);
        at += 12 + length;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    std::string rows;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        rows.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? rows : std::string();
}

std::string WriteStream(const std::string& path, const fh::Image& img, unsigned threads) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "cannot open " + path;
    std::string why = fh::detail::WritePngStream(f, img, threads);
    if (std::fclose(f) != 0 && why.empty()) why = "close failed";
    return why;
}

TEST(PngStrips, ThreadedStripsDecodeAsLibpngsWriteAndKeepItsSize) {
    HOSTIO_REQUIRE_CONVERT();
    if (!hostio::HaveProgram("pngcheck")) GTEST_SKIP() << "pngcheck not installed";
    fh::Image photo;
    ASSERT_TRUE(fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", photo));
    const std::string dir = hostio::NewScratchDir();
    struct Case {
        int width, height, channels, depth;
    };
    const Case cases[] = {
        // Many strips each: the joins are where a fault would show.
        {1300, 1200, 3, 8}, {1300, 1200, 3, 16}, {1100, 900, 1, 8}, {1100, 900, 1, 16},
        {1000, 800, 2, 8},  {900, 700, 2, 16},   {1000, 800, 4, 8}, {900, 700, 4, 16},
        // One strip; one pixel; rows longer than a strip; a one-pixel column.
        {200, 150, 3, 8},   {1, 1, 4, 16},       {180000, 3, 3, 16}, {1, 5000, 1, 8},
        // One row: libpng tries only the filters that need no row above.
        {5000, 1, 3, 8},
    };
    for (const Case& k : cases) {
        const std::string name = std::to_string(k.width) + "x" + std::to_string(k.height) + "x" +
                                 std::to_string(k.channels) + "@" + std::to_string(k.depth);
        SCOPED_TRACE(name);
        const fh::Image img = PhotoLike(photo, k.width, k.height, k.channels, k.depth);
        const std::string ref = dir + "/" + name + "-libpng.png", one = dir + "/" + name + "-1.png",
                          many = dir + "/" + name + "-8.png";
        ASSERT_TRUE(WriteWithLibpng(ref, img));
        ASSERT_EQ(WriteStream(one, img, 1), "");
        ASSERT_EQ(WriteStream(many, img, 8), "");

        const std::string oneBytes = hostio::ReadFileBytes(one);
        EXPECT_TRUE(oneBytes == hostio::ReadFileBytes(many)) << "the thread count changed the file";
        const std::string rows = FilteredRows(oneBytes);
        EXPECT_FALSE(rows.empty());
        EXPECT_TRUE(rows == FilteredRows(hostio::ReadFileBytes(ref))) << "a row filtered otherwise than libpng does";
        std::string said;
        EXPECT_EQ(hostio::Run("pngcheck -q " + ShellQuote(many) + " 2>&1", &said), 0) << said;
        // Every pixel, every channel, at the file's depth; ImageMagick takes
        // no image over 16000 pixels wide, the tests' own decoder does.
        if (k.width <= 16000) {
            EXPECT_EQ(hostio::Run("compare -metric AE " + ShellQuote(many) + " " + ShellQuote(ref) + " null: 2>&1",
                                  &said),
                      0)
                << said;
            EXPECT_EQ(said.substr(0, said.find_first_of(" \n")), "0");
            std::string kinds;
            hostio::Run("identify -format '%z %[channels] %w %h\\n' " + ShellQuote(many) + " " + ShellQuote(ref),
                        &kinds);
            const size_t cut = kinds.find('\n');
            EXPECT_EQ(kinds.substr(0, cut), kinds.substr(cut + 1, kinds.size() - cut - 2)) << kinds;
        } else {
            hostio::Reference ours, theirs;
            HOSTIO_DUMP("png", many, ours);
            HOSTIO_DUMP("png", ref, theirs);
            EXPECT_EQ(ours.width, theirs.width);
            EXPECT_EQ(ours.channels, theirs.channels);
            EXPECT_TRUE(ours.values == theirs.values);
        }
        fh::Image back;
        ASSERT_TRUE(fh::ReadImage(many, back));
        EXPECT_TRUE(back.data == img.data);

        const double size = double(oneBytes.size()), refSize = double(hostio::ReadFileBytes(ref).size());
        if (k.width * k.height > 1000) {
            EXPECT_LE(std::abs(size - refSize), 0.01 * refSize) << size << " " << refSize;
        }
    }
}

// The writer tells its rows between strips, rising to the whole image,
// on one thread and on many; told to stop, it stops there: StageImage then
// leaves no file, neither the target nor its temporary.
TEST(PngStrips, TheWriterTellsItsRowsAndStopsBetweenStrips) {
    fh::Image photo;
    ASSERT_TRUE(fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", photo));
    // About a dozen 2 MiB strips.
    const fh::Image img = PhotoLike(photo, 1300, 1200, 4, 16);
    const std::string dir = hostio::NewScratchDir();
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        std::vector<std::pair<int32_t, int32_t>> told;
        std::FILE* f = std::fopen((dir + "/whole.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fh::detail::WritePngStream(f, img, threads, [&](int32_t rows, int32_t height) {
            told.emplace_back(rows, height);
            return true;
        }), "");
        std::fclose(f);
        ASSERT_GE(told.size(), 4u);
        EXPECT_EQ(told.front().first, 0);
        EXPECT_EQ(told.back().first, img.height);
        for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i].second, img.height);
        for (size_t i = 1; i < told.size(); ++i) EXPECT_LT(told[i - 1].first, told[i].first) << i;
        fh::Image back;
        ASSERT_TRUE(fh::ReadImage(dir + "/whole.png", back));
        EXPECT_TRUE(back.data == img.data);

        // Stopped at the third strip: less than the image is written.
        int calls = 0;
        f = std::fopen((dir + "/part.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fh::detail::WritePngStream(f, img, threads, [&](int32_t, int32_t) { return ++calls < 3; }),
                  fh::detail::kWriteStopped);
        std::fclose(f);
        EXPECT_EQ(calls, 3);
        EXPECT_LT(hostio::ReadFileBytes(dir + "/part.png").size(), hostio::ReadFileBytes(dir + "/whole.png").size() / 3);

        const std::string folder = dir + "/staged-" + std::to_string(threads);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::string temp;
        calls = 0;
        const fh::IoStatus st =
            fh::StageImage(folder + "/out.png", img, &temp, [&](int32_t, int32_t) { return ++calls < 2; });
        EXPECT_FALSE(st);
        EXPECT_NE(st.message.find("stopped"), std::string::npos) << st.message;
        EXPECT_TRUE(hostio::ListDir(folder).empty());
    }
}

// Ctrl-C (or SIGTERM, SIGHUP) stops the writer at its next strip, whoever
// called it; in a child of its own, as the signal's mark stays for the
// process.
TEST(PngStrips, ASignalStopsTheWriterAtItsNextStrip) {
    fh::Image photo;
    ASSERT_TRUE(fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", photo));
    const fh::Image img = PhotoLike(photo, 1300, 1200, 3, 16);
    const std::string dir = hostio::NewScratchDir();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string path = dir + "/signalled-" + std::to_string(sig) + ".png";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fh::InstallInterruptHandler();
            std::FILE* f = std::fopen(path.c_str(), "wb");
            int calls = 0;
            // The signal arrives while the second strip is written; the
            // writer goes on from the callback and finds it at the next one.
            const std::string why = fh::detail::WritePngStream(f, img, 1, [&](int32_t, int32_t) {
                if (++calls == 2) raise(sig);
                return true;
            });
            std::fclose(f);
            _exit(why == fh::detail::kWriteStopped && calls == 2 ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
