// Kestrune's pyramid copies and comparisons and its high-quality level
// reduction (job -1001): worked values, the edge cases of their rules, and
// the preview copies that use them giving the bytes of the framework's
// route.
#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Filter/files/preset_previews.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_resample.h"
#include "Filter/pyramids/pyr_tables.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_pyramids.h"
#include "effects/kestrune/kestrune_state.h"
#include "effects/kestrune/multitask.h"
#include "kestrune_support.h"
#include "settings/settings_support.h"

using namespace kestrunetest;

namespace {

// A pyramid that frees itself.
struct Pyr {
    Pyr(Globals* g, int32_t w, int32_t h, int32_t format) {
        InitPyramidProcs(&p, g);
        ok = TryToAllocatePyramid_2006(&p, w, h, format, 0);
        EXPECT_TRUE(ok) << w << "x" << h << " format " << format;
    }
    ~Pyr() { DisposePyramidData(&p); }
    PyramidDescriptor* operator->() { return &p; }
    PyramidDescriptor p;
    bool ok;
};

// Level `level` as stored integers (floats as their bit patterns), four per pixel.
std::vector<int32_t> Pixels(const PyramidDescriptor* p, int32_t level) {
    std::vector<int32_t> v;
    for (int32_t y = 0; y < p->levelHeight[level]; ++y)
        for (int32_t x = 0; x < p->levelWidth[level]; ++x) {
            int32_t c[4];
            get_pyramid_sample_pointColorcall(x, y, p, level, &c[0], &c[1], &c[2], &c[3]);
            v.insert(v.end(), c, c + 4);
        }
    return v;
}

// Level 0 with values of every size in every channel.
void Paint(PyramidDescriptor* p, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t m = p->format == kPyrRGBA16 ? 32769 : 256;
    for (int32_t y = 0; y < p->levelHeight[0]; ++y)
        for (int32_t x = 0; x < p->levelWidth[0]; ++x) {
            if (p->format == kPyrRGBAFloat) {
                std::uniform_real_distribution<float> u(0.0f, 1.0f);
                set_pyramid_sample_point128bit_floats(x, y, p, 0, u(rng), u(rng), u(rng), u(rng));
            } else {
                set_pyramid_sample_pointColor(x, y, p, 0, int32_t(rng() % m), int32_t(rng() % m), int32_t(rng() % m),
                                              int32_t(rng() % m));
            }
        }
}

TEST(KestrunePyramidCopies, SimilarityComparesSizeBytesPerPixelAndLevels) {
    Bare bare;
    struct Case {
        int32_t w1, h1, f1, w2, h2, f2;
        bool similar;
    };
    const Case cases[] = {
        {64, 48, kPyrRGBA8Packed, 64, 48, kPyrRGBA8Packed, true},
        {64, 48, kPyrRGBA8Packed, 64, 48, kPyrGreyFloat, true},  // four bytes a pixel both: the format is not compared
        {64, 48, kPyrRGBA8Packed, 64, 48, kPyrRGBA16, false},
        {64, 48, kPyrRGBA8Packed, 64, 49, kPyrRGBA8Packed, false},
        {64, 48, kPyrRGBA8Packed, 48, 64, kPyrRGBA8Packed, false},
        {64, 48, kPyrRGBAFloat, 64, 48, kPyrRGBAFloat, true},
    };
    for (const Case& c : cases) {
        Pyr a(&bare.g, c.w1, c.h1, c.f1), b(&bare.g, c.w2, c.h2, c.f2);
        EXPECT_EQ(PyramidsAreSimilar(&a.p, &b.p), c.similar) << c.w2 << "x" << c.h2 << " " << c.f2;
        EXPECT_EQ(PyramidsAreSimilar(&b.p, &a.p), c.similar);
    }
    Pyr a(&bare.g, 8, 8, kPyrRGBA8Packed);
    EXPECT_FALSE(PyramidsAreSimilar(&a.p, nullptr));
}

// The whole-pyramid copy: every level between alike pyramids, with the
// level state; nothing when any compared property differs.
TEST(KestrunePyramidCopies, WholePyramidCopyOnlyBetweenAlikePyramids) {
    Bare bare;
    struct Case {
        const char* name;
        int32_t w, h, format;
        bool copied;
    };
    const Case cases[] = {
        {"alike", 600, 90, kPyrRGBA8Packed, true},
        {"other height", 600, 91, kPyrRGBA8Packed, false},
        {"other bytes per pixel", 600, 90, kPyrRGBA16, false},
        {"other format of the same size", 600, 90, kPyrGreyFloat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pyr a(&bare.g, 600, 90, kPyrRGBA8Packed), b(&bare.g, c.w, c.h, c.format);
        Paint(&a.p, 12);
        paint_mipmap_of_pyramid(&a.p);
        EXPECT_EQ(CopyPyrAToB(&a.p, &b.p), c.copied);
        if (c.copied) {
            for (int32_t L = 0; L <= a->lastLevel; ++L) EXPECT_EQ(Pixels(&b.p, L), Pixels(&a.p, L)) << L;
            EXPECT_EQ(b->levelState, a->levelState);
        } else {
            EXPECT_EQ(b->levelState, kPyrLevelsAllocated);
            for (int32_t y = 0; y < c.h; y += 7)
                for (int32_t x = 0; x < c.w; x += 13) {
                    int32_t v[4];
                    get_pyramid_sample_pointColorcall(x, y, &b.p, 0, &v[0], &v[1], &v[2], &v[3]);
                    ASSERT_EQ(v[0] | v[1] | v[2] | v[3], 0) << x << "," << y;
                }
        }
    }
    Pyr a(&bare.g, 8, 8, kPyrRGBA8Packed);
    PyramidDescriptor empty;
    InitPyramidProcs(&empty, &bare.g);
    EXPECT_FALSE(CopyPyrAToB(&a.p, &empty));
}

TEST(KestrunePyramidCopies, UnitaryColoursAreStoredTruncatedOnTheFormatsScale) {
    Bare bare;
    struct Case {
        int32_t format;
        float unit[4];
        int32_t stored[4];  // floats: their bit patterns
    };
    const Case cases[] = {
        // 0.5 × 255 = 127.5 and 0.999 × 255 = 254.745 truncate; 0.2 × 255 is 51 in single precision.
        {kPyrRGBA8Packed, {0.5f, 1.0f, 0.999f, 0.2f}, {127, 255, 254, 51}},
        {kPyrRGBA16, {0.5f, 1.0f, 0.0f, 0.25f}, {16384, 32768, 0, 8192}},
        // 1/3 × 32768 = 10922.67
        {kPyrRGBA16, {1.0f / 3.0f, 0.0001f, 0.99999f, 1.0f}, {10922, 3, 32767, 32768}},
        {kPyrRGBAFloat,
         {0.125f, 2.0f, -1.0f, 0.5f},
         {std::bit_cast<int32_t>(0.125f), std::bit_cast<int32_t>(2.0f), std::bit_cast<int32_t>(-1.0f),
          std::bit_cast<int32_t>(0.5f)}},
        {kPyrGrey16Unscaled, {1.0f, 1.0f, 1.0f, 1.0f}, {0, 0, 0, 0}},  // not a colour format: nothing written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Pyr p(&bare.g, 4, 4, c.format);
        set_unitary_color(2, 1, &p.p, 0, c.unit);
        set_unitary_color(9, 1, &p.p, 0, c.unit);  // outside: ignored
        int32_t got[4];
        if (c.format == kPyrGrey16Unscaled) {
            got[0] = got[1] = got[2] = got[3] = get_pyramid_sample_point2(2, 1, &p.p, 0);
        } else {
            get_pyramid_sample_pointColorcall(2, 1, &p.p, 0, &got[0], &got[1], &got[2], &got[3]);
        }
        EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(c.stored, c.stored + 4));
    }
    // Every stored 8-bit and 16-bit value comes back as itself through the unit range.
    Pyr p8(&bare.g, 256, 1, kPyrRGBA8Packed), p16(&bare.g, 256, 129, kPyrRGBA16);
    for (int32_t v = 0; v < 256; ++v) set_pyramid_sample_pointColor(v, 0, &p8.p, 0, v, 255 - v, v, 255);
    for (int32_t v = 0; v <= 32768; ++v) set_pyramid_sample_pointColor(v % 256, v / 256, &p16.p, 0, v, 32768 - v, v, v);
    for (Pyr* p : {&p8, &p16}) {
        const std::vector<int32_t> before = Pixels(&p->p, 0);
        for (int32_t y = 0; y < p->p.levelHeight[0]; ++y)
            for (int32_t x = 0; x < p->p.levelWidth[0]; ++x) {
                float u[4];
                get_unitary_color(x, y, &p->p, 0, u);
                set_unitary_color(x, y, &p->p, 0, u);
            }
        EXPECT_EQ(Pixels(&p->p, 0), before);
    }
}

TEST(KestrunePyramidCopies, SlowCopyCoversTheCommonPartOfOneFormatOnly) {
    Bare bare;
    for (int32_t format : {kPyrRGBA8Packed, kPyrRGBA16, kPyrRGBAFloat}) {
        SCOPED_TRACE(format);
        Pyr source(&bare.g, 40, 30, format), target(&bare.g, 30, 40, format);
        Paint(&source.p, 3);
        Paint(&target.p, 4);
        const std::vector<int32_t> before = Pixels(&target.p, 0);
        CopyLevelToLevelSlowly(&source.p, &target.p, 0, 0);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                int32_t got[4], want[4];
                get_pyramid_sample_pointColorcall(x, y, &target.p, 0, &got[0], &got[1], &got[2], &got[3]);
                if (y < 30) {
                    get_pyramid_sample_pointColorcall(x, y, &source.p, 0, &want[0], &want[1], &want[2], &want[3]);
                } else {
                    std::copy_n(&before[size_t(y * 30 + x) * 4], 4, want);  // below the source: untouched
                }
                ASSERT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(want, want + 4)) << x << "," << y;
            }
    }
    // Between formats nothing moves.
    Pyr a(&bare.g, 16, 16, kPyrRGBA8Packed), b(&bare.g, 16, 16, kPyrRGBA16);
    Paint(&a.p, 5);
    CopyLevelToLevelSlowly(&a.p, &b.p, 0, 0);
    EXPECT_EQ(Pixels(&b.p, 0), std::vector<int32_t>(16 * 16 * 4, 0));
}

TEST(KestrunePyramidCopies, CopyOrScaleCopiesEqualSizesAndScalesOthers) {
    Bare bare;
    // Equal sizes, one format: level 0 is the source's and the smaller
    // levels are built from it.
    for (int32_t format : {kPyrRGBA8Packed, kPyrRGBA16}) {
        Pyr source(&bare.g, 70, 45, format), target(&bare.g, 70, 45, format), built(&bare.g, 70, 45, format);
        Paint(&source.p, 6);
        Paint(&target.p, 7);
        Paint(&built.p, 6);
        paint_mipmap_of_pyramid(&built.p);
        CopyOrScalePyrToPyr(&source.p, &target.p);
        for (int32_t L = 0; L <= target->lastLevel; ++L) EXPECT_EQ(Pixels(&target.p, L), Pixels(&built.p, L)) << L;
    }
    // Equal sizes, other formats: nothing is copied, the target's own levels are rebuilt.
    {
        Pyr source(&bare.g, 32, 32, kPyrRGBA16), target(&bare.g, 32, 32, kPyrRGBA8Packed);
        Paint(&source.p, 8);
        Paint(&target.p, 9);
        const std::vector<int32_t> own = Pixels(&target.p, 0);
        Pyr built(&bare.g, 32, 32, kPyrRGBA8Packed);
        Paint(&built.p, 9);
        paint_mipmap_of_pyramid(&built.p);
        CopyOrScalePyrToPyr(&source.p, &target.p);
        EXPECT_EQ(Pixels(&target.p, 0), own);
        EXPECT_EQ(Pixels(&target.p, 1), Pixels(&built.p, 1));
    }
    // Other sizes: one colour stays that colour, opaque.
    {
        Storage storage{};
        bare.g.storage = &storage;
        initGaussianPyrTable(&bare.g);
        Pyr source(&bare.g, 300, 200, kPyrRGBA16), target(&bare.g, 88, 88, kPyrRGBA8Packed);
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 300; ++x) set_pyramid_sample_pointColor(x, y, &source.p, 0, 32768, 16384, 0, 32768);
        paint_mipmap_of_pyramid(&source.p);
        CopyOrScalePyrToPyr(&source.p, &target.p);
        std::vector<int32_t> want;
        for (int32_t i = 0; i < 88 * 88; ++i) want.insert(want.end(), {255, 128, 0, 255});
        const std::vector<int32_t> got = Pixels(&target.p, 0);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << i;
        bare.g.storage = nullptr;
    }
}

// A level-0 pixel relative to the first of the 6 × 6 samples of a level-1
// pixel, and its weight.
struct Weighted {
    int32_t dx, dy;
    int32_t weight;
};

TEST(KestruneHighQualityLevels, WeightsFallByFourWithTheSquaredDistance) {
    Bare bare;
    // Level-1 pixel (2, 2) samples level-0 pixels 2..7 both ways. An impulse
    // of 32768 at (2 + dx, 2 + dy) reaches it as round(32768 × w / 1640),
    // w = 256 / 4^k at squared distance 2k + 1/2 (in level-1 half pixels).
    const Weighted cases[] = {
        {2, 2, 256}, {3, 3, 256},  // the inner four: 0.5² + 0.5²
        {1, 2, 64},  {4, 3, 64},   // 1.5² + 0.5²
        {1, 1, 16},  {4, 4, 16},   // 1.5² + 1.5²
        {0, 2, 4},   {5, 3, 4},    // 2.5² + 0.5²
        {0, 1, 1},   {5, 4, 1},    // 2.5² + 1.5²
        {0, 0, 0},   {5, 5, 0},    // the corners, 2.5² + 2.5²
    };
    for (const Weighted& c : cases) {
        Pyr p(&bare.g, 16, 16, kPyrRGBA16);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) set_pyramid_sample_pointColor(x, y, &p.p, 0, 0, 0, 0, 32768);
        set_pyramid_sample_pointColor(2 + c.dx, 2 + c.dy, &p.p, 0, 32768, 0, 0, 32768);
        Rect all{0, 0, 8, 8};
        UpdateNextSmallerLevel_high_quality_core(&p.p, 0, &all);
        int32_t out[4];
        get_pyramid_sample_pointColorcall(2, 2, &p.p, 1, &out[0], &out[1], &out[2], &out[3]);
        EXPECT_EQ(out[0], int32_t(std::lround(32768.0 * c.weight / 1640.0))) << c.dx << "," << c.dy;
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[3], 32768);
    }
    // The weights add up to 1640: a level of one colour keeps it, in every format.
    for (int32_t format : {kPyrRGBA8Packed, kPyrRGBA16, kPyrRGBAFloat}) {
        SCOPED_TRACE(format);
        Pyr p(&bare.g, 37, 23, format);
        for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < 37; ++x) {
                if (format == kPyrRGBAFloat)
                    set_pyramid_sample_point128bit_floats(x, y, &p.p, 0, 0.25f, 0.5f, 0.75f, 1.0f);
                else if (format == kPyrRGBA16)
                    set_pyramid_sample_pointColor(x, y, &p.p, 0, 8192, 16384, 24576, 32768);
                else
                    set_pyramid_sample_pointColor(x, y, &p.p, 0, 64, 128, 192, 255);
            }
        Rect all{0, 0, int16_t(p->levelHeight[1]), int16_t(p->levelWidth[1])};
        UpdateNextSmallerLevel_high_quality_core(&p.p, 0, &all);
        float want[4];
        get_unitary_color(0, 0, &p.p, 0, want);
        for (int32_t y = 0; y < p->levelHeight[1]; ++y)
            for (int32_t x = 0; x < p->levelWidth[1]; ++x) {
                float u[4];
                get_unitary_color(x, y, &p.p, 1, u);
                // Integer formats exactly; floats within their rounding.
                for (int32_t k = 0; k < 4; ++k) ASSERT_NEAR(u[k], want[k], 1e-6f) << x << "," << y << " " << k;
            }
    }
}

TEST(KestruneHighQualityLevels, EdgesReflectAndTheStripIsClipped) {
    Bare bare;
    // A ramp across x (40 a column): at the left edge the samples beyond
    // the level mirror those inside, so pixel 0 of level 1 is the weighted
    // mean of columns 1, 0, 0, 1, 2, 3, whose weights over the six rows add
    // up to 10, 162, 648, 648, 162, 10 (1640 in all).
    Pyr p(&bare.g, 16, 4, kPyrRGBA8Packed);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 16; ++x) set_pyramid_sample_pointColor(x, y, &p.p, 0, 40 * (x % 6), 0, 0, 255);
    Rect strip{0, 0, 1, 1};
    UpdateNextSmallerLevel_high_quality_core(&p.p, 0, &strip);
    int32_t c[4];
    get_pyramid_sample_pointColorcall(0, 0, &p.p, 1, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(c[0], int32_t(std::lround((10.0 * 40 + 162.0 * 0 + 648.0 * 0 + 648.0 * 40 + 162.0 * 80 + 10.0 * 120) /
                                        1640.0)));  // 24.68
    // Only the strip was written.
    get_pyramid_sample_pointColorcall(1, 0, &p.p, 1, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(std::vector<int32_t>(c, c + 4), std::vector<int32_t>(4, 0));
    // A strip beyond the level and a format without colour write nothing.
    Rect beyond{-5, -5, 100, 100};
    Pyr grey(&bare.g, 16, 16, kPyrGrey16Unscaled);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) set_pyramid_sample_point2(x, y, &grey.p, 0, 999);
    UpdateNextSmallerLevel_high_quality_core(&grey.p, 0, &beyond);
    EXPECT_EQ(get_pyramid_sample_point2(3, 3, &grey.p, 1), 0);
}

TEST(KestruneHighQualityLevels, JobMinus1001OnThePoolEqualsTheSerialReduction) {
    Bare serialBare;
    Pyr serial(&serialBare.g, 300, 170, kPyrRGBA16);
    Paint(&serial.p, 11);
    for (int32_t L = 0; L < serial->lastLevel; ++L) {
        Rect r{0, 0, int16_t(serial->levelHeight[L + 1]), int16_t(serial->levelWidth[L + 1])};
        UpdateNextSmallerLevel_high_quality_core(&serial.p, L, &r);
    }
    for (int32_t processors : {1, 3, 8}) {
        SCOPED_TRACE(processors);
        ScopedEnv env("GIMBALUX_PROCESSORS", std::to_string(processors).c_str());
        Bare bare;
        ASSERT_TRUE(kestrune::GrabKestruneState(&bare.g));
        Start_multithreading(&bare.g);
        {
            Pyr pooled(&bare.g, 300, 170, kPyrRGBA16);
            Paint(&pooled.p, 11);
            for (int32_t L = 0; L < pooled->lastLevel; ++L) {
                Rect r{0, 0, int16_t(pooled->levelHeight[L + 1]), int16_t(pooled->levelWidth[L + 1])};
                vort argument{&pooled.p, L};
                Bust_rectangle_into_tasks(&r, kJobBuildLevelHighQuality, &bare.g, &argument, &pooled.p);
                launch_and_finish_all_tasks(&bare.g);
            }
            for (int32_t L = 1; L <= pooled->lastLevel; ++L) EXPECT_EQ(Pixels(&pooled.p, L), Pixels(&serial.p, L)) << L;
            // Not the level builders' reduction.
            Pyr plain(&serialBare.g, 300, 170, kPyrRGBA16);
            Paint(&plain.p, 11);
            paint_mipmap_of_pyramid(&plain.p);
            EXPECT_NE(Pixels(&plain.p, 1), Pixels(&serial.p, 1));
        }
        End_multithreading(&bare.g);
        kestrune::DisposeKestruneState(&bare.g);
    }
}

// The preview copies through CopyOrScalePyrToPyr give the framework's
// bytes: a copy at 128 pixels, the framework's smooth scaling otherwise.
class KestrunePreviewCopies : public testsupport::SettingsInstance {
protected:
    void SetUp() override {
        SettingsInstance::SetUp();
        picture.assign(size_t(PresetPreviewBytes()), 0);
        g.presetPreview = picture.data();
        initGaussianPyrTable(&g);
    }
};

TEST_F(KestrunePreviewCopies, PyramidsIntoThePreviewAsTheFrameworkScales) {
    for (int32_t side : {128, 88, 200, 61}) {
        SCOPED_TRACE(side);
        Pyr pyr(&g, side, side, kPyrRGBA8Packed);
        Paint(&pyr.p, uint32_t(side));
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                int32_t c[4];
                get_pyramid_sample_pointColorcall(x, y, &pyr.p, 0, &c[0], &c[1], &c[2], &c[3]);
                set_pyramid_sample_pointColor(x, y, &pyr.p, 0, c[0], c[1], c[2], 255);
            }
        paint_mipmap_of_pyramid(&pyr.p);
        std::fill(picture.begin(), picture.end(), 0);
        CopyPyramidIntoPreview(&g, &pyr.p);
        const std::vector<uint8_t> copied = picture;
        std::vector<uint8_t> want(picture.size());
        if (side == kestrune::kKestrunePreviewSide) {
            for (int32_t i = 0; i < side * side; ++i) {
                int32_t c[4];
                get_pyramid_sample_pointColorcall(i % side, i / side, &pyr.p, 0, &c[0], &c[1], &c[2], &c[3]);
                for (int32_t k = 0; k < 3; ++k) want[size_t(3 * i + k)] = uint8_t(c[k]);
            }
        } else {
            std::fill(picture.begin(), picture.end(), 0);
            Rect whole{0, 0, int16_t(side), int16_t(side)};
            ShrinkPyrIntoPreview(&g, 0, &whole, &pyr.p);
            want = picture;
        }
        EXPECT_EQ(copied, want);
        // A canvas of that size scaled in gives the same bytes.
        std::fill(picture.begin(), picture.end(), 0);
        ScaleCanvasIntoPreview(&g, &pyr.p);
        EXPECT_EQ(picture, want);
    }
    EXPECT_EQ(testsupport::CountingBuffers::live, 0);
}

int16_t Delivered() { return noErr; }

// The preview of the result: the largest centred square of the host's
// output, copied when it is the preview's size (the framework's route would
// resample it), scaled as the framework scales it otherwise.
TEST_F(KestrunePreviewCopies, BuildPreviewCopiesASquareOfThePreviewsSize) {
    fr.advanceState = Delivered;
    for (int32_t side : {128, 150}) {
        SCOPED_TRACE(side);
        const int32_t w = side + 40, h = side;  // wider than high: the square is centred across
        std::vector<uint8_t> rgb(size_t(w * h * 3));
        std::mt19937 rng{uint32_t(side)};
        for (uint8_t& b : rgb) b = uint8_t(rng());
        fr.outData = rgb.data();
        fr.outRowBytes = w * 3;
        fr.outRect = Rect{0, 0, int16_t(h), int16_t(w)};
        std::fill(picture.begin(), picture.end(), 0);
        Build_preview(&g);
        const std::vector<uint8_t> built = picture;
        // The square as a pyramid with its levels.
        Pyr square(&g, side, side, kPyrRGBA8Packed);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const uint8_t* p = &rgb[size_t((y * w + x + 20) * 3)];
                set_pyramid_sample_pointColor(x, y, &square.p, 0, p[0], p[1], p[2], 255);
            }
        paint_mipmap_of_pyramid(&square.p);
        std::vector<uint8_t> want(picture.size());
        if (side == kestrune::kKestrunePreviewSide) {
            for (int32_t y = 0; y < side; ++y)
                std::copy_n(&rgb[size_t((y * w + 20) * 3)], side * 3, &want[size_t(y * side * 3)]);
        } else {
            Rect whole{0, 0, int16_t(side), int16_t(side)};
            ShrinkPyrIntoPreview(&g, 0, &whole, &square.p);
            want = picture;
        }
        EXPECT_EQ(built, want);
    }
    fr.outData = nullptr;
    EXPECT_EQ(testsupport::CountingBuffers::live, 0);
}

TEST_F(KestrunePreviewCopies, ThePreviewIntoPyramidsOfAnySize) {
    PaintPicture();
    for (int32_t side : {128, 88, 40}) {
        SCOPED_TRACE(side);
        Pyr pyr(&g, side, side, kPyrRGBA8Packed);
        CopyPreviewIntoPyramid(&g, &pyr.p);
        if (side == kestrune::kKestrunePreviewSide) {
            for (int32_t i = 0; i < side * side; ++i) {
                int32_t c[4];
                get_pyramid_sample_pointColorcall(i % side, i / side, &pyr.p, 0, &c[0], &c[1], &c[2], &c[3]);
                ASSERT_EQ(std::vector<int32_t>(c, c + 4),
                          (std::vector<int32_t>{picture[size_t(3 * i)], picture[size_t(3 * i + 1)],
                                                picture[size_t(3 * i + 2)], 255}))
                    << i;
            }
            continue;
        }
        // Scaled as the framework scales the preview's pyramid.
        Pyr whole(&g, 128, 128, kPyrRGBA8Packed);
        CopyPreviewIntoCanvas(&g, &whole.p, 128, 128);
        paint_mipmap_of_pyramid(&whole.p);
        Pyr want(&g, side, side, kPyrRGBA8Packed);
        Rect from{0, 0, 128, 128}, to{0, 0, int16_t(side), int16_t(side)};
        ScalePyrNicely_TargetAlways4(&whole.p, &want.p, &from, &to, 0.5f, &g);
        EXPECT_EQ(Pixels(&pyr.p, 0), Pixels(&want.p, 0));
    }
}

}  // namespace
