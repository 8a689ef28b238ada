// The preset preview: the blank ramp, the picture built from the host's
// output, the level choice, the canvas copies and the drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Filter/dialog/navigation.h"
#include "Filter/files/preset_previews.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "platform/mac/picture.h"
#include "platform/mac/quickdraw.h"
#include "settings/settings_support.h"

namespace {

class PresetPreview : public testsupport::SettingsInstance {
protected:
    void SetUp() override {
        SettingsInstance::SetUp();
        fr.advanceState = &Advance;
    }
    static int16_t Advance() { return 0; }
    // An 8-bit RGB output of w × h, white inside the rectangle, black elsewhere.
    void Output(int32_t w, int32_t h, Rect white) {
        out.assign(size_t(w) * h * 3, 0);
        for (int32_t y = white.top; y < white.bottom; ++y)
            for (int32_t x = white.left; x < white.right; ++x) std::fill_n(&out[(size_t(y) * w + x) * 3], 3, 255);
        fr.outData = out.data();
        fr.outRowBytes = w * 3;
        fr.outRect = Rect{100, 200, int16_t(100 + h), int16_t(200 + w)};
    }
    int32_t Darkest() const { return *std::min_element(picture.begin(), picture.end()); }
    std::vector<uint8_t> out;
};

TEST_F(PresetPreview, BlankRampRunsFromWhiteToGrey168) {
    Build_blank_preview(&g);
    EXPECT_TRUE(std::all_of(picture.begin(), picture.begin() + 264, [](uint8_t b) { return b == 255; }));
    EXPECT_TRUE(std::all_of(picture.begin() + 264, picture.begin() + 528, [](uint8_t b) { return b == 254; }));
    EXPECT_TRUE(std::all_of(picture.end() - 264, picture.end(), [](uint8_t b) { return b == 168; }));
}

// Only the centred square is white: any other square shows black.
TEST_F(PresetPreview, BuildsFromTheCentredSquareOfTheOutput) {
    const struct {
        int32_t w, h;
        Rect square;
    } cases[] = {
        {300, 200, Rect{0, 50, 200, 250}},
        {201, 300, Rect{50, 0, 251, 201}},
        {60, 40, Rect{0, 10, 40, 50}},  // smaller than 88: enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Output(c.w, c.h, c.square);
        std::fill(picture.begin(), picture.end(), 0);
        Build_preview(&g);
        EXPECT_GE(Darkest(), 250);
        // Shifted by two columns, the square takes in black.
        Rect shifted = c.square;
        shifted.left += 2;
        shifted.right += 2;
        Output(c.w, c.h, shifted);
        Build_preview(&g);
        EXPECT_LT(Darkest(), 200);
    }
}

TEST_F(PresetPreview, SixteenBitOutputIsReducedBySevenBits) {
    const uint16_t values[] = {32768, 32767, 16383, 0};
    std::vector<uint16_t> row(4 * 3);
    for (int32_t i = 0; i < 4; ++i) std::fill_n(&row[i * 3], 3, values[i]);
    fr.imageMode = plugInModeRGB48;
    fr.depth = 16;
    fr.outData = row.data();
    fr.outRowBytes = int32_t(row.size() * 2);
    PyramidDescriptor pyr;
    InitPyramidProcs(&pyr, &g);
    ASSERT_TRUE(TryToAllocatePyramid_new(&pyr, 4, 1, kPyrRGBA8Packed, 0));
    Rect area{0, 0, 1, 4};
    CopyPartOfOutrectIntoPyr(&g, &area, &pyr);
    const int32_t expected[] = {255, 255, 128, 0};
    for (int32_t i = 0; i < 4; ++i) {
        int32_t c[4];
        get_pyramid_sample_pointColorcall(i, 0, &pyr, 0, &c[0], &c[1], &c[2], &c[3]);
        EXPECT_EQ(c[0], expected[i]) << values[i];
        EXPECT_EQ(c[3], 255);
    }
    DisposePyramidData(&pyr);
}

TEST_F(PresetPreview, WithoutAdvanceStateThePreviewStaysAsItWas) {
    fr.advanceState = nullptr;
    Output(100, 100, Rect{0, 0, 100, 100});
    std::fill(picture.begin(), picture.end(), 9);
    Build_preview(&g);
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 9), long(picture.size()));
}

TEST(Snuggle, GoesDeeperWhileTheHalvedAreaExceedsTheTarget) {
    const struct {
        int16_t side;
        int32_t level, area;
    } cases[] = {{1000, 3, 125}, {352, 1, 176}, {176, 0, 176}, {10, 0, 10}};
    for (const auto& c : cases) {
        Rect area{0, 0, c.side, c.side}, target{0, 0, 88, 88};
        int32_t level = 0;
        Snuggle2(&area, &level, &target, 3);
        EXPECT_EQ(level, c.level) << c.side;
        EXPECT_EQ(area.right, c.area) << c.side;
        EXPECT_EQ(area.bottom, c.area) << c.side;
    }
}

// A canvas or stored size beyond 88 × 88 stays within the buffer (checked
// under the address sanitizer) and fills the buffer exactly.
TEST_F(PresetPreview, CopiesStayWithinThePreviewBuffer) {
    PyramidDescriptor canvas;
    InitPyramidProcs(&canvas, &g);
    ASSERT_TRUE(TryToAllocateCanvas_new(&canvas, 128, 128, kPyrRGBA8Packed, 0));
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) set_pyramid_sample_point4(x, y, &canvas, 0, x, y, 5, 255);
    CopyCanvasIntoPreview(&g, &canvas);
    // Pixel i of the run is canvas pixel (i % 128, i / 128).
    EXPECT_EQ(picture[0], 0);
    EXPECT_EQ(picture[3 * 200], 200 % 128);
    EXPECT_EQ(picture[3 * 200 + 1], 200 / 128);
    EXPECT_EQ(picture[picture.size() - 1], 5);
    CopyPreviewIntoCanvas(&g, &canvas, 128, 128);
    int32_t c[4];
    get_pyramid_sample_pointColorcall(72, 60, &canvas, 0, &c[0], &c[1], &c[2], &c[3]);  // pixel 7752: past the run
    EXPECT_EQ(c[0], 72);
    DisposePyramidData(&canvas);
}

TEST_F(PresetPreview, DrawPreviewPaintsTheCentredPictureOrOnlyErases) {
    std::vector<uint32_t> surface(200 * 150, 0xFF000000u);
    GrafPort port{surface.data(), 200, 150, 200, 0};
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(&port);
    Rect frame{10, 20, 140, 180};  // 160 × 130, centre (100, 75)
    PaintPicture();
    g.presetPreviewWidth = g.presetPreviewHeight = 0;
    DrawPreview(&g, nullptr, &frame);
    EXPECT_EQ(surface[75 * 200 + 100], 0xFFFFFFFFu);
    EXPECT_EQ(surface[5 * 200 + 5], 0xFF000000u);  // outside the frame

    g.presetPreviewWidth = g.presetPreviewHeight = 88;
    DrawPreview(&g, nullptr, &frame);
    const int32_t left = 100 - 44, top = 75 - 44;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{87, 0}, std::pair{30, 61}, std::pair{87, 87}}) {
        const uint8_t* p = &picture[size_t(y * 88 + x) * 3];
        const uint32_t expected = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        EXPECT_EQ(surface[size_t(top + y) * 200 + left + x], expected) << x << "," << y;
    }
    EXPECT_EQ(surface[size_t(top - 1) * 200 + left], 0xFFFFFFFFu);
    SetPort(saved);
}

// The open dialog's preview pane: the picture of a settings file, an empty
// frame for anything else, and nothing without a dialog or frame.
TEST_F(PresetPreview, PreviewPaneDrawsOnlyAPictureTheFileHolds) {
    PaintPicture();
    FSRef preset = Ref(Scratch("pane.tst"));
    testsupport::WriteAll(preset.path, {});
    ASSERT_EQ(WriteSettingsFile_ref(&g, &preset), noErr);
    FSRef other = Ref(Scratch("pane.txt"));
    testsupport::WriteAll(other.path, {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'r', 'e', 's', 'e', 't', 's', '!'});

    std::vector<uint32_t> surface(120 * 120, 0xFF000000u);
    GrafPort port{surface.data(), 120, 120, 120, 0};
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(&port);
    Rect frame{0, 0, 120, 120};
    const WindowRef dialog = reinterpret_cast<WindowRef>(&port);
    Word(&g, testsupport::kLevel) = 5;

    EXPECT_FALSE(FetchAndDrawPreview(&g, &preset, nullptr, &frame));
    EXPECT_FALSE(FetchAndDrawPreview(&g, nullptr, dialog, &frame));
    EXPECT_TRUE(FetchAndDrawPreview(&g, &other, dialog, &frame));
    EXPECT_TRUE(std::all_of(surface.begin(), surface.end(), [](uint32_t p) { return p == 0xFFFFFFFFu; }));
    EXPECT_TRUE(FetchAndDrawPreview(&g, &preset, dialog, &frame));
    EXPECT_NE(surface[60 * 120 + 60], 0xFFFFFFFFu);  // the picture is there …
    EXPECT_EQ(surface[2 * 120 + 2], 0xFFFFFFFFu);  // … centred, inside a white margin
    EXPECT_EQ(Word(&g, testsupport::kLevel), 5);  // a preview pane reads no settings
    SetPort(saved);
}

// The open dialog's pane as the chooser gets it: the picture the file holds,
// pixel for pixel (each byte shifted left by 8), a white square for a file
// without one, and none without a file or a dialog.
TEST_F(PresetPreview, OpenDialogPaneIsThePictureTheFileHolds) {
    PaintPicture(3);
    FSRef preset = Ref(Scratch("pane2.tst"));
    testsupport::WriteAll(preset.path, {});
    ASSERT_EQ(WriteSettingsFile_ref(&g, &preset), noErr);
    // The picture as the file holds it (the stored form may be lossy).
    unsigned char found = 0;
    std::fill(picture.begin(), picture.end(), 0);
    ASSERT_EQ(ReadSettingsFileSwitchably_ref(&g, &preset, 0, kReadPictureOnly, &found), noErr);
    ASSERT_EQ(found, 1);
    const std::vector<uint8_t> stored = picture;
    FSRef other = Ref(Scratch("pane2.txt"));
    testsupport::WriteAll(other.path, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'e', 's', 'e', 't'});
    std::vector<uint32_t> surface(4, 0);
    GrafPort port{surface.data(), 2, 2, 2, 0};
    const WindowRef dialog = reinterpret_cast<WindowRef>(&port);
    GrafPtr before = nullptr;
    GetPort(&before);
    PaintPicture(9);  // the pane reads the file, not what the buffer held

    struct Case {
        const char* what;
        FSRef* file;
        WindowRef dialog;
        bool picture;
        bool white;
    } cases[] = {
        {"preset", &preset, dialog, true, false},
        {"not a preset", &other, dialog, true, true},
        {"no file", nullptr, dialog, false, false},
        {"no dialog", &preset, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PicHandle pane = PresetPaneOfFile(&g, c.file, c.dialog);
        GrafPtr after = nullptr;
        GetPort(&after);
        EXPECT_EQ(after, before);  // the caller's port is back
        ASSERT_EQ(pane != nullptr, c.picture);
        if (!pane) continue;
        ASSERT_EQ((*pane)->width, kPresetPreviewSide);
        ASSERT_EQ((*pane)->height, kPresetPreviewSide);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kPresetPreviewSide; ++y)
            for (int32_t x = 0; x < kPresetPreviewSide; ++x) {
                const RGBColor* got = PicturePixel(pane, x, y);
                const uint8_t* want = &stored[size_t(y * kPresetPreviewSide + x) * 3];
                const uint16_t r = c.white ? 0xFF00 : uint16_t(want[0] << 8);
                const uint16_t gr = c.white ? 0xFF00 : uint16_t(want[1] << 8);
                const uint16_t b = c.white ? 0xFF00 : uint16_t(want[2] << 8);
                if (!got || got->red != r || got->green != gr || got->blue != b) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        KillPicture(pane);
    }
}

}  // namespace
