// Rolvane's settings: the settings file against a layout built here, its
// preview against djpeg, older, newer, short, foreign and damaged files,
// the scripting keys in both directions, and record then replay through
// filterhost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "Filter/driver/host_callbacks.h"
#include "Filter/files/preset_previews.h"
#include "Filter/files/settings_files.h"
#include "host/core/descriptors.h"
#include "rolvane_support.h"
#include "settings/settings_support.h"

using namespace rolvane;

namespace {

using testsupport::BigWord;
using testsupport::FileBytes;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Words in the order of the file: 79 … 91, then the glue mode.
const int32_t kFileWords[] = {79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 50};
// Fourteen words: the 13 from 79 to 91, plus the glue mode in word 50.
constexpr size_t kWordCount = std::size(kFileWords);
// 4 bytes of version plus 14 words × 4 bytes gives 60, where the legacy picture block starts.
constexpr size_t kLegacyBlockAt = 60;
// An empty legacy block is a single 4-byte flag, so the JPEG block starts at 64.
constexpr size_t kJPEGBlockAt = 64;

// Given to the record as advanceState; it returns 0, so a framework routine that calls it carries
// on.
int16_t Advance() { return 0; }

// A four-character code from a string of four characters.
OSType Code(const char* s) {
    // Big-endian packing: the first character lands in the top byte, so "GL01" reads 'G', 'L',
    // '0', '1' from high byte to low.
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

// Artifact names outputs meant to be looked at after the run; Scratch names working files.
std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }
std::string Scratch(const std::string& name) { return std::string(TEST_SCRATCH_DIR) + "/" + name; }

// This FSRef carries a path; snprintf cuts a path too long for the field and always ends it with a
// NUL.
FSRef Ref(const std::string& path) {
    FSRef r{};
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    return r;
}

// The 14 stored words in file order.
std::vector<int32_t> FileWordsOf(Globals* g) {
    std::vector<int32_t> v;
    for (int32_t w : kFileWords) v.push_back(Word(g, w));
    return v;
}

// Settings within the sliders' ranges, each word distinct.
const std::vector<int32_t> kPresetWords = {3, 50, 20, 60, 2, -30, 45, 55, 7, 100, -40, 55, 4, 23};

// values must hold at least 14 entries, one per file word, in file order.
void SetFileWords(Globals* g, const std::vector<int32_t>& values) {
    for (size_t i = 0; i < kWordCount; ++i) Word(g, kFileWords[i]) = values[i];
}

// The in-process record set up for the framework's file and preview routines.
void PrepareForFiles(InProcess& run, BufferProcs* procs, std::vector<uint8_t>* picture) {
    // The record describes an 8-bit RGB document of three planes, the layout Build_preview reads
    // from outData.
    run.fr.bufferProcs = procs;
    run.fr.advanceState = &Advance;
    run.fr.imageMode = plugInModeRGBColor;
    run.fr.depth = 8;
    run.fr.planes = 3;
    run.fr.outLayerPlanes = 3;
    run.fr.outLoPlane = 0;
    run.fr.outHiPlane = 2;
    // The picture buffer lives in the caller's vector and g.presetPreview points into it, so the
    // vector must not be resized while the record is in use.
    picture->assign(kPresetPreviewBytes, 0);
    run.g.presetPreview = picture->data();
}

TEST(RolvaneSettingsFile, FactorySettingsWithoutAPictureMatchTheLayoutByteForByte) {
    InProcess run;
    BufferProcs procs = testsupport::CountingBuffers::Procs();
    run.fr.bufferProcs = &procs;
    // Factory words are loaded first, so the file below holds known values.
    GrabDefaultSettings(&run.g);
    // Shadows and reserved words are never stored: odd values here must not show up.
    for (int32_t w = 92; w <= 100; ++w) run.W(w) = 7000 + w;
    const std::string path = Scratch("rolvane-factory.m7k");
    // An empty file exists at the path before the ref names it.
    WriteAll(path, {});
    FSRef ref = Ref(path);
    ASSERT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr);
    FileBytes expected;
    // The expected file is version 200 followed by three channel groups, each 1, 0, 0, 100.
    expected.W(200);
    for (int c = 0; c < 3; ++c) expected.W(1).W(0).W(0).W(100);
    expected.W(1).W(1);  // master frequency, glue mode
    expected.W(0);       // empty legacy block
    expected.W(0);       // no preview buffer: no picture
    // 68 bytes in all: the 4-byte version, 56 bytes of words, the legacy flag and the picture
    // flag.
    EXPECT_EQ(ReadAll(path), expected.bytes);
}

TEST(RolvaneSettingsFile, PresetOfARenderedResultReadsBackIdenticalWordsAndPicture) {
    // A Rolvane result through the built plug-in, its preview built from it.
    auto plugin = LoadRolvane();
    fh::Image src;
    ASSERT_TRUE(fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", src).ok);
    fh::FilterHost host;
    fh::Image rendered;
    // The first run makes the parameter block; the preset words are then set, and the second run
    // renders with them.
    ASSERT_TRUE(host.Run(*plugin, src, nullptr, rendered).ok);
    for (size_t i = 0; i < kWordCount; ++i) PluginWord(*plugin, kFileWords[i]) = kPresetWords[i];
    ASSERT_TRUE(host.Run(*plugin, src, nullptr, rendered).ok);
    ASSERT_EQ(rendered.channels, 3);

    InProcess run;
    BufferProcs procs = testsupport::CountingBuffers::Procs();
    std::vector<uint8_t> picture;
    PrepareForFiles(run, &procs, &picture);
    run.fr.outData = rendered.data.data();
    // Rows of 3 bytes per pixel, because the PNG read is 8-bit colour, as asserted above.
    run.fr.outRowBytes = rendered.width * 3;
    // Rect is given as top, left, bottom, right.
    run.fr.outRect = Rect{0, 0, int16_t(rendered.height), int16_t(rendered.width)};
    Build_preview(&run.g);
    // More than 1000 non-zero bytes show that the preview was filled from the render.
    ASSERT_GT(std::count_if(picture.begin(), picture.end(), [](uint8_t v) { return v != 0; }), 1000);
    const std::vector<uint8_t> built = picture;
    // Set after the preview is built, in the in-process record, so the file carries these words
    // together with the built picture.
    SetFileWords(&run.g, kPresetWords);

    const std::string path = Artifact("Rolvane preset.m7k");
    WriteAll(path, {});
    FSRef ref = Ref(path);
    ASSERT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr);

    // The layout, word by word, against the values set above.
    const std::vector<uint8_t> file = ReadAll(path);
    // The JPEG block opens with four words: flag, width, height and the byte count of the stream.
    ASSERT_GT(file.size(), kJPEGBlockAt + 16);
    EXPECT_EQ(BigWord(file, 0), 200);
    for (size_t i = 0; i < kWordCount; ++i) EXPECT_EQ(BigWord(file, 4 + 4 * i), kPresetWords[i]) << kFileWords[i];
    EXPECT_EQ(BigWord(file, kLegacyBlockAt), 0);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt), 1);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt + 4), 88);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt + 8), 88);
    const int32_t n = BigWord(file, kJPEGBlockAt + 12);
    // Nothing follows the stream: the file ends at 64 + 16 + n bytes.
    ASSERT_EQ(file.size(), kJPEGBlockAt + 16 + size_t(n));

    // djpeg decodes the embedded stream to an 88 × 88 picture close to the one built.
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> decoded = testsupport::DjpegDecode(
        std::vector<uint8_t>(file.begin() + kJPEGBlockAt + 16, file.end()), Artifact("Rolvane preset preview.jpg"),
        &w, &h);
    ASSERT_EQ(w, 88);
    ASSERT_EQ(h, 88);
    ASSERT_EQ(decoded.size(), built.size());
    // JPEG is lossy, so the decoded picture is only close to the built one, with a mean difference
    // under 8.
    EXPECT_LT(testsupport::MeanDifference(decoded, built), 8.0);

    // Read back into factory settings and a blank picture.
    GrabDefaultSettings(&run.g);
    std::fill(picture.begin(), picture.end(), 0);
    unsigned char found = 0;
    // found reports whether a picture was taken.
    ASSERT_EQ(ReadSettingsFileSwitchably_ref(&run.g, &ref, 0, kReadSettingsAndPicture, &found), noErr);
    EXPECT_EQ(FileWordsOf(&run.g), kPresetWords);
    EXPECT_EQ(found, 1);
    // The picture read back matches djpeg's decoding byte for byte.
    EXPECT_EQ(picture, decoded);

    // Written again from what was read: the same file.
    const std::string again = Scratch("rolvane-preset-again.m7k");
    WriteAll(again, {});
    FSRef againRef = Ref(again);
    ASSERT_EQ(WriteSettingsFile_ref(&run.g, &againRef), noErr);
    std::vector<uint8_t> second = ReadAll(again);
    ASSERT_GE(second.size(), kJPEGBlockAt + 16);
    // Only the first 68 bytes, up to and including the picture flag, must match; the JPEG header
    // words and the stream made from the picture read back are not compared.
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + kJPEGBlockAt + 4),
              std::vector<uint8_t>(file.begin(), file.begin() + kJPEGBlockAt + 4));
    // Every buffer taken through the counting procs was released.
    EXPECT_TRUE(testsupport::CountingBuffers::live == 0);
}

// Each file is read over live settings that differ from every stored value
// (and shadows that no file may touch); the table says which words come
// from the file and where the picture comes from.
TEST(RolvaneSettingsFile, OlderNewerShortForeignAndDamagedFiles) {
    InProcess run;
    BufferProcs procs = testsupport::CountingBuffers::Procs();
    std::vector<uint8_t> picture;
    PrepareForFiles(run, &procs, &picture);
    // A patterned picture, so the JPEG block written from it holds a stream worth decoding.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i * 7) % 253);
    SetFileWords(&run.g, kPresetWords);
    const std::string path = Scratch("rolvane-cases.m7k");
    WriteAll(path, {});
    FSRef ref = Ref(path);
    ASSERT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr);
    const std::vector<uint8_t> whole = ReadAll(path);
    ASSERT_GT(whole.size(), kJPEGBlockAt + 16);
    // Runs from the picture flag to the end of the file, and is reused whole inside the Dapplix
    // file.
    const std::vector<uint8_t> jpegBlock(whole.begin() + kJPEGBlockAt, whole.end());
    const int32_t jpegBytes = BigWord(whole, kJPEGBlockAt + 12);

    // Takes b by value and overwrites its first four bytes with the big-endian version.
    auto withVersion = [&](std::vector<uint8_t> b, int32_t version) {
        FileBytes v;
        v.W(version);
        std::copy(v.bytes.begin(), v.bytes.end(), b.begin());
        return b;
    };
    auto firstBytes = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)); };
    auto head = [&](int32_t version) {  // version and the 14 stored words
        // The first 60 bytes, version and 14 words, with the version replaced; callers append what
        // follows.
        return withVersion(firstBytes(kLegacyBlockAt), version);
    };
    // A legacy block with a picture: flag, 88, 88 and 12288 bytes.
    std::vector<uint8_t> legacyPixels(kLegacyPreviewBytes);
    // The pattern 255 − i % 200 differs from the 7s the picture holds before each read, so a
    // legacy picture that was taken shows up.
    for (size_t i = 0; i < legacyPixels.size(); ++i) legacyPixels[i] = uint8_t(255 - i % 200);
    FileBytes legacy;
    // Flag 1, width 88 and height 88, followed by the pixels.
    legacy.W(1).W(88).W(88).Raw(legacyPixels);
    // A Dapplix file (version 190): 32 words, legacy block, reserved, 4 words,
    // JPEG block. Its 15th word lies where Rolvane keeps its legacy flag.
    auto dapplixFile = [&](int32_t word15) {
        FileBytes d;
        d.W(190);
        // The 15th word, index 14, sits at byte 4 + 14 × 4 = 60, the offset of Rolvane's legacy
        // flag; every other word is 300 + i.
        for (int32_t i = 0; i < 32; ++i) d.W(i == 14 ? word15 : 300 + i);
        d.W(0).W(0).W(11).W(12).W(3).W(1).Raw(jpegBlock);
        return d.bytes;
    };
    // The JPEG block with a stream that is not a JPEG, or a count that lies.
    std::vector<uint8_t> garbage = whole;
    // Every stream byte after the 16-byte header is replaced while the count stays, so only
    // decoding can tell the stream is bad.
    for (size_t i = kJPEGBlockAt + 16; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 31);
    auto withCount = [&](int32_t count) {
        std::vector<uint8_t> b = whole;
        FileBytes c;
        c.W(count);
        // The count word sits at byte 64 + 12 = 76.
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + kJPEGBlockAt + 12);
        return b;
    };

    // kKept means the picture and its width are left as they were.
    enum Picture { kKept, kFromJPEG, kFromLegacy };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // none: the file is absent
        bool exists;
        int32_t readType;
        OSErr status;
        size_t wordsFromFile;  // the first n of the 14 words
        Picture picture;
    };
    // Besides damage, the version decides the reading: 199 is read without its JPEG block, 1 and
    // 150 with a legacy picture, and 731 like 200. A damaged, empty or absent file takes no word
    // and no picture.
    const Case cases[] = {
        {"whole file", whole, true, kReadSettingsAndPicture, noErr, kWordCount, kFromJPEG},
        {"picture only", whole, true, kReadPictureOnly, noErr, 0, kFromJPEG},
        {"version 199: no JPEG block read", withVersion(whole, 199), true, kReadSettingsAndPicture, noErr, kWordCount,
         kKept},
        {"version 1 with a legacy picture", FileBytes{head(1)}.Raw(legacy.bytes).bytes, true,
         kReadSettingsAndPicture, noErr, kWordCount, kFromLegacy},
        {"legacy picture, picture only", FileBytes{head(150)}.Raw(legacy.bytes).bytes, true, kReadPictureOnly, noErr,
         0, kFromLegacy},
        {"a newer version reads as 200", withVersion(whole, 731), true, kReadSettingsAndPicture, noErr, kWordCount,
         kFromJPEG},
        // Ending inside what its version holds is damage: nothing is taken.
        {"ends after six words", firstBytes(4 + 6 * 4), true, kReadSettingsAndPicture, kSettingsFileDamaged, 0,
         kKept},
        {"ends inside the seventh word", firstBytes(4 + 6 * 4 + 2), true, kReadSettingsAndPicture,
         kSettingsFileDamaged, 0, kKept},
        {"ends before the legacy block", firstBytes(kLegacyBlockAt), true, kReadSettingsAndPicture,
         kSettingsFileDamaged, 0, kKept},
        {"ends before the JPEG block", firstBytes(kJPEGBlockAt), true, kReadSettingsAndPicture, kSettingsFileDamaged,
         0, kKept},
        {"version 0", FileBytes{head(0)}.W(0).W(0).bytes, true, kReadSettingsAndPicture, kSettingsFileDamaged, 0,
         kKept},
        {"a Dapplix file", dapplixFile(0), true, kReadSettingsAndPicture, noErr, kWordCount, kKept},
        {"a Dapplix file whose word lands on the legacy flag", dapplixFile(1), true, kReadSettingsAndPicture,
         kSettingsFileDamaged, 0, kKept},
        {"legacy block cut short", FileBytes{head(200)}.Raw(legacy.bytes).Cut(100).bytes, true,
         kReadSettingsAndPicture, kSettingsFileDamaged, 0, kKept},
        {"JPEG block cut short", firstBytes(whole.size() - 10), true, kReadSettingsAndPicture, kSettingsFileDamaged,
         0, kKept},
        {"JPEG count past the end", withCount(jpegBytes + 1), true, kReadSettingsAndPicture, kSettingsFileDamaged, 0,
         kKept},
        {"JPEG count negative", withCount(-4), true, kReadSettingsAndPicture, kSettingsFileDamaged, 0, kKept},
        {"JPEG stream that does not decode", garbage, true, kReadSettingsAndPicture, kSettingsFileDamaged, 0, kKept},
        {"damaged, picture only", garbage, true, kReadPictureOnly, kSettingsFileDamaged, 0, kKept},
        {"empty", {}, true, kReadSettingsAndPicture, kSettingsFileEmpty, 0, kKept},
        {"absent", {}, false, kReadSettingsAndPicture, fnfErr, 0, kKept},
    };

    // The picture the whole file's JPEG block decodes to.
    std::fill(picture.begin(), picture.end(), 0);
    // A picture-only read of the whole file gives the reference picture for the kFromJPEG cases.
    unsigned char scratch = 0;
    WriteAll(path, whole);
    ASSERT_EQ(ReadSettingsFileSwitchably_ref(&run.g, &ref, 0, kReadPictureOnly, &scratch), noErr);
    const std::vector<uint8_t> fromJPEG = picture;

    // Fourteen negative values, none equal to any stored word, so each word taken from the file
    // shows.
    const std::vector<int32_t> before = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no file at the path unless the case supplies one, which gives the absent case
        // fnfErr.
        std::remove(path.c_str());
        if (c.exists) WriteAll(path, c.bytes);
        SetFileWords(&run.g, before);
        // Words 92 to 100 must come through every read unchanged.
        for (int32_t w = 92; w <= 100; ++w) run.W(w) = 5000 + w;
        std::fill(picture.begin(), picture.end(), uint8_t(7));
        // 33 is neither 88 nor 0, so any width the read sets shows.
        run.g.presetPreviewWidth = run.g.presetPreviewHeight = 33;
        unsigned char found = 0;
        EXPECT_EQ(ReadSettingsFileSwitchably_ref(&run.g, &ref, 0, c.readType, &found), c.status);

        std::vector<int32_t> expected = before;
        // The first n expected words are the file's big-endian words at bytes 4, 8, …; a Dapplix
        // file's words 300 to 313 are taken this way.
        for (size_t i = 0; i < c.wordsFromFile; ++i) expected[i] = BigWord(c.bytes, 4 + 4 * i);
        EXPECT_EQ(FileWordsOf(&run.g), expected);
        for (int32_t w = 92; w <= 100; ++w) EXPECT_EQ(run.W(w), 5000 + w) << "word " << w;

        switch (c.picture) {
            case kKept:
                EXPECT_EQ(found, 0);
                EXPECT_EQ(std::count(picture.begin(), picture.end(), 7), long(picture.size()));
                // The width is checked only for failed reads; the version 199 and Dapplix reads
                // succeed and are not held to it.
                if (c.status != noErr) {
                    EXPECT_EQ(run.g.presetPreviewWidth, 33);
                }
                break;
            case kFromJPEG:
                EXPECT_EQ(found, 1);
                EXPECT_EQ(picture, fromJPEG);
                EXPECT_EQ(run.g.presetPreviewWidth, 88);
                break;
            case kFromLegacy:
                EXPECT_EQ(found, 1);
                // Only the first legacyPixels.size() bytes of the picture are compared.
                EXPECT_TRUE(std::equal(legacyPixels.begin(), legacyPixels.end(), picture.begin()));
                break;
        }
    }
    // Every buffer taken over all the cases was released.
    EXPECT_TRUE(testsupport::CountingBuffers::live == 0);
}

TEST(RolvaneScripting, EnumerationsBothWays) {
    const struct {
        const char* type;
        int32_t number;
        const char* code;  // the number's code; "<NO>" when there is none
        bool known;        // the code reads back as the number
    } cases[] = {
        {"GLty", 1, "GL01", true},  {"GLty", 9, "GL09", true},   {"GLty", 62, "GL62", true},
        {"GLty", 0, "<NO>", false}, {"GLty", 63, "<NO>", false}, {"GLty", -1, "<NO>", false},
        {"IQty", 1, "IQr1", true},  {"IQty", 3, "IQr3", true},   {"IQty", 4, "<NO>", false},
        {"SYty", 2, "<NO>", false},  // Dapplix's symmetry: not this product's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.number));
        const OSType type = Code(c.type);
        OSType code = 0;
        // An unknown number writes the code of "<NO>".
        vek_ValueToEnum(c.number, type, &code);
        EXPECT_EQ(code, Code(c.code));
        int32_t number = 77;
        // EnumToValue returns 1 only for a known code. number starts at 77 so the call must write
        // it, with 0 for an unknown code.
        EXPECT_EQ(vek_EnumToValue(type, Code(c.code), &number), c.known ? 1 : 0);
        EXPECT_EQ(number, c.known ? c.number : 0);
    }
    int32_t number = 77;
    // GL00 has no number, so 0 is both returned and written.
    EXPECT_EQ(vek_EnumToValue(FourCC("GLty"), FourCC("GL00"), &number), 0);
    EXPECT_EQ(number, 0);
    // A glue code given under the IQty type is not known.
    EXPECT_EQ(vek_EnumToValue(FourCC("IQty"), FourCC("GL01"), &number), 0);
}

// Descriptor items are key, type, value and enum type; an enum item's value is its code packed
// into an int32.
fh::DescriptorItem L(const char (&k)[5], int32_t v) { return {FourCC(k), fh::kDescTypeLong, v, 0}; }
fh::DescriptorItem B(const char (&k)[5], bool v) { return {FourCC(k), fh::kDescTypeBool, v, 0}; }
fh::DescriptorItem E(const char (&k)[5], const char (&t)[5], const char (&v)[5]) {
    return {FourCC(k), fh::kDescTypeEnum, int32_t(FourCC(v)), FourCC(t)};
}

TEST(RolvaneScripting, ReadingKeysOverFactoryValues) {
    std::map<int32_t, int32_t> factory;
    {
        // A fresh InProcess holds factory words, set by ValidateParameters in its constructor.
        InProcess defaults;
        for (int32_t w : kFileWords) factory[w] = defaults.W(w);
    }
    // The factory values that this table's expectations rest on.
    ASSERT_EQ(factory[82], 100);
    ASSERT_EQ(factory[50], 1);
    constexpr int32_t kUntouched = -99;
    enum Host { kDescriptor, kNoDescriptorHandle, kNoSuite, kPSP8, kPSP9 };
    // Keys 0000 to 0012 stand for words 79 to 91 and GLUE for word 50. A read starts every file
    // word at its factory value, so words a case does not list come back at factory, and a refusal
    // (result 1) leaves them all at factory.
    const struct {
        const char* name;
        Host host;
        fh::Descriptor in;
        int16_t play;
        std::map<int32_t, int32_t> changed;  // words off their factory value (all kUntouched when nothing is read)
        Boolean answer;
        int16_t result = noErr;  // 1: refused, the factory words kept
    } cases[] = {
        {"every key",
         kDescriptor,
         {L("0000", 5), L("0001", -20), L("0002", 10), L("0003", 80), L("0004", 6), L("0005", 30), L("0006", -15),
          L("0007", 70), L("0008", 9), L("0009", 99), L("0010", 3), L("0011", 40), L("0012", 12),
          E("GLUE", "GLty", "GL44")},
         plugInDialogDontDisplay,
         {{79, 5}, {80, -20}, {81, 10}, {82, 80}, {83, 6}, {84, 30}, {85, -15}, {86, 70}, {87, 9}, {88, 99},
          {89, 3}, {90, 40}, {91, 12}, {50, 44}},
         0},
        {"only GLUE", kDescriptor, {E("GLUE", "GLty", "GL07")}, plugInDialogDisplay, {{50, 7}}, 1},
        {"GLUE not listed", kDescriptor, {E("GLUE", "GLty", "GL63")}, plugInDialogDontDisplay, {}, 0, 1},
        {"values beyond the sliders are refused", kDescriptor, {L("0003", 5000), L("0012", -7)},
         plugInDialogDisplay, {}, 0, 1},
        {"values at the sliders' ends are taken", kDescriptor, {L("0003", 1), L("0012", 25), L("0001", -100)},
         plugInDialogDontDisplay, {{82, 1}, {91, 25}, {80, -100}}, 0},
        {"unknown keys are passed over", kDescriptor, {L("ZZZZ", 4), L("0013", 9), L("0005", 44)},
         plugInDialogDontDisplay, {{84, 44}}, 0},
        {"wrong types are refused", kDescriptor, {L("0005", 44), B("0003", false), L("GLUE", 5),
                                                   E("0000", "GLty", "GL02"), E("GLUE", "ZZty", "GL05")},
         plugInDialogDontDisplay, {}, 0, 1},
        {"empty", kDescriptor, {}, plugInDialogSilent, {}, 0},
        {"no descriptor handle: no reader", kNoDescriptorHandle, {}, plugInDialogDisplay, {}, 1},
        {"no descriptor suite", kNoSuite, {L("0000", 5)}, plugInDialogDontDisplay, {}, 1},
        {"host PSP8", kPSP8, {L("0000", 5)}, plugInDialogDisplay, {}, 0},
        {"host PSP9", kPSP9, {L("0000", 5)}, plugInDialogDisplay, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InProcess run;
        fh::DescriptorSuite suite;
        suite.MakeCurrent();
        PIDescriptorParameters* d = suite.parameters();
        // Every host but kNoDescriptorHandle gets a handle holding the case's items.
        if (c.host != kNoDescriptorHandle) d->descriptor = fh::DescriptorToHandle(c.in, nullptr);
        d->playInfo = c.play;
        // kNoSuite gives the record no descriptor parameters at all.
        run.fr.descriptorParameters = c.host == kNoSuite ? nullptr : d;
        // The PSP8 and PSP9 signatures are set against the usual 8BIM; for those hosts reads is
        // false, so nothing is read.
        run.fr.hostSig = FourCC(c.host == kPSP8 ? "PSP8" : c.host == kPSP9 ? "PSP9" : "8BIM");
        // kUntouched in every file word shows which paths never start a read.
        for (int32_t w : kFileWords) run.W(w) = kUntouched;
        // 55 is not a Boolean value, so any write of the query flag shows.
        run.W(kWordShowDialog) = 55;
        const bool reads = c.host == kDescriptor;
        EXPECT_EQ(ScriptingParamsAreComing(&run.g), reads);

        EXPECT_EQ(ReadScriptParams(&run.g), c.answer);
        EXPECT_EQ(run.g.result, c.result);
        for (int32_t w : kFileWords) {
            const auto it = c.changed.find(w);
            // The listed value, else the factory value when a read happened, else kUntouched.
            const int32_t want = it != c.changed.end() ? it->second : reads ? factory[w] : kUntouched;
            EXPECT_EQ(run.W(w), want) << "word " << w;
        }
        // The query flag is the host's answer, except where the host is not asked.
        const bool asked = c.host == kDescriptor || c.host == kNoDescriptorHandle;
        EXPECT_EQ(run.W(kWordShowDialog), asked ? int32_t(c.answer) : 55);
        // Every reader opened on the descriptor was closed.
        EXPECT_EQ(suite.openReaders(), 0);
        if (d->descriptor) DisposeHandle(d->descriptor);
    }
}

TEST(RolvaneScripting, WrittenKeysInOrderAndReadBack) {
    std::vector<int32_t> factoryWords;
    {
        InProcess defaults;
        factoryWords = FileWordsOf(&defaults.g);
    }
    const struct {
        int32_t glue;
        const char* code;
        int32_t glueBack;
    } cases[] = {{1, "GL01", 1}, {62, "GL62", 62}, {0, "<NO>", 0}, {63, "<NO>", 0}, {-5, "<NO>", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glue);
        InProcess run;
        fh::DescriptorSuite suite;
        suite.MakeCurrent();
        PIDescriptorParameters* d = suite.parameters();
        run.fr.descriptorParameters = d;
        run.fr.hostSig = FourCC("8BIM");
        std::vector<int32_t> words = kPresetWords;
        words[1] = -100000;  // words are carried unclamped
        words.back() = c.glue;
        SetFileWords(&run.g, words);
        ASSERT_EQ(WriteScriptParams(&run.g), noErr);
        fh::Descriptor out;
        ASSERT_TRUE(fh::DescriptorFromHandle(d->descriptor, &out));
        // Thirteen long keys plus the GLUE enum.
        ASSERT_EQ(out.size(), kWordCount);
        for (size_t i = 0; i + 1 < kWordCount; ++i) {
            char key[5];
            // Keys "0000" to "0012" in word order.
            std::snprintf(key, sizeof key, "%04d", int(i));
            EXPECT_EQ(out[i], (fh::DescriptorItem{FourCC(key), fh::kDescTypeLong, words[i], 0})) << key;
        }
        EXPECT_EQ(out.back(), (fh::DescriptorItem{FourCC("GLUE"), fh::kDescTypeEnum, int32_t(Code(c.code)),
                                                  FourCC("GLty")}));

        // Read at the next Start, a record holding a value no control can
        // hold (the phase, an unknown glue code) is refused and the factory
        // words stay; recorded within the controls' ranges, it gives the
        // same words back.
        d->playInfo = plugInDialogDontDisplay;
        // Zeros before the read make the factory restore visible.
        SetFileWords(&run.g, std::vector<int32_t>(kWordCount, 0));
        EXPECT_EQ(ReadScriptParams(&run.g), 0);
        // A result of 1 marks the refusal.
        EXPECT_EQ(run.g.result, 1);
        EXPECT_EQ(FileWordsOf(&run.g), factoryWords);
        // Cleared so the second read's result is its own.
        run.g.result = noErr;
        // -100 is the end of that slider's range, which a read accepts.
        words[1] = -100;
        SetFileWords(&run.g, words);
        DisposeHandle(d->descriptor);
        // Nulled after disposal so no freed handle stays in the parameters.
        d->descriptor = nullptr;
        ASSERT_EQ(WriteScriptParams(&run.g), noErr);
        SetFileWords(&run.g, std::vector<int32_t>(kWordCount, 0));
        EXPECT_EQ(ReadScriptParams(&run.g), 0);
        // An unknown glue code still refuses the whole record.
        if (c.glueBack != 0) {
            EXPECT_EQ(FileWordsOf(&run.g), words);
            EXPECT_EQ(run.g.result, noErr);
        } else {
            EXPECT_EQ(FileWordsOf(&run.g), factoryWords);
            EXPECT_EQ(run.g.result, 1);
        }
        DisposeHandle(d->descriptor);
    }
}

// filterhost --plugin Rolvane: a recorded descriptor replays to the same bytes.
TEST(RolvaneScripting, RecordThenReplayThroughFilterhostIsByteIdentical) {
    // Working files go under TMPDIR.
    const std::string dir = std::string(getenv("TMPDIR")) + "/";
    ASSERT_EQ(testsupport::RunCommand("cp '" + std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png' " + dir +
                                      "rolvane-in.png"),
              0);
    // Six of the 14 keys; the record must supply the others.
    std::ofstream(dir + "rolvane-start.json") << R"({"items": [
        {"key": "0000", "type": "long", "value": 3},
        {"key": "0001", "type": "long", "value": 50},
        {"key": "0006", "type": "long", "value": 40},
        {"key": "0008", "type": "long", "value": 7},
        {"key": "0011", "type": "long", "value": 60},
        {"key": "GLUE", "type": "enum", "enumType": "GLty", "value": "GL09"}]})";
    // Records a run started from this descriptor, then replays the record with silent play, and
    // gives the paths of the record and the replay.
    const testsupport::RecordReplay runs =
        testsupport::CheckRecordThenReplay(std::string(FILTERHOST_EXE) + " --plugin " + Rolvane_PLUGIN,
                                           dir + "rolvane-in.png", dir + "rolvane", "--play silent");

    // The record holds every key, the ones the script left out at their factory values.
    fh::Descriptor rec;
    std::string why;
    ASSERT_TRUE(fh::ReadDescriptorFile(runs.record, &rec, &why)) << why;
    // The omitted keys appear at their factory values: 0002 is 0, 0003 is 100, 0004 is 1, and
    // 0012, the master frequency, is 1.
    const fh::Descriptor expected = {L("0000", 3),  L("0001", 50), L("0002", 0),  L("0003", 100), L("0004", 1),
                                     L("0005", 0),  L("0006", 40), L("0007", 100), L("0008", 7),  L("0009", 0),
                                     L("0010", 0),  L("0011", 60), L("0012", 1),  E("GLUE", "GLty", "GL09")};
    EXPECT_EQ(rec, expected);
    // Copies of the record and the replayed image are kept as artifacts.
    WriteAll(Artifact("Rolvane recorded descriptor.json"), ReadAll(runs.record));
    WriteAll(Artifact("Rolvane replayed.png"), ReadAll(runs.replay));
}

}  // namespace
