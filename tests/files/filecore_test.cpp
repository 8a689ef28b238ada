// Forks, big-endian integers and the byte writer, checked against the bytes
// on disk.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>

#include "Filter/files/filecore.h"
#include "Filter/files/filestuff.h"
#include "files_support.h"
#include "platform/files/forks.h"

using namespace filetest;

namespace {

// Each test gets its own new temporary folder with a file path named data inside it. MakeFile has
// to run before the open helpers, because they pass ref, and ref stays zeroed until MakeFile
// resolves it.
struct ForkFixture : ::testing::Test {
    std::string folder = FreshFolder();
    std::string path = folder + "/data";
    FSRef ref{};

    // WriteAll opens with "wb", so any earlier contents are replaced before ref is taken from the
    // path.
    void MakeFile(const std::vector<uint8_t>& bytes) {
        WriteAll(path, bytes);
        ref = RefOf(path);
    }
    // A write flag of 1 and, by default, the settings kind. The type and creator test shows this
    // kind leaves the stamped codes alone. A failed open is only recorded as a test failure, and 0
    // is returned as the fork.
    int16_t OpenForWriting(int32_t kind = kFileKindSettings) {
        int16_t fork = 0;
        EXPECT_EQ(OpenAFileRef(&ref, &fork, 1, kind), 0);
        return fork;
    }
    int16_t OpenForReading() {
        int16_t fork = 0;
        EXPECT_EQ(OpenAFileRef(&ref, &fork, 0, kFileKindRead), 0);
        return fork;
    }
    // Answers -1 when ForkGetSize fails to store a size.
    int64_t Size(int16_t fork) {
        int64_t size = -1;
        EXPECT_EQ(ForkGetSize(fork, &size), 0);
        return size;
    }
    // Names come back in readdir order, so only a single-name result can be compared directly
    // against a vector.
    std::vector<std::string> Listing() {
        std::vector<std::string> names;
        DIR* d = opendir(folder.c_str());
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
        return names;
    }
};

// The writers append values high byte first, one after another, with no padding between them.
TEST_F(ForkFixture, WritersLayDownBigEndianBytesThatReadBack) {
    MakeFile({});
    int16_t fork = OpenForWriting();
    EXPECT_EQ(wrSInt32(0x01020304, fork), 0);
    EXPECT_EQ(wrSInt32(-2, fork), 0);
    EXPECT_EQ(wrSInt32(INT32_MIN, fork), 0);
    EXPECT_EQ(wrShort(0x0A0B, fork), 0);
    EXPECT_EQ(wrShort(-3, fork), 0);
    EXPECT_EQ(wrByte(0x1FE, fork), 0);  // low 8 bits only
    EXPECT_EQ(wrCStringWithoutNull("ab", fork), 0);
    // A null string returns kNoStringToWrite and writes nothing, so 'b' is followed directly by
    // the pad bytes.
    EXPECT_EQ(wrCStringWithoutNull(nullptr, fork), kNoStringToWrite);
    EXPECT_EQ(wrPadBytes(3, fork), 0);
    EXPECT_EQ(wrPadBytes(0, fork), 0);
    // Pad counts of zero or below succeed and add no bytes, so only the three zeros end the file.
    EXPECT_EQ(wrPadBytes(-4, fork), 0);
    EXPECT_EQ(VekCloseFile(fork), 0);

    // Traced: 4 bytes each for the three ints (-2 is FF FF FF FE, INT32_MIN is 80 00 00 00), 2
    // each for the shorts (-3 is FF FD), 1 for the byte, 2 for "ab" and 3 pad zeros, which makes
    // 22.
    std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00,
                                     0x0A, 0x0B, 0xFF, 0xFD, 0xFE, 'a',  'b',  0,    0,    0};
    EXPECT_EQ(ReadAll(path), expected);

    fork = OpenForReading();
    int32_t v = 0;
    // Reading the first three values back shows that NewRdSInt32 undoes the byte order wrSInt32
    // wrote.
    for (int32_t want : {0x01020304, -2, INT32_MIN}) {
        EXPECT_EQ(NewRdSInt32(&v, fork), 0);
        EXPECT_EQ(v, want);
    }
    EXPECT_EQ(VekCloseFile(fork), 0);
}

// htonl and htons give network (big-endian) order. Applying a conversion twice returns the input,
// so one function serves both directions.
TEST(ByteOrder, ConversionsMatchNetworkOrderAndUndoThemselves) {
    for (int32_t v : {0, 1, 0x01020304, -2, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(uint32_t(make_native_SInt32_bigendian(v)), htonl(uint32_t(v)));
        EXPECT_EQ(make_native_SInt32_bigendian(make_native_SInt32_bigendian(v)), v);
    }
    for (int16_t v : {int16_t(0), int16_t(0x0102), int16_t(-2), int16_t(INT16_MIN)}) {
        EXPECT_EQ(uint16_t(make_SInt16_bigendian(v)), htons(uint16_t(v)));
        EXPECT_EQ(make_SInt16_bigendian(make_SInt16_bigendian(v)), v);
    }
}

// The value is reset to 12345 between reads so that a partial store on a short read would show up.
TEST_F(ForkFixture, ShortReadLeavesTheValueAndAnswersEndOfFile) {
    MakeFile({0, 0, 0, 7, 0xAA, 0xBB});
    int16_t fork = OpenForReading();
    int32_t v = 0;
    EXPECT_EQ(NewRdSInt32(&v, fork), 0);
    EXPECT_EQ(v, 7);
    v = 12345;
    EXPECT_EQ(NewRdSInt32(&v, fork), eofErr);  // two bytes left
    EXPECT_EQ(v, 12345);
    EXPECT_EQ(NewRdSInt32(&v, fork), eofErr);  // none left
    EXPECT_EQ(v, 12345);
    VekCloseFile(fork);
}

TEST_F(ForkFixture, IgnoreBytesSkipsWhatItIsToldAndNoMore) {
    std::vector<uint8_t> bytes(700);
    // Each offset holds k*7 truncated to a byte, so bytes read at a wrong offset would differ from
    // the ones expected.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 7);
    MakeFile(bytes);
    int16_t fork = OpenForReading();
    int32_t v;
    // Zero and negative counts succeed without moving the position, otherwise the read below would
    // not start at 517.
    EXPECT_EQ(IgnoreBytes(0, fork), 0);
    EXPECT_EQ(IgnoreBytes(-9, fork), 0);
    EXPECT_EQ(IgnoreBytes(517, fork), 0);  // two 256-byte blocks and a rest
    ASSERT_EQ(NewRdSInt32(&v, fork), 0);
    // Builds the expected value from bytes 517 to 520, high byte first.
    EXPECT_EQ(uint32_t(v), (uint32_t(bytes[517]) << 24) | (bytes[518] << 16) | (bytes[519] << 8) | bytes[520]);
    // After the read the position is 521, and only 179 bytes remain of 700, so skipping 1000
    // answers eofErr.
    EXPECT_EQ(IgnoreBytes(1000, fork), eofErr);
    VekCloseFile(fork);
}

// The tatter holds bytes in memory, and the fork only grows when 400 have gathered or when
// TatWrFinish runs.
TEST_F(ForkFixture, ByteTatterFlushesEvery400BytesAndAtTheFinish) {
    MakeFile({});
    int16_t fork = OpenForWriting();
    ByteTatter tat;
    TatStart(&tat, fork);
    for (int k = 0; k < 399; ++k) TatWr1Byte(uint8_t(k), &tat);
    // Size 0 after 399 bytes shows that none have reached the file yet.
    EXPECT_EQ(Size(fork), 0);
    EXPECT_EQ(tat.count, 399);
    TatWr1Byte(uint8_t(399), &tat);  // the 400th
    EXPECT_EQ(Size(fork), 400);
    EXPECT_EQ(tat.count, 0);
    TatWr1Byte(0xEE, &tat);
    EXPECT_EQ(tat.count, 1);
    // Finish writes the single pending byte. A second finish, with count at 0, writes nothing and
    // still returns 0.
    EXPECT_EQ(TatWrFinish(&tat), 0);
    EXPECT_EQ(Size(fork), 401);
    EXPECT_EQ(TatWrFinish(&tat), 0);  // nothing left to write
    EXPECT_EQ(Size(fork), 401);
    EXPECT_EQ(VekCloseFile(fork), 0);
    auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 401u);
    EXPECT_EQ(bytes[398], uint8_t(398));
    EXPECT_EQ(bytes[400], 0xEE);
}

// 398 zeros leave room for two bytes, so a 4-byte value is split by the flush: two bytes go with
// it and two start the next buffer.
TEST_F(ForkFixture, ByteTatterValuesStraddleAFlushInBigEndianOrder) {
    MakeFile({});
    int16_t fork = OpenForWriting();
    ByteTatter tat;
    TatStart(&tat, fork);
    for (int k = 0; k < 398; ++k) TatWr1Byte(0, &tat);
    // The value passed is already converted to big-endian, and the test expects 0A 0B 0C 0D on
    // disk, so the tatter lays the bytes down in memory order.
    TatWrSint32(make_native_SInt32_bigendian(0x0A0B0C0D), &tat);
    EXPECT_EQ(Size(fork), 400);  // the first two bytes went with the flush
    EXPECT_EQ(tat.count, 2);
    TatWrShort(make_SInt16_bigendian(0x1122), &tat);
    EXPECT_EQ(TatWrFinish(&tat), 0);
    EXPECT_EQ(VekCloseFile(fork), 0);
    auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 404u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 398, bytes.end()),
              (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x22}));
}

// Neither a read nor a write open creates a missing file, and a write open keeps existing bytes
// past what is written.
TEST_F(ForkFixture, OpeningNeverCreatesNorTruncates) {
    FSRef missing{};
    // The ref is filled in by hand for a path that does not exist.
    std::snprintf(missing.path, sizeof missing.path, "%s/absent", folder.c_str());
    int16_t fork = 0;
    EXPECT_EQ(OpenAFileRef(&missing, &fork, 1, kFileKindSettings), fnfErr);
    EXPECT_EQ(OpenAFileRef(&missing, &fork, 0, kFileKindRead), fnfErr);
    EXPECT_FALSE(Exists(missing.path));

    MakeFile({1, 2, 3, 4, 5, 6, 7, 8});
    fork = OpenForWriting();
    EXPECT_EQ(wrShort(0x0909, fork), 0);
    EXPECT_EQ(VekCloseFile(fork), 0);
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{9, 9, 3, 4, 5, 6, 7, 8}));  // old tail stays

    fork = OpenForWriting();
    EXPECT_EQ(wrByte(1, fork), 0);
    // After rewinding, the short overwrites the byte just written. TruncateFile then cuts the file
    // at the current position, 2, leaving 07 07.
    EXPECT_EQ(MoveFilePointerToBegining(fork), 0);
    EXPECT_EQ(wrShort(0x0707, fork), 0);
    EXPECT_EQ(TruncateFile(fork), 0);
    EXPECT_EQ(VekCloseFile(fork), 0);
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(VekCloseFile(fork), rfNumErr);  // already closed
}

// Each case starts from a file stamped ABCD/EFGH. Only write opens of the layered image, web page,
// JPEG and GIF kinds restamp it, and read opens and the other kinds keep the old codes.
TEST_F(ForkFixture, WriteOpenStampsTypeAndCreatorOfItsKind) {
    const OSType before = FourCC("ABCD"), beforeCreator = FourCC("EFGH");
    struct Case {
        int32_t kind;
        unsigned char forWriting;
        const char* type;
        const char* creator;
    } cases[] = {
        {kFileKindLayeredImage, 1, "8BPS", "8BIM"}, {kFileKindWebPage, 1, "TEXT", "sfri"},
        {kFileKindWebJPEG, 1, "JPEG", "8BIM"},      {kFileKindWebGIF, 1, "GIFf", "8BIM"},
        {kFileKindLayeredImage, 0, "ABCD", "EFGH"}, {kFileKindSettings, 1, "ABCD", "EFGH"},
        {kFileKindCopyDestination, 1, "ABCD", "EFGH"}, {kFileKindMemoryDotMap, 1, "ABCD", "EFGH"},
        {kFileKindRead, 1, "ABCD", "EFGH"},
    };
    for (const auto& c : cases) {
        MakeFile({1});
        // Known codes are stamped first, so a case that keeps them can be told apart from one that
        // clears them.
        ASSERT_EQ(MacApplyTypeCreator_ref(&ref, before, beforeCreator), 0);
        int16_t fork = 0;
        ASSERT_EQ(OpenAFileRef(&ref, &fork, c.forWriting, c.kind), 0);
        EXPECT_EQ(VekCloseFile(fork), 0);
        FileInfo info{};
        EXPECT_EQ(nuGetFileInfo(&ref, &info), 0);
        // The cast views each four-character literal and its null as a char[5] for FourCC. On
        // failure the kind is printed.
        EXPECT_EQ(info.fileType, FourCC(*reinterpret_cast<const char(*)[5]>(c.type))) << c.kind;
        EXPECT_EQ(info.fileCreator, FourCC(*reinterpret_cast<const char(*)[5]>(c.creator))) << c.kind;
    }
}

// The resource fork lives in a ._data sidecar beside the file, and writing it leaves the data
// fork's three bytes unchanged.
TEST_F(ForkFixture, ResourceForkRoundTripsBesideAnUntouchedDataFork) {
    MakeFile({1, 2, 3});
    int16_t fork = 0;
    ASSERT_EQ(OpenAFileMacRef_resfork(&ref, &fork, 0), 0);
    EXPECT_EQ(Size(fork), 0);  // every file has one, empty at first
    VekCloseFile(fork);

    ASSERT_EQ(OpenAFileMacRef_resfork(&ref, &fork, 1), 0);
    EXPECT_EQ(wrSInt32(0x11223344, fork), 0);
    EXPECT_EQ(wrCStringWithoutNull("resource", fork), 0);
    EXPECT_EQ(VekCloseFile(fork), 0);
    EXPECT_TRUE(Exists(folder + "/._data"));
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{1, 2, 3}));

    ASSERT_EQ(OpenAFileMacRef_resfork(&ref, &fork, 0), 0);
    int32_t v = 0;
    EXPECT_EQ(NewRdSInt32(&v, fork), 0);
    EXPECT_EQ(v, 0x11223344);
    // 12 bytes: 4 for the integer and 8 for "resource".
    EXPECT_EQ(Size(fork), 12);
    VekCloseFile(fork);
}

// A write that fails (here: past the file-size limit) must leave the file as
// it was, and a file made just for the write must not stay behind empty.
TEST_F(ForkFixture, FailedWritesLeaveNothingHalfDone) {
    // The old limit is kept so it can be restored after the failing writes.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of ending the test process.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    std::vector<uint8_t> original(100, 0x5A);
    MakeFile(original);
    std::vector<uint8_t> big(5000, 0x11);

    struct rlimit small = old;
    // The soft limit of 4096 is above the 100-byte original but below the 5000 bytes written.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);

    int16_t fork = OpenForWriting();
    EXPECT_NE(ForkWrite(fork, int32_t(big.size()), big.data()), 0);
    // The close is expected to report the failure too.
    EXPECT_NE(VekCloseFile(fork), 0);

    FSRef folderRef = RefOf(folder), fresh{};
    // The second case uses a file made only for this write, and fills it through the tatter.
    ASSERT_EQ(CreateNewFileRefFromParentRefAndCName(&folderRef, "fresh", &fresh, 1), 0);
    ASSERT_EQ(OpenAFileRef(&fresh, &fork, 1, kFileKindLayeredImage), 0);
    ByteTatter tat;
    TatStart(&tat, fork);
    // The results of single-byte writes are not checked. The 11th flush would take the file from
    // 4000 to 4400 bytes, past 4096, and that failure is expected to surface at TatWrFinish.
    for (uint8_t b : big) TatWr1Byte(b, &tat);
    EXPECT_NE(TatWrFinish(&tat), 0);
    EXPECT_NE(VekCloseFile(fork), 0);

    // Limits and the handler are restored before the checks that read files back.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadAll(path), original);
    EXPECT_FALSE(Exists(fresh.path));
    // Only data remains, so neither the failed write nor the removed fresh file left other
    // entries.
    EXPECT_EQ(Listing(), std::vector<std::string>{"data"});  // no copies, no sidecar left
}

}  // namespace
