// Velmora's settings: the settings file it writes (read back by djpeg for
// its picture), the table of files it may be handed (versions, short,
// newer, foreign, damaged), the old files' gain turned back into strength,
// its scripting keys, and record then replay through filterhost for every
// style.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>

#include "Filter/files/settings_files.h"
#include "host/core/descriptors.h"
#include "settings/settings_support.h"
#include "support/descriptor_items.h"
#include "support/djpeg.h"
#include "support/record_replay.h"
#include "velmora_rig.h"

namespace {

using namespace velmora;
using testsupport::BigWord;
using testsupport::FileBytes;
using testsupport::ReadAll;
using testsupport::WriteAll;
using velmoratest::Rig;

// The words a file carries, in file order but for the glue mode and slot 13.
const int32_t kSlotWords[] = {114, 115, 116, 117, 118, 119, 120, 121, 122, 123, kWordGlueMode, 124};
// The 16-byte JPEG block header starts after fifteen 4-byte words: the version at 0, ten settings
// at 4 to 40, the legacy picture at 44, reserved at 48, the glue mode at 52 and word 124 at 56.
constexpr size_t kJPEGBlockAt = 60;

// Settings off their factory values: a gain of 200 where old files keep it.
const std::map<int32_t, int32_t> kDistinct = {{114, 5}, {115, 33}, {116, 200}, {117, 2},  {118, 3},
                                              {119, 1}, {120, 6},  {121, 4},   {122, 300}, {123, 0},
                                              {kWordGlueMode, 18}, {124, 1}};

// Takes each setting's factory value from the table, then puts the glue mode at 1, which is the
// value the reader is expected to leave when a file is refused.
std::map<int32_t, int32_t> Factory() {
    std::map<int32_t, int32_t> m;
    for (const Setting& s : kSettings) m[s.word] = s.factory;
    m[kWordGlueMode] = 1;
    return m;
}

// The comparison key for every case: the twelve slot words as the globals hold them now.
std::map<int32_t, int32_t> Slots(const Globals* g) {
    std::map<int32_t, int32_t> m;
    for (int32_t w : kSlotWords) m[w] = Word(g, w);
    return m;
}

// The reference carries only the path; a path longer than the buffer is cut short by snprintf.
FSRef RefOf(const std::string& path) {
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    return ref;
}

// The in-process plug-in with a preset picture of its own.
struct Settings {
    Rig r{velmoratest::Picture(8, 8, 3, 8), nullptr};
    // The plug-in's preset preview is pointed at this buffer so the tests can fill it and see
    // whether a read replaced it.
    std::vector<uint8_t> picture = std::vector<uint8_t>(size_t(kPresetPreviewBytes));
    uint8_t* before = nullptr;
    Globals* g = &r.rig.g;
    Settings() {
        EXPECT_TRUE(r.Open());
        before = g->presetPreview;
        g->presetPreview = picture.data();
    }
    // Puts the rig's own preview pointer back before the members are destroyed, so the rig never
    // keeps a pointer into the freed vector.
    ~Settings() { g->presetPreview = before; }
};

TEST(VelmoraSettingsFile, WrittenFileIsSixtyBytesOfWordsThenTheJPEGBlock) {
    Settings s;
    for (size_t i = 0; i < s.picture.size(); ++i) s.picture[i] = uint8_t((i / 3) % 88 * 2 + (i % 3) * 40);
    for (auto [w, v] : kDistinct) Word(s.g, w) = v;
    const std::string path = velmoratest::Artifact("Velmora preset.m6k");
    // The file must exist before it is written through its reference.
    WriteAll(path, {});
    FSRef ref = RefOf(path);
    ASSERT_EQ(WriteSettingsFile_ref(s.g, &ref), noErr);
    // Writing leaves the scratch version word at zero.
    EXPECT_EQ(Word(s.g, kWordSettingsVersionScratch), 0);
    const std::vector<uint8_t> file = ReadAll(path);
    ASSERT_GT(file.size(), kJPEGBlockAt + 16);
    EXPECT_EQ(BigWord(file, 0), 190);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(BigWord(file, 4 + 4 * i), kDistinct.at(114 + i));
    EXPECT_EQ(BigWord(file, 44), 0);  // no legacy picture
    EXPECT_EQ(BigWord(file, 48), 0);  // reserved
    EXPECT_EQ(BigWord(file, 52), 18);
    EXPECT_EQ(BigWord(file, 56), 1);
    // The JPEG block header: 1, then the 88 by 88 size that the decoded picture must have, then
    // the byte count at 72.
    EXPECT_EQ(BigWord(file, 60), 1);
    EXPECT_EQ(BigWord(file, 64), 88);
    EXPECT_EQ(BigWord(file, 68), 88);
    const int32_t n = BigWord(file, 72);
    // The file ends exactly at the end of the JPEG bytes, with nothing after them.
    ASSERT_EQ(file.size(), kJPEGBlockAt + 16 + size_t(n));
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> decoded = testsupport::DjpegDecode(
        std::vector<uint8_t>(file.begin() + kJPEGBlockAt + 16, file.end()),
        velmoratest::Artifact("Velmora preset preview.jpg"), &w, &h);
    EXPECT_EQ(w, 88);
    EXPECT_EQ(h, 88);
    // JPEG is lossy, so the decoded picture only has to come close, on average within 8 of the
    // source.
    EXPECT_LT(testsupport::MeanDifference(decoded, s.picture), 8.0);
}

// Files against live factory settings and a picture of 7s: the status,
// which words and whether the picture came from the file.
TEST(VelmoraSettingsFile, TableOfCurrentOlderShortNewerForeignAndDamagedFiles) {
    Settings s;
    for (size_t i = 0; i < s.picture.size(); ++i) s.picture[i] = uint8_t(i % 251);
    for (auto [w, v] : kDistinct) Word(s.g, w) = v;
    const std::string path = velmoratest::Scratch("velmora-table.m6k");
    WriteAll(path, {});
    FSRef ref = RefOf(path);
    ASSERT_EQ(WriteSettingsFile_ref(s.g, &ref), noErr);
    const std::vector<uint8_t> whole = ReadAll(path);

    // Copies the first bytes of the written file (all of them by default) and overwrites the
    // version word; version(188, 60), for example, keeps the fifteen words and drops the JPEG
    // block.
    auto version = [&](int32_t v, size_t bytes = SIZE_MAX) {
        std::vector<uint8_t> b(whole.begin(), whole.begin() + long(std::min(bytes, whole.size())));
        FileBytes f;
        f.W(v);
        std::copy(f.bytes.begin(), f.bytes.end(), b.begin());
        return b;
    };
    // The whole written file with one 4-byte word overwritten at the given offset.
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = whole;
        FileBytes f;
        f.W(value);
        std::copy(f.bytes.begin(), f.bytes.end(), b.begin() + long(at));
        return b;
    };
    // Another product's preset: Dapplix's 190 layout, words 95 .. 124 first.
    FileBytes foreign;
    foreign.W(190);
    for (int32_t v : {33, 71, 97, 83, 6, 46, 192, 90, 120, 146, 109, 25, 1, 0, 1, 0, 0, 0, 1, -58, 0, 100, 1, -7, 0,
                      100, 1, -90, 0, 100, 1, 1, 0, 0, 55, 1, 2, 1})
        foreign.W(v);
    foreign.W(0);

    const std::map<int32_t, int32_t> factory = Factory();
    std::map<int32_t, int32_t> fromFile = kDistinct, converted = kDistinct;
    // An old file's gain of 200 is read back as strength 100, since 100 * (1 + 1) = 200.
    converted[116] = 100;  // the gain 200 is the strength 100
    std::map<int32_t, int32_t> foreignWords = factory;
    for (int32_t i = 0; i < 10; ++i) foreignWords[114 + i] = std::vector<int32_t>{33, 71, 97, 83, 6, 46, 192, 90, 120, 146}[size_t(i)];

    // Each case gives the bytes, the read mode, the expected status, the slot words expected
    // afterwards and whether the picture must come from the file.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t readType;
        OSErr status;
        std::map<int32_t, int32_t> words;
        bool picture;
    };
    const Case cases[] = {
        {"current, version 190", whole, kReadSettingsAndPicture, noErr, fromFile, true},
        {"current, the picture only", whole, kReadPictureOnly, noErr, factory, true},
        {"newer version 250: read as 190", version(250), kReadSettingsAndPicture, noErr, fromFile, true},
        {"version 189: no picture, no conversion", version(189, 60), kReadSettingsAndPicture, noErr, fromFile, false},
        {"version 188: the gain becomes the strength", version(188, 60), kReadSettingsAndPicture, noErr, converted,
         false},
        {"version 1", version(1, 60), kReadSettingsAndPicture, noErr, converted, false},
        {"version 188, picture only", version(188, 60), kReadPictureOnly, noErr, factory, false},
        // Ending inside what its version holds is damage: nothing is taken.
        {"short 188: ends before the gain", version(188, 12), kReadSettingsAndPicture, kSettingsFileDamaged, factory,
         false},
        {"short 188: ends after the gain", version(188, 16), kReadSettingsAndPicture, kSettingsFileDamaged, factory,
         false},
        {"short 190: ends before the JPEG block", version(190, 60), kReadSettingsAndPicture, kSettingsFileDamaged,
         factory, false},
        {"version 0", std::vector<uint8_t>(4096, 0), kReadSettingsAndPicture, kSettingsFileDamaged, factory, false},
        {"foreign: Dapplix's preset", foreign.bytes, kReadSettingsAndPicture, kSettingsFileDamaged, factory, false},
        {"damaged: JPEG block cut short", version(190, whole.size() - 10), kReadSettingsAndPicture,
         kSettingsFileDamaged, factory, false},
        {"damaged: JPEG byte count beyond the file", patched(72, 1 << 20), kReadSettingsAndPicture,
         kSettingsFileDamaged, factory, false},
        {"damaged: JPEG byte count negative", patched(72, -5), kReadSettingsAndPicture, kSettingsFileDamaged, factory,
         false},
        {"damaged: a legacy picture the file does not hold", patched(44, 1), kReadSettingsAndPicture,
         kSettingsFileDamaged, factory, false},
        {"damaged: JPEG stream garbled", patched(kJPEGBlockAt + 16, 0x12345678), kReadSettingsAndPicture,
         kSettingsFileDamaged, factory, false},
        {"empty", {}, kReadSettingsAndPicture, kSettingsFileEmpty, factory, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.bytes);
        // Resetting to factory settings and filling the picture with 7s before each read means any
        // word or byte the read takes shows up as a change.
        GrabDefaultSettings(s.g);
        std::fill(s.picture.begin(), s.picture.end(), uint8_t(7));
        unsigned char found = 0;
        EXPECT_EQ(ReadSettingsFileSwitchably_ref(s.g, &ref, 0, c.readType, &found), c.status);
        EXPECT_EQ(Slots(s.g), c.words);
        EXPECT_EQ(found == 1, c.picture);
        // The picture counts as read if even one byte is no longer 7, and that must agree with the
        // found flag.
        EXPECT_EQ(std::count(s.picture.begin(), s.picture.end(), 7) != long(s.picture.size()), c.picture);
    }
}

// Old files' gain 100 (x + x^2) turned back into x = strength / 100, with
// the examples worked by hand (the largest in Python's single-precision
// steps through struct); a gain below -25 has no strength and takes
// -50; no stored value reaches an undefined conversion.
TEST(VelmoraSettingsFile, OldGainBecomesTheStrengthThatGivesIt) {
    Settings s;
    const std::string path = velmoratest::Scratch("velmora-gain.m6k");
    FSRef ref = RefOf(path);
    // Gain is 100 * (x + x^2) with strength 100 * x: 144 comes from 0.8, 75 from 0.5 and 600 from
    // 2; 100 lies between 0.61 (98.21) and 0.62 (100.44) and gives 61; -25 is the lowest gain, at
    // -0.5, so -26 and INT_MIN also take -50.
    const std::pair<int32_t, int32_t> cases[] = {{144, 80}, {200, 100}, {75, 50},    {100, 61},    {0, 0},
                                                 {-25, -50}, {-26, -50}, {INT_MIN, -50}, {600, 200}, {INT_MAX, 463359}};
    for (auto [gain, strength] : cases) {
        SCOPED_TRACE(gain);
        FileBytes f;
        // A 60-byte version-188 file: the version, two words, the gain as the fourth word at
        // offset 12, then eleven more words and no JPEG block.
        f.W(188).W(3).W(20).W(gain);
        for (int32_t i = 0; i < 7; ++i) f.W(1);
        f.W(0).W(0).W(1).W(0);
        WriteAll(path, f.bytes);
        GrabDefaultSettings(s.g);
        ASSERT_EQ(ReadSettingsFileSwitchably_ref(s.g, &ref, 0, kReadSettingsAndPicture, nullptr), noErr);
        EXPECT_EQ(Word(s.g, kWordEdgeStrength), strength);
    }
}

// A script's keys land in their slots; a key left out takes its factory
// value, slot 9 always; an enumeration value not listed, or a value of
// another type than its key takes, is refused with the factory values kept.
TEST(VelmoraScriptingKeys, PartialScriptsUnknownValuesAndWrongTypes) {
    const auto L = testsupport::LongItem;
    const auto B = testsupport::BoolItem;
    const auto E = testsupport::EnumItem;
    const struct {
        const char* name;
        fh::Descriptor in;
        std::map<int32_t, int32_t> changed;
        // A refused script gives result 1, and the factory words are kept.
        int16_t result = noErr;  // 1: refused, the factory words kept
    } cases[] = {
        {"every key",
         {E("QDky", "QDty", "QD13"), L("0002", 7), L("0003", 40), E("QEky", "QEty", "QE02"), E("Qsky", "Qsty", "Qs04"),
          B("0006", true), E("QCky", "QCty", "QC06"), L("0008", 359), B("0009", false), E("GLUE", "GLty", "GL62"),
          B("0011", true)},
         {{114, 13}, {115, 7}, {116, 40}, {117, 2}, {118, 4}, {119, 1}, {121, 6}, {122, 359}, {123, 0}, {50, 62},
          {124, 1}}},
        {"only the width", {L("0002", 99)}, {{115, 99}}},
        {"a style not listed", {E("QDky", "QDty", "QD14")}, {}, 1},
        {"axes not listed", {E("QEky", "QEty", "QE04")}, {}, 1},
        {"a code of another key", {E("Qsky", "Qsty", "QD01")}, {}, 1},
        {"a glue mode not listed", {L("0002", 7), E("GLUE", "GLty", "GL63")}, {}, 1},
        {"a strength below its slider", {L("0003", -40)}, {}, 1},
        {"an angle past the dial", {L("0008", 725)}, {}, 1},
        {"keys it does not have", {L("0001", 5), L("0004", 5), L("0010", 5), L("ZZZZ", 5)}, {}},
        {"wrong types", {B("0002", true), L("0006", 1), L("QDky", 4), E("0008", "QDty", "QD01")}, {}, 1},
        {"a style of another enumeration", {E("QDky", "QEty", "QD02")}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so nothing a refused case leaves behind carries over.
        Rig r(velmoratest::Picture(4, 4, 3, 8), nullptr);
        ASSERT_TRUE(r.Open());
        Globals* g = &r.rig.g;
        fh::DescriptorSuite suite;
        suite.MakeCurrent();
        PIDescriptorParameters* d = suite.parameters();
        d->descriptor = fh::DescriptorToHandle(c.in, nullptr);
        // The descriptor is played without showing the dialog.
        d->playInfo = plugInDialogDontDisplay;
        r.rig.fr.descriptorParameters = d;
        // Slots start at -99, so a slot the reader neither sets from a key nor resets to factory
        // fails the comparison.
        for (int32_t w : kSlotWords) Word(g, w) = -99;
        // The reader returns 0 even when it refuses; the refusal shows only in the result field.
        EXPECT_EQ(ReadScriptParams(g), 0);
        EXPECT_EQ(g->result, c.result);
        EXPECT_EQ(Word(g, kWordSpare78), -1);
        std::map<int32_t, int32_t> expected = Factory();
        for (auto [w, v] : c.changed) expected[w] = v;
        EXPECT_EQ(Slots(g), expected);
        // Every descriptor reader it opened must be closed again, refused scripts included.
        EXPECT_EQ(suite.openReaders(), 0);
        // The handle is freed and detached before the rig goes away, so the rig holds no stale
        // descriptor.
        DisposeHandle(d->descriptor);
        r.rig.fr.descriptorParameters = nullptr;
    }
}

// filterhost --plugin Velmora: for every style a descriptor run recorded,
// the record replayed, byte for byte the same image and record.
TEST(VelmoraScriptingKeys, RecordThenReplayThroughFilterhostForEveryStyle) {
    const std::string dir = std::string(getenv("TMPDIR")) + "/";
    const fh::Image src = velmoratest::Picture(96, 72, 3, 8);
    ASSERT_TRUE(fh::WriteImage(dir + "velmora-in.png", src));
    // Scripts may pick style 13 even though the randomizer never draws it.
    for (int32_t style = 1; style <= 13; ++style) {
        SCOPED_TRACE(style);
        const std::string prefix = dir + "velmora-style" + std::to_string(style);
        char value[8];
        // Style 4, for example, gives "QD04"; four characters and the terminator fit the 8-byte
        // buffer.
        std::snprintf(value, sizeof value, "QD%02d", style);
        // The start descriptor sets six of the eleven keys; the rest must be recorded at their
        // factory values.
        std::ofstream(prefix + "-start.json") << R"({"items": [
            {"key": "QDky", "type": "enum", "enumType": "QDty", "value": ")"
                                              << value << R"("},
            {"key": "0002", "type": "long", "value": 6},
            {"key": "0003", "type": "long", "value": 65},
            {"key": "0008", "type": "long", "value": 120},
            {"key": "GLUE", "type": "enum", "enumType": "GLty", "value": "GL09"},
            {"key": "0011", "type": "bool", "value": true}]})";
        const testsupport::RecordReplay runs = testsupport::CheckRecordThenReplay(
            std::string(FILTERHOST_EXE) + " --plugin " + Velmora_PLUGIN, dir + "velmora-in.png", prefix);
        fh::Descriptor rec;
        std::string why;
        ASSERT_TRUE(fh::ReadDescriptorFile(runs.record, &rec, &why)) << why;
        const char* keys[] = {"QDky", "0002", "0003", "QEky", "Qsky", "0006", "QCky", "0008", "0009", "GLUE", "0011"};
        // The record holds all eleven keys, in the order listed.
        ASSERT_EQ(rec.size(), std::size(keys));
        for (size_t i = 0; i < rec.size(); ++i) EXPECT_EQ(rec[i].key, testsupport::CodeOf(keys[i])) << i;
        EXPECT_EQ(OSType(rec[0].value), testsupport::CodeOf(value));
        EXPECT_EQ(rec[1].value, 6);
        EXPECT_EQ(OSType(rec[3].value), FourCC("QE03"));  // left out: the factory value
        // The last key, 0011, was given as true and is recorded as 1.
        EXPECT_EQ(rec[10].value, 1);
        if (style == 4) WriteAll(velmoratest::Artifact("Velmora recorded descriptor.json"), ReadAll(runs.record));
    }
}

}  // namespace
