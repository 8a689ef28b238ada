// Dapplix's settings: its settings-file layout with the preview built from
// its own result, the versions and damaged files, its scripting keys read
// from descriptors with unknown keys and wrong types, and record then
// replay through filterhost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "Filter/files/preset_previews.h"
#include "Filter/files/settings_files.h"
#include "effects/dapplix/dapplix_words.h"
#include "host/core/descriptors.h"
#include "settings/settings_support.h"
#include "support/descriptor_items.h"
#include "tests/dapplix/dapplix_support.h"

namespace {

using testsupport::BigWord;
using testsupport::FileBytes;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Words in the order of the file, with the offset of each.
const int32_t kFileWords[] = {95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                              112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 127, 50};
// The four words stored after the legacy and reserved blocks, at offsets 140, 144, 148 and 152;
// the first test's checks index them as words[32 + i].
const int32_t kLaterWords[] = {128, 129, 130, 48};
// The offsets add up as 4 bytes of version plus 32 words of 4 bytes, giving 132, then the legacy
// and reserved words at 132 and 136, then the four later words to 155, so the JPEG block header
// starts at 156.
constexpr size_t kJPEGBlockAt = 156;

// An advanceState callback that only returns 0 (noErr).
int16_t Advance() { return 0; }

// A distinct value for every setting word, within its range.
void SetDistinctWords(Globals* g) {
    // k follows the order of DapplixWords(), so the words get 3, 4, … 52 and the values repeat
    // after fifty words; three words are then pinned to fixed values.
    int32_t k = 0;
    for (const dapplix::WordSpec& w : dapplix::DapplixWords()) Word(g, w.word) = 3 + (k++ % 50);
    Word(g, 50) = 17;
    Word(g, 130) = 3;
    // Antialias 0 on purpose: the damaged-files test sets word 48 to 1 before each read, so a 0
    // afterwards can only have come from the file.
    Word(g, 48) = 0;
}

TEST(DapplixSettingsFile, PresetOfARenderedResultReadsBackIdenticalWordsAndPicture) {
    // Render a Dapplix result in-process, then build the preset preview from it.
    dapplixtest::InProcess run(150, 110, plugInModeRGBColor, 8, 3);
    // Counting buffer procs let the last check see that every buffer taken during render, preview
    // build, write and read was given back.
    BufferProcs procs = testsupport::CountingBuffers::Procs();
    run.fr.bufferProcs = &procs;
    run.fr.advanceState = &Advance;
    SetDistinctWords(&run.g);
    Word(&run.g, 130) = 2;
    ASSERT_TRUE(run.Run());
    std::vector<uint8_t> picture(kPresetPreviewBytes, 0);
    run.g.presetPreview = picture.data();
    // The preview is built from the rendered image; Rect is top, left, bottom, right, so 110 rows
    // of 150 pixels, matching InProcess(150, 110).
    run.fr.outData = run.image.data();
    run.fr.outRowBytes = run.rowBytes;
    run.fr.outRect = Rect{0, 0, 110, 150};
    Build_preview(&run.g);
    // Captured in file order, 32 file words then 4 later words, so index i lines up with the file
    // offsets checked below.
    std::vector<int32_t> words;
    for (int32_t w : kFileWords) words.push_back(Word(&run.g, w));
    for (int32_t w : kLaterWords) words.push_back(Word(&run.g, w));

    const std::string path = dapplixtest::Artifact("Dapplix preset.m9w");
    // The file is created empty before its path goes into the FSRef the writer uses.
    WriteAll(path, {});
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    ASSERT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr);
    EXPECT_EQ(Word(&run.g, kWordSettingsVersionScratch), 0);

    const std::vector<uint8_t> file = ReadAll(path);
    ASSERT_GT(file.size(), kJPEGBlockAt + 16);
    // Big-endian words: version 190 at offset 0, then file word i at 4 + 4i, so the last of the 32
    // sits at 128.
    EXPECT_EQ(BigWord(file, 0), 190);
    for (size_t i = 0; i < std::size(kFileWords); ++i) EXPECT_EQ(BigWord(file, 4 + 4 * i), words[i]) << kFileWords[i];
    EXPECT_EQ(BigWord(file, 132), 0);  // the empty legacy block
    EXPECT_EQ(BigWord(file, 136), 0);  // reserved
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(BigWord(file, 140 + 4 * i), words[32 + i]) << kLaterWords[i];
    // The JPEG header holds a flag of 1, width and height 88, and the stream length n; the file
    // must end exactly n bytes after the 16-byte header.
    EXPECT_EQ(BigWord(file, kJPEGBlockAt), 1);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt + 4), 88);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt + 8), 88);
    const int32_t n = BigWord(file, kJPEGBlockAt + 12);
    ASSERT_EQ(file.size(), kJPEGBlockAt + 16 + size_t(n));

    // djpeg decodes the embedded stream to the 88 × 88 picture.
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> decoded =
        testsupport::DjpegDecode(std::vector<uint8_t>(file.begin() + kJPEGBlockAt + 16, file.end()),
                                 dapplixtest::Artifact("Dapplix preset preview.jpg"), &w, &h);
    EXPECT_EQ(w, 88);
    EXPECT_EQ(h, 88);
    // JPEG is lossy, so the decoded picture is only required to be close to the built one, not
    // equal.
    EXPECT_LT(testsupport::MeanDifference(decoded, picture), 8.0);

    // Defaults are restored and the picture is zeroed, so equal words and picture after the read
    // prove they came from the file.
    GrabDefaultSettings(&run.g);
    std::fill(picture.begin(), picture.end(), 0);
    unsigned char found = 0;
    ASSERT_EQ(ReadSettingsFileSwitchably_ref(&run.g, &ref, 0, kReadSettingsAndPicture, &found), noErr);
    std::vector<int32_t> back;
    for (int32_t v : kFileWords) back.push_back(Word(&run.g, v));
    for (int32_t v : kLaterWords) back.push_back(Word(&run.g, v));
    EXPECT_EQ(back, words);
    EXPECT_EQ(found, 1);
    // The reader leaves in presetPreview exactly the bytes djpeg decodes from the stream.
    EXPECT_EQ(picture, decoded);
    EXPECT_TRUE(testsupport::CountingBuffers::live == 0);
}

// Files against the live settings (factory values, antialias 0, a picture of
// 7s): which words and which picture each file brings.
TEST(DapplixSettingsFile, VersionsShortAndDamagedFiles) {
    dapplixtest::InProcess run(8, 8, plugInModeRGBColor, 8, 3);
    BufferProcs procs = testsupport::CountingBuffers::Procs();
    run.fr.bufferProcs = &procs;
    std::vector<uint8_t> picture(kPresetPreviewBytes);
    // A picture of i mod 251 cannot be mistaken for the all-7s picture each case starts from.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i % 251);
    run.g.presetPreview = picture.data();
    SetDistinctWords(&run.g);
    const std::string good = dapplixtest::Scratch("dapplix-good.m9w");
    WriteAll(good, {});
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", good.c_str());
    ASSERT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr);
    const std::vector<uint8_t> whole = ReadAll(good);

    // Takes the first min(bytes, size) bytes of the good file and overwrites its leading bytes
    // with the given version through FileBytes, so a file can claim any version at any length.
    auto upTo = [&](size_t bytes, int32_t version) {
        std::vector<uint8_t> b(whole.begin(), whole.begin() + long(std::min(bytes, whole.size())));
        FileBytes v;
        v.W(version);
        std::copy(v.bytes.begin(), v.bytes.end(), b.begin());
        return b;
    };
    // Keeps version 190 but drops the last 10 bytes, which fall inside the JPEG stream.
    std::vector<uint8_t> cut = upTo(whole.size() - 10, 190);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t readType;
        OSErr status;
        // Each flag says whether that value came from the file: word 124 or 128 off its factory
        // value, word 48 equal to 0 (it is 1 before the read), or the picture filled (found is 1
        // and the picture is no longer all 7s).
        bool words124, words128, word48, picture;  // which came from the file
    };
    const Case cases[] = {
        {"whole file", whole, kReadSettingsAndPicture, noErr, true, true, true, true},
        {"picture only", whole, kReadPictureOnly, noErr, false, false, false, true},
        {"version 25: no word 48, no picture", upTo(156, 25), kReadSettingsAndPicture, noErr, true, true, false, false},
        {"version 26: word 48, no picture", upTo(156, 26), kReadSettingsAndPicture, noErr, true, true, true, false},
        {"version 189", upTo(whole.size(), 189), kReadSettingsAndPicture, noErr, true, true, true, false},
        {"a newer version reads as 190", upTo(whole.size(), 250), kReadSettingsAndPicture, noErr, true, true, true,
         true},
        // A file that ends inside what its version holds is damage: nothing changes.
        {"ends after the first words", upTo(64, 190), kReadSettingsAndPicture, kSettingsFileDamaged, false, false,
         false, false},
        {"ends before the JPEG block", upTo(156, 190), kReadSettingsAndPicture, kSettingsFileDamaged, false, false,
         false, false},
        {"version 26 ends before word 48", upTo(152, 26), kReadSettingsAndPicture, kSettingsFileDamaged, false, false,
         false, false},
        {"version 0", std::vector<uint8_t>(whole.size(), 0), kReadSettingsAndPicture, kSettingsFileDamaged, false,
         false, false, false},
        {"JPEG block cut short", cut, kReadSettingsAndPicture, kSettingsFileDamaged, false, false, false, false},
        {"empty", {}, kReadSettingsAndPicture, kSettingsFileEmpty, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(good, c.bytes);
        // Reset before every case: factory words, word 48 set to 1 and a picture of 7s, so
        // whatever differs afterwards was brought by the file.
        GrabDefaultSettings(&run.g);
        Word(&run.g, 48) = 1;
        std::fill(picture.begin(), picture.end(), uint8_t(7));
        unsigned char found = 0;
        // Per the cases, a 156-byte file is complete for versions 25 and 26, and version 189 reads
        // the words but never the picture.
        EXPECT_EQ(ReadSettingsFileSwitchably_ref(&run.g, &ref, 0, c.readType, &found), c.status);
        const dapplix::WordSpec* w128 = dapplix::FindWord(128);
        EXPECT_EQ(Word(&run.g, 124) != dapplix::FindWord(124)->factory, c.words124);
        EXPECT_EQ(Word(&run.g, 128) != w128->factory, c.words128);
        EXPECT_EQ(Word(&run.g, 48) == 0, c.word48);
        EXPECT_EQ(found == 1, c.picture);
        EXPECT_EQ(std::count(picture.begin(), picture.end(), 7) != long(picture.size()), c.picture);
    }
    // "ends after the first words": not even the 15 words it holds are read.
    WriteAll(good, upTo(64, 190));
    GrabDefaultSettings(&run.g);
    unsigned char found = 0;
    ReadSettingsFileSwitchably_ref(&run.g, &ref, 0, kReadSettingsAndPicture, &found);
    // The 64 bytes hold the version plus 15 words (4 + 60), yet words 95 and 109 stay at factory;
    // the next check shows the file's word 95 does differ, so this is not a coincidence.
    EXPECT_EQ(Word(&run.g, 95), dapplix::FindWord(95)->factory);
    EXPECT_EQ(Word(&run.g, 109), dapplix::FindWord(109)->factory);
    EXPECT_NE(BigWord(whole, 4), dapplix::FindWord(95)->factory);
}

// Dapplix's reader against descriptors: unknown keys are skipped, a script's
// missing keys take factory values, a value its control cannot hold, or of
// another type than its key takes, is refused.
TEST(DapplixScriptingKeys, UnknownKeysAreSkippedAndWrongTypesRefused) {
    // Builders for long, boolean and enumerated descriptor items, each keyed by a four-character
    // code.
    const auto L = testsupport::LongItem;
    const auto B = testsupport::BoolItem;
    const auto E = testsupport::EnumItem;
    const struct {
        const char* name;
        fh::Descriptor in;
        std::map<int32_t, int32_t> changed;  // words off their factory value
        int16_t result;
    } cases[] = {
        {"all of one kind", {L("0001", 12), B("0013", false), E("SYky", "SYty", "SY04"), E("GLUE", "GLty", "GL07")},
         {{95, 12}, {107, 0}, {130, 4}, {50, 7}}, noErr},
        {"unknown keys", {L("0032", 5), L("0035", 6), L("ZZZZ", 7), B("0036", false)}, {{48, 0}}, noErr},
        // Refused at Start: the factory words stay, and the run stops.
        {"wrong types", {L("0002", 44), B("0001", true), L("0013", 0), L("GLUE", 5), B("SYky", true)}, {}, 1},
        {"an enumeration of another type", {E("GLUE", "ZZty", "GL05")}, {}, 1},
        {"an enumeration value not listed", {E("SYky", "SYty", "SY09")}, {}, 1},
        {"a value outside its slider", {L("0001", 12), L("0007", 0)}, {}, 1},
        {"a word without a control takes any value", {L("0020", -100000)}, {{114, -100000}}, noErr},
        {"empty", {}, {}, noErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dapplixtest::InProcess run(4, 4, plugInModeRGBColor, 8, 3);
        fh::DescriptorSuite suite;
        suite.MakeCurrent();
        PIDescriptorParameters* d = suite.parameters();
        d->descriptor = fh::DescriptorToHandle(c.in, nullptr);
        d->playInfo = plugInDialogDontDisplay;
        run.fr.descriptorParameters = d;
        run.fr.hostSig = FourCC("8BIM");
        // Every word starts at -99, so a word the reader neither set nor reset to factory would
        // show up as -99.
        for (const dapplix::WordSpec& w : dapplix::DapplixWords()) Word(&run.g, w.word) = -99;
        // The reader returns 0 in every case; a refusal shows only in g.result.
        EXPECT_EQ(ReadScriptParams(&run.g), 0);
        EXPECT_EQ(run.g.result, c.result);
        for (const dapplix::WordSpec& w : dapplix::DapplixWords()) {
            const auto it = c.changed.find(w.word);
            EXPECT_EQ(Word(&run.g, w.word), it == c.changed.end() ? w.factory : it->second) << w.name;
        }
        // Every descriptor reader the suite opened must be closed again, on success and on refusal
        // alike.
        EXPECT_EQ(suite.openReaders(), 0);
        // Frees the handle built from the case's items at the top of the loop.
        DisposeHandle(d->descriptor);
    }
}

// filterhost --plugin Dapplix: a recorded descriptor replays to the same bytes.
TEST(DapplixScriptingKeys, RecordThenReplayThroughFilterhostIsByteIdentical) {
    const std::string dir = std::string(getenv("TMPDIR")) + "/";
    fh::Image src = dapplixtest::Crop(dapplixtest::SampleImage(), 40, 30, 96, 64);
    ASSERT_TRUE(fh::WriteImage(dir + "in.png", src));
    // Five start keys; per the scripting-keys cases, 0001 sets word 95, 0013 word 107, GLUE word
    // 50 and SYky word 130.
    std::ofstream(dir + "dapplix-start.json") << R"({"items": [
        {"key": "0001", "type": "long", "value": 80},
        {"key": "0007", "type": "long", "value": 40},
        {"key": "0013", "type": "bool", "value": false},
        {"key": "GLUE", "type": "enum", "enumType": "GLty", "value": "GL09"},
        {"key": "SYky", "type": "enum", "enumType": "SYty", "value": "SY03"}]})";
    const testsupport::RecordReplay runs = testsupport::CheckRecordThenReplay(
        std::string(FILTERHOST_EXE) + " --plugin " + Dapplix_PLUGIN, dir + "in.png", dir + "dapplix");
    fh::Descriptor rec;
    std::string why;
    ASSERT_TRUE(fh::ReadDescriptorFile(runs.record, &rec, &why)) << why;
    // The record has 36 items, in the settings file's order, kFileWords then kLaterWords: item 0
    // is word 95 (80), item 31 is word 50 (GLUE) and item 34 is word 130 (SYky), at index 32 + 2.
    ASSERT_EQ(rec.size(), 36u);
    EXPECT_EQ(rec[0].value, 80);
    EXPECT_EQ(rec[31].key, FourCC("GLUE"));
    EXPECT_EQ(OSType(rec[31].value), FourCC("GL09"));
    EXPECT_EQ(OSType(rec[34].value), FourCC("SY03"));
    WriteAll(dapplixtest::Artifact("Dapplix recorded descriptor.json"), ReadAll(runs.record));
}

}  // namespace
