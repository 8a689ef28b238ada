// Creating and finding files, names, Finder information and copying.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <set>

#include "Filter/files/filecore.h"
#include "Filter/files/filestuff.h"
#include "files_support.h"
#include "platform/files/appledouble.h"
#include "platform/files/folders.h"
#include "platform/files/forks.h"

using namespace filetest;

namespace {

// A set, so comparisons do not depend on directory order; . and .. are left out.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
    return names;
}

// Packs four characters with the first in the high byte. Going through uint8_t keeps characters
// with the top bit set from sign-extending into the higher bits.
OSType Code(const char* s) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    // had records whether the variable was set before, so the destructor can restore the old value
    // or unset it.
    std::string name, old;
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        if (had) old = o;
        setenv(n, value.c_str(), 1);
    }
    // Locals are destroyed in reverse order, so two ScopedEnv objects for one name unwind back to
    // the value that was there first.
    ~ScopedEnv() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// A null parent, name or output answers 399. The last argument 1 creates the file, 0 only looks,
// and existed reports whether the name was already there.
TEST(RefCreateCore, ProbesCreatesAndFindsAgain) {
    std::string folder = FreshFolder();
    FSRef dir = RefOf(folder), out{}, again{};
    // Starting at 9 shows that existed is written even when the call fails.
    unsigned char existed = 9;
    EXPECT_EQ(RefCreateCore(nullptr, "x", &out, 0, &existed, nullptr, 1), 399);
    EXPECT_EQ(RefCreateCore(&dir, nullptr, &out, 0, &existed, nullptr, 1), 399);
    EXPECT_EQ(RefCreateCore(&dir, "x", nullptr, 0, &existed, nullptr, 1), 399);

    // Looking for a missing name answers fnfErr, sets existed to 0 and creates nothing.
    EXPECT_EQ(RefCreateCore(&dir, "probe", &out, 0, &existed, nullptr, 0), fnfErr);
    EXPECT_EQ(existed, 0);
    EXPECT_TRUE(Names(folder).empty());

    FSSpec fsSpec{};
    // The optional FSSpec gets the name as a Pascal string, with the length in name[0] and the
    // bytes after it.
    EXPECT_EQ(RefCreateCore(&dir, "made", &out, 0, &existed, &fsSpec, 1), 0);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(std::string(out.path), folder.substr(0) + "/made");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fsSpec.name + 1), fsSpec.name[0]), "made");
    WriteAll(out.path, "kept");
    // An existing file is found rather than made again: existed is 1 and its four bytes are kept.
    EXPECT_EQ(RefCreateCore(&dir, "made", &again, 0, &existed, nullptr, 1), 0);
    EXPECT_EQ(existed, 1);
    EXPECT_STREQ(again.path, out.path);
    EXPECT_EQ(ReadAll(out.path).size(), 4u);  // found, not made anew
    EXPECT_EQ(RefCreateCore(&dir, "made", &again, 0, &existed, nullptr, 0), 0);  // probe of what is there
    EXPECT_EQ(existed, 1);

    FSRef sub{};
    // VekDirCreate succeeds on an existing folder and returns it. A null name answers 396.
    EXPECT_EQ(VekDirCreate(&dir, "sub", &sub), 0);
    EXPECT_EQ(VekDirCreate(&dir, "sub", &sub), 0);  // takes the existing one
    EXPECT_EQ(VekDirCreate(&dir, nullptr, &sub), 396);
    struct stat st;
    ASSERT_EQ(stat(sub.path, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    FSRef blocked{};
    EXPECT_EQ(VekDirCreate(&sub, "x/y", &blocked), bdNamErr);  // failures are reported
}

// Names that come from outside stay one component of the chosen folder.
TEST(RefCreateCore, RefusesNamesThatAreNotOnePathComponent) {
    std::string folder = FreshFolder();
    FSRef dir = RefOf(folder), out{};
    // Each 0x8E becomes two bytes on disk. So e128 needs 256 bytes and is refused, while e127 plus
    // "a" needs exactly 255 and fits, the same limit as 255 plain characters.
    std::string e127(127, char(0x8E)), e128(128, char(0x8E));  // é: two bytes in UTF-8
    struct Case {
        std::string name;
        OSErr want;
    } cases[] = {
        {"", bdNamErr},           {".", bdNamErr},       {"..", bdNamErr},
        {"../escape", bdNamErr},  {"a/b", bdNamErr},     {"._sidecar", bdNamErr},
        {e128, bdNamErr},         {e127 + "a", 0},       {std::string(255, 'n'), 0},
        {std::string(256, 'n'), bdNamErr}, {"a:b", 0},   {".hidden", 0},
    };
    // Refused names must leave the listing as it was. Accepted names stay in the folder for the
    // later cases.
    for (const auto& c : cases) {
        auto before = Names(folder);
        EXPECT_EQ(CreateNewFileRefFromParentRefAndCName(&dir, c.name.c_str(), &out, 1), c.want) << c.name;
        if (c.want != 0) {
            EXPECT_EQ(Names(folder), before) << c.name;
        }
    }
    EXPECT_TRUE(Names(folder).count("a:b"));
    // The check is made relative to the test folder, so a "../escape" that slipped through would
    // show here.
    EXPECT_FALSE(Exists(folder + "/../escape"));
}

// Names given in the single-byte Mac encoding are stored as UTF-8 and converted back when read.
TEST(FileNames, MacRomanNamesGoToDiskAsUTF8AndComeBack) {
    std::string folder = FreshFolder();
    FSRef dir = RefOf(folder), out{};
    const char name[] = "Caf\x8E \xC4 \xA5.m9w";  // "Café ƒ •.m9w"
    ASSERT_EQ(CreateNewFileRefFromParentRefAndCName(&dir, name, &out, 1), 0);
    EXPECT_EQ(Names(folder), std::set<std::string>{"Caf\xC3\xA9 \xC6\x92 \xE2\x80\xA2.m9w"});

    char back[256];
    // The size counts the terminating null, and sizeof name includes it. One byte less fails and
    // leaves an empty string.
    EXPECT_TRUE(MacRefToCString(&out, back, sizeof back));
    EXPECT_STREQ(back, name);
    EXPECT_TRUE(MacRefToCString(&out, back, int32_t(sizeof name)));  // exactly fits
    EXPECT_FALSE(MacRefToCString(&out, back, int32_t(sizeof name) - 1));
    EXPECT_STREQ(back, "");

    // Decomposed names (as copied from a Mac) still map; others fail.
    WriteAll(folder + "/Cafe\xCC\x81", "");
    // A decomposed name, e followed by a combining accent, maps to the same byte as the
    // precomposed character.
    FSRef nfd = RefOf(folder + "/Cafe\xCC\x81");
    EXPECT_TRUE(MacRefToCString(&nfd, back, sizeof back));
    EXPECT_STREQ(back, "Caf\x8E");
    WriteAll(folder + "/\xE6\xBC\xA2", "");
    // A name with no mapping in the single-byte encoding fails, leaves an empty string, and gives
    // bdNamErr from MacGetSpecFromRef.
    FSRef han = RefOf(folder + "/\xE6\xBC\xA2");
    EXPECT_FALSE(MacRefToCString(&han, back, sizeof back));
    EXPECT_STREQ(back, "");
    FSSpec fsSpec{};
    EXPECT_EQ(MacGetSpecFromRef(&fsSpec, &han), bdNamErr);
}

// " n" goes before the last dot only, as archive.tar.gz shows. A name without a dot gets it at the
// end.
TEST(FileNames, RenumberedNamesKeepTheExtension) {
    struct Case {
        const char* name;
        int32_t n;
        const char* want;
    } cases[] = {
        {"Dapplix settings.m9w", 2, "Dapplix settings 2.m9w"},
        {"Dapplix settings.m9w", 999, "Dapplix settings 999.m9w"},
        {"archive.tar.gz", 3, "archive.tar 3.gz"},
        {"plain", 7, "plain 7"},
        {"a", 2, "a 2"},
    };
    for (const auto& c : cases) {
        char out[64];
        GenerateRenumbered_C_Filename(out, c.name, c.n);
        EXPECT_STREQ(out, c.want);
    }
}

// The base name is used if it is free, then the first free number from 2 up, so gaps are filled.
// Existing files keep their 3 bytes, and the new file is empty.
TEST(FileNames, NonCollidingCreationTakesTheFirstFreeNumber) {
    struct Case {
        std::vector<std::string> present;
        std::string made;
    } cases[] = {
        {{}, "Dapplix settings.m9w"},
        {{"Dapplix settings.m9w"}, "Dapplix settings 2.m9w"},
        {{"Dapplix settings.m9w", "Dapplix settings 2.m9w"}, "Dapplix settings 3.m9w"},
        {{"Dapplix settings.m9w", "Dapplix settings 3.m9w"}, "Dapplix settings 2.m9w"},
    };
    for (const auto& c : cases) {
        std::string folder = FreshFolder();
        for (const auto& p : c.present) WriteAll(folder + "/" + p, "old");
        FSRef dir = RefOf(folder), out{};
        ASSERT_EQ(CreateNewFileRef_noncolliding(&dir, "Dapplix settings.m9w", &out, nullptr), 0);
        EXPECT_EQ(std::string(out.path), folder + "/" + c.made);
        EXPECT_EQ(ReadAll(out.path).size(), 0u);
        for (const auto& p : c.present) EXPECT_EQ(ReadAll(folder + "/" + p).size(), 3u);
    }

    // The base name plus 2 to 999 fill every choice, 999 files in all. Creation answers dupFNErr
    // and adds nothing.
    std::string full = FreshFolder();
    WriteAll(full + "/x.m9w", "");
    for (int n = 2; n <= 999; ++n) WriteAll(full + "/x " + std::to_string(n) + ".m9w", "");
    FSRef dir = RefOf(full), out{};
    EXPECT_EQ(CreateNewFileRef_noncolliding(&dir, "x.m9w", &out, nullptr), dupFNErr);
    EXPECT_EQ(Names(full).size(), 999u);
    EXPECT_EQ(CreateNewFileRef_noncolliding(&dir, "x/y", &out, nullptr), bdNamErr);
}

// A lookup for reading of a missing file answers fnfErr, but it still leaves the Gimbalux folder
// under XDG_CONFIG_HOME, empty and with mode 0700.
TEST(Folders, PreferencesFolderFollowsXdgAndProbesLeaveNothing) {
    std::string base = FreshFolder();
    ScopedEnv xdg("XDG_CONFIG_HOME", base + "/config");
    FSRef ref{}, again{};
    EXPECT_EQ(GetPrefsFileRefC_for_reading(&ref, "Dapplix cached settings C"), fnfErr);
    std::string prefs = base + "/config/Gimbalux";
    EXPECT_TRUE(Names(prefs).empty());
    struct stat st;
    ASSERT_EQ(stat(prefs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(GetPrefsFileRefC_for_writing(&ref, "Dapplix cached settings C"), 0);
    EXPECT_EQ(std::string(ref.path), prefs + "/Dapplix cached settings C");
    WriteAll(ref.path, "1234");
    // A second lookup for writing returns the same path and leaves the four bytes written there
    // alone.
    ASSERT_EQ(GetPrefsFileRefC_for_writing(&again, "Dapplix cached settings C"), 0);
    EXPECT_STREQ(again.path, ref.path);
    EXPECT_EQ(ReadAll(ref.path).size(), 4u);
    EXPECT_EQ(GetPrefsFileRefC_for_reading(&again, "Dapplix cached settings C"), 0);
    EXPECT_STREQ(again.path, ref.path);

    // A relative XDG_CONFIG_HOME does not count.
    ScopedEnv home("HOME", base + "/home");
    // A relative value replaces the earlier override for this part, and the path falls back to
    // HOME/.config.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    ASSERT_EQ(GetPrefsFileRefC_for_writing(&ref, "x"), 0);
    EXPECT_EQ(std::string(ref.path), base + "/home/.config/Gimbalux/x");
}

// The temporary folder sits under TMPDIR with a gimbalux- prefix, has mode 0700 and belongs to the
// effective user. Names in it still get numbered.
TEST(Folders, TemporaryItemsArePrivateToTheProcess) {
    // As the photo-library export makes its file: a new name every time.
    std::string temp;
    ASSERT_EQ(TemporaryItemsFolderPath(&temp), 0);
    FSRef folder = RefOf(temp), a{}, b{};
    ASSERT_EQ(CreateNewFileRef_noncolliding(&folder, "Dapplix export.psd", &a, nullptr), 0);
    ASSERT_EQ(CreateNewFileRef_noncolliding(&folder, "Dapplix export.psd", &b, nullptr), 0);
    EXPECT_EQ(std::string(b.path), temp + "/Dapplix export 2.psd");
    FSRef folderA{}, folderB{};
    ASSERT_EQ(GetParentDirectory(&a, &folderA), 0);
    ASSERT_EQ(GetParentDirectory(&b, &folderB), 0);
    EXPECT_STREQ(folderA.path, folderB.path);
    std::string tmp = getenv("TMPDIR");
    EXPECT_EQ(std::string(folderA.path).rfind(tmp + "/gimbalux-", 0), 0u) << folderA.path;
    struct stat st;
    ASSERT_EQ(lstat(folderA.path, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// The sidecar as an outside reader sees it: a parser written from the
// AppleDouble format description, and exiftool.
TEST(FinderInfo, SidecarIsReadByOutsideReaders) {
    // nuSetFileInfo writes Finder information into a ._ sidecar, and nuGetFileInfo reads it back.
    std::string folder = FreshFolder();
    std::string path = folder + "/My look.m9w";
    WriteAll(path, "settings");
    FSRef ref = RefOf(path);
    FileInfo info{};
    info.fileType = Code("Hq1S");
    info.fileCreator = 0x53406EB6;
    info.finderFlags = kHasCustomIcon;
    info.location = {12, -34};
    ASSERT_EQ(nuSetFileInfo(&ref, &info), 0);
    FileInfo back{};
    EXPECT_EQ(nuGetFileInfo(&ref, &back), 0);
    EXPECT_EQ(back.fileType, info.fileType);
    EXPECT_EQ(back.finderFlags, kHasCustomIcon);
    // The location is given as {v, h}, so h is -34.
    EXPECT_EQ(back.location.h, -34);

    std::string sidecar = folder + "/._My look.m9w";
    // The script reads the header (magic, version, 16 filler bytes, entry count), then 12-byte
    // entries from offset 26. It prints entry 9's type, creator, flags and location, so
    // kHasCustomIcon has to appear as 0400.
    std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "magic,ver,filler,n=struct.unpack('>II16sH',d[:26])\n"
        "assert magic==0x00051607 and ver==0x00020000, 'header'\n"
        "for i in range(n):\n"
        "  eid,off,ln=struct.unpack('>III',d[26+12*i:38+12*i])\n"
        "  assert off+ln<=len(d), 'entry past end'\n"
        "  if eid==9:\n"
        "    t,c,f,v,h=struct.unpack('>4sIHhh',d[off:off+14])\n"
        "    print(t.decode(),'%08X'%c,'%04X'%f,v,h)\n";
    // Quote keeps the script and the space in the sidecar's name intact through the shell.
    std::string out = filetest::Run(std::string(kPython) + " -c " + Quote(script) + " " + Quote(sidecar));
    EXPECT_EQ(out, "Hq1S 53406EB6 0400 12 -34\n");

    // Skipped where exiftool is not installed. It must find a file type with no warning or error,
    // and a Mac directory with two entries.
    if (HaveTool("exiftool")) {
        std::string tags = filetest::Run("exiftool -a -G1 -s -FileType -Warning -Error " + Quote(sidecar));
        EXPECT_NE(tags.find("FileType"), std::string::npos) << tags;
        EXPECT_EQ(tags.find("Warning"), std::string::npos) << tags;
        EXPECT_EQ(tags.find("Error"), std::string::npos) << tags;
        std::string dump = filetest::Run("exiftool -v3 " + Quote(sidecar));
        EXPECT_NE(dump.find("MacOS directory with 2 entries"), std::string::npos) << dump;
        EXPECT_NE(dump.find("Hq1S"), std::string::npos) << dump;
    }

    // Clearing everything removes the sidecar again.
    FileInfo none{};
    // Finder information that is all zero removes the sidecar instead of writing an empty one.
    ASSERT_EQ(nuSetFileInfo(&ref, &none), 0);
    EXPECT_FALSE(Exists(sidecar));
}

// A ._x not written in the sidecar format reads as no information. Stamping codes refuses with
// dupFNErr and keeps all 17 of its bytes.
TEST(FinderInfo, ForeignDotUnderscoreFilesAreLeftAlone) {
    std::string folder = FreshFolder();
    WriteAll(folder + "/x", "data");
    WriteAll(folder + "/._x", "a user's own file");
    FSRef ref = RefOf(folder + "/x");
    FileInfo info{};
    EXPECT_EQ(nuGetFileInfo(&ref, &info), 0);
    EXPECT_EQ(info.fileType, 0u);
    EXPECT_EQ(MacApplyTypeCreator_ref(&ref, Code("TEXT"), Code("ttxt")), dupFNErr);
    EXPECT_EQ(ReadAll(folder + "/._x").size(), 17u);

    // A damaged sidecar of ours answers an error instead of garbage.
    std::vector<uint8_t> damaged = {0, 5, 0x16, 7, 0, 2, 0, 0};
    damaged.resize(24, ' ');
    damaged.insert(damaged.end(), {0, 1, 0, 0, 0, 9, 0, 0, 0, 50, 0, 0, 0x10, 0});
    WriteAll(folder + "/._y", damaged);
    WriteAll(folder + "/y", "");
    FSRef y = RefOf(folder + "/y");
    // The damaged sidecar gives ioErr rather than filling info.
    EXPECT_EQ(nuGetFileInfo(&y, &info), ioErr);
}

TEST(FinderInfo, ArgumentChecksAndCatalogFields) {
    FileInfo info{};
    // A null catalog or null output answers 394.
    EXPECT_EQ(CatalogInfo_to_FileInfo(nullptr, &info), 394);
    FSCatalogInfo catalog{};
    EXPECT_EQ(CatalogInfo_to_FileInfo(&catalog, nullptr), 394);
    // The first four finderInfo bytes become fileType, with the first in the high byte.
    catalog.finderInfo[0] = 'J', catalog.finderInfo[1] = 'P', catalog.finderInfo[2] = 'E', catalog.finderInfo[3] = 'G';
    EXPECT_EQ(CatalogInfo_to_FileInfo(&catalog, &info), 0);
    EXPECT_EQ(info.fileType, Code("JPEG"));

    FSRef a{}, b{};
    // Null arguments answer 398. The root, which has no parent, answers fnfErr.
    EXPECT_EQ(GetParentDirectory(nullptr, &b), 398);
    EXPECT_EQ(GetParentDirectory(&a, nullptr), 398);
    std::string folder = FreshFolder();
    WriteAll(folder + "/f", "");
    a = RefOf(folder + "/f");
    ASSERT_EQ(GetParentDirectory(&a, &b), 0);
    EXPECT_EQ(std::string(b.path), folder);
    FSRef root{};
    std::strcpy(root.path, "/");
    EXPECT_EQ(GetParentDirectory(&root, &b), fnfErr);

    char path[4096];
    std::string want = folder + "/f";
    // The buffer size counts the null: length+1 fits, while length alone answers -50 and leaves an
    // empty string.
    EXPECT_EQ(OSX_MakeCompletePathnameFromRef(path, int16_t(want.size() + 1), &a), 0);
    EXPECT_EQ(std::string(path), want);
    EXPECT_EQ(OSX_MakeCompletePathnameFromRef(path, int16_t(want.size()), &a), -50);
    EXPECT_STREQ(path, "");

    struct stat st;
    ASSERT_EQ(stat(a.path, &st), 0);
    // The modification time is set to 1000 seconds and the access time is left alone, so the
    // update to now can be seen.
    struct timespec old[2] = {{0, UTIME_OMIT}, {1000, 0}};
    utimensat(AT_FDCWD, a.path, old, 0);
    EXPECT_EQ(MacSetModDateToNow(&a), 0);
    ASSERT_EQ(stat(a.path, &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, time(nullptr) - 60);
}

// A file matches by its type code or by ending in the extension, in any letter case. A bare "m9w"
// without the dot does not match, and neither does the extension anywhere but at the end.
TEST(FinderInfo, KindMatchesByTypeOrExtensionAnyCase) {
    struct Case {
        const char* name;
        const char* type;
        bool want;
    } cases[] = {
        {"look.m9w", "TEXT", true}, {"OLD.M9W", "TEXT", true}, {"notes.txt", "TEXT", false},
        {"untitled", "Hq1S", true}, {"x.m9w.bak", "????", false}, {"notes on .m9w.txt", "TEXT", false},
        {".m9w", "TEXT", true},     {"a.m9wx", "TEXT", false},   {"m9w", "TEXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bool(MacFileKindMatches(c.name, Code(c.type), ".m9w", Code("Hq1S"))), c.want) << c.name;
}

// SetResource truncates after writing, so a shorter resource fully replaces a longer one. Resource
// reads the sidecar directly with ReadAppleDouble.
struct CopyFixture : ::testing::Test {
    std::string folder = FreshFolder();
    FSRef src{}, dst{};

    void SetResource(FSRef* ref, const std::string& bytes) {
        int16_t fork = 0;
        ASSERT_EQ(OpenAFileMacRef_resfork(ref, &fork, 1), 0);
        ASSERT_EQ(wrCStringWithoutNull(bytes.c_str(), fork), 0);
        ASSERT_EQ(TruncateFile(fork), 0);
        ASSERT_EQ(VekCloseFile(fork), 0);
    }
    std::string Resource(FSRef* ref) {
        AppleDoubleInfo info;
        EXPECT_EQ(ReadAppleDouble(ref->path, &info), 0);
        return std::string(info.resourceFork.begin(), info.resourceFork.end());
    }
};

// The destination is longer in both forks and has its own codes. After the copy it must match the
// source exactly and carry a fresh modification time.
TEST_F(CopyFixture, CopyOntoALongerFileLeavesAnExactCopyOfBothForks) {
    WriteAll(folder + "/src", "short data");
    WriteAll(folder + "/dst", std::string(5000, 'L'));
    src = RefOf(folder + "/src"), dst = RefOf(folder + "/dst");
    SetResource(&src, "src res");
    SetResource(&dst, std::string(3000, 'R'));
    // The fields in order are type, creator, flags, location {v, h} and a last field set to 0.
    FileInfo info{Code("Hq1S"), 0x53406EB6, kHasCustomIcon, {5, 6}, 0};
    ASSERT_EQ(nuSetFileInfo(&src, &info), 0);
    ASSERT_EQ(MacApplyTypeCreator_ref(&dst, Code("8BPS"), Code("8BIM")), 0);
    struct timespec old[2] = {{0, UTIME_OMIT}, {1000, 0}};
    utimensat(AT_FDCWD, dst.path, old, 0);

    EXPECT_EQ(MacCopyFromTo(&src, &dst), 0);
    EXPECT_EQ(ReadAll(dst.path), ReadAll(src.path));
    EXPECT_EQ(Resource(&dst), "src res");
    FileInfo back{};
    ASSERT_EQ(nuGetFileInfo(&dst, &back), 0);
    EXPECT_EQ(back.fileType, Code("Hq1S"));
    EXPECT_EQ(back.fileCreator, 0x53406EB6u);
    EXPECT_EQ(back.finderFlags, kHasCustomIcon);
    EXPECT_EQ(back.location.v, 5);
    struct stat st;
    ASSERT_EQ(stat(dst.path, &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, time(nullptr) - 60);

    // A source without forks or Finder information leaves none behind.
    WriteAll(folder + "/bare", "b");
    FSRef bare = RefOf(folder + "/bare");
    // Copying from a file with no sidecar removes the destination's sidecar.
    EXPECT_EQ(MacCopyFromTo(&bare, &dst), 0);
    EXPECT_EQ(ReadAll(dst.path), std::vector<uint8_t>{'b'});
    EXPECT_FALSE(Exists(folder + "/._dst"));
}

// A missing source answers fnfErr before the destination is touched.
TEST_F(CopyFixture, CopyFailuresAreReportedAndLeaveTheDestination) {
    WriteAll(folder + "/dst", "keep me");
    dst = RefOf(folder + "/dst");
    std::snprintf(src.path, sizeof src.path, "%s/missing", folder.c_str());
    EXPECT_EQ(MacCopyFromTo(&src, &dst), fnfErr);
    EXPECT_EQ(ReadAll(dst.path), (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

    WriteAll(folder + "/src", "x");
    src = RefOf(folder + "/src");
    int16_t in = 0, out = 0;
    ASSERT_EQ(OpenAFileRef(&src, &in, 0, kFileKindRead), 0);
    ASSERT_EQ(OpenAFileRef(&dst, &out, 1, kFileKindCopyDestination), 0);
    char buffer[16];
    // A null buffer or a size of 0 answers -50. The destination ends as the single byte 'x', so
    // nothing of its seven old bytes survives the copy.
    EXPECT_EQ(VekCopyFork(in, out, nullptr, 16), -50);
    EXPECT_EQ(VekCopyFork(in, out, buffer, 0), -50);
    EXPECT_EQ(VekCopyFork(in, out, buffer, 1), 0);  // one byte at a time still copies it all
    VekCloseFile(in);
    EXPECT_EQ(VekCloseFile(out), 0);
    EXPECT_EQ(ReadAll(dst.path), std::vector<uint8_t>{'x'});
}

}  // namespace
