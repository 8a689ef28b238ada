// Colour profiles through the host's readers and writers: a profile PIL
// embedded in a PNG, TIFF or JPEG comes back out of every writer, as PIL
// reads it; one that is damaged, or of another colour space than the
// image's, is dropped with a warning while the image still loads.
#include <gtest/gtest.h>

#include <map>

#include "hostio_util.h"
#include "support/icc_tool.h"

namespace {

#define REQUIRE_TOOLS()                                                        \
    do {                                                                       \
        if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed"; \
    } while (0)

TEST(ColourProfiles, CarriedFromEveryReaderIntoEveryWriter) {
    REQUIRE_TOOLS();
    const std::string dir = hostio::NewScratchDir();
    std::map<std::string, std::string> profiles{{"", ""}}, digests{{"", "none"}};
    for (const char* kind : {"srgb", "large", "grey"}) {
        profiles[kind] = icctest::Profile(kind, dir);
        digests[kind] = icctest::Digest(profiles[kind]);
    }
    struct Profile {
        const char* kind;  // "" none
        const char* mode;  // the picture's PIL mode
    };
    // The large one spans two APP2 markers in a JPEG.
    const Profile cases[] = {{"", "RGB"}, {"srgb", "RGB"}, {"srgb", "RGBA"}, {"large", "RGB"},
                             {"grey", "L"}, {"grey", "LA"}, {"", "L"}};
    // Every file written, and the profile it must carry, read back at the end.
    std::vector<std::string> files, wanted;
    for (const char* in : {"png", "tif", "jpg"})
        for (const Profile& p : cases) {
            const bool alpha = std::string(p.mode).back() == 'A';
            if (std::string(in) == "jpg" && alpha) continue;  // JPEG has no alpha
            const std::string input =
                dir + "/" + (p.kind[0] ? p.kind : "none") + "-" + p.mode + "." + in;
            SCOPED_TRACE(input);
            icctest::Picture(profiles[p.kind], p.mode, input);
            files.push_back(input);  // PIL embedded it
            wanted.push_back(digests[p.kind]);
            fh::Image img;
            const fh::IoStatus st = fh::ReadImage(input, img);
            ASSERT_TRUE(st) << st.message;
            EXPECT_EQ(st.warning, "");
            EXPECT_EQ(img.channels, int32_t(std::string(p.mode).size()));
            for (const char* out : {"png", "tif"}) {
                SCOPED_TRACE(out);
                const std::string written = input + "-out." + out;
                ASSERT_TRUE(fh::WriteImage(written, img));
                files.push_back(written);
                wanted.push_back(digests[p.kind]);
                // And back through our own reader.
                fh::Image again;
                ASSERT_TRUE(fh::ReadImage(written, again));
                EXPECT_EQ(again.iccProfile, img.iccProfile);
            }
        }
    const std::vector<std::string> carried = icctest::Carried(files);
    ASSERT_EQ(carried.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(carried[i], wanted[i]) << files[i];
}

// The deeper images PIL does not write: 16-bit PNG and TIFF, float TIFF,
// their profile read back by exiftool.
TEST(ColourProfiles, CarriedAtEveryDepth) {
    REQUIRE_TOOLS();
    if (!icctest::HaveExiftool()) GTEST_SKIP() << "exiftool not installed";
    const std::string dir = hostio::NewScratchDir();
    const std::string srgb = icctest::Profile("srgb", dir), grey = icctest::Profile("grey", dir);
    const struct {
        int channels, depth;
        const char* ext;
        std::string profile;
    } cases[] = {{3, 16, "png", srgb}, {2, 16, "png", grey}, {4, 16, "tif", srgb}, {3, 32, "tif", srgb},
                 {1, 32, "tif", grey}};
    for (const auto& c : cases) {
        const std::string path =
            dir + "/deep-" + std::to_string(c.channels) + "x" + std::to_string(c.depth) + "." + c.ext;
        SCOPED_TRACE(path);
        fh::Image img = hostio::MakeImage(9, 7, c.channels, c.depth);
        const std::string bytes = hostio::ReadFileBytes(c.profile);
        img.iccProfile.assign(bytes.begin(), bytes.end());
        ASSERT_TRUE(fh::WriteImage(path, img));
        EXPECT_EQ(icctest::ExiftoolCarried(path), icctest::Digest(c.profile));
    }
}

// Each damage the image survives: it reads as its undamaged twin does, with
// a warning naming the file, and what is written from it carries nothing.
TEST(ColourProfiles, ADamagedOrMismatchedProfileIsDroppedWithAWarning) {
    REQUIRE_TOOLS();
    const std::string dir = hostio::NewScratchDir();
    const std::string srgb = icctest::Profile("srgb", dir), large = icctest::Profile("large", dir);
    struct Case {
        const char* name;
        std::string profile;
        const char* mode;
        const char* ext;
        const char* damage;  // icc_profiles.py's damage, or none
        const char* why;     // in the warning
    };
    const Case cases[] = {
        {"png-crc", srgb, "RGB", "png", "crc", "iCCP"},
        {"png-cut-stream", srgb, "RGB", "png", "truncated", "iCCP"},
        {"png-wrong-size", srgb, "RGB", "png", "size", "iCCP"},
        {"png-rgb-profile-on-grey", srgb, "L", "png", nullptr, "iCCP"},
        {"tif-rgb-profile-on-grey", srgb, "L", "tif", nullptr, "'RGB ', not GRAY"},
        {"jpg-marker-missing", large, "RGB", "jpg", "missing", "APP2"},
    };
    std::vector<std::string> writtenFiles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir + "/" + c.name + "-whole." + c.ext;
        const std::string damaged = dir + "/" + c.name + "." + c.ext;
        icctest::Picture(c.profile, c.mode, whole);
        if (c.damage)
            icctest::Tool(std::string("damage ") + c.damage + " " + testsupport::Quote(whole) + " " +
                          testsupport::Quote(damaged));
        else
            ASSERT_EQ(std::rename(whole.c_str(), damaged.c_str()), 0);
        fh::Image img;
        const fh::IoStatus st = fh::ReadImage(damaged, img);
        ASSERT_TRUE(st) << st.message;
        EXPECT_NE(st.warning.find("the colour profile of " + damaged + " was dropped ("), std::string::npos)
            << st.warning;
        EXPECT_NE(st.warning.find(c.why), std::string::npos) << st.warning;
        EXPECT_TRUE(img.iccProfile.empty());
        if (c.damage) {
            fh::Image twin;
            ASSERT_TRUE(fh::ReadImage(whole, twin));
            EXPECT_FALSE(twin.iccProfile.empty());
            EXPECT_TRUE(img.data == twin.data);
        }
        const std::string written = damaged + "-out.png";
        ASSERT_TRUE(fh::WriteImage(written, img));
        writtenFiles.push_back(written);
    }
    const std::vector<std::string> carried = icctest::Carried(writtenFiles);
    EXPECT_EQ(carried, std::vector<std::string>(std::size(cases), "none"));
}

}  // namespace
