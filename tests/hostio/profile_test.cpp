// Colour profiles through the host's readers and writers: a profile PIL
// embedded in a PNG, TIFF or JPEG comes back out of every writer, as PIL
// reads it; one that is damaged, or of another colour space than the
// image's, is dropped with the same warning from every format while the
// image still loads.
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
                EXPECT_EQ(again.iccProfile.bytes(), img.iccProfile.bytes());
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
        img.iccProfile = fh::IccProfile::Of(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(fh::WriteImage(path, img));
        EXPECT_EQ(icctest::ExiftoolCarried(path), icctest::Digest(c.profile));
    }
}

// Each damage the image survives, from every format: it reads as its
// undamaged twin does, with a warning naming the file and saying why, and
// what is written from it carries nothing. A damaged profile is one
// fault of the profile itself (embedded as it is by PIL), of the file
// around it, or of a TIFF's ICC tag.
TEST(ColourProfiles, ADamagedOrMismatchedProfileIsDroppedWithAWarning) {
    REQUIRE_TOOLS();
    const std::string dir = hostio::NewScratchDir();
    const std::string srgb = icctest::Profile("srgb", dir), large = icctest::Profile("large", dir);
    struct Case {
        std::string name;
        std::string profile;
        const char* mode;
        std::string ext;
        std::string fault;  // "spoil HOW", "damage HOW", "tiff-tag HOW" (icc_profiles.py), or none
        std::string why;    // in the warning
    };
    std::vector<Case> cases = {
        {"png-crc", srgb, "RGB", "png", "damage crc", "its iCCP chunk fails its CRC check"},
        {"png-cut-stream", srgb, "RGB", "png", "damage truncated", "its iCCP chunk's compressed profile is cut short"},
        {"png-wrong-size", srgb, "RGB", "png", "damage size", "its header says"},
        {"png-rgb-profile-on-grey", srgb, "L", "png", "", "'RGB ', not GRAY"},
        {"tif-rgb-profile-on-grey", srgb, "L", "tif", "", "'RGB ', not GRAY"},
        {"jpg-rgb-profile-on-grey", srgb, "L", "jpg", "", "'RGB ', not GRAY"},
        {"jpg-marker-missing", large, "RGB", "jpg", "damage missing", "its APP2 markers are damaged or incomplete"},
        {"jpg-marker-repeated", large, "RGB", "jpg", "damage repeated", "its APP2 markers are damaged or incomplete"},
        {"tif-tag-short", srgb, "RGB", "tif", "tiff-tag short", "its ICC tag holds SHORT values, not bytes"},
        {"tif-tag-long", srgb, "RGB", "tif", "tiff-tag long", "its ICC tag holds LONG values, not bytes"},
        {"tif-tag-double", srgb, "RGB", "tif", "tiff-tag double", "its ICC tag holds DOUBLE values, not bytes"},
        {"tif-tag-count-huge", srgb, "RGB", "tif", "tiff-tag count-huge", "2147483647 bytes long; profiles are kept up to"},
        {"tif-tag-count-past-end", srgb, "RGB", "tif", "tiff-tag count-past-end", "lie past the end of the file"},
        {"tif-tag-offset-past-end", srgb, "RGB", "tif", "tiff-tag offset-past-end", "lie past the end of the file"},
        // A profile of no bytes, as each format can hold one.
        {"tif-tag-count-zero", srgb, "RGB", "tif", "tiff-tag count-zero", "it is 0 bytes long, too short"},
        {"png-empty", srgb, "RGB", "png", "damage empty", "it is 0 bytes long, too short"},
        {"jpg-empty", srgb, "RGB", "jpg", "damage empty", "it is 0 bytes long, too short"},
    };
    // The same faults of the profile itself in every format, found by our
    // own check in each.
    const struct {
        const char* fault;
        const char* why;
    } spoilt[] = {
        {"size", "its header says"},
        {"signature", "it has no ICC profile signature"},
        {"header-only", "128 bytes long, too short"},
        {"no-tags", "it has no tags, so it describes no colours"},
        {"tag-count", "tag table of 2147483648 tags does not fit"},
        {"tag-offset", "lies outside"},
        {"tag-size", "lies outside"},
        {"link", "class 'link', not one that describes an image's colours"},
        {"nmcl", "class 'nmcl'"},
        {"abst", "class 'abst'"},
        {"pcs", "its connection space is 'CMYK', not XYZ or Lab"},
    };
    for (const auto& f : spoilt)
        for (const char* ext : {"tif", "jpg", "png"})
            cases.push_back({std::string(ext) + "-profile-" + f.fault, srgb, "RGB", ext,
                             std::string("spoil ") + f.fault, f.why});
    std::vector<std::string> writtenFiles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir + "/" + c.name + "-whole." + c.ext;
        const std::string damaged = dir + "/" + c.name + "." + c.ext;
        icctest::Picture(c.profile, c.mode, whole);
        const std::string how = c.fault.substr(c.fault.find(' ') + 1);
        if (c.fault.rfind("spoil ", 0) == 0) {
            const std::string spoiltProfile = dir + "/" + c.name + ".icc";
            icctest::Tool("spoil " + how + " " + testsupport::Quote(c.profile) + " " + testsupport::Quote(spoiltProfile));
            icctest::Picture(spoiltProfile, c.mode, damaged);
        } else if (!c.fault.empty()) {
            icctest::Tool(c.fault + " " + testsupport::Quote(whole) + " " + testsupport::Quote(damaged));
        } else {
            ASSERT_EQ(std::rename(whole.c_str(), damaged.c_str()), 0);
        }
        fh::Image img;
        const fh::IoStatus st = fh::ReadImage(damaged, img);
        ASSERT_TRUE(st) << st.message;
        EXPECT_NE(st.warning.find("the colour profile of " + damaged + " was dropped ("), std::string::npos)
            << st.warning;
        EXPECT_NE(st.warning.find(c.why), std::string::npos) << st.warning;
        EXPECT_TRUE(img.iccProfile.empty());
        if (!c.fault.empty()) {
            fh::Image twin;
            const fh::IoStatus twinSt = fh::ReadImage(whole, twin);
            ASSERT_TRUE(twinSt);
            EXPECT_EQ(twinSt.warning, "");
            EXPECT_FALSE(twin.iccProfile.empty());
            EXPECT_TRUE(img.data == twin.data);
        }
        for (const char* out : {"png", "tif"}) {
            const std::string written = damaged + "-out." + out;
            const fh::IoStatus wrote = fh::WriteImage(written, img);
            ASSERT_TRUE(wrote) << wrote.message;
            EXPECT_EQ(wrote.warning, "");
            writtenFiles.push_back(written);
        }
    }
    const std::vector<std::string> carried = icctest::Carried(writtenFiles);
    EXPECT_EQ(carried, std::vector<std::string>(writtenFiles.size(), "none"));
}

// A PNG's iCCP chunk names its profile in 1 to 79 bytes of printable
// Latin-1 (32-126, 161-255). A chunk whose name is empty, longer, or holds
// any other byte is damaged: the profile PIL still finds in it is dropped
// with a warning, and nothing is written from it. Any other name keeps it.
TEST(ColourProfiles, APngProfileIsKeptOnlyUnderAPrintableLatin1Name) {
    REQUIRE_TOOLS();
    const std::string dir = hostio::NewScratchDir();
    const std::string srgb = icctest::Profile("srgb", dir), whole = dir + "/whole.png";
    icctest::Picture(srgb, "RGB", whole);
    const std::string digest = icctest::Digest(srgb);
    const std::string unnamed = "its iCCP chunk has no profile name";
    const std::string tooLong = "its iCCP chunk's profile name is longer than 79 bytes";
    const std::string unprintable = "its iCCP chunk's profile name holds a byte that is not printable Latin-1";
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
        return text;
    };
    const struct {
        const char* what;
        std::string name;
        std::string why;  // empty: kept
    } cases[] = {
        {"empty", "", unnamed},
        {"80 bytes", std::string(80, 'a'), tooLong},
        {"a control character", "ICC\x01", unprintable},
        {"a line feed", "ICC\nProfile", unprintable},
        {"byte 31", "\x1F", unprintable},
        {"byte 127", "ICC\x7F", unprintable},
        {"byte 128", "\x80ICC", unprintable},
        {"byte 160 (no-break space)", "ICC\xA0Profile", unprintable},
        {"79 bytes", std::string(79, 'a'), ""},
        {"a Latin-1 letter", "caf\xE9", ""},
        {"bytes 32 and 126", " ICC~", ""},
        {"bytes 161 and 255", "\xA1\xFF", ""},
    };
    std::vector<std::string> inputs, outputs, wanted;  // read back by PIL in one go
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = dir + "/" + std::to_string(inputs.size()) + ".png";
        const std::string output = input + "-out.png";
        icctest::Tool("name " + testsupport::Quote(hex(c.name)) + " " + testsupport::Quote(whole) + " " +
                      testsupport::Quote(input));
        fh::Image img;
        const fh::IoStatus st = fh::ReadImage(input, img);
        ASSERT_TRUE(st) << st.message;
        EXPECT_EQ(st.warning, c.why.empty() ? std::string()
                                            : "the colour profile of " + input + " was dropped (" + c.why + ")");
        EXPECT_EQ(img.iccProfile.empty(), !c.why.empty());
        const fh::IoStatus wrote = fh::WriteImage(output, img);
        ASSERT_TRUE(wrote) << wrote.message;
        inputs.push_back(input);
        outputs.push_back(output);
        wanted.push_back(c.why.empty() ? digest : "none");
    }
    EXPECT_EQ(icctest::Carried(inputs), std::vector<std::string>(inputs.size(), digest));
    EXPECT_EQ(icctest::Carried(outputs), wanted);
}

// The largest profile kept, of bytes deflate cannot shrink, comes through a
// TIFF, a JPEG and a PNG into a PNG that libpng reads whole (its limit is
// 8,000,000 bytes for the profile and for the chunk) and into a TIFF; 4
// bytes more and it is dropped with a warning.
TEST(ColourProfiles, TheLargestProfileKeptFitsAPngOneLargerIsDropped) {
    REQUIRE_TOOLS();
    if (!icctest::HaveExiftool()) GTEST_SKIP() << "exiftool not installed";
    const std::string dir = hostio::NewScratchDir();
    const std::string srgb = icctest::Profile("srgb", dir);
    constexpr uint64_t kLargest = 7864320;  // 7.5 MiB
    for (const uint64_t bytes : {kLargest, kLargest + 4}) {
        const std::string profile = dir + "/" + std::to_string(bytes) + ".icc";
        icctest::Tool("pad " + std::to_string(bytes) + " " + testsupport::Quote(srgb) + " " + testsupport::Quote(profile));
        const bool kept = bytes == kLargest;
        for (const char* in : {"tif", "jpg", "png"}) {
            const std::string input = profile + "." + in;
            SCOPED_TRACE(input);
            icctest::Picture(profile, "RGB", input);
            fh::Image img;
            const fh::IoStatus st = fh::ReadImage(input, img);
            ASSERT_TRUE(st) << st.message;
            if (!kept) {
                EXPECT_NE(st.warning.find("was dropped (it is 7864324 bytes long; profiles are kept up to 7864320 bytes)"),
                          std::string::npos)
                    << st.warning;
                EXPECT_TRUE(img.iccProfile.empty());
                continue;
            }
            EXPECT_EQ(st.warning, "");
            ASSERT_EQ(img.iccProfile.bytes().size(), kLargest);
            for (const char* out : {"png", "tif"}) {
                const std::string written = input + "-out." + out;
                ASSERT_TRUE(fh::WriteImage(written, img));
                fh::Image again;
                const fh::IoStatus back = fh::ReadImage(written, again);
                ASSERT_TRUE(back) << back.message;
                EXPECT_EQ(back.warning, "");
                EXPECT_TRUE(again.iccProfile.bytes() == img.iccProfile.bytes());
                EXPECT_EQ(icctest::ExiftoolCarried(written), icctest::Digest(profile));
            }
        }
    }
}

// A profile the readers would drop is never written: the writers leave it
// out and say so.
TEST(ColourProfiles, AProfileTheReadersWouldDropIsNotWritten) {
    REQUIRE_TOOLS();
    const std::string dir = hostio::NewScratchDir();
    const std::string srgb = icctest::Profile("srgb", dir), link = dir + "/link.icc";
    icctest::Tool("spoil link " + testsupport::Quote(srgb) + " " + testsupport::Quote(link));
    fh::Image img = hostio::MakeImage(9, 7, 3, 8);
    const std::string bytes = hostio::ReadFileBytes(link);
    img.iccProfile = fh::IccProfile::Of(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::vector<std::string> files;
    for (const char* ext : {"png", "tif"}) {
        const std::string path = dir + "/link-out." + ext;
        const fh::IoStatus st = fh::WriteImage(path, img);
        ASSERT_TRUE(st) << st.message;
        EXPECT_EQ(st.warning, "the colour profile was left out of " + path +
                                  " (it is of the class 'link', not one that describes an image's colours)");
        files.push_back(path);
    }
    EXPECT_EQ(icctest::Carried(files), std::vector<std::string>(2, "none"));
}

}  // namespace
