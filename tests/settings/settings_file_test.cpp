// Settings files: the frame, the two preview blocks, the read types, and
// what an older, newer, foreign, short or damaged file does to the live
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Filter/files/filecore.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/settings_layout.h"
#include "platform/files/forks.h"
#include "settings/settings_support.h"

namespace {

using testsupport::BigWord;
using testsupport::FileBytes;
using testsupport::kFlag;
using testsupport::kLevel;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Fixture for whole settings files, built on the shared instance: `g` holds the live words,
// `picture` is the preset preview buffer that `g.presetPreview` points at, and `fr` carries the
// counting host buffer suite. Every test starts from default settings and an all-zero picture.
class SettingsFile : public testsupport::SettingsInstance {
protected:
    // Writes the current settings and picture; answers the file's bytes.
    std::vector<uint8_t> Save(const std::string& name) {
        // Creating or emptying the file first means the writer always starts from an existing,
        // zero-length file, whatever an earlier test left at that scratch path.
        FSRef ref = Ref(Scratch(name));
        WriteAll(ref.path, {});
        // `EXPECT` rather than `ASSERT`, so `Save` still returns whatever bytes reached the file
        // and the caller's own checks report what went wrong.
        EXPECT_EQ(WriteSettingsFile_ref(&g, &ref), noErr);
        return ReadAll(ref.path);
    }
    OSErr Load(const std::string& name, int32_t readType, unsigned char* found) {
        FSRef ref = Ref(Scratch(name));
        // The reader's status comes back unchanged. `found` is written by the reader only, so a
        // caller can preset it to a sentinel and see whether the read touched it.
        return ReadSettingsFileSwitchably_ref(&g, &ref, 0, readType, found);
    }
    // The JPEG block's stream of a written file.
    static std::vector<uint8_t> Stream(const std::vector<uint8_t>& file, size_t blockAt) {
        // A JPEG block is four big-endian words (flag, width, height, byte count) followed by the
        // stream. With the block at 20, the count sits at byte 32 and the stream starts at byte
        // 36. The file must hold all n bytes after the header, or the copy runs past the end.
        const int32_t n = BigWord(file, blockAt + 12);
        return std::vector<uint8_t>(file.begin() + long(blockAt + 16), file.begin() + long(blockAt + 16 + n));
    }
};

// The copy product's layout: version, words 95, 97, 50, the empty legacy
// block, then the JPEG block at byte 20.
constexpr size_t kJPEGBlockAt = 20;

// Round trip: the written frame is checked word by word, its stream is decoded outside the
// product's reader, and then the file is read back over deliberately different live settings.
TEST_F(SettingsFile, WrittenFileReadsBackWordsExactlyAndThePictureAsDjpegDecodesIt) {
    Word(&g, kLevel) = 1234;
    Word(&g, kFlag) = 0;
    Word(&g, kWordGlueMode) = 17;
    PaintPicture();
    const std::vector<uint8_t> original = picture;
    const std::vector<uint8_t> file = Save("round.tst");

    // Guarantees that every `BigWord` offset checked below, up to the byte count at 32, lies
    // inside the file.
    ASSERT_GT(file.size(), kJPEGBlockAt + 16);
    EXPECT_EQ(BigWord(file, 0), testsupport::kTestVersion);
    EXPECT_EQ(BigWord(file, 4), 1234);
    EXPECT_EQ(BigWord(file, 8), 0);
    EXPECT_EQ(BigWord(file, 12), 17);
    EXPECT_EQ(BigWord(file, 16), 0);  // the legacy block, empty
    EXPECT_EQ(BigWord(file, kJPEGBlockAt), 1);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt + 4), 88);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt + 8), 88);
    const int32_t n = BigWord(file, kJPEGBlockAt + 12);
    // Bound of 46,464 bytes, twice the 23,232 bytes of a raw 88 × 88 RGB picture.
    EXPECT_LE(n, 88 * 88 * 6);
    // Nothing follows the stream: the file ends at exactly 36 + n bytes.
    EXPECT_EQ(file.size(), kJPEGBlockAt + 16 + size_t(n));

    // djpeg, independently, decodes the embedded stream to the 88 × 88 picture.
    WriteAll(std::string(TEST_ARTIFACTS_DIR) + "/settings-roundtrip.tst", file);
    // `w` and `h` start at 0, so a decode that never reports its size fails the 88 × 88
    // assertions.
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> decoded = testsupport::DjpegDecode(
        Stream(file, kJPEGBlockAt), std::string(TEST_ARTIFACTS_DIR) + "/settings-preview-roundtrip.jpg", &w, &h);
    ASSERT_EQ(w, 88);
    ASSERT_EQ(h, 88);
    ASSERT_EQ(decoded.size(), original.size());
    // JPEG is lossy, so the decoded picture is compared by mean absolute difference per byte, not
    // for equality.
    EXPECT_LT(testsupport::MeanDifference(decoded, original), 6.0) << "quality 60 should stay close to the picture";

    // Every word and the whole picture are changed first, so anything that matches afterwards can
    // only have come from the file.
    Word(&g, kLevel) = 1;
    Word(&g, kFlag) = 1;
    Word(&g, kWordGlueMode) = 1;
    std::fill(picture.begin(), picture.end(), 0);
    unsigned char found = 0;
    EXPECT_EQ(Load("round.tst", kReadSettingsAndPicture, &found), noErr);
    EXPECT_EQ(Word(&g, kLevel), 1234);
    EXPECT_EQ(Word(&g, kFlag), 0);
    EXPECT_EQ(Word(&g, kWordGlueMode), 17);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(g.presetPreviewWidth, 88);
    EXPECT_EQ(g.presetPreviewHeight, 88);
    // Exact equality with djpeg's output: the product's own decoder must produce the same bytes as
    // the independent decode.
    EXPECT_EQ(picture, decoded);
}

// A host without a buffer suite: the picture is made in plain memory and
// the file still carries it.
TEST_F(SettingsFile, WithoutAHostBufferSuiteTheFileStillCarriesItsPicture) {
    // With no buffer suite the writer has no host buffers to use; the teardown check of live
    // counting buffers still holds.
    fr.bufferProcs = nullptr;
    PaintPicture();
    const std::vector<uint8_t> original = picture;
    const std::vector<uint8_t> file = Save("no-suite.tst");
    ASSERT_GT(file.size(), kJPEGBlockAt + 16);
    EXPECT_EQ(BigWord(file, kJPEGBlockAt), 1);
    // The whole file must still end exactly where the JPEG block's byte count says.
    EXPECT_EQ(file.size(), kJPEGBlockAt + 16 + size_t(BigWord(file, kJPEGBlockAt + 12)));
    std::fill(picture.begin(), picture.end(), 0);
    unsigned char found = 0;
    EXPECT_EQ(Load("no-suite.tst", kReadPictureOnly, &found), noErr);
    EXPECT_EQ(found, 1);
    // Same tolerance as the round trip, because the picture went through the lossy stream.
    EXPECT_LT(testsupport::MeanDifference(picture, original), 6.0);
}

// A picture-only read restores the picture but must leave the parameter block byte for byte as it
// was.
TEST_F(SettingsFile, PictureOnlyReadLeavesEveryWordAlone) {
    Word(&g, kLevel) = 300;
    PaintPicture();
    Save("picture-only.tst");
    // The snapshot is taken after `level` becomes 5, so surviving means 5, not the 300 that the
    // file holds.
    std::vector<uint8_t> before(kProduct.parameterBlockBytes);
    Word(&g, kLevel) = 5;
    std::memcpy(before.data(), *fr.parameters, before.size());
    std::fill(picture.begin(), picture.end(), 0);
    unsigned char found = 0;
    EXPECT_EQ(Load("picture-only.tst", kReadPictureOnly, &found), noErr);
    EXPECT_EQ(std::memcmp(before.data(), *fr.parameters, before.size()), 0);
    EXPECT_EQ(found, 1);
    // `PaintPicture` gives red 0 only in column 0 and green 0 only in row 0, while blue is always
    // 20 or 220. That makes 176 zero bytes out of 23,232, far below the 7,744 that a third would
    // be, whereas the zero-filled buffer had all 23,232.
    EXPECT_GT(std::count(picture.begin(), picture.end(), 0), 0);  // the picture has black ...
    EXPECT_LT(std::count(picture.begin(), picture.end(), 0), long(picture.size()) / 3);  // ... but was filled
}

// Each file against the live settings (level 5, flag 1, glue 1; a picture of
// 7s; size 40 × 41; found 9): what a read changes and what it answers.
TEST_F(SettingsFile, ShortNewerForeignAndDamagedFiles) {
    // Damaged inputs are derived from a real written stream: garbage of the same length, the
    // stream with its second half zeroed, and its first half alone.
    PaintPicture();
    const std::vector<uint8_t> stream = Stream(Save("source.tst"), kJPEGBlockAt);
    const std::vector<uint8_t> garbage(stream.size(), 0x5A);
    std::vector<uint8_t> corrupt = stream;
    std::fill(corrupt.begin() + long(corrupt.size() / 2), corrupt.end(), uint8_t(0));
    std::vector<uint8_t> cutStream(stream.begin(), stream.begin() + long(stream.size() / 2));
    const std::vector<uint8_t> legacyPixels(kLegacyPreviewBytes, 0x33);
    const int32_t n = int32_t(stream.size());

    // Frame of the copy product for a given version: level 600, flag 0, glue 30, matching the
    // words 95, 97 and 50 in that order.
    auto head = [](int32_t version) { return FileBytes().W(version).W(600).W(0).W(30); };
    // Each case gives the file's bytes, the status the read must answer, and the live state
    // expected afterwards.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        OSErr status;
        int32_t level, flag, glue;  // the words afterwards
        unsigned char found;
        int32_t width, height;
        bool pictureChanged;
    };
    // Accepted files set the words to 600, 0, 30, while any damaged file must leave all of 5, 1,
    // 1, found 9, 40 × 41 and the 7s untouched, so a read is all or nothing. Version 1 stops after
    // the legacy block, so its trailing 77 is never read. An unknown block kind still sets the
    // size to 10 × 10 but leaves found 0. Version 200 is read as words followed by empty blocks.
    // Version 190 is damaged because its 14 lands on the legacy flag.
    const Case cases[] = {
        {"whole file", head(3).W(0).W(1).W(88).W(88).W(n).Raw(stream).bytes, noErr, 600, 0, 30, 1, 88, 88, true},
        {"empty file", {}, kSettingsFileEmpty, 5, 1, 1, 9, 40, 41, false},
        {"newer version, same layout", head(9).W(0).W(1).W(88).W(88).W(n).Raw(stream).bytes, noErr, 600, 0, 30, 1,
         88, 88, true},
        {"older version without the JPEG block", head(1).W(0).W(77).bytes, noErr, 600, 0, 30, 0, 0, 0, false},
        {"JPEG block flag 0", head(3).W(0).W(0).bytes, noErr, 600, 0, 30, 0, 0, 0, false},
        {"JPEG block of an unknown kind is skipped", head(3).W(0).W(5).W(10).W(10).W(4).W(0).bytes, noErr, 600, 0,
         30, 0, 10, 10, false},
        {"legacy block with a picture", head(3).W(1).W(64).W(64).Raw(legacyPixels).W(0).bytes, noErr, 600, 0, 30, 1,
         0, 0, true},
        {"stale bytes after the last item are not read", head(3).W(0).W(0).W(-1).W(-1).bytes, noErr, 600, 0, 30, 0,
         0, 0, false},
        {"a file of another layout whose words happen to fit",
         FileBytes().W(200).W(11).W(12).W(13).W(0).W(0).W(99).W(98).bytes, noErr, 11, 12, 13, 0, 0, 0, false},
        // Damaged: nothing changes.
        {"ends after two words", FileBytes().W(3).W(600).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"ends inside a word", FileBytes().W(3).W(600).W(0).Cut(2).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41,
         false},
        {"ends inside the version", FileBytes().W(3).Cut(1).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"ends before the legacy block", head(3).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"ends before the JPEG block", head(3).W(0).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"version 0: zeros", std::vector<uint8_t>(4096, 0), kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"a negative version", head(-190).W(0).W(0).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"a file of another layout that puts a picture flag where the legacy block is",
         FileBytes().W(190).W(11).W(12).W(13).W(14).W(15).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"legacy block cut short", head(3).W(1).W(64).W(64).Raw({1, 2, 3}).bytes, kSettingsFileDamaged, 5, 1, 1, 9,
         40, 41, false},
        {"legacy block without its size", head(3).W(1).W(64).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"JPEG block without its byte count", head(3).W(0).W(1).W(88).W(88).bytes, kSettingsFileDamaged, 5, 1, 1, 9,
         40, 41, false},
        {"JPEG byte count beyond the file", head(3).W(0).W(1).W(88).W(88).W(n + 1).Raw(stream).bytes,
         kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"JPEG byte count beyond the staging buffer", head(3).W(0).W(1).W(88).W(88).W(kPreviewStagingBytes + 1).bytes,
         kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"negative JPEG byte count", head(3).W(0).W(1).W(88).W(88).W(-4).bytes, kSettingsFileDamaged, 5, 1, 1, 9, 40,
         41, false},
        {"unknown kind whose byte count runs past the file", head(3).W(0).W(7).W(10).W(10).W(50).W(0).bytes,
         kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"truncated JPEG stream", head(3).W(0).W(1).W(88).W(88).W(int32_t(cutStream.size())).Raw(cutStream).bytes,
         kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"corrupt JPEG stream", head(3).W(0).W(1).W(88).W(88).W(n).Raw(corrupt).bytes, kSettingsFileDamaged, 5, 1, 1,
         9, 40, 41, false},
        {"not a JPEG stream", head(3).W(0).W(1).W(88).W(88).W(n).Raw(garbage).bytes, kSettingsFileDamaged, 5, 1, 1, 9,
         40, 41, false},
        {"picture larger than the preview buffer", head(3).W(0).W(1).W(128).W(128).W(n).Raw(stream).bytes,
         kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
        {"stream larger than its block says", head(3).W(0).W(1).W(40).W(40).W(n).Raw(stream).bytes,
         kSettingsFileDamaged, 5, 1, 1, 9, 40, 41, false},
    };
    // Live state is reset before every case, so one row's outcome cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Scratch("case.tst"), c.bytes);
        Word(&g, kLevel) = 5;
        Word(&g, kFlag) = 1;
        Word(&g, kWordGlueMode) = 1;
        std::fill(picture.begin(), picture.end(), uint8_t(7));
        g.presetPreviewWidth = 40;
        g.presetPreviewHeight = 41;
        // 9 is neither 0 nor 1, so it shows whether the reader wrote `found` at all.
        unsigned char found = 9;
        EXPECT_EQ(Load("case.tst", kReadSettingsAndPicture, &found), c.status);
        EXPECT_EQ(Word(&g, kLevel), c.level);
        EXPECT_EQ(Word(&g, kFlag), c.flag);
        EXPECT_EQ(Word(&g, kWordGlueMode), c.glue);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(g.presetPreviewWidth, c.width);
        EXPECT_EQ(g.presetPreviewHeight, c.height);
        // The picture counts as changed as soon as any byte is no longer 7.
        EXPECT_EQ(std::count(picture.begin(), picture.end(), 7) != long(picture.size()), c.pictureChanged);
    }
}

// A file that cannot be opened answers the open status, `fnfErr`, and writes neither a word nor
// `found`.
TEST_F(SettingsFile, MissingFileAnswersTheOpenStatusAndChangesNothing) {
    Word(&g, kLevel) = 5;
    unsigned char found = 9;
    EXPECT_EQ(Load("no such file.tst", kReadSettingsAndPicture, &found), fnfErr);
    EXPECT_EQ(Word(&g, kLevel), 5);
    EXPECT_EQ(found, 9);
}

// The block readers on a fork, for what the mark and the size fields say.
class PreviewBlock : public testsupport::SettingsInstance {
protected:
    // Writes the bytes to a scratch file and opens it for reading. The caller owns the returned
    // fork and closes it with `VekCloseFile`.
    int16_t Open(const std::vector<uint8_t>& bytes) {
        FSRef ref = Ref(Scratch("block"));
        WriteAll(ref.path, bytes);
        int16_t fork = 0;
        EXPECT_EQ(OpenAFileRef(&ref, &fork, 0, kFileKindRead), noErr);
        return fork;
    }
    // -1 is returned as is if the call leaves it untouched.
    static int64_t Mark(int16_t fork) {
        int64_t at = -1;
        ForkGetPosition(fork, &at);
        return at;
    }
};

// Kind 5 is unknown. Its 16-byte header and 100 payload bytes are passed over, leaving the mark at
// 116, so the next word read is the sentinel 0x11223344. Neither `found` nor the picture changes.
TEST_F(PreviewBlock, UnknownKindConsumesExactlyItsHeaderAndBytes) {
    std::vector<uint8_t> payload(100, 0xEE);
    const int16_t fork = Open(FileBytes().W(5).W(10).W(10).W(100).Raw(payload).W(0x11223344).bytes);
    unsigned char found = 0;
    std::fill(picture.begin(), picture.end(), uint8_t(3));
    EXPECT_EQ(Read_a_JPEG_preview(&g, fork, &found, kReadSettingsAndPicture), noErr);
    EXPECT_EQ(Mark(fork), 16 + 100);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 3), long(picture.size()));
    int32_t next = 0;
    EXPECT_EQ(NewRdSInt32(&next, fork), noErr);
    EXPECT_EQ(next, 0x11223344);
    VekCloseFile(fork);
}

// A stored width of -3 ends up as 0 and a height of 1000 as 128. The count of 0 leaves no stream
// to read.
TEST_F(PreviewBlock, StoredSizesAreClampedToTheBlockLimits) {
    const int16_t fork = Open(FileBytes().W(3).W(-3).W(1000).W(0).bytes);
    unsigned char found = 0;
    EXPECT_EQ(Read_a_JPEG_preview(&g, fork, &found, kReadSettingsAndPicture), noErr);
    EXPECT_EQ(g.presetPreviewWidth, 0);
    EXPECT_EQ(g.presetPreviewHeight, 128);
    VekCloseFile(fork);
}

// Pixel values `i * 7` wrap modulo 256, so a byte shifted by even one place fails the `std::equal`
// comparison.
TEST_F(PreviewBlock, LegacyPictureGoesIntoTheStartOfThePreviewBuffer) {
    std::vector<uint8_t> pixels(kLegacyPreviewBytes);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    const int16_t fork = Open(FileBytes().W(1).W(64).W(64).Raw(pixels).W(42).bytes);
    unsigned char found = 0;
    std::fill(picture.begin(), picture.end(), uint8_t(1));
    EXPECT_EQ(Read_an_uncompressed_preview(&g, fork, &found, kReadSettingsAndPicture), noErr);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(g.presetPreviewWidth, 64);
    EXPECT_EQ(g.presetPreviewHeight, 64);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.begin()));
    // Only the first `kLegacyPreviewBytes` of the larger buffer are written; the next byte keeps
    // its fill of 1.
    EXPECT_EQ(picture[kLegacyPreviewBytes], 1);
    // The legacy header is three words (flag, width, height), so the mark ends 12 bytes past the
    // pixels, right at the trailing 42.
    EXPECT_EQ(Mark(fork), 12 + kLegacyPreviewBytes);
    VekCloseFile(fork);
}

// The fork holds a legacy block with its pixels, then a kind-1 JPEG block of 4 bytes, then 77.
// With a null preview buffer both readers must step over their payloads exactly for 77 to be the
// next word.
TEST_F(PreviewBlock, WithoutAPreviewBufferPicturesAreSkippedAndTheWriterWritesTheEmptyBlock) {
    g.presetPreview = nullptr;
    std::vector<uint8_t> payload(kLegacyPreviewBytes, 9);
    const int16_t fork = Open(FileBytes().W(1).W(64).W(64).Raw(payload).W(1).W(88).W(88).W(4).W(0).W(77).bytes);
    unsigned char found = 0;
    EXPECT_EQ(Read_an_uncompressed_preview(&g, fork, &found, kReadSettingsAndPicture), noErr);
    EXPECT_EQ(Read_a_JPEG_preview(&g, fork, &found, kReadSettingsAndPicture), noErr);
    EXPECT_EQ(found, 0);
    int32_t next = 0;
    NewRdSInt32(&next, fork);
    EXPECT_EQ(next, 77);
    VekCloseFile(fork);

    FSRef out = Ref(Scratch("empty-block"));
    WriteAll(out.path, {});
    int16_t w = 0;
    ASSERT_EQ(OpenAFileRef(&out, &w, 1, kFileKindSettings), noErr);
    // With header 1 and no preview buffer, the writer emits only a single zero word, the
    // empty-block flag that the readers accept.
    EXPECT_EQ(Write_a_JPEG_preview(&g, w, 1, 88, 88, 60, nullptr, nullptr), noErr);
    EXPECT_EQ(VekCloseFile(w), noErr);
    EXPECT_EQ(ReadAll(out.path), FileBytes().W(0).bytes);
}

// A picture of its own carries the host's colour profile; a settings-file
// block never does.
TEST_F(PreviewBlock, OnlyTheBareStreamEmbedsTheHostsProfile) {
    // Header 0 writes a bare JPEG stream and header 1 a settings-file block. Both use the same
    // 300-byte profile the host offers, and only the bare stream may contain it.
    PaintPicture();
    std::vector<uint8_t> profile(300);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i);
    fr.iCCprofileData = profile.data();
    fr.iCCprofileSize = int32_t(profile.size());
    fr.canUseICCProfiles = 1;
    auto write = [&](unsigned char header, const std::string& name) {
        FSRef ref = Ref(std::string(TEST_ARTIFACTS_DIR) + "/" + name);
        WriteAll(ref.path, {});
        int16_t fork = 0;
        EXPECT_EQ(OpenAFileRef(&ref, &fork, 1, kFileKindSettings), noErr);
        EXPECT_EQ(Write_a_JPEG_preview(&g, fork, header, 88, 88, 80, nullptr, nullptr), noErr);
        EXPECT_EQ(VekCloseFile(fork), noErr);
        return ReadAll(ref.path);
    };
    const std::vector<uint8_t> bare = write(0, "settings-bare-preview.jpg");
    const std::vector<uint8_t> block = write(1, "settings-preview-block.bin");
    // `ICC_PROFILE` is the identifier JPEG uses for segments carrying an embedded ICC profile, so
    // its presence marks an embedded profile.
    const std::string tag = "ICC_PROFILE";
    auto holds = [&](const std::vector<uint8_t>& b) {
        return std::search(b.begin(), b.end(), tag.begin(), tag.end()) != b.end();
    };
    ASSERT_GE(bare.size(), 4u);
    // 0xFF 0xD8 is the JPEG start-of-image marker, so the bare write is a stream on its own, with
    // no block header in front.
    EXPECT_EQ(bare[0], 0xFF);
    EXPECT_EQ(bare[1], 0xD8);
    EXPECT_TRUE(holds(bare));
    EXPECT_FALSE(holds(block));
    std::string out;
    // exiftool, an external tool, must read the bare file as an ordinary 88 × 88 JPEG.
    EXPECT_EQ(testsupport::RunCommand("exiftool -s -s -s -ProfileDescription -ImageSize '" + std::string(TEST_ARTIFACTS_DIR) +
                                          "/settings-bare-preview.jpg'",
                                      &out),
              0);
    EXPECT_NE(out.find("88x88"), std::string::npos) << out;
}

}  // namespace

namespace {

// The framework reader with a layout of other block sizes, as a product with
// a larger legacy block or preview gives it: the legacy block's pixels are
// consumed by the layout's count, items of later versions are skipped, and
// the version read is handed back.
TEST_F(SettingsFile, LayoutSetsTheLegacyBlockSizeAndTheVersionsOfItsItems) {
    // Items of version 9 follow the flag, so a version-8 file stops being read right after the
    // flag word.
    constexpr SettingsItem items[] = {SettingsWord(kLevel), kSettingsLegacyBlock, kSettingsReserved,
                                      SettingsWord(kFlag), SettingsWord(kWordGlueMode, 9), SettingsJPEGBlock(9)};
    // The legacy pixel count here is 300 bytes.
    const SettingsFileLayout layout{8, items, PreviewBlockSizes{300, 128}};
    const std::vector<uint8_t> legacy(300, 0x33);
    FSRef ref = Ref(Scratch("layout.tst"));
    // The file holds version 8, level 1234, a legacy block (flag 1, 10, 10, 300 bytes of 0x33),
    // the reserved word, then flag 0, and ends there. That end is not damage, because the
    // remaining items belong to version 9.
    WriteAll(ref.path, FileBytes().W(8).W(1234).W(1).W(10).W(10).Raw(legacy).W(0).W(0).bytes);
    // Flag and glue start at values the file cannot give by chance: flag must turn into the file's
    // 0, and glue must stay 17.
    Word(&g, kFlag) = 5;
    Word(&g, kWordGlueMode) = 17;
    std::fill(picture.begin(), picture.end(), uint8_t(0));
    unsigned char found = 0;
    int32_t version = 0;
    EXPECT_EQ(ReadSettingsFileWith(&g, &ref, kReadSettingsAndPicture, &found, layout, &version), noErr);
    EXPECT_EQ(version, 8);
    EXPECT_EQ(Word(&g, kLevel), 1234);
    EXPECT_EQ(Word(&g, kFlag), 0);          // read after exactly 300 pixel bytes and the reserved word
    EXPECT_EQ(Word(&g, kWordGlueMode), 17);  // an item of version 9 is not in a version-8 file
    EXPECT_EQ(found, 1);
    // All 300 legacy bytes reach the start of the picture, and byte 300 keeps its 0.
    EXPECT_EQ(std::count(picture.begin(), picture.begin() + 300, uint8_t(0x33)), 300);
    EXPECT_EQ(picture[300], 0);
}

}  // namespace
