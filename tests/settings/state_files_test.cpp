// The state files in the Preferences folder: the cached settings, memory
// dots, the memory-dot map and the undo files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Filter/files/filestuff.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"
#include "Filter/driver/services.h"
#include "Filter/files/state_files.h"
#include "settings/settings_support.h"

namespace {

using testsupport::BigWord;
using testsupport::FileBytes;
using testsupport::kFlag;
using testsupport::kLevel;
using testsupport::ReadAll;
using testsupport::WriteAll;

class StateFiles : public testsupport::SettingsInstance {
protected:
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
};

TEST_F(StateFiles, CacheRestoresTheWordsAndPictureThroughThePreferencesFolder) {
    const std::string cache = PrefsPath("TestCopy cached settings C");
    EXPECT_FALSE(Exists(cache));
    Word(&g, kLevel) = 4321;
    Word(&g, kFlag) = 0;
    Word(&g, kWordGlueMode) = 33;
    PaintPicture();
    const std::vector<uint8_t> painted = picture;
    EXPECT_EQ(Settings2Cache(&g), noErr);
    ASSERT_TRUE(Exists(cache));
    FSRef ref = Ref(cache);
    FileInfo info{};
    ASSERT_EQ(nuGetFileInfo(&ref, &info), noErr);
    EXPECT_EQ(info.fileType, FourCC("pref"));
    EXPECT_EQ(info.fileCreator, 0x53406EB6u);

    GrabDefaultSettings(&g);
    std::fill(picture.begin(), picture.end(), 0);
    Cache2Settings(&g);
    EXPECT_EQ(Word(&g, kLevel), 4321);
    EXPECT_EQ(Word(&g, kFlag), 0);
    EXPECT_EQ(Word(&g, kWordGlueMode), 33);
    int64_t error = 0;
    for (size_t i = 0; i < picture.size(); ++i) error += std::abs(int(picture[i]) - int(painted[i]));
    EXPECT_LT(double(error) / double(picture.size()), 6.0);
}

TEST_F(StateFiles, WithoutACacheNothingIsReadAndNothingIsLeftBehind) {
    Word(&g, kLevel) = 12;
    Cache2Settings(&g);
    EXPECT_EQ(Word(&g, kLevel), 12);
    EXPECT_FALSE(Exists(PrefsPath("TestCopy cached settings C")));
}

TEST_F(StateFiles, AFailedCacheWriteIsReported) {
    // A folder where the cache should be: it cannot be written.
    ASSERT_EQ(mkdir(PrefsPath("TestCopy cached settings C").c_str(), 0700), 0);
    EXPECT_NE(Settings2Cache(&g), noErr);
}

TEST_F(StateFiles, MemoryDotsAreSettingsFilesNamedByDot) {
    Word(&g, kLevel) = 707;
    PaintPicture();
    EXPECT_EQ(SaveToMemoryDot(&g, 7), noErr);
    const std::string dot7 = PrefsPath("TestCopy memory dot 7.tst");
    ASSERT_TRUE(Exists(dot7));
    EXPECT_EQ(BigWord(ReadAll(dot7), 4), 707);

    Word(&g, kLevel) = 1;
    EXPECT_EQ(LoadFromMemoryDot(&g, 8), fnfErr);
    EXPECT_EQ(Word(&g, kLevel), 1);
    EXPECT_FALSE(Exists(PrefsPath("TestCopy memory dot 8.tst")));
    EXPECT_EQ(LoadFromMemoryDot(&g, 7), noErr);
    EXPECT_EQ(Word(&g, kLevel), 707);

    // A damaged dot file is reported and changes nothing.
    WriteAll(dot7, FileBytes().W(3).W(99).W(0).W(1).W(1).W(64).bytes);
    Word(&g, kLevel) = 2;
    EXPECT_EQ(LoadFromMemoryDot(&g, 7), kSettingsFileDamaged);
    EXPECT_EQ(Word(&g, kLevel), 2);
}

TEST_F(StateFiles, MemoryDotMapRoundTripsIn104Bytes) {
    for (int32_t i = 0; i < kMemoryDotCount; ++i) storage->dotPersistent[i] = (i % 3 == 0) ? 1 : 0;
    storage->dotPersistent[24] = -5;
    WriteInvocationBracketingSettingsFile(&g);
    const std::vector<uint8_t> map = ReadAll(PrefsPath("TestCopy memdot map 3"));
    ASSERT_EQ(map.size(), 104u);
    EXPECT_EQ(BigWord(map, 0), 190);
    EXPECT_EQ(BigWord(map, 4 + 4 * 3), 1);
    EXPECT_EQ(BigWord(map, 4 + 4 * 4), 0);
    EXPECT_EQ(BigWord(map, 100), -5);

    int32_t expected[kMemoryDotCount];
    std::memcpy(expected, storage->dotPersistent, sizeof expected);
    std::fill(std::begin(storage->dotPersistent), std::end(storage->dotPersistent), 0);
    ReadInvocationBracketingSettingsFile(&g);
    EXPECT_EQ(std::memcmp(expected, storage->dotPersistent, sizeof expected), 0);
}

// Only a whole map of its version is read; any other file there is as no
// map (the flags stay as Start set them), and the next shutdown writes a
// whole map over it.
TEST_F(StateFiles, MemoryDotMapReaderTakesOnlyAWholeMapOfItsVersion) {
    const std::string path = PrefsPath("TestCopy memdot map 3");
    std::vector<uint8_t> garbage(104);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    const std::vector<uint8_t> flags(84, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool read;
    };
    const Case cases[] = {
        {"a whole map", FileBytes().W(190).W(1).W(0).W(1).W(7).Raw(flags).bytes, true},
        {"another version", FileBytes().W(7).W(1).W(0).W(1).W(1).Raw(flags).bytes, false},
        {"garbage", garbage, false},
        {"three flags", FileBytes().W(190).W(1).W(1).W(1).bytes, false},
        {"cut inside a flag", FileBytes().W(190).W(1).W(0).W(1).W(7).Raw(flags).Cut(1).bytes, false},
        {"longer than a map", FileBytes().W(190).W(1).W(0).W(1).W(7).Raw(flags).W(1).bytes, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.bytes);
        std::fill(std::begin(storage->dotPersistent), std::end(storage->dotPersistent), 0);
        ReadInvocationBracketingSettingsFile(&g);
        for (int32_t i = 0; i < kMemoryDotCount; ++i) {
            const int32_t read[4] = {1, 0, 1, 7};
            EXPECT_EQ(storage->dotPersistent[i], c.read && i < 4 ? read[i] : 0) << "dot " << i;
        }
        WriteInvocationBracketingSettingsFile(&g);
        const std::vector<uint8_t> map = ReadAll(path);
        ASSERT_EQ(map.size(), 104u);
        EXPECT_EQ(BigWord(map, 0), 190);
        EXPECT_EQ(BigWord(map, 4), c.read ? 1 : 0);
        EXPECT_EQ(BigWord(map, 16), c.read ? 7 : 0);
    }
}

TEST_F(StateFiles, UndoSnapshotsAlternateSlotsAndTheirFilesRestoreTheSettings) {
    g.undoSlot = 0;
    Word(&g, kLevel) = 100;
    PaintPicture();
    UndoSnapshot(&g, 1);
    EXPECT_EQ(g.undoSlot, 1);
    const uint8_t* slot1 = reinterpret_cast<const uint8_t*>(&storage->undoSnapshots[1]);
    EXPECT_EQ(slot1[kByteSnapshotValid], 1);
    EXPECT_EQ(slot1[kByteSnapshotOnFile], 1);
    EXPECT_EQ(storage->undoSnapshots[1].w[kLevel], 100);

    Word(&g, kLevel) = 200;
    UndoSnapshot(&g, 0);
    EXPECT_EQ(g.undoSlot, 0);
    const uint8_t* slot0 = reinterpret_cast<const uint8_t*>(&storage->undoSnapshots[0]);
    EXPECT_EQ(slot0[kByteSnapshotValid], 1);
    EXPECT_EQ(slot0[kByteSnapshotOnFile], 0);
    EXPECT_FALSE(Exists(PrefsPath("TestCopy undo 0")));

    // Undo reads the other slot's file in full: settings and picture.
    std::fill(picture.begin(), picture.end(), 0);
    FSRef undo1 = Ref(PrefsPath("TestCopy undo 1"));
    EXPECT_EQ(ReadSettingsFile_ref(&g, &undo1, 0), noErr);
    EXPECT_EQ(Word(&g, kLevel), 100);
    EXPECT_GT(std::count_if(picture.begin(), picture.end(), [](uint8_t b) { return b != 0; }), 0);
}

// An undo file damaged after its snapshot was taken: the undo still brings
// back the snapshot's settings from memory, and the file changes nothing,
// neither a word nor the picture; like a damaged memory dot, it is passed
// over without a word.
TEST_F(StateFiles, ADamagedUndoFileChangesNothingButTheUndoItself) {
    struct Case {
        const char* what;
        size_t keep;  // bytes of the whole file kept; SIZE_MAX: grown past any settings file
    };
    const Case cases[] = {
        {"empty", 0}, {"cut in the words", 40}, {"cut in half", SIZE_MAX / 2}, {"cut in the picture", SIZE_MAX / 3},
        {"grown", SIZE_MAX},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::memset(storage->undoSnapshots, 0, sizeof storage->undoSnapshots);
        g.undoSlot = 0;
        GrabDefaultSettings(&g);
        Word(&g, kLevel) = 100;
        Word(&g, kWordGlueMode) = 21;
        PaintPicture(1);
        const int32_t words[] = {kLevel, kFlag, kWordGlueMode};  // what a settings file holds
        std::vector<int32_t> before;
        for (int32_t w : words) before.push_back(Word(&g, w));
        UndoSnapshot(&g, 1);
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(&storage->undoSnapshots[1])[kByteSnapshotOnFile], 1);

        // The change the undo takes back, with a picture of its own, kept
        // in the other slot as the dialog does after a change.
        Word(&g, kLevel) = 200;
        Word(&g, kWordGlueMode) = 5;
        PaintPicture(2);
        const std::vector<uint8_t> changedPicture = picture;
        UndoSnapshot(&g, 1);
        ASSERT_EQ(g.undoSlot, 0);

        const std::string path = PrefsPath("TestCopy undo 1");
        std::vector<uint8_t> bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 100u);
        if (k.keep == SIZE_MAX)
            bytes.resize(size_t(2) << 20, 0x5A);
        else if (k.keep == SIZE_MAX / 2)
            bytes.resize(bytes.size() / 2);
        else if (k.keep == SIZE_MAX / 3)
            bytes.resize(bytes.size() * 2 / 3);
        else
            bytes.resize(k.keep);
        WriteAll(path, bytes);

        unsigned char refresh = 0;
        testing::internal::CaptureStderr();
        UndoMe(&g, nullptr, kProduct.itemUndo, &refresh);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(refresh, 1);
        EXPECT_EQ(g.undoSlot, 1);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Word(&g, words[i]), before[i]) << "word " << words[i];
        EXPECT_TRUE(picture == changedPicture);
    }
}

TEST_F(StateFiles, AnUndoFileThatCannotBeWrittenIsNotMarkedOnFile) {
    ASSERT_EQ(mkdir(PrefsPath("TestCopy undo 1").c_str(), 0700), 0);
    g.undoSlot = 0;
    UndoSnapshot(&g, 1);
    const uint8_t* slot1 = reinterpret_cast<const uint8_t*>(&storage->undoSnapshots[1]);
    EXPECT_EQ(slot1[kByteSnapshotValid], 1);
    EXPECT_EQ(slot1[kByteSnapshotOnFile], 0);
}

}  // namespace

// Every writer of settings and state replaces a longer old file with exactly
// what it writes: no tail of the old content survives (a preset saved over a
// longer one must load again), whether the old file is a bit longer or near
// the largest file whose content is carried into the new version.
TEST_F(StateFiles, SavingOverALongerFileLeavesExactlyTheNewContent) {
    struct Case {
        const char* what;
        std::string path;
        std::function<OSErr()> write;
    };
    Word(&g, kLevel) = 2468;
    PaintPicture();
    const std::string preset = Scratch("over-a-longer-file.tst");
    const Case cases[] = {
        {"a preset", preset,
         [&] {
             FSRef ref = Ref(preset);
             return WriteSettingsFile_ref(&g, &ref);
         }},
        {"the cached settings", PrefsPath("TestCopy cached settings C"), [&] { return Settings2Cache(&g); }},
        {"a memory dot", PrefsPath("TestCopy memory dot 3.tst"), [&] { return SaveToMemoryDot(&g, 3); }},
        {"the memory-dot map", PrefsPath("TestCopy memdot map 3"),
         [&] {
             WriteInvocationBracketingSettingsFile(&g);
             return OSErr(noErr);
         }},
    };
    for (const Case& k : cases) {
        for (size_t longer : {size_t(1), size_t(200000), size_t(15) << 20}) {
            SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(longer) + " bytes longer");
            unlink(k.path.c_str());
            if (k.path == preset) WriteAll(preset, {});
            ASSERT_EQ(k.write(), noErr);
            const std::vector<uint8_t> fresh = ReadAll(k.path);
            ASSERT_FALSE(fresh.empty());
            WriteAll(k.path, std::vector<uint8_t>(fresh.size() + longer, 0x5A));
            ASSERT_EQ(k.write(), noErr);
            const std::vector<uint8_t> now = ReadAll(k.path);
            EXPECT_TRUE(now == fresh) << now.size() << " bytes, not " << fresh.size();
        }
    }
    // The preset loads again.
    Word(&g, kLevel) = 1;
    FSRef ref = Ref(preset);
    EXPECT_EQ(ReadSettingsFile_ref(&g, &ref, 0), noErr);
    EXPECT_EQ(Word(&g, kLevel), 2468);
}
