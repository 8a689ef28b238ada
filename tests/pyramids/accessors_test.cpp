// Pixel accessors, the float-to-byte conversions, and round trips through
// every pixel format at sizes on both sides of the tile seams.
#include <bit>
#include <cmath>

#include "Filter/pyramids/pyr_conversions.h"
#include "pyr_support.h"

namespace pyrtest {
namespace {

// A 30×20 packed level is filled with the first channel set to x and the second to y. Each read
// outside the level is expected to clamp each axis to its nearest edge, so (1000, 1000) reads the
// pixel at (29, 19). Writes outside it are expected to be dropped, so the level's bytes are
// unchanged.
TEST_F(PyrTest, ReadersClampWritersDrop) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 30, 20, kPyrRGBA8Packed, 0), 1);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) set_pyramid_sample_point4(x, y, p.get(), 0, x, y, 7, 9);
    // ex and ey are the coordinates the reader should land on once each axis is clamped on its
    // own, e.g. (12, -7) lands on (12, 0).
    struct Read { int32_t x, y, ex, ey; };
    const Read reads[] = {{-5, 3, 0, 3}, {30, 4, 29, 4}, {-1, -1, 0, 0}, {1000, 1000, 29, 19}, {12, -7, 12, 0}};
    for (const Read& r : reads) {
        int32_t c1, c2, c3, a;
        get_pyramid_sample_point4call(r.x, r.y, p.get(), 0, &c1, &c2, &c3, &a);
        EXPECT_EQ(c1, r.ex) << r.x << "," << r.y;
        EXPECT_EQ(c2, r.ey) << r.x << "," << r.y;
    }
    // The snapshot is taken before four writes that sit one step past each edge (x = 30, y = -1, x
    // = -1, y = 20), plus one through the Color setter; all of them must leave these bytes
    // untouched.
    const std::vector<uint8_t> before = LevelBytes(p.get(), 0);
    set_pyramid_sample_point4(30, 5, p.get(), 0, 1, 1, 1, 1);
    set_pyramid_sample_point4(5, -1, p.get(), 0, 1, 1, 1, 1);
    set_pyramid_sample_point4(-1, 5, p.get(), 0, 1, 1, 1, 1);
    set_pyramid_sample_point4(5, 20, p.get(), 0, 1, 1, 1, 1);
    set_pyramid_sample_pointColor(30, 5, p.get(), 0, 1, 1, 1, 1);
    EXPECT_EQ(LevelBytes(p.get(), 0), before);
}

// Only each channel's low byte is stored: 256 reads back as 0, 300 as 300 − 256 = 44, and -1 as
// 0xFF = 255.
TEST_F(PyrTest, PackedWordsKeepLowBytes) {
    ScopedPyramid p(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p.get(), 4, 4, kPyrRGBA8Packed, 0), 1);
    set_pyramid_sample_point4(1, 1, p.get(), 0, 256, 300, -1, -1);
    int32_t c1, c2, c3, a, raw;
    get_pyramid_sample_point4call(1, 1, p.get(), 0, &c1, &c2, &c3, &a);
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(c2, 44);
    EXPECT_EQ(c3, 255);
    EXPECT_EQ(a, 255);
    set_pyramid_sample_point4(2, 1, p.get(), 0, 0x12, 0x34, 0x56, 0x78);
    get_pyramid_sample_point4_raw(2, 1, p.get(), 0, &raw);
    // Read as one word, the first channel is in the top byte.
    EXPECT_EQ(uint32_t(raw), 0x12345678u);  // channels by bit position, alpha lowest
}

// One pyramid is made per accessor family. Each checks what comes back after a value that does not
// fit the format's storage.
TEST_F(PyrTest, FormatDispatchingAccessors) {
    ScopedPyramid p7(&g), p9(&g), p4(&g), p0(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p7.get(), 3, 3, kPyrRGB16Signed, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(p9.get(), 3, 3, kPyrRGBAFloat, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(p4.get(), 3, 3, kPyrRGBA16, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(p0.get(), 3, 3, kPyrGrey8, 0), 1);
    int32_t c1, c2, c3, c4 = 4242;
    // The signed 16-bit format keeps only 16 bits. 0x8000 reads back as -32768 and 70000 as 70000
    // − 65536, while the -1 sentinel-free c4 preset of 4242 shows the fourth argument is never
    // written.
    set_pyramid_sample_pointColor(1, 1, p7.get(), 0, 0x8000, -2, 70000, 5);
    get_pyramid_sample_pointColorcall(1, 1, p7.get(), 0, &c1, &c2, &c3, &c4);
    EXPECT_EQ(c1, -32768);
    EXPECT_EQ(c2, -2);
    EXPECT_EQ(c3, 70000 - 65536);
    EXPECT_EQ(c4, 4242);  // format 7 has no fourth channel: left alone

    // The float format takes its values as raw bit patterns. The bits of 0.5f therefore come back
    // unchanged through the 128-bit reader.
    const int32_t half = std::bit_cast<int32_t>(0.5f);
    set_pyramid_sample_pointColor(2, 0, p9.get(), 0, half, half, half, half);
    get_pyramid_sample_point128bitcall(2, 0, p9.get(), 0, &c1, &c2, &c3, &c4);
    EXPECT_EQ(c1, half);
    EXPECT_EQ(c4, half);
    set_pyramid_sample_point128bit_floats(0, 0, p9.get(), 0, -1.5f, 2.0f, 0.25f, 1.0f);
    float u[4];
    // For float pixels the unitary colour is the stored float itself, out-of-range values such as
    // -1.5 and 2.0 included.
    get_unitary_color(0, 0, p9.get(), 0, u);
    EXPECT_EQ(u[0], -1.5f);
    EXPECT_EQ(u[1], 2.0f);

    // The 16-bit RGBA format keeps the low 16 bits (70000 becomes 4464). Its unitary colour
    // divides by 32768, so 32768 gives 1.0, 16384 gives 0.5 and 1 gives 1/32768.
    set_pyramid_sample_point64bit(0, 2, p4.get(), 0, 32768, 16384, 70000, 1);
    get_pyramid_sample_point64bitcall(0, 2, p4.get(), 0, &c1, &c2, &c3, &c4);
    EXPECT_EQ(c1, 32768);
    EXPECT_EQ(c3, 70000 - 65536);
    get_unitary_color(0, 2, p4.get(), 0, u);
    EXPECT_EQ(u[0], 1.0f);
    EXPECT_EQ(u[1], 0.5f);
    EXPECT_EQ(u[3], 1.0f / 32768.0f);

    // Grey8 divides by 255 (51 gives 0.2). The grey value is spread to every colour slot, with
    // alpha reported as 1.0.
    set_pyramid_sample_point1(1, 2, p0.get(), 0, 51);
    EXPECT_EQ(get_pyramid_sample_pointGray(1, 2, p0.get(), 0), 51);
    get_unitary_color(1, 2, p0.get(), 0, u);
    EXPECT_NEAR(u[0], 0.2f, 1e-7);
    EXPECT_EQ(u[0], u[2]);
    EXPECT_EQ(u[3], 1.0f);

    ScopedPyramid p3(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(p3.get(), 3, 3, kPyrRGBA8Packed, 0), 1);
    // Packed 8-bit also divides by 255 per channel, and a stored alpha of 0 gives 0.0 rather than
    // the 1.0 of formats without alpha.
    set_pyramid_sample_point4(0, 0, p3.get(), 0, 255, 128, 0, 0);
    get_unitary_color(0, 0, p3.get(), 0, u);
    EXPECT_EQ(u[0], 1.0f);
    EXPECT_EQ(u[1], 128.0f / 255.0f);
    EXPECT_EQ(u[2], 0.0f);
    EXPECT_EQ(u[3], 0.0f);

    // The tolerant accessors on a pyramid without memory.
    ScopedPyramid empty(&g);
    set_pyramid_sample_point1(0, 0, empty.get(), 0, 9);
    EXPECT_EQ(get_pyramid_sample_pointGray(0, 0, empty.get(), 0), 0);
    EXPECT_EQ(get_pyramid_sample_point_grey32_as_long(0, 0, empty.get(), 0), 0);
}

// make8from32f truncates 255·x and clamps it to 0–255, with NaN giving 0. The preview variant
// lifts dark inputs: 0.25 gives 127 where the plain one gives 63, and 0.004 gives 16 against 1.
TEST(PyrConversions, FloatToByte) {
    struct Case { float x; int32_t plain, preview; };
    const Case cases[] = {
        {1.0f, 255, 255},   {0.5f, 127, 180},   {-0.1f, 0, 0},    {2.0f, 255, 255},
        {0.25f, 63, 127},   {1e9f, 255, 255},   {-1.0f, 0, 0},    {0.0f, 0, 0},
        {NAN, 0, 0},        {INFINITY, 255, 255}, {-INFINITY, 0, 0}, {0.004f, 1, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make8from32f(c.x), c.plain) << c.x;
        EXPECT_EQ(make8from32f_for_little_previews(c.x), c.preview) << c.x;
    }
    // Against the formulas in double, over a sweep.
    for (int i = -100; i <= 1100; ++i) {
        // The sweep runs from -0.1 to 1.1 in steps of 0.001. The product is formed in float, as
        // the converter is expected to do, and only then truncated; for example, 0.5 gives 127.5,
        // which becomes 127.
        const float x = float(i) / 1000.0f;
        const double t = std::trunc(double(255.0f * x));
        EXPECT_EQ(make8from32f(x), int32_t(std::clamp(t, 0.0, 255.0))) << x;
    }
}

// ---------------------------------------------------------------------------
// Round trips.

uint32_t Hash(int32_t x, int32_t y, int32_t c) {
    // This is a deterministic mix of the pixel position and channel. The channel is offset by one
    // so that channel 0 still changes the result.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Channel c of the pattern in the format's stored units, as raw 32 bits.
int32_t Pattern(int32_t format, int32_t x, int32_t y, int32_t c) {
    const uint32_t h = Hash(x, y, c);
    // Each format gets values spanning its whole stored range: 0–255, 0–32768 for scaled 16-bit,
    // 0–65535 unscaled, and -32768–32767 signed.
    switch (format) {
        case kPyrGrey8:
        case kPyrRGBA8Packed: return int32_t(h % 256);
        case kPyrGrey16:
        case kPyrRGBA16: return int32_t(h % 32769);
        case kPyrGrey16Unscaled: return int32_t(h % 65536);
        case kPyrRGB16Signed: return int32_t(h % 65536) - 32768;
        default: return std::bit_cast<int32_t>(float(h % 120000) / 100000.0f - 0.1f);  // a little out of range too
    }
}

// Level 0 is filled through each format's own setter. For grey 16-bit and grey float it is filled
// by storing straight at the pixel address, with the float's raw bits stored as an int.
void WritePattern(PyramidDescriptor* p) {
    for (int32_t y = 0; y < p->levelHeight[0]; ++y)
        for (int32_t x = 0; x < p->levelWidth[0]; ++x) {
            const int32_t f = p->format;
            auto v = [&](int32_t c) { return Pattern(f, x, y, c); };
            switch (f) {
                case kPyrGrey8: set_pyramid_sample_point1(x, y, p, 0, uint8_t(v(0))); break;
                case kPyrGrey16:
                case kPyrGrey16Unscaled: PyrStore<uint16_t>(PyrPixelAddress(p, 0, x, y), uint16_t(v(0))); break;
                case kPyrGreyFloat: PyrStore<int32_t>(PyrPixelAddress(p, 0, x, y), v(0)); break;
                case kPyrRGBA8Packed: set_pyramid_sample_point4(x, y, p, 0, v(0), v(1), v(2), v(3)); break;
                case kPyrRGBA16: set_pyramid_sample_point64bit(x, y, p, 0, v(0), v(1), v(2), v(3)); break;
                default: set_pyramid_sample_pointColor(x, y, p, 0, v(0), v(1), v(2), v(3)); break;
            }
        }
}

// Channel values of a pixel as numbers (floats decoded).
std::array<double, 4> Channels(const PyramidDescriptor* p, int32_t L, int32_t x, int32_t y) {
    std::array<double, 4> out{0, 0, 0, 0};
    // A grey pyramid fills only the first slot. Float formats are decoded from their bits so they
    // can be compared as numbers.
    if (p->channelsPerPixel == 1) {
        const int32_t v = get_pyramid_sample_pointGray(x, y, p, L);
        out[0] = p->format == kPyrGreyFloat ? double(std::bit_cast<float>(v)) : double(v);
        return out;
    }
    int32_t c[4] = {0, 0, 0, 0};
    get_pyramid_sample_pointColorcall(x, y, p, L, &c[0], &c[1], &c[2], &c[3]);
    for (int k = 0; k < 4; ++k) out[k] = p->format == kPyrRGBAFloat ? double(std::bit_cast<float>(c[k])) : double(c[k]);
    return out;
}

// The reduction written the plain way: 32 weighted taps from the table.
constexpr int32_t kWeights[6][6] = {{0, 1, 4, 4, 1, 0},     {1, 16, 64, 64, 16, 1},   {4, 64, 256, 256, 64, 4},
                                    {4, 64, 256, 256, 64, 4}, {1, 16, 64, 64, 16, 1}, {0, 1, 4, 4, 1, 0}};

// Taps run from 2X − 2 to 2X + 3 on each axis. The weights sum to 1640, and the four zero corners
// leave 32 live taps. Integer formats scale by 1/1630 in float, truncate, and cap at 255 for byte
// formats or 32768 otherwise. Float formats divide by 1640 and clamp to 0–65535.
std::array<double, 4> ReferenceReduce(const PyramidDescriptor* p, int32_t L, int32_t X, int32_t Y) {
    std::array<double, 4> sum{0, 0, 0, 0};
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            const auto c = Channels(p, L, 2 * X - 2 + i, 2 * Y - 2 + j);  // the reader clamps
            for (int k = 0; k < 4; ++k) sum[k] += kWeights[j][i] * c[k];
        }
    std::array<double, 4> out{};
    const bool isFloat = p->format == kPyrGreyFloat || p->format == kPyrRGBAFloat;
    const double limit = (p->format == kPyrGrey8 || p->format == kPyrRGBA8Packed) ? 255 : 32768;
    for (int k = 0; k < 4; ++k) {
        if (isFloat) {
            out[k] = std::clamp(sum[k] / 1640.0, 0.0, 65535.0);
        } else {
            out[k] = std::min(std::trunc(double(float(sum[k]) * (1.0f / 1630.0f))), limit);
        }
    }
    return out;
}

TEST_F(PyrTest, RoundTripsInEveryFormatAcrossTileSeams) {
    // Each size sits at, one below or one above a multiple of 512 in one direction, so the writes
    // and reductions cross tile seams.
    const std::pair<int32_t, int32_t> sizes[] = {{511, 513}, {512, 1025}, {513, 512}, {1025, 511}};
    for (int32_t format : {0, 1, 2, 3, 4, 5, 7, 9}) {
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(testing::Message() << "format " << format << " " << w << "x" << h);
            ScopedPyramid p(&g);
            ASSERT_EQ(TryToAllocatePyramid_new(p.get(), w, h, format, 0), 1);
            WritePattern(p.get());
            // Mismatches are counted so the loops give up after five. Only the first four are
            // reported, which keeps a broken format from flooding the log.
            int32_t bad = 0;
            for (int32_t y = 0; y < h && bad < 5; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const auto c = Channels(p.get(), 0, x, y);
                    for (int k = 0; k < p->channelsPerPixel; ++k) {
                        const int32_t v = Pattern(format, x, y, k);
                        // Formats 5 and 9 hold floats, so the expected value is the pattern's bits
                        // decoded.
                        const double expect = (format == 5 || format == 9) ? double(std::bit_cast<float>(v)) : v;
                        if (c[k] != expect && ++bad < 5) ADD_FAILURE() << x << "," << y << " ch " << k;
                    }
                }
            paint_mipmap_of_pyramid(p.get());
            EXPECT_EQ(p->levelState, kPyrLevelsPainted);
            // For formats 2 and 7, painting is expected to leave every upper level reading zero,
            // so the expected value there is all zeros.
            const bool built = format != 2 && format != 7;
            // Level 1 in rows near its borders and the level-0 seam (level-1 row 256) and every
            // 5th row elsewhere; the smaller levels whole.
            auto checked = [&](int32_t L, int32_t Y) {
                // Level-0 row 512, the tile seam, becomes level-1 row 256. The window of ±3 rows
                // around it, and around both borders, is checked densely.
                const int32_t maxY = p->levelMaxY[L];
                return L > 1 || Y % 5 == 0 || Y < 3 || Y > maxY - 3 || std::abs(Y - 256) < 4;
            };
            for (int32_t L = 1; L <= p->lastLevel && bad < 5; ++L)
                for (int32_t Y = 0; Y < p->levelHeight[L] && bad < 5; ++Y)
                    for (int32_t X = 0; X < p->levelWidth[L] && checked(L, Y); ++X) {
                        const auto got = Channels(p.get(), L, X, Y);
                        const auto want = built ? ReferenceReduce(p.get(), L - 1, X, Y) : std::array<double, 4>{};
                        for (int k = 0; k < p->channelsPerPixel; ++k) {
                            // Float results get a relative tolerance of 1e-5, since summation
                            // order may differ; integer results must match exactly.
                            const double tol = (format == 5 || format == 9) ? 1e-5 * std::max(1.0, want[k]) : 0;
                            if (std::abs(got[k] - want[k]) > tol && ++bad < 5)
                                ADD_FAILURE() << "level " << L << " (" << X << "," << Y << ") ch " << k << ": "
                                              << got[k] << " want " << want[k];
                        }
                    }
        }
    }
}

}  // namespace
}  // namespace pyrtest
