// Kestrune's settings files in-process: the layout it writes with its
// 128 × 128 JPEG preview (read back by djpeg), a table of files of every
// kind (current, older versions, short, newer, foreign, damaged) with the
// status, words and picture each gives, the conversion of old relief
// depths against its closed form, and the dice's distributions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Filter/dialog/preset_name.h"
#include "Filter/files/filestuff.h"
#include "host/core/descriptors.h"
#include "Filter/files/preset_previews.h"
#include "Filter/export/presets_web_page.h"
#include "Filter/files/settings_files.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_words.h"
#include "kestrune_support.h"
#include "platform/mac/qd_random.h"
#include "settings/settings_support.h"
#include "support/shell.h"

using namespace kestrune;
using testsupport::BigWord;
using testsupport::FileBytes;
using testsupport::ReadAll;
using testsupport::WriteAll;

namespace {

constexpr int32_t kSide = kKestrunePreviewSide;
constexpr size_t kJPEGBlockAt = 60;
// Words in file order, with the file offset of the first.
const int32_t kHeadWords[] = {114, 115, 116, 117, 118, 119, 120, 121, 122, 124};
const int32_t kTailWords[] = {50, 123};

// The settings instance with Kestrune's 128 × 128 preview.
class KestruneSettings : public testsupport::SettingsInstance {
protected:
    void SetUp() override {
        SettingsInstance::SetUp();
        picture.assign(size_t(PresetPreviewBytes()), 0);
        g.presetPreview = picture.data();
    }
    // Detail in every direction, so a misplaced row or column shows.
    void PaintPicture() {
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                uint8_t* p = &picture[size_t(y * kSide + x) * 3];
                p[0] = uint8_t(x * 2);
                p[1] = uint8_t(y * 2);
                p[2] = uint8_t(((x / 16 + y / 16) % 2) * 200 + 20);
            }
    }
    std::string Path(const std::string& name) const { return Scratch(name); }
    // Writes the current settings into a new file; its bytes.
    std::vector<uint8_t> WriteCurrent(const std::string& name) {
        const std::string path = Path(name);
        WriteAll(path, {});
        FSRef ref = Ref(path);
        EXPECT_EQ(WriteSettingsFile(&g, &ref), noErr);
        return ReadAll(path);
    }
    OSErr Read(const std::string& name, const std::vector<uint8_t>& bytes, int32_t type, unsigned char* found) {
        const std::string path = Path(name);
        WriteAll(path, bytes);
        FSRef ref = Ref(path);
        return ReadSettingsFileSwitchably_ref(&g, &ref, 0, type, found);
    }
    std::vector<int32_t> FileWords() const {
        std::vector<int32_t> v;
        for (int32_t w : kHeadWords) v.push_back(Word(&g, w));
        for (int32_t w : kTailWords) v.push_back(Word(&g, w));
        return v;
    }
};

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// A w × h RGB picture, left half red and right half blue, as a JPEG made by
// cjpeg: a stream nobody here wrote.
std::vector<uint8_t> CjpegSplit(const std::string& dir, int32_t w, int32_t h) {
    const std::string ppm = dir + "/split.ppm", jpg = dir + "/split.jpg";
    std::string data = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) data += x < w / 2 ? std::string("\xE0\x10\x10", 3) : std::string("\x10\x10\xE0", 3);
    WriteAll(ppm, std::vector<uint8_t>(data.begin(), data.end()));
    EXPECT_EQ(testsupport::RunCommand("cjpeg -quality 95 -outfile '" + jpg + "' '" + ppm + "'"), 0);
    return ReadAll(jpg);
}

TEST_F(KestruneSettings, WrittenFileHasTheLayoutAnd128PixelJPEGThatDjpegDecodes) {
    int32_t k = 0;
    for (int32_t w : kHeadWords) Word(&g, w) = 11 + 7 * k++;
    Word(&g, 50) = 39;
    Word(&g, 123) = 6;
    Word(&g, kWordSettingsVersionScratch) = 1234;
    PaintPicture();
    const std::vector<uint8_t> file = WriteCurrent("layout.m8k");
    ASSERT_GE(file.size(), kJPEGBlockAt + 16);
    EXPECT_EQ(BigWord(file, 0), 190);
    for (size_t i = 0; i < std::size(kHeadWords); ++i) EXPECT_EQ(BigWord(file, 4 + 4 * i), Word(&g, kHeadWords[i]));
    EXPECT_EQ(BigWord(file, 44), 0);  // the empty legacy block
    EXPECT_EQ(BigWord(file, 48), 0);  // reserved
    EXPECT_EQ(BigWord(file, 52), 39);
    EXPECT_EQ(BigWord(file, 56), 6);
    EXPECT_EQ(Word(&g, kWordSettingsVersionScratch), 0);
    EXPECT_EQ(BigWord(file, 60), 1);
    EXPECT_EQ(BigWord(file, 64), kSide);
    EXPECT_EQ(BigWord(file, 68), kSide);
    const int32_t n = BigWord(file, 72);
    ASSERT_EQ(file.size(), kJPEGBlockAt + 16 + size_t(n));  // nothing behind the block

    const std::vector<uint8_t> stream(file.begin() + 76, file.end());
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb =
        testsupport::DjpegDecode(stream, kestrunetest::Artifact("kestrune-preset-preview-128.jpg"), &w, &h);
    EXPECT_EQ(w, kSide);
    EXPECT_EQ(h, kSide);
    EXPECT_LT(MeanDifference(rgb, picture), 4.0);  // quality 80
    WriteAll(kestrunetest::Artifact("kestrune-preset.m8k"), file);

    // Read back into fresh settings: the words, the picture and the name.
    const std::vector<int32_t> words = FileWords();
    const std::vector<uint8_t> painted = picture;
    GrabDefaultSettings(&g);
    std::fill(picture.begin(), picture.end(), 0);
    FSRef ref = Ref(Path("layout.m8k"));
    EXPECT_EQ(OpenTheDarnPreset(&g, &ref), noErr);
    EXPECT_EQ(FileWords(), words);
    EXPECT_STREQ(PresetName(&g), "layout.m8k");
    EXPECT_LT(MeanDifference(picture, painted), 4.0);
    EXPECT_EQ(g.presetPreviewWidth, kSide);
}

// Every kind of file, read with type 0 over the factory words and a black
// picture.
TEST_F(KestruneSettings, FilesOfEveryKindGiveTheirStatusWordsAndPicture) {
    PaintPicture();
    const std::vector<uint8_t> painted = picture;
    const std::vector<uint8_t> current = WriteCurrent("template.m8k");
    const std::vector<uint8_t> jpeg128(current.begin() + 60, current.end());  // the whole block
    const std::vector<uint8_t> split88 = CjpegSplit(getenv("TMPDIR"), 88, 88);
    ASSERT_FALSE(split88.empty());

    // Words 114 … 122, 124 as a file holds them; 50 and 123 after the blocks.
    const std::vector<int32_t> head = {3, 60, 25, 70, 4, 1, 4, 1, 200, 1};
    auto words = [&](int32_t version, int32_t depth = 25) {
        FileBytes f;
        f.W(version);
        for (size_t i = 0; i < head.size(); ++i) f.W(i == 2 ? depth : head[i]);
        return f;
    };
    auto jpegBlock = [](int32_t w, int32_t h, const std::vector<uint8_t>& s, int32_t count) {
        FileBytes f;
        f.W(1).W(w).W(h).W(count).Raw(s);
        return f.bytes;
    };
    std::vector<uint8_t> legacy64(12288);
    for (size_t i = 0; i < legacy64.size(); i += 3) legacy64[i] = 200, legacy64[i + 1] = 100, legacy64[i + 2] = 50;

    enum PictureIs { kUntouched, kWritten, kUniform, kSplit, kTopRows };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        OSErr status;
        int32_t depth;  // word 116 afterwards; -1: the factory words stay; -2: not checked
        int32_t glue;   // word 50 afterwards
        PictureIs picture;
        int32_t angle = 200;  // word 122 afterwards
    };
    const std::vector<uint8_t> brokenStream = [&] {
        std::vector<uint8_t> s(jpeg128.begin() + 16, jpeg128.end());
        std::fill(s.begin() + 2, s.begin() + std::min<size_t>(s.size(), 400), 0x5A);
        return s;
    }();
    const Case cases[] = {
        {"current", current, noErr, -2, -2, kWritten},
        {"version 189: depth kept, no JPEG block read",
         FileBytes(words(189, 50)).W(0).W(0).W(9).W(2).Raw(jpeg128).bytes, noErr, 50, 9, kUntouched},
        {"version 188: depth converted", FileBytes(words(188, 50)).W(0).W(0).W(9).W(2).bytes, noErr, 36, 9,
         kUntouched},
        {"version 188: depth 39 converted", FileBytes(words(188, 39)).W(0).W(0).W(9).W(2).bytes, noErr, 29, 9,
         kUntouched},
        {"version 120: depth 171 converted", FileBytes(words(120, 171)).W(0).W(0).W(9).W(2).bytes, noErr, 90, 9,
         kUntouched},
        {"version 1 with a 64 × 64 legacy picture",
         FileBytes(words(1, 80)).W(1).W(64).W(64).Raw(legacy64).W(0).W(9).W(2).bytes, noErr, 52, 9, kUniform},
        {"legacy block stating 60 × 60: still 12288 bytes",
         FileBytes(words(100, 100)).W(1).W(60).W(60).Raw(legacy64).W(0).W(9).W(2).bytes, noErr, 61, 9, kUniform},
        {"legacy block stating 128 × 128: still 12288 bytes",
         FileBytes(words(100, 0)).W(1).W(128).W(128).Raw(legacy64).W(0).W(9).W(2).bytes, noErr, 0, 9, kTopRows},
        {"newer version 191", FileBytes(words(191)).W(0).W(0).W(9).W(2).Raw(jpeg128).bytes, noErr, 25, 9, kWritten},
        {"short: ends inside the words", FileBytes(words(190)).Cut(28).bytes, kSettingsFileDamaged, -1, 12,
         kUntouched},
        {"short: ends before the picture block", FileBytes(words(190)).W(0).W(0).W(9).W(2).bytes,
         kSettingsFileDamaged, -1, 12, kUntouched},
        {"version 0", std::vector<uint8_t>(4096, 0), kSettingsFileDamaged, -1, 12, kUntouched},
        {"foreign 88 × 88 JPEG block, scaled up",
         FileBytes(words(190)).W(0).W(0).W(9).W(2).Raw(jpegBlock(88, 88, split88, int32_t(split88.size()))).bytes,
         noErr, 25, 9, kSplit},
        {"damaged: negative byte count",
         FileBytes(words(190)).W(0).W(0).W(9).W(2).Raw(jpegBlock(128, 128, {}, -5)).bytes, kSettingsFileDamaged, -1,
         12, kUntouched},
        {"damaged: byte count beyond the buffer",
         FileBytes(words(190)).W(0).W(0).W(9).W(2).Raw(jpegBlock(128, 128, std::vector<uint8_t>(49153, 1), 49153)).bytes,
         kSettingsFileDamaged, -1, 12, kUntouched},
        {"damaged: byte count beyond the file",
         FileBytes(words(190)).W(0).W(0).W(9).W(2).Raw(jpegBlock(128, 128, {1, 2, 3}, 4000)).bytes,
         kSettingsFileDamaged, -1, 12, kUntouched},
        {"damaged: a stream that does not decode",
         FileBytes(words(190)).W(0).W(0).W(9).W(2).Raw(jpegBlock(128, 128, brokenStream, int32_t(brokenStream.size()))).bytes,
         kSettingsFileDamaged, -1, 12, kUntouched},
        {"damaged: a picture larger than the block says",
         FileBytes(words(190)).W(0).W(0).W(9).W(2).Raw(jpegBlock(64, 64, std::vector<uint8_t>(jpeg128.begin() + 16, jpeg128.end()), int32_t(jpeg128.size() - 16))).bytes,
         kSettingsFileDamaged, -1, 12, kUntouched},
        {"empty", {}, kSettingsFileEmpty, -1, 12, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrabDefaultSettings(&g);
        std::fill(picture.begin(), picture.end(), 0);
        unsigned char found = 0;
        EXPECT_EQ(Read("case.m8k", c.bytes, kReadSettingsAndPicture, &found), c.status);
        if (c.depth == -1) {
            for (const WordSpec& w : kWords) EXPECT_EQ(Word(&g, w.word), w.factory) << "word " << w.word;
        } else if (c.depth >= 0) {
            EXPECT_EQ(Word(&g, kWordReliefDepth), c.depth);
            EXPECT_EQ(Word(&g, kWordGlueMode), c.glue);
            EXPECT_EQ(Word(&g, kWordLightElevation), 60);
            EXPECT_EQ(Word(&g, kWordLightAngle), c.angle);
        }
        const auto at = [&](int32_t x, int32_t y) { return &picture[size_t(y * kSide + x) * 3]; };
        switch (c.picture) {
            case kUntouched:
                EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t v) { return v == 0; }));
                break;
            case kWritten:
                EXPECT_LT(MeanDifference(picture, painted), 4.0);
                EXPECT_EQ(found, 1);
                break;
            case kUniform:
                for (int32_t y = 0; y < kSide; y += 9)
                    for (int32_t x = 0; x < kSide; x += 9) {
                        EXPECT_NEAR(at(x, y)[0], 200, 2);
                        EXPECT_NEAR(at(x, y)[2], 50, 2);
                    }
                break;
            case kTopRows:
                // The block's 12288 bytes hold its first 32 rows of 128.
                EXPECT_NEAR(at(64, 10)[0], 200, 2);
                EXPECT_NEAR(at(64, 100)[0], 0, 2);
                break;
            case kSplit:
                EXPECT_EQ(found, 1);
                for (int32_t y = 0; y < kSide; y += 7) {
                    EXPECT_GT(at(60, y)[0], 180);
                    EXPECT_LT(at(60, y)[2], 60);
                    EXPECT_LT(at(68, y)[0], 60);
                    EXPECT_GT(at(68, y)[2], 180);
                }
                break;
        }
        // Whatever size the block stated, the preview holds a square of its
        // own side, and the open dialog's pane draws it by these.
        if (c.picture != kUntouched) {
            EXPECT_EQ(g.presetPreviewWidth, kSide);
            EXPECT_EQ(g.presetPreviewHeight, kSide);
        }
    }
}

TEST_F(KestruneSettings, PictureOnlyReadsChangeNoWord) {
    PaintPicture();
    Word(&g, kWordReliefDepth) = 80;
    Word(&g, kWordFold) = 3;
    std::vector<uint8_t> file = WriteCurrent("picture-only.m8k");
    // As an old file too, whose depth would be converted by a full read.
    file[3] = uint8_t(188);
    GrabDefaultSettings(&g);
    std::vector<int32_t> before(Params(&g)->w, Params(&g)->w + 130);
    std::fill(picture.begin(), picture.end(), 0);
    unsigned char found = 0;
    EXPECT_EQ(Read("picture-only.m8k", file, kReadPictureOnly, &found), noErr);
    EXPECT_EQ(std::vector<int32_t>(Params(&g)->w, Params(&g)->w + 130), before);
}

TEST(KestruneOldDepth, ConvertsToTheInverseOfTheDepthFactor) {
    // new = trunc(float(√(float(old × 0.01) + 0.25) − 0.5) × 100), worked by
    // hand. The single-precision rounding of the difference decides the
    // first five: rounding the root instead gives 19, 30, 39, 60 and 89.
    //   24: x = 0.2399999946, √(x + ¼) = 0.6999999962, − ½ = 0.1999999962 → float 0.2000000030 → 20
    //   39: x = 0.3899999857, √ = 0.7999999911, − ½ = 0.2999999911 → float 0.2999999821 → 29
    //   56: x = 0.5600000024, √ = 0.9000000013, − ½ = 0.4000000013 → float 0.4000000060 → 40
    //   96: x = 0.9599999785, √ = 1.0999999902, − ½ = 0.5999999902 → float 0.5999999642 → 59
    //  171: x = 1.7100000381, √ = 1.4000000136, − ½ = 0.9000000136 → float 0.9000000358 → 90
    const int32_t table[][2] = {{24, 20}, {39, 29}, {56, 40},  {96, 59},   {171, 90},
                                {25, 20}, {50, 36}, {80, 52}, {100, 61}, {200, 100}, {0, 0}};
    for (const auto& t : table) EXPECT_EQ(ConvertOldReliefDepth(t[0]), t[1]) << t[0];
    // Every old depth against the formula written out step by step.
    for (int32_t old = 0; old <= 200; ++old) {
        const float x = float(old * 0.01);
        const double root = std::sqrt(double(x) + 0.25);
        const float difference = float(root - 0.5);
        EXPECT_EQ(ConvertOldReliefDepth(old), int32_t(std::trunc(double(difference) * 100.0))) << old;
    }
    // new = √(old/100 + 1/4) − 1/2 solves x + x² = old/100: the depth factor
    // of the converted depth reaches the old value and the next one passes it.
    for (int32_t old = 0; old <= 200; ++old) {
        const int32_t d = ConvertOldReliefDepth(old);
        auto factor = [](int32_t depth) { const double x = depth / 100.0; return (x + x * x) * 100.0; };
        EXPECT_LE(factor(d), old + 1e-6) << old;
        EXPECT_GT(factor(d + 1), old - 1e-6) << old;
    }
    // Words from outside: no root, huge, the extremes.
    for (int32_t w : {-26, -1000, INT32_MIN, INT32_MAX, 1000000}) {
        const int32_t d = ConvertOldReliefDepth(w);
        EXPECT_GE(d, 0) << w;
        if (w < -25) {
            EXPECT_EQ(d, 0) << w;
        }
    }
}

TEST_F(KestruneSettings, DiceDrawsFollowTheirDistributions) {
    SetQDRandomSeed(20261214);
    constexpr int32_t kRuns = 30000;
    int32_t foldZero = 0, fromTable = 0, angle360 = 0, sources[7] = {};
    for (int32_t i = 0; i < kRuns; ++i) {
        Word(&g, kWordAntialias) = 1;
        Word(&g, kWordReserved120) = 77;
        RandomizeSettings(&g, nullptr);
        const int32_t fold = Word(&g, kWordFold), radius = Word(&g, kWordSmoothingRadius);
        const int32_t glue = Word(&g, kWordGlueMode), source = Word(&g, kWordHeightSource);
        ASSERT_TRUE(fold == 0 || (fold >= 30 && fold <= 100)) << fold;
        foldZero += fold == 0;
        if (fold > 0) {
            ASSERT_TRUE(radius >= 4 && radius <= 12) << radius;
        }
        ASSERT_TRUE(radius >= 0 && radius <= 50);
        ASSERT_TRUE(Word(&g, kWordLightAngle) >= 0 && Word(&g, kWordLightAngle) <= 360);
        angle360 += Word(&g, kWordLightAngle) == 360;
        for (int32_t w : {int32_t(kWordLightElevation), int32_t(kWordReliefDepth)})
            ASSERT_TRUE(Word(&g, w) >= 5 && Word(&g, w) <= 100);
        ASSERT_TRUE(source >= 1 && source <= 6);
        ++sources[source];
        ASSERT_TRUE(glue >= 1 && glue <= 62);
        fromTable += glue == 12 || glue == 39 || glue == 2 || glue == 18 || glue == 14 || glue == 1;
        // Neither antialias nor the reserved words are touched.
        ASSERT_EQ(Word(&g, kWordAntialias), 1);
        ASSERT_EQ(Word(&g, kWordReserved120), 77);
    }
    // 34 of 101 draws give no fold; heights from luminance at least 51 in
    // 101 (plus a sixth of the rest); the glue table in 84 of 101 (plus
    // the uniform draws that land on its modes).
    EXPECT_NEAR(double(foldZero) / kRuns, 34.0 / 101, 0.015);
    EXPECT_NEAR(double(sources[1]) / kRuns, 51.0 / 101 + 50.0 / 101 / 6, 0.015);
    for (int32_t s = 2; s <= 6; ++s) EXPECT_NEAR(double(sources[s]) / kRuns, 50.0 / 101 / 6, 0.01) << s;
    EXPECT_NEAR(double(fromTable) / kRuns, 84.0 / 101 + 17.0 / 101 * 6 / 62, 0.015);
    EXPECT_GT(angle360, 0);
}

}  // namespace

namespace {

TEST(KestruneScripting, RecordThenReplayThroughFilterhostIsByteIdentical) {
    const std::string dir = std::string(getenv("TMPDIR")) + "/";
    const fh::Image src = kestrunetest::Crop(kestrunetest::SampleImage(), 40, 30, 96, 64);
    ASSERT_TRUE(fh::WriteImage(dir + "kestrune-in.png", src));
    std::ofstream(dir + "kestrune-start.json") << R"({"items": [
        {"key": "0000", "type": "long", "value": 70},
        {"key": "0001", "type": "long", "value": 60},
        {"key": "JCky", "type": "enum", "enumType": "JCty", "value": "JC05"},
        {"key": "0004", "type": "bool", "value": true},
        {"key": "0005", "type": "long", "value": 300},
        {"key": "GLUE", "type": "enum", "enumType": "GLty", "value": "GL01"},
        {"key": "0006", "type": "long", "value": 2}]})";
    const testsupport::RecordReplay runs = testsupport::CheckRecordThenReplay(
        std::string(FILTERHOST_EXE) + " --plugin " + Kestrune_PLUGIN, dir + "kestrune-in.png", dir + "kestrune");
    fh::Descriptor rec;
    std::string why;
    ASSERT_TRUE(fh::ReadDescriptorFile(runs.record, &rec, &why)) << why;
    // The eight keys in their order, with the start's values.
    const char* keys[] = {"0000", "0001", "0002", "JCky", "0004", "0005", "GLUE", "0006"};
    ASSERT_EQ(rec.size(), std::size(keys));
    for (size_t i = 0; i < rec.size(); ++i) {
        char k[5];
        for (int s = 0; s < 4; ++s) k[s] = char(rec[i].key >> (24 - 8 * s));
        k[4] = 0;
        EXPECT_STREQ(k, keys[i]);
    }
    EXPECT_EQ(rec[0].value, 70);
    EXPECT_EQ(rec[2].value, 50);  // not in the start: the factory fold
    EXPECT_EQ(OSType(rec[3].value), FourCC("JC05"));
    EXPECT_EQ(rec[5].value, 300);
    WriteAll(kestrunetest::Artifact("Kestrune recorded descriptor.json"), ReadAll(runs.record));
}

}  // namespace

namespace {

// The presets web page of Kestrune presets: each picture is the whole 128 ×
// 128 preview (djpeg), carries no keyword of its settings (exiftool), and
// the page shows it at 88 × 88.
TEST_F(KestruneSettings, WebPagePicturesAreThe128PreviewWithoutSettingsKeywords) {
    const std::string folder = Path("kestrune-web");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    PaintPicture();
    Word(&g, kWordGlueMode) = 39;  // "multibright" would be a keyword elsewhere
    const std::vector<uint8_t> preset = WriteCurrent("kestrune-web/relief.m8k");
    const std::string page = Path("kestrune-web.html");
    WriteAll(page, {});
    FSRef pageRef = Ref(page), folderRef = Ref(folder);
    ASSERT_EQ(IterateAndWriteGeneric_presets_web_page(&g, &pageRef, &folderRef, 0), noErr);
    const std::string jpg = Path("web_images/relief.jpg");  // beside the page
    const std::vector<uint8_t> stream = ReadAll(jpg);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb =
        testsupport::DjpegDecode(stream, kestrunetest::Artifact("kestrune-web-picture.jpg"), &w, &h);
    EXPECT_EQ(w, kSide);
    EXPECT_EQ(h, kSide);
    EXPECT_LT(MeanDifference(rgb, picture), 5.0);
    std::string tags;
    EXPECT_EQ(testsupport::RunCommand("exiftool -s -IPTC:all -XMP:Subject '" + jpg + "'", &tags), 0);
    EXPECT_NE(tags.find("ApplicationRecordVersion"), std::string::npos) << tags;  // the fixed datasets are there
    // Only the task's own keyword: neither the glue mode's nor "preset".
    EXPECT_NE(tags.find("Keywords                        : Kestrune\n"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("multibright"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("preset"), std::string::npos) << tags;
    const std::vector<uint8_t> html = ReadAll(page);
    const std::string text(html.begin(), html.end());
    EXPECT_NE(text.find("relief.jpg\" alt=\"relief.jpg\" width=\"88\" height=\"88\""), std::string::npos) << text;
}

}  // namespace

namespace {

// The page's rows for a number of cells per row, read by Python's HTML
// parser: every row (preset rows, the short last one filled with empty
// cells, and the spacer row after each) holds that many cells; asking for
// more than 10 gives 10, for less than 1 gives 1.
TEST_F(KestruneSettings, WebPageRowsHoldTheCellsPerRowAskedFor) {
    const std::string folder = Path("kestrune-cells");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    PaintPicture();
    WriteCurrent("kestrune-cells/look.m8k");
    FSRef preset = Ref(folder + "/look.m8k"), folderRef = Ref(folder);
    struct Case {
        int32_t asked, presets, cells;
    };
    for (const Case c : {Case{1, 3, 1}, Case{3, 7, 3}, Case{5, 5, 5}, Case{5, 7, 5}, Case{10, 12, 10},
                         Case{11, 12, 10}, Case{0, 2, 1}, Case{-4, 2, 1}, Case{4, 0, 4}}) {
        SCOPED_TRACE(testing::Message() << c.asked << " asked, " << c.presets << " presets");
        const std::string page = Path("kestrune-cells-" + std::to_string(c.asked) + ".html");
        WriteAll(page, {});
        FSRef pageRef = Ref(page);
        HTMLStatus status{};
        ASSERT_EQ(OpenAndStartWebPage(&pageRef, &folderRef, &status, 0, c.asked), noErr);
        for (int32_t i = 0; i < c.presets; ++i) emit_Generic_web_page_item(&g, &preset, &status);
        ASSERT_EQ(FinishAndCloseWebPage(&status), noErr);
        int status2 = 0;
        const std::string said = testsupport::Shell(
            "/usr/bin/python3 " GIMBALUX_SOURCE_DIR "/tests/tools/web_page_read.py " + testsupport::Quote(page),
            &status2);
        ASSERT_EQ(status2, 0) << said;
        const int32_t presetRows = (c.presets + c.cells - 1) / c.cells;
        std::string rowCells;
        for (int32_t r = 0; r < 2 * presetRows; ++r) rowCells += (r ? " " : "") + std::to_string(c.cells);
        EXPECT_NE(said.find("\nrow_cells\t" + rowCells + "\n"), std::string::npos) << said;
        // Every preset's picture is shown at 88 × 88.
        size_t shown = 0;
        for (size_t at = said.find("\t88x88"); at != std::string::npos; at = said.find("\t88x88", at + 1)) ++shown;
        EXPECT_EQ(shown, size_t(c.presets)) << said;
    }
}

}  // namespace
