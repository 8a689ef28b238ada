// The input's colour profile through filterhost: offered in the filter
// record (a copy, usable), shown in the trace, written into OUTPUT as PIL
// reads it; a damaged one is dropped with a warning and the run goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "driver_support.h"
#include "host/core/host.h"
#include "support/icc_tool.h"
#include "support/run_command.h"

namespace {

std::string NewFolder(const std::string& name) {
    std::string path = std::string(std::getenv("TMPDIR")) + "/" + name + "-XXXXXX";
    EXPECT_NE(mkdtemp(path.data()), nullptr);
    return path;
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

testsupport::CapturedCommand Filterhost(const std::string& args) {
    return testsupport::RunCaptured(std::string(FILTERHOST_EXE) + " --plugin " + TEST_COPY_PLUGIN + " " + args);
}

TEST(ProfileRuns, EveryInputFormatsProfileReachesEveryOutput) {
    if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed";
    const std::string dir = NewFolder("profile-runs");
    const std::string srgb = icctest::Profile("srgb", dir), grey = icctest::Profile("grey", dir);
    struct Case {
        std::string profile;  // empty: none
        const char* mode;
    };
    const Case cases[] = {{srgb, "RGB"}, {grey, "L"}, {"", "RGB"}};
    std::vector<std::string> outputs, wanted;  // read back in one go
    for (const char* in : {"png", "tif", "jpg"})
        for (const Case& c : cases) {
            const std::string input = dir + "/" + std::string(c.profile.empty() ? "none" : "with") + "-" + c.mode + "." + in;
            SCOPED_TRACE(input);
            icctest::Picture(c.profile, c.mode, input);
            const std::string want = c.profile.empty() ? "none" : icctest::Digest(c.profile);
            const std::string offered =
                c.profile.empty() ? "\"iCCprofileSize\":0,\"canUseICCProfiles\":0"
                                  : "\"iCCprofileSize\":" + want.substr(0, want.find(' ')) + ",\"canUseICCProfiles\":1";
            for (const char* out : {"png", "tif"}) {
                const std::string output = input + "-out." + out, trace = output + ".trace";
                const auto run = Filterhost("--trace " + testsupport::Quote(trace) + " " + testsupport::Quote(input) +
                                            " " + testsupport::Quote(output));
                ASSERT_EQ(run.exitCode, 0) << run.output;
                EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
                outputs.push_back(output);
                wanted.push_back(want);
                EXPECT_NE(Slurp(trace).find(offered), std::string::npos) << offered;
            }
        }
    EXPECT_EQ(icctest::Carried(outputs), wanted);
}

TEST(ProfileRuns, ADamagedProfileIsDroppedAndTheRunGoesOn) {
    if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed";
    const std::string dir = NewFolder("profile-damaged");
    const std::string whole = dir + "/whole.png", damaged = dir + "/damaged.png", output = dir + "/out.png";
    icctest::Picture(icctest::Profile("srgb", dir), "RGB", whole);
    icctest::Tool("damage truncated " + testsupport::Quote(whole) + " " + testsupport::Quote(damaged));
    const auto run = Filterhost(testsupport::Quote(damaged) + " " + testsupport::Quote(output));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "filterhost: warning: the colour profile of " + damaged +
                              " was dropped (its iCCP chunk's compressed profile is cut short)\n");
    EXPECT_EQ(icctest::Carried(output), "none");
}

// A TIFF whose ICC tag holds 1 GiB (a hole on disk) runs with the profile
// dropped and said so before any of it is read: filterhost's peak resident
// memory stays far below the profile's size.
TEST(ProfileRuns, AGigabyteProfileIsDroppedUnread) {
    if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed";
    if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time not installed";
    const std::string dir = NewFolder("profile-gigabyte");
    const std::string small = dir + "/small.tif", input = dir + "/gigabyte.tif", output = dir + "/out.png";
    const std::string peak = dir + "/peak";
    icctest::Picture(icctest::Profile("srgb", dir), "RGB", small);
    icctest::Tool("sparse-tiff 1073741824 " + testsupport::Quote(small) + " " + testsupport::Quote(input));
    const auto run = testsupport::RunCaptured("/usr/bin/time -f %M -o " + testsupport::Quote(peak) + " " +
                                              FILTERHOST_EXE + " --plugin " + TEST_COPY_PLUGIN + " " +
                                              testsupport::Quote(input) + " " + testsupport::Quote(output));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "filterhost: warning: the colour profile of " + input +
                              " was dropped (it is 1073741824 bytes long; profiles are kept up to 7864320 bytes)\n");
    EXPECT_EQ(icctest::Carried(output), "none");
    const long kilobytes = std::atol(Slurp(peak).c_str());
    EXPECT_GT(kilobytes, 0);
    EXPECT_LT(kilobytes, 256 * 1024) << "peak resident kilobytes";
}

// A JPEG whose APP2 markers hold 69 MB (a whole set of profile chunks,
// 16.7 MB, and markers that are not a profile's) runs with the profile
// dropped, and neither is held whole on the way: filterhost's peak
// resident memory stays within 8 MiB of a plain run's. The chunks kept
// until their sum passes 7.5 MiB fit in that; the whole set does not.
TEST(ProfileRuns, AJpegsApp2MarkersAreNeverHeldWhole) {
    if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed";
    if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time not installed";
    const std::string dir = NewFolder("profile-app2-flood");
    const std::string plain = dir + "/plain.jpg", input = dir + "/flood.jpg";
    icctest::Picture("", "RGB", plain);
    icctest::Tool("flood 255 800 " + testsupport::Quote(plain) + " " + testsupport::Quote(input));
    auto peakOf = [&](const std::string& in, std::string* said) {
        const std::string peak = in + ".peak";
        const auto run = testsupport::RunCaptured("/usr/bin/time -f %M -o " + testsupport::Quote(peak) + " " +
                                                  FILTERHOST_EXE + " --plugin " + TEST_COPY_PLUGIN + " " +
                                                  testsupport::Quote(in) + " " + testsupport::Quote(in + "-out.png"));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        *said = run.output;
        return std::atol(Slurp(peak).c_str());
    };
    std::string said;
    const long plainKilobytes = peakOf(plain, &said);
    EXPECT_EQ(said, "");
    const long floodKilobytes = peakOf(input, &said);
    EXPECT_EQ(said, "filterhost: warning: the colour profile of " + input +
                        " was dropped (it is 16707345 bytes long; profiles are kept up to 7864320 bytes)\n");
    EXPECT_EQ(icctest::Carried(input + "-out.png"), "none");
    EXPECT_GT(plainKilobytes, 0);
#if defined(__SANITIZE_ADDRESS__)
    // Its allocator keeps freed chunks resident and pads every block: the
    // peak says nothing of what the reader holds there.
    GTEST_SKIP() << "the peak is not measured under AddressSanitizer";
#endif
    EXPECT_LT(floodKilobytes - plainKilobytes, 8 * 1024)
        << "peak resident kilobytes " << floodKilobytes << "; a plain run's " << plainKilobytes;
}

// The same profile bytes in a PNG, a TIFF or a JPEG: kept alike, or
// dropped alike with the same one warning, and the output (read by PIL)
// carries the profile or nothing.
TEST(ProfileRuns, TheSameProfileGetsTheSameVerdictFromEveryFormat) {
    if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed";
    const std::string dir = NewFolder("profile-verdicts");
    const std::string srgb = icctest::Profile("srgb", dir), grey = icctest::Profile("grey", dir);
    auto made = [&](const std::string& how) {
        const std::string path = dir + "/" + how.substr(how.find(' ') + 1) + ".icc";
        icctest::Tool(how + " " + testsupport::Quote(srgb) + " " + testsupport::Quote(path));
        return path;
    };
    const struct {
        std::string profile;
        const char* mode;
        std::string why;  // empty: kept
    } cases[] = {
        {srgb, "RGB", ""},
        {grey, "L", ""},
        {made("spoil no-tags"), "RGB", "it has no tags, so it describes no colours"},
        {made("spoil header-only"), "RGB", "it is 128 bytes long, too short for an ICC profile"},
        {made("spoil link"), "RGB", "it is of the class 'link', not one that describes an image's colours"},
        {made("spoil size"), "RGB", "its header says 592 bytes but it holds 588"},
        {srgb, "L", "it describes the colour space 'RGB ', not GRAY as the image's"},
        {made("pad 7864324"), "RGB", "it is 7864324 bytes long; profiles are kept up to 7864320 bytes"},
    };
    std::vector<std::string> outputs, wanted;  // read back in one go
    for (const auto& c : cases)
        for (const char* ext : {"png", "tif", "jpg"}) {
            const std::string input = c.profile + "-" + c.mode + "." + ext, output = input + "-out.png";
            SCOPED_TRACE(input);
            icctest::Picture(c.profile, c.mode, input);
            const auto run = Filterhost(testsupport::Quote(input) + " " + testsupport::Quote(output));
            ASSERT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output, c.why.empty() ? std::string()
                                                : "filterhost: warning: the colour profile of " + input +
                                                      " was dropped (" + c.why + ")\n");
            outputs.push_back(output);
            wanted.push_back(c.why.empty() ? icctest::Digest(c.profile) : "none");
        }
    EXPECT_EQ(icctest::Carried(outputs), wanted);
}

// The record points at the host's own copy, so a plug-in writing through
// the pointer changes neither the image nor what is written from it; the
// output image holds no copy of its own.
TEST(ProfileRuns, TheRecordOffersACopy) {
    auto plugin = testsupport::LoadPlugin(TEST_COPY_PLUGIN);
    ASSERT_TRUE(plugin);
    fh::Image src = testsupport::RandomImage(8, 6, 3, 8, 7);
    src.iccProfile = fh::IccProfile::Of(std::vector<uint8_t>(200, 0x5A));
    fh::FilterHost host;
    std::string why;
    ASSERT_TRUE(host.Setup(*plugin, src, nullptr, &why)) << why;
    const FilterRecord& fr = host.record();
    ASSERT_EQ(fr.iCCprofileSize, 200);
    EXPECT_EQ(fr.canUseICCProfiles, 1);
    ASSERT_NE(fr.iCCprofileData, nullptr);
    EXPECT_NE(fr.iCCprofileData, src.iccProfile.bytes().data());
    EXPECT_EQ(std::vector<uint8_t>(fr.iCCprofileData, fr.iCCprofileData + 200), src.iccProfile.bytes());
    const_cast<uint8_t*>(fr.iCCprofileData)[0] = 0;  // as a careless plug-in might
    fh::Image out;
    ASSERT_TRUE(host.Run(*plugin, src, nullptr, out).ok);
    EXPECT_EQ(src.iccProfile.bytes()[0], 0x5A);
    EXPECT_EQ(out.iccProfile.bytes(), src.iccProfile.bytes());
    EXPECT_EQ(out.iccProfile.shared, src.iccProfile.shared) << "the output shares the source's profile";

    src.iccProfile = {};
    ASSERT_TRUE(host.Setup(*plugin, src, nullptr, &why)) << why;
    EXPECT_EQ(host.record().iCCprofileData, nullptr);
    EXPECT_EQ(host.record().iCCprofileSize, 0);
    EXPECT_EQ(host.record().canUseICCProfiles, 0);
}

}  // namespace
