// Custom file icons: the shadow matte's values, where the picture lands, the
// icon as the AppleDouble reader and icns2png read it back (equal to the icon
// image made in-process), a second icon replacing the first, the file and its
// name untouched, a dot copied out, and every failure leaving the file and
// its old sidecar as they were and saying so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Filter/files/file_icons.h"
#include "Filter/files/filestuff.h"
#include "Filter/files/preset_previews.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/pyramids/pyramids.h"
#include "Filter/files/state_files.h"
#include "platform/files/appledouble.h"
#include "platform/files/resource_fork.h"
#include "settings/settings_support.h"
#include "support/crafted_sidecars.h"
#include "support/icon_readback.h"
#include "support/scratch_disk.h"

namespace {

using namespace testsupport;

struct Pyramid {
    explicit Pyramid(Globals* g) { InitPyramidProcs(&p, g); }
    ~Pyramid() { DisposePyramidData(&p); }
    PyramidDescriptor p{};
};

class FileIcons : public SettingsInstance {
protected:
    // The icon image of a picture, made in-process: RGBA rows.
    std::vector<uint8_t> IconImage(PyramidDescriptor* picture) {
        Pyramid icon(&g);
        EXPECT_TRUE(TryToAllocateCanvas_new(&icon.p, kIconSide, kIconSide, kPyrRGBA8Packed, 0));
        PaintLovelyPreview(picture, &icon.p);
        std::vector<uint8_t> rgba;
        for (int32_t y = 0; y < kIconSide; ++y)
            for (int32_t x = 0; x < kIconSide; ++x) {
                int32_t c[4];
                get_pyramid_sample_point4call(x, y, &icon.p, 0, &c[0], &c[1], &c[2], &c[3]);
                rgba.insert(rgba.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])});
            }
        return rgba;
    }
    // The icon of the picture a settings file holds, as ApplyOSXIconToPresetFile makes it.
    std::vector<uint8_t> IconOfPresetFile(const std::string& path) {
        FSRef file = Ref(path);
        Build_blank_preview(&g);
        unsigned char found = 0;
        EXPECT_EQ(ReadSettingsFileSwitchably_ref(&g, &file, 0, kReadPictureOnly, &found), noErr);
        EXPECT_EQ(found, 1);
        Pyramid canvas(&g);
        EXPECT_TRUE(TryToAllocateCanvas_new(&canvas.p, 88, 88, kPyrRGBA8Packed, 0));
        CopyPreviewIntoCanvas(&g, &canvas.p, 88, 88);
        return IconImage(&canvas.p);
    }
    static std::vector<uint8_t> Pixels(const fh::Image& png) {
        std::vector<uint8_t> rgba;
        for (int32_t y = 0; y < png.height; ++y)
            for (int32_t x = 0; x < png.width; ++x) {
                const uint8_t* p = png.row(y) + size_t(png.channels) * x;
                rgba.insert(rgba.end(), {p[0], p[1], p[2], png.channels == 4 ? p[3] : uint8_t(255)});
            }
        return rgba;
    }
    // A preset with the fixture's picture, written by the settings writer.
    void WritePreset(const std::string& path, uint32_t seed = 7) {
        PaintPicture(seed);
        FSRef file = Ref(path);
        WriteAll(path, {});
        ASSERT_EQ(WriteSettingsFile_ref(&g, &file), noErr);
    }
};

TEST_F(FileIcons, ShadowMatteHasTheClosedFormValues) {
    Pyramid matte(&g);
    ASSERT_TRUE(TryToAllocateCanvas_new(&matte.p, 128, 128, kPyrGrey8, 0));
    Rect place{6, 6, 122, 122};
    PaintRectShadow(&matte.p, 3.0f, &place);
    auto at = [&](int32_t x, int32_t y) { return int32_t(*PyrPixelAddress(&matte.p, 0, x, y)); };
    const struct {
        int32_t x, y, value;
    } cases[] = {{5, 50, 91}, {122, 64, 91}, {64, 5, 30}, {64, 4, 9}, {64, 3, 0}, {64, 122, 163}, {64, 123, 127},
                 {64, 127, 9}, {5, 5, 10}, {0, 0, 0}, {1, 64, 0}, {2, 64, 9}, {3, 64, 30}, {125, 64, 9}, {126, 64, 0}};
    for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.value) << c.x << "," << c.y;
    for (int32_t y = 0; y < 128; ++y) {
        EXPECT_EQ(at(0, y), 0) << y;
        for (int32_t x = 6; x < 122 && y >= 6 && y < 122; ++x) ASSERT_EQ(at(x, y), 255) << x << "," << y;
    }
}

// Where the fitted picture lands: 255 alpha exactly there, its colour inside.
TEST_F(FileIcons, PictureIsFittedToAHundredAndSixteenAndCentred) {
    const struct {
        int32_t w, h;
        Rect place;  // top, left, bottom, right
    } cases[] = {
        {88, 88, Rect{6, 6, 122, 122}},
        {3000, 2000, Rect{26, 6, 103, 122}},   // 116 x 77
        {50, 200, Rect{6, 50, 122, 79}},        // 29 x 116
        {1, 1, Rect{6, 6, 122, 122}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Pyramid picture(&g);
        ASSERT_TRUE(TryToAllocatePyramid_new(&picture.p, c.w, c.h, kPyrRGBA8Packed, 0));
        PaintLevelSolidColor(&picture.p, 0, 200, 100, 50, 255);
        const std::vector<uint8_t> icon = IconImage(&picture.p);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 128; ++y)
            for (int32_t x = 0; x < 128; ++x) {
                const uint8_t* p = &icon[size_t(y * 128 + x) * 4];
                const bool inside = x >= c.place.left && x < c.place.right && y >= c.place.top && y < c.place.bottom;
                // The colour through the smaller levels of a large picture
                // may drift by a few steps.
                if (inside) wrong += p[3] != 255 || std::abs(p[0] - 200) > 6 || std::abs(p[1] - 100) > 6 || std::abs(p[2] - 50) > 6;
                else wrong += p[3] == 255 || p[0] + p[1] + p[2] != 0;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The must-show: the sidecar holds exactly one 'icns' -16455 "custom icon"
// of 81944 bytes with the custom-icon flag, icns2png decodes it to the icon
// image, and a second icon replaces the first. The file keeps its bytes and
// its name (one outside Mac OS Roman too) and gets a fresh date.
TEST_F(FileIcons, ReadBackByIndependentToolsEqualsTheIconImage) {
    Folder folder("icons");
    for (const std::string name : {"My look.tst", "Ünïcode ☃ look.tst"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.path + "/" + name;
        WritePreset(path);
        FSRef file = Ref(path);
        ASSERT_EQ(MacApplyTypeCreator_ref(&file, FourCC("Tsts"), kMakersCreator), noErr);
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        const std::vector<uint8_t> bytes = ReadAll(path);

        ASSERT_EQ(ApplyOSXIconToPresetFile(&file, &g), noErr);
        IconReadBack back = ReadBackIcon(path);
        ASSERT_TRUE(back.sidecar.is_object());
        EXPECT_EQ(back.sidecar["custom_icon"], true) << back.sidecar.dump();
        EXPECT_EQ(back.sidecar["type"], "Tsts");
        EXPECT_EQ(CountResources(back.sidecar, "icns", -16455), 1);
        for (const auto& r : back.sidecar["resources"]) {
            EXPECT_EQ(r["name"], "custom icon");
            EXPECT_EQ(r["size"], kIconFamilyBytes);
        }
        ASSERT_EQ(back.icon.width, 128);
        ASSERT_EQ(back.icon.height, 128);
        const std::vector<uint8_t> expected = IconOfPresetFile(path);
        EXPECT_TRUE(Pixels(back.icon) == expected) << "icns2png's icon differs from the icon image";
        // The matte's values through the decoder: alpha at (5, 50) and (64, 122).
        EXPECT_EQ(back.icon.row(50)[4 * 5 + 3], 91);
        EXPECT_EQ(back.icon.row(122)[4 * 64 + 3], 163);
        EXPECT_EQ(ReadAll(path), bytes);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_GT(st.st_mtime, time(nullptr) - 600);

        // Another picture: still one custom icon, the new one.
        WritePreset(path, 8);
        ASSERT_EQ(ApplyOSXIconToPresetFile(&file, &g), noErr);
        back = ReadBackIcon(path);
        EXPECT_EQ(CountResources(back.sidecar, "icns", -16455), 1);
        EXPECT_EQ(back.sidecar["type"], "Tsts");
        EXPECT_TRUE(Pixels(back.icon) == IconOfPresetFile(path));
        EXPECT_FALSE(Pixels(back.icon) == expected);
    }
    EXPECT_EQ(Listing(folder.path), (std::vector<std::string>{"._My look.tst", "._Ünïcode ☃ look.tst", "My look.tst",
                                                              "Ünïcode ☃ look.tst"}));
    // exiftool reads the sidecar's resource fork and finds the one icon.
    const std::string said = Shell("exiftool -v3 " + Quote(folder.path + "/._My look.tst") + " 2>&1");
    EXPECT_NE(said.find("custom icon"), std::string::npos) << said;
}

TEST_F(FileIcons, SavedPresetsAndCopiedDotsCarryTheirIcon) {
    Folder folder("preset-icons");
    const std::string path = folder.path + "/saved.tst";
    PaintPicture(3);
    FSRef file = Ref(path);
    WriteAll(path, {});
    ASSERT_EQ(WritePresetFileWithIcon(&g, &file), noErr);
    EXPECT_EQ(ReadBackIcon(path, false).sidecar["custom_icon"], true);

    // A memory dot dragged out twice: two renumbered copies with icons; a
    // dot never stored gives no file.
    PaintPicture(5);
    ASSERT_EQ(SaveToMemoryDot(&g, 4), noErr);
    FSRef dir = Ref(folder.path), made{};
    for (const char* name : {"TestCopy settings.tst", "TestCopy settings 2.tst"}) {
        ASSERT_EQ(CopyMemoryDotToFolder(&g, 4, &dir, &made), noErr);
        EXPECT_EQ(std::string(made.path), folder.path + "/" + name);
        EXPECT_EQ(ReadAll(made.path), ReadAll(PrefsPath("TestCopy memory dot 4.tst")));
        const IconReadBack back = ReadBackIcon(made.path);
        EXPECT_EQ(back.sidecar["custom_icon"], true);
        EXPECT_TRUE(Pixels(back.icon) == IconOfPresetFile(made.path));
    }
    EXPECT_EQ(CopyMemoryDotToFolder(&g, 9, &dir, &made), fnfErr);
    EXPECT_EQ(Listing(folder.path).size(), 6u);

    // A damaged "._" of the name the copy takes is not this run's: the dot
    // is copied without its icon, the "._" kept byte for byte, and the user
    // told why.
    Folder other("dot-beside-damaged-sidecar");
    const std::string damaged = other.path + "/._TestCopy settings.tst";
    // Its one entry, the resource fork, reaches past the file's end.
    const std::vector<uint8_t> damagedBytes =
        craftedsidecars::Sidecar({{2, craftedsidecars::TableEnd(1), 1000}}, std::vector<uint8_t>(20, 0xEE));
    WriteAll(damaged, damagedBytes);
    FSRef otherDir = Ref(other.path);
    testing::internal::CaptureStderr();
    const OSErr copied = CopyMemoryDotToFolder(&g, 4, &otherDir, &made);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(copied, noErr) << said;
    EXPECT_EQ(std::string(made.path), other.path + "/TestCopy settings.tst");
    EXPECT_EQ(ReadAll(made.path), ReadAll(PrefsPath("TestCopy memory dot 4.tst")));
    EXPECT_EQ(ReadAll(damaged), damagedBytes);
    EXPECT_NE(said.find("\"TestCopy settings.tst\" has no custom icon"), std::string::npos) << said;
    EXPECT_NE(said.find("is damaged"), std::string::npos) << said;

    // A settings file without a picture gets no icon and no sidecar.
    const std::string bare = folder.path + "/bare.tst";
    FSRef bareFile = Ref(bare);
    WriteAll(bare, {});
    g.presetPreview = nullptr;
    ASSERT_EQ(WriteSettingsFile_ref(&g, &bareFile), noErr);
    g.presetPreview = picture.data();
    EXPECT_EQ(ApplyOSXIconToPresetFile(&bareFile, &g), noErr);
    struct stat st {};
    EXPECT_NE(lstat(SidecarPath(bare).c_str(), &st), 0);
}

// Every failure: the file keeps its bytes, an old sidecar its bytes, no
// temporary file stays, and the user is told why there is no icon.
TEST_F(FileIcons, FailuresLeaveTheFileAsItWasAndSaySo) {
    struct Case {
        const char* name;
        OSErr status;
        const char* says;
    };
    const Case cases[] = {
        {"full disk", dskFulErr, "The disk is full."},
        {"read-only folder", -1, "read-only"},
        {"someone else's ._ file", dupFNErr, "is in the way"},
        {"damaged sidecar", kResourceForkDamaged, "is damaged"},
        {"file gone", fnfErr, "is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk("icon-failure");
        const std::string name = c.name;
        if ((name == "full disk" || name == "read-only folder") && !disk.mounted()) {
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        const std::string path = disk.path + "/look.tst";
        WritePreset(path);
        FSRef file = Ref(path);
        ASSERT_EQ(MacApplyTypeCreator_ref(&file, FourCC("Tsts"), kMakersCreator), noErr);
        const std::string sidecar = SidecarPath(path);
        if (name == "someone else's ._ file") WriteAll(sidecar, {'n', 'o', 't', ' ', 'm', 'i', 'n', 'e'});
        if (name == "damaged sidecar") {
            // An AppleDouble header whose resource fork is 20 bytes of noise.
            std::vector<uint8_t> bad = ReadAll(sidecar);
            AppleDoubleInfo info;
            ASSERT_TRUE(ParseAppleDouble(bad.data(), bad.size(), &info));
            info.resourceFork.assign(20, 0xEE);
            ASSERT_EQ(WriteAppleDouble(path, info), noErr);
        }
        if (name == "read-only folder") {
            ASSERT_TRUE(disk.MakeReadOnly());
        }
        if (name == "file gone") {
            unlink(path.c_str());
            unlink(sidecar.c_str());
        }
        const std::vector<uint8_t> bytes = ReadAll(path), oldSidecar = ReadAll(sidecar);
        const std::vector<std::string> listing = Listing(disk.path);

        testing::internal::CaptureStderr();
        Pyramid canvas(&g);
        ASSERT_TRUE(TryToAllocateCanvas_new(&canvas.p, 88, 88, kPyrRGBA8Packed, 0));
        CopyPreviewIntoCanvas(&g, &canvas.p, 88, 88);
        const OSErr e = MaybeAddOSXIcon(&canvas.p, &file);
        const std::string said = testing::internal::GetCapturedStderr();
        std::printf("    %s", said.c_str());

        if (c.status != -1) {
            EXPECT_EQ(e, c.status);
        } else {
            EXPECT_NE(e, noErr);
        }
        EXPECT_NE(said.find("\"look.tst\" has no custom icon"), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(ReadAll(path), bytes);
        EXPECT_EQ(ReadAll(sidecar), oldSidecar);
        EXPECT_EQ(Listing(disk.path), listing);
    }
}

// A sound sidecar whose resource map has no room for the icon (5,458
// references of one type reach the map's last 16-bit offset, so a second
// type has no room) is full, not damaged: left as it was, and said so.
TEST_F(FileIcons, ASidecarWithNoRoomForTheIconIsSaidToBeFullNotDamaged) {
    Folder folder("icon-full-map");
    const std::string path = folder.path + "/look.tst";
    WritePreset(path);
    FSRef file = Ref(path);
    AppleDoubleInfo info;
    ResourceFile fork;
    for (int32_t i = 0; i < 5458; ++i) fork.resources.push_back(ResourceEntry{FourCC("TEST"), int16_t(i), 0, false, "", {}});
    ASSERT_TRUE(SerializeResourceFork(fork, &info.resourceFork));
    ResourceFile back;
    ASSERT_TRUE(ParseResourceFork(info.resourceFork.data(), info.resourceFork.size(), &back));
    ASSERT_EQ(back.resources.size(), 5458u);
    ASSERT_EQ(WriteAppleDouble(path, info), noErr);
    const std::vector<uint8_t> bytes = ReadAll(path), oldSidecar = ReadAll(SidecarPath(path));

    testing::internal::CaptureStderr();
    Pyramid canvas(&g);
    ASSERT_TRUE(TryToAllocateCanvas_new(&canvas.p, 88, 88, kPyrRGBA8Packed, 0));
    CopyPreviewIntoCanvas(&g, &canvas.p, 88, 88);
    EXPECT_EQ(MaybeAddOSXIcon(&canvas.p, &file), kResourceForkFull);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Its icon file \"._look.tst\" holds as many resources as it can"), std::string::npos) << said;
    EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(ReadAll(SidecarPath(path)), oldSidecar);
}

}  // namespace
