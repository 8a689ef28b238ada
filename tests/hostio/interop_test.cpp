// Our reader and writer against independent ones: files written by
// ImageMagick are read by us and compared with what an independent reader
// (tests/tools/dump_image.py: its own PNG decoder, tifffile, its own small
// TIFF reader, PIL, ImageMagick's txt: output) sees in them; files we write
// are read by those readers and must hold the values we meant.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>

#include "hostio_util.h"

namespace {

using hostio::Reference;

// Chooses how Compare turns a reference value into the value our 8-bit image should hold.
enum class Expect {
    Exact,    // reference holds file values for our depth (8: same; 16: file scale; 32: same floats)
    Im16Of8,  // our 8-bit samples, reference is ImageMagick's 16-bit (v * 257)
};

// Compares our image with file-scale reference values. Returns a failure
// description or an empty string.
std::string Compare(const fh::Image& ours, const Reference& ref, Expect expect) {
    // Geometry is checked first because ref.at would index outside the values for any larger
    // coordinate.
    if (ours.width != ref.width || ours.height != ref.height || ours.channels != ref.channels)
        return "geometry: ours " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + "x" +
               std::to_string(ours.channels) + ", reference " + std::to_string(ref.width) + "x" +
               std::to_string(ref.height) + "x" + std::to_string(ref.channels);
    // Every differing sample is counted, but only the first is described in the message.
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            for (int c = 0; c < ours.channels; ++c) {
                const double o = hostio::HostSample(ours, x, y, c);
                const double r = ref.at(x, y, c);
                bool same;
                double expected;
                if (ours.depth == 8) {
                    // ImageMagick's 16-bit scale is v * 257, so a reference of 51400 under Im16Of8
                    // expects our 200. Under Exact the values must be equal.
                    expected = expect == Expect::Im16Of8 ? r / 257.0 : r;
                    same = o == expected;
                } else if (ours.depth == 16) {
                    // The reference holds file-scale 16-bit values and is mapped to our scale by
                    // fh::FileToHost16. The range check catches references the uint16_t cast would
                    // wrap, such as -1 or 70000.
                    expected = fh::FileToHost16(uint16_t(r));
                    same = o == expected && r >= 0 && r <= 65535;
                } else {
                    expected = float(r);
                    // Compared at float precision after the double round trip. Two NaNs count as
                    // the same, since NaN never equals itself.
                    same = (std::isnan(o) && std::isnan(r)) || float(o) == float(r);
                }
                // The post-increment makes the test true only for the first mismatch, so only that
                // sample's text is built.
                if (!same && mismatches++ == 0)
                    first = "at (" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) +
                            ": ours " + std::to_string(o) + ", expected " + std::to_string(expected) +
                            " (reference " + std::to_string(r) + ")";
            }
    // An empty return means every sample matched.
    if (mismatches) return std::to_string(mismatches) + " samples differ; first " + first;
    return {};
}

// ---------------------------------------------------------------------------
// Files written by ImageMagick, read by us.

struct Fixture {
    // Gives both the output file's base name and the test's name.
    const char* name;
    // Parentheses are escaped later by MakeFixture. Everything else, including the double quotes
    // around draw arguments, goes to the shell as written.
    const char* convert;  // arguments; {out} is replaced with the output path
    const char* reader;   // dump_image.py reader giving the reference
    // These are what our reader must report, not what the file stores. For example, 1-bit and
    // 2-bit PNGs are expected as depth 8.
    int channels, depth;
    Expect expect;
};

// The noise source and a grey noise alpha channel, at two sizes.
#define NOISE " -seed 21 -size 9x5 xc: +noise Random "
// The parenthesized sub-image is grey noise with its own seed. CopyOpacity turns its grey into the
// opacity of the first image, so its size must match NOISE's 9x5.
#define ALPHA " ( -seed 22 -size 9x5 xc: +noise Random -colorspace Gray ) -alpha off -compose CopyOpacity -composite "
// At 37x21, 16x16 tiles give 3 by 2 tiles, with partial tiles on the right and bottom edges.
#define NOISE_L " -seed 23 -size 37x21 xc: +noise Random "
// A colour key (tRNS chunk, not an alpha channel) on RGB and on grey.
#define TRNS_RGB " -size 6x4 xc:red -fill blue -draw \"rectangle 0,0 2,3\" -transparent blue "
// The black rectangle becomes transparent, giving a grey key that our reader is expected to return
// as grey plus alpha (2 channels).
#define TRNS_GREY " -size 6x4 xc:gray30 -fill black -draw \"rectangle 0,0 2,3\" -transparent black "
// Same size as NOISE_L, so the composite lines up with it.
#define ALPHA_L " ( -seed 24 -size 37x21 xc: +noise Random -colorspace Gray ) -alpha off -compose CopyOpacity -composite "

// Each entry becomes one test. Colour-keyed and palette-with-tRNS PNGs are expected with an added
// alpha channel, and the palette TIFF as plain RGB.
const Fixture kFixtures[] = {
    // PNG
    {"png_rgb8", NOISE "-depth 8 PNG24:{out}.png", "png", 3, 8, Expect::Exact},
    {"png_rgb8_pil", NOISE "-depth 8 PNG24:{out}.png", "pil", 3, 8, Expect::Exact},
    {"png_rgb16", NOISE "-depth 16 PNG48:{out}.png", "png", 3, 16, Expect::Exact},
    {"png_rgb16_im", NOISE "-depth 16 PNG48:{out}.png", "im16", 3, 16, Expect::Exact},
    {"png_rgba8", NOISE ALPHA "-depth 8 PNG32:{out}.png", "pil", 4, 8, Expect::Exact},
    {"png_rgba16", NOISE ALPHA "-depth 16 PNG64:{out}.png", "png", 4, 16, Expect::Exact},
    {"png_grey8", NOISE "-colorspace Gray -depth 8 -define png:color-type=0 -define png:bit-depth=8 {out}.png", "pil", 1, 8,
     Expect::Exact},
    {"png_grey16", NOISE "-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 {out}.png", "png", 1,
     16, Expect::Exact},
    {"png_greyalpha8", NOISE "-colorspace Gray" ALPHA "-depth 8 -define png:color-type=4 -define png:bit-depth=8 {out}.png",
     "pil", 2, 8, Expect::Exact},
    {"png_greyalpha16",
     NOISE "-colorspace Gray" ALPHA "-depth 16 -define png:color-type=4 -define png:bit-depth=16 {out}.png", "png", 2, 16,
     Expect::Exact},
    {"png_grey1", NOISE "-colorspace Gray -threshold 50% -define png:color-type=0 -define png:bit-depth=1 {out}.png", "png",
     1, 8, Expect::Exact},
    {"png_palette_trns",
     "-size 6x4 xc:red -fill blue -draw \"rectangle 0,0 2,3\" -fill lime -draw \"point 5,3\" -transparent blue "
     "PNG8:{out}.png",
     "png", 4, 8, Expect::Exact},
    {"png_rgb8_trns", TRNS_RGB "PNG24:{out}.png", "png", 4, 8, Expect::Exact},
    {"png_rgb16_trns", TRNS_RGB "-depth 16 PNG48:{out}.png", "png", 4, 16, Expect::Exact},
    {"png_grey8_trns", TRNS_GREY "-define png:color-type=0 -define png:bit-depth=8 {out}.png", "png", 2, 8, Expect::Exact},
    {"png_grey2_trns", TRNS_GREY "-define png:color-type=0 -define png:bit-depth=2 {out}.png", "png", 2, 8, Expect::Exact},
    {"png_interlaced", NOISE_L "-depth 8 -interlace PNG PNG24:{out}.png", "pil", 3, 8, Expect::Exact},
    // TIFF
    {"tif_grey16", NOISE "-colorspace Gray -depth 16 -compress none {out}.tif", "tifffile", 1, 16, Expect::Exact},
    {"tif_grey16_pil", NOISE "-colorspace Gray -depth 16 -compress none {out}.tif", "pil", 1, 16, Expect::Exact},
    {"tif_rgb16", NOISE "-depth 16 -compress none {out}.tif", "tifffile", 3, 16, Expect::Exact},
    {"tif_rgba16", NOISE ALPHA "-depth 16 -compress none {out}.tif", "tifffile", 4, 16, Expect::Exact},
    {"tif_rgb16_bigendian", NOISE "-depth 16 -endian MSB -compress none {out}.tif", "tifffile", 3, 16, Expect::Exact},
    {"tif_rgb16_lzw", NOISE "-depth 16 -compress lzw {out}.tif", "im16", 3, 16, Expect::Exact},
    {"tif_rgb8_zip", NOISE_L "-depth 8 -compress zip {out}.tif", "tifffile", 3, 8, Expect::Exact},
    {"tif_float_rgb", NOISE "-define quantum:format=floating-point -depth 32 -compress zip {out}.tif", "tiffmini", 3, 32,
     Expect::Exact},
    {"tif_float_rgba", NOISE ALPHA "-define quantum:format=floating-point -depth 32 -compress zip {out}.tif", "tiffmini", 4,
     32, Expect::Exact},
    {"tif_float_grey", NOISE "-colorspace Gray -define quantum:format=floating-point -depth 32 -compress zip {out}.tif",
     "pil", 1, 32, Expect::Exact},
    {"tif_planar_rgb8", NOISE "-depth 8 -interlace plane -compress none {out}.tif", "tifffile", 3, 8, Expect::Exact},
    {"tif_tiled_rgb8", NOISE_L "-depth 8 -define tiff:tile-geometry=16x16 -compress none {out}.tif", "tifffile", 3, 8,
     Expect::Exact},
    {"tif_tiled_planar_rgba8_zip",
     NOISE_L ALPHA_L "-depth 8 -interlace plane -define tiff:tile-geometry=16x16 -compress zip {out}.tif", "im16", 4, 8,
     Expect::Im16Of8},
    {"tif_tiled_float_rgb",
     NOISE_L "-define quantum:format=floating-point -depth 32 -define tiff:tile-geometry=16x16 -compress zip {out}.tif",
     "im16", 3, 32, Expect::Exact},  // ImageMagick Q16 reference: compared within half a 16-bit step
    {"tif_grey8", NOISE "-colorspace Gray -depth 8 -compress none {out}.tif", "pil", 1, 8, Expect::Exact},
    // ImageMagick 6 writes bilevel images as min-is-white (8-bit min-is-white is
    // covered by tiff_layouts_test.cpp, as ImageMagick does not write it).
    {"tif_bilevel_group4", NOISE "-colorspace Gray -threshold 50% -monochrome -compress Group4 {out}.tif", "pil-L", 1, 8,
     Expect::Exact},
    {"tif_palette4", NOISE "-colors 7 -type Palette -depth 8 -compress none {out}.tif", "pil-RGB", 3, 8, Expect::Exact},
    {"tif_jpeg_rgb", NOISE_L "-depth 8 -compress jpeg -quality 90 {out}.tif", "pil", 3, 8, Expect::Exact},
    // JPEG
    {"jpg_rgb420", NOISE_L "-quality 90 {out}.jpg", "pil", 3, 8, Expect::Exact},
    {"jpg_rgb444", NOISE_L "-quality 90 -sampling-factor 1x1 {out}.jpg", "pil", 3, 8, Expect::Exact},
    {"jpg_progressive", NOISE_L "-quality 90 -interlace JPEG {out}.jpg", "pil", 3, 8, Expect::Exact},
    {"jpg_grey", NOISE_L "-colorspace Gray -quality 85 {out}.jpg", "pil", 1, 8, Expect::Exact},
};

class FromImageMagick : public ::testing::TestWithParam<Fixture> {};

// The first {out} is replaced by dir/name, and the extension is the text from the last '.' on. For
// example, "PNG24:{out}.png" yields dir/png_rgb8.png, without the format prefix.
std::string MakeFixture(const Fixture& f, const std::string& dir) {
    std::string args = f.convert;
    const std::string out = dir + "/" + f.name;
    const size_t at = args.find("{out}");
    // Five is the length of "{out}".
    args.replace(at, 5, out);
    const std::string ext = args.substr(args.find_last_of('.'));
    const std::string path = out + ext;
    // Escape the parentheses for the shell; the rest is written shell-ready.
    std::string cmd = "convert ";
    for (char c : args) {
        // Without the backslash the shell would treat the parentheses as a subshell.
        if (c == '(' || c == ')') cmd += '\\';
        cmd += c;
    }
    std::string output;
    // The standard error is discarded. The standard output is captured but not used.
    int rc = hostio::Run(cmd + " 2>/dev/null", &output);
    // ImageMagick 6 exits 1 after a harmless libtiff complaint in some float
    // cases; the file is what counts.
    if (rc != 0 && !hostio::Exists(path)) ADD_FAILURE() << "convert failed (" << rc << "): " << cmd;
    // The path is returned even after a failure, and the test then asserts that it exists.
    return path;
}

TEST_P(FromImageMagick, OurReaderMatchesIndependentReader) {
    HOSTIO_REQUIRE_CONVERT();
    HOSTIO_REQUIRE_PYTHON();
    const Fixture& f = GetParam();
    const std::string dir = hostio::NewScratchDir();
    const std::string path = MakeFixture(f, dir);
    ASSERT_TRUE(hostio::Exists(path)) << path;

    ::testing::internal::CaptureStderr();
    fh::Image ours;
    fh::IoStatus st = fh::ReadImage(path, ours);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Comes after GetCapturedStderr so that capture has ended before an assertion can return from
    // the test.
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(printed, "") << "the reader printed to stderr";
    // EXPECT rather than ASSERT, so the sample comparison still runs and reports too.
    EXPECT_EQ(ours.channels, f.channels);
    EXPECT_EQ(ours.depth, f.depth);

    Reference ref;
    // Skips the test when the reader exits with 77, and fails on any other nonzero status.
    HOSTIO_DUMP(f.reader, path, ref);
    // Only tif_tiled_float_rgb reaches this branch. Our 0.5 scales to 32767.5, so references of
    // 32767 and 32768 both pass the 0.5001 bound.
    if (f.depth == 32 && std::string(f.reader) == "im16") {
        // ImageMagick Q16 holds floats as 16-bit quanta: compare within half a step.
        ASSERT_EQ(ref.values.size(), size_t(ours.width) * ours.height * ours.channels);
        for (int y = 0; y < ours.height; ++y)
            for (int x = 0; x < ours.width; ++x)
                for (int c = 0; c < ours.channels; ++c)
                    ASSERT_NEAR(hostio::HostSample(ours, x, y, c) * 65535.0, ref.at(x, y, c), 0.5001)
                        << x << "," << y << "," << c;
        // Returns early so Compare's exact float check does not also run.
        return;
    }
    const std::string diff = Compare(ours, ref, f.expect);
    EXPECT_EQ(diff, "");
}

// Fixture names become test names, so each must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, FromImageMagick, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& i) { return std::string(i.param.name); });

// A YCbCr JPEG-compressed TIFF (neither ImageMagick nor PIL writes one), made
// with libtiff directly and checked against PIL.
TEST(FromLibtiff, YCbCrJpegTiff) {
    HOSTIO_REQUIRE_PYTHON();
    const std::string dir = hostio::NewScratchDir();
    const std::string path = dir + "/ycbcr.tif";
    // 37x21 fits neither the 2x2 subsampling nor the 16-row strips evenly, which exercises partial
    // blocks and a last strip of 5 rows.
    const int w = 37, h = 21;
    fh::Image src = hostio::MakeImage(w, h, 3, 8, 5);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_JPEG));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_YCBCR));
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(2), uint16_t(2));
    // Lets libtiff's JPEG codec take RGB scanlines and convert them to YCbCr itself, so the RGB
    // rows of src are written directly.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    // TIFFWriteScanline returns 1 for each row it accepts.
    for (int y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(tif, src.row(y), uint32_t(y), 0), 1);
    TIFFClose(tif);

    fh::Image ours;
    fh::IoStatus st = fh::ReadImage(path, ours);
    ASSERT_TRUE(st) << st.message;
    Reference ref;
    HOSTIO_DUMP("pil-RGB", path, ref);
    // PIL decodes this through libtiff and libjpeg too, asking for RGB as we
    // do, so the samples agree exactly.
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    // 3 is checked here because YCbCr must come back as RGB.
    ASSERT_EQ(ours.channels, 3);
    EXPECT_EQ(Compare(ours, ref, Expect::Exact), "");
}

// ---------------------------------------------------------------------------
// Files we write, read by the independent readers.

struct Written {
    const char* ext;
    int depth, channels;
    const char* reader;
    Expect expect;
};

// Each entry writes one file of our own. An 8-bit image read by im16 uses Im16Of8, because
// ImageMagick reports its samples at 16 bits.
const Written kWritten[] = {
    {".png", 8, 1, "png", Expect::Exact},      {".png", 8, 2, "png", Expect::Exact},
    {".png", 8, 3, "png", Expect::Exact},      {".png", 8, 4, "png", Expect::Exact},
    {".png", 16, 1, "png", Expect::Exact},     {".png", 16, 2, "png", Expect::Exact},
    {".png", 16, 3, "png", Expect::Exact},     {".png", 16, 4, "png", Expect::Exact},
    {".png", 8, 1, "pil", Expect::Exact},      {".png", 8, 2, "pil", Expect::Exact},
    {".png", 8, 3, "pil", Expect::Exact},      {".png", 8, 4, "pil", Expect::Exact},
    {".png", 16, 1, "pil", Expect::Exact},     {".png", 8, 4, "im16", Expect::Im16Of8},
    {".png", 16, 2, "im16", Expect::Exact},    {".png", 16, 3, "im16", Expect::Exact},
    {".png", 16, 4, "im16", Expect::Exact},    {".tif", 8, 1, "tifffile", Expect::Exact},
    {".tif", 8, 2, "tifffile", Expect::Exact}, {".tif", 8, 3, "tifffile", Expect::Exact},
    {".tif", 8, 4, "tifffile", Expect::Exact}, {".tif", 16, 1, "tifffile", Expect::Exact},
    {".tif", 16, 2, "tifffile", Expect::Exact}, {".tif", 16, 3, "tifffile", Expect::Exact},
    {".tif", 16, 4, "tifffile", Expect::Exact}, {".tif", 32, 1, "tifffile", Expect::Exact},
    {".tif", 32, 2, "tifffile", Expect::Exact}, {".tif", 32, 3, "tifffile", Expect::Exact},
    {".tif", 32, 4, "tifffile", Expect::Exact}, {".tif", 32, 3, "tiffmini", Expect::Exact},
    {".tif", 16, 4, "tiffmini", Expect::Exact}, {".tif", 8, 3, "pil", Expect::Exact},
    {".tif", 8, 4, "pil", Expect::Exact},      {".tif", 16, 1, "pil", Expect::Exact},
    {".tif", 32, 1, "pil", Expect::Exact},     {".tif", 8, 4, "im16", Expect::Im16Of8},
    {".tif", 16, 1, "im16", Expect::Exact},    {".tif", 16, 2, "im16", Expect::Exact},
    {".tif", 16, 4, "im16", Expect::Exact},
};

class ReadByOthers : public ::testing::TestWithParam<Written> {};

TEST_P(ReadByOthers, IndependentReaderSeesOurValues) {
    const Written& p = GetParam();
    HOSTIO_REQUIRE_PYTHON();
    // The convert check applies only to the im16 reader, since the other readers need only Python.
    if (std::string(p.reader) == "im16") HOSTIO_REQUIRE_CONVERT();
    const std::string dir = hostio::NewScratchDir();
    const std::string path = dir + "/ours" + p.ext;
    // The seed is depth * 10 + channels, so each layout gets its own data. For example, 16-bit
    // with 4 channels uses seed 164.
    fh::Image img = hostio::MakeImage(13, 7, p.channels, p.depth, uint32_t(p.depth * 10 + p.channels));
    fh::IoStatus st = fh::WriteImage(path, img);
    ASSERT_TRUE(st) << st.message;
    Reference ref;
    HOSTIO_DUMP(p.reader, path, ref);
    // The sample kind is checked only for 16-bit and 32-bit files.
    if (p.depth == 16) {
        EXPECT_EQ(ref.kind, "u16");
    } else if (p.depth == 32) {
        EXPECT_EQ(ref.kind, "f32");
    }
    // The reference is compared with the very image we wrote, so the reader must see the values we
    // meant.
    EXPECT_EQ(Compare(img, ref, p.expect), "");
}

// Builds names such as "tif_d32_c3_tiffmini" from the extension without its dot, the depth, the
// channel count and the reader.
INSTANTIATE_TEST_SUITE_P(Written, ReadByOthers, ::testing::ValuesIn(kWritten),
                         [](const ::testing::TestParamInfo<Written>& i) {
                             std::string r = i.param.reader;
                             // The cast to unsigned char keeps isalnum defined for negative char
                             // values. Any other character, such as the '-' in "pil-L", becomes
                             // '_'.
                             for (char& c : r)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return std::string(i.param.ext + 1) + "_d" + std::to_string(i.param.depth) + "_c" +
                                    std::to_string(i.param.channels) + "_" + r;
                         });

// Our TIFF alpha is an unassociated extra sample, as ImageMagick and tifffile see it.
TEST(ReadByOthersMeta, TiffAlphaIsUnassociated) {
    HOSTIO_REQUIRE_CONVERT();
    const std::string dir = hostio::NewScratchDir();
    // Tests grey with alpha (2 channels) and RGB with alpha (4 channels).
    for (int channels : {2, 4}) {
        const std::string path = dir + "/alpha" + std::to_string(channels) + ".tif";
        ASSERT_TRUE(fh::WriteImage(path, hostio::MakeImage(4, 3, channels, 16, 3)));
        std::string out;
        // The format prints the alpha kind, the channel layout and the depth, separated by spaces
        // and with no newline, so the output can be compared whole.
        ASSERT_EQ(hostio::Run("identify -format '%[tiff:alpha] %[channels] %z' " + hostio::ShellQuote(path), &out), 0);
        EXPECT_EQ(out, std::string("unassociated ") + (channels == 2 ? "graya" : "srgba") + " 16");
    }
}

// What ImageMagick reports about the files we write.
TEST(ReadByOthersMeta, ImageMagickIdentifiesOurFiles) {
    HOSTIO_REQUIRE_CONVERT();
    const std::string dir = hostio::NewScratchDir();
    // Each expected string follows the identify format below: format, size, depth and channel
    // layout.
    struct Case {
        const char* name;
        int channels, depth;
        const char* expected;
    } cases[] = {
        {"g8.png", 1, 8, "PNG 13x7 8 gray"},       {"rgba16.png", 4, 16, "PNG 13x7 16 srgba"},
        {"rgb8.tif", 3, 8, "TIFF 13x7 8 srgb"},    {"ga16.tif", 2, 16, "TIFF 13x7 16 graya"},
        {"f32.tif", 3, 32, "TIFF 13x7 32 srgb"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        // Every case uses 13x7 with seed 9, matching the "13x7" in each expected string.
        ASSERT_TRUE(fh::WriteImage(path, hostio::MakeImage(13, 7, c.channels, c.depth, 9)));
        std::string out;
        ASSERT_EQ(hostio::Run("identify -format '%m %wx%h %z %[channels]' " + hostio::ShellQuote(path) + " 2>/dev/null",
                              &out),
                  0);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

}  // namespace
