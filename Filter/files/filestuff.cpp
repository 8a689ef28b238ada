/*
 * Creates and finds files and folders named by path-backed FSRefs, reads and writes their Finder
 * information, converts their names between Mac OS Roman and disk form, and copies forks from one
 * file onto another. RefCreateCore sits under every creator: it joins the folder path and the disk
 * name, then either only probes with lstat (keep 0) or creates exclusively, and it counts an entry
 * that is already there as success, reported through *existed. The copiers open each fork with
 * OpenAFileMacRef or its resource-fork variant, stream it with VekCopyFork, keep the first
 * failure, and stamp the destination's modification date last.
 */
#include "Filter/files/filestuff.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Filter/files/CandPstrings.h"
#include "Filter/files/filecore.h"
#include "platform/files/catalog.h"
#include "platform/files/folders.h"
#include "platform/files/forks.h"
#include "platform/files/macroman.h"

namespace {

// Each of these null-argument statuses serves one group of callers: catalog conversion, folder
// creation, parent lookup and creation.
constexpr OSErr kMissingCatalogArgument = 394;
constexpr OSErr kMissingDirArgument = 396;
constexpr OSErr kMissingParentArgument = 398;
constexpr OSErr kMissingCreateArgument = 399;

// The path and its terminator must fit, so a path of exactly sizeof path bytes is refused. On
// false the ref is left untouched.
bool SetRef(FSRef* ref, const std::string& path) {
    if (path.size() >= sizeof ref->path) return false;
    std::memcpy(ref->path, path.c_str(), path.size() + 1);
    return true;
}

// An empty string comes back for a path that ends in a slash. MacRefToCString relies on this to
// reject such a path.
std::string LastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(slash + 1) : std::string(path);
}

// A nonzero status from the locator passes through unchanged, and bdNamErr means the path does not
// fit in a ref.
OSErr FolderRef(int16_t (*where)(std::string*), FSRef* folder) {
    std::string path;
    OSErr e = where(&path);
    if (e != 0) return e;
    return SetRef(folder, path) ? OSErr(0) : bdNamErr;
}

}  // namespace

OSErr RefCreateCore(FSRef* folder, const char* name, FSRef* out, int32_t isFolder, unsigned char* existed,
                    FSSpec* fsSpec, unsigned char keep) {
    if (!folder || !out || !name) return kMissingCreateArgument;
    if (existed) *existed = 0;
    std::string diskName;
    OSErr e = MacNameToDiskName(name, &diskName);
    if (e != 0) return e;
    std::string path = std::string(folder->path);
    // A slash is added only when the folder path lacks one, so "/a" and "/a/" both give "/a/name".
    // An empty folder path gives "/name".
    if (path.empty() || path.back() != '/') path += '/';
    path += diskName;
    // The length is checked before any disk access, so each later SetRef is sure to succeed.
    if (path.size() >= sizeof out->path) return bdNamErr;

    struct stat st;
    // lstat treats a symbolic link as existing even when its target is missing. A missing entry
    // gives fnfErr and leaves out untouched, and fsSpec is never filled by a probe.
    if (!keep) {
        // A probe looks without making anything.
        if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
        SetRef(out, path);
        if (existed) *existed = 1;
        return 0;
    }
    int made;
    // Only isFolder 1 makes a folder; any other value makes a file.
    if (isFolder == 1) {
        made = mkdir(path.c_str(), 0777);
    } else {
        // O_EXCL means an existing file is never opened or truncated: the failure with EEXIST
        // leads to the already-there branch. The result of close becomes made, so a failed close
        // is reported through errno like a failed create.
        made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) made = close(made);
    }
    if (made == 0) {
        SetRef(out, path);
        if (isFolder != 1) ForkNoteCreatedFile(path.c_str());
        // fsSpec is filled only for an entry made just now, and the status of filling it is
        // dropped.
        if (fsSpec) MacGetSpecFromRef(fsSpec, out);
        return 0;
    }
    // An existing entry of either kind is accepted, even a file where a folder was asked for, or
    // the reverse.
    if (errno == EEXIST) {
        SetRef(out, path);
        if (existed) *existed = 1;
        return 0;
    }
    return OSErrFromErrno(errno);
}

// keep 0 only probes; any other value creates the file.
OSErr CreateNewFileRefFromParentRefAndCName(FSRef* folder, const char* name, FSRef* out, unsigned char keep) {
    return RefCreateCore(folder, name, out, 0, nullptr, nullptr, keep);
}

OSErr CreateNewFolderRefFromParentRefAndCName(FSRef* folder, const char* name, FSRef* out) {
    return RefCreateCore(folder, name, out, 1, nullptr, nullptr, 1);
}

OSErr VekDirCreate(FSRef* folder, const char* name, FSRef* out) {
    if (!folder || !name || !out) return kMissingDirArgument;
    return CreateNewFolderRefFromParentRefAndCName(folder, name, out);
}

// ext holds the extension with its dot, or is empty. The stem is cut at the last dot only when an
// extension was found, so "notes", 2 gives "notes 2". ext is sized to the whole name, so any
// suffix fits.
void GenerateRenumbered_C_Filename(char* out, const char* name, int32_t number) {
    std::string stem(name);
    std::vector<char> ext(stem.size() + 1);
    get_extender_with_dot(ext.data(), name);
    if (ext[0]) stem.resize(stem.rfind('.'));
    std::sprintf(out, "%s %d%s", stem.c_str(), int(number), ext.data());
}

OSErr CreateNewFileRef_noncolliding(FSRef* folder, const char* name, FSRef* out, FSSpec* fsSpec) {
    if (!folder || !out || !name) return kMissingCreateArgument;
    // The 16 extra bytes cover " ", up to three digits and the terminator, because the stem and
    // ext together are never longer than the name.
    std::vector<char> candidate(std::strlen(name) + 16);
    for (int32_t n = 1; n <= 999; ++n) {
        if (n == 1) std::strcpy(candidate.data(), name);
        else GenerateRenumbered_C_Filename(candidate.data(), name, n);
        unsigned char existed = 0;
        OSErr e = RefCreateCore(folder, candidate.data(), out, 0, &existed, fsSpec, 1);
        // Any failure other than an existing entry, such as bdNamErr, ends the search at once
        // without trying the next number. After dupFNErr, out names the last candidate tried.
        if (e != 0) return e;
        if (!existed) return 0;
    }
    return dupFNErr;
}

OSErr GetPrefsFileRefC_for_reading(FSRef* out, const char* name) {
    FSRef folder;
    if (FolderRef(PreferencesFolderPath, &folder) != 0) return fnfErr;
    unsigned char existed = 0;
    // The probe's own status is ignored and only *existed decides the answer, so any lstat
    // failure, like a failure to find the folder, reads as fnfErr.
    RefCreateCore(&folder, name, out, 0, &existed, nullptr, 0);
    return existed ? OSErr(0) : fnfErr;
}

OSErr GetPrefsFileRefC_for_writing(FSRef* out, const char* name) {
    FSRef folder;
    OSErr e = FolderRef(PreferencesFolderPath, &folder);
    if (e != 0) return e;
    // An existing file is taken as it is, and the answer is 0.
    return RefCreateCore(&folder, name, out, 0, nullptr, nullptr, 1);
}

// Trailing slashes are dropped first, so "/a/b/" gives "/a" and "/a" gives "/". A relative name
// with no slash gives fnfErr. stat is applied to the file itself, so a missing file fails with its
// errno status, and parent is not set on any failure.
OSErr GetParentDirectory(FSRef* file, FSRef* parent) {
    if (!file || !parent) return kMissingParentArgument;
    std::string path(file->path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (path == "/" || slash == std::string::npos) return fnfErr;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return OSErrFromErrno(errno);
    SetRef(parent, slash == 0 ? std::string("/") : path.substr(0, slash));
    return 0;
}

OSErr MacApplyTypeCreator_ref(FSRef* file, uint32_t type, uint32_t creator) {
    FileInfo info;
    OSErr e = nuGetFileInfo(file, &info);
    if (e != 0 && e != ioErr) return e;
    // ioErr is taken as having no Finder information yet. The write then starts from a zeroed
    // FileInfo, while any other success keeps the existing flags and sets only the type and
    // creator.
    if (e == ioErr) info = FileInfo{};
    info.fileType = type;
    info.fileCreator = creator;
    return nuSetFileInfo(file, &info);
}

OSErr nuGetFileInfo(FSRef* file, FileInfo* info) {
    if (!file || !info) return kFileParamErr;
    FSCatalogInfo catalog;
    OSErr e = GetCatalogInfo(file->path, &catalog);
    FileInfoFromBytes(catalog.finderInfo, info);
    return e;
}

// The Finder information is written as its 16-byte encoded form.
OSErr nuSetFileInfo(FSRef* file, const FileInfo* info) {
    if (!file || !info) return kFileParamErr;
    uint8_t bytes[16];
    FileInfoToBytes(*info, bytes);
    return SetFinderInfoBytes(file->path, bytes);
}

OSErr CatalogInfo_to_FileInfo(const FSCatalogInfo* catalog, FileInfo* info) {
    if (!catalog || !info) return kMissingCatalogArgument;
    FileInfoFromBytes(catalog->finderInfo, info);
    return 0;
}

OSErr MacSetModDateToNow(FSRef* file) {
    if (!file) return kFileParamErr;
    // The access time is kept (UTIME_OMIT) and the modification time is set to now. A relative
    // path resolves from the working directory.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    // A link in the private folders is never followed, not even to touch.
    const int flags = InPrivateFolder(file->path) ? AT_SYMLINK_NOFOLLOW : 0;
    return utimensat(AT_FDCWD, file->path, times, flags) == 0 ? OSErr(0) : OSErrFromErrno(errno);
}

Boolean MacRefToCString(FSRef* file, char* out, int32_t capacity) {
    if (!file || !out) return 0;
    // When capacity is positive, out is emptied first, so every false answer leaves an empty
    // string. The size comparison is done in int64_t so that roman.size() + 1 cannot overflow.
    if (capacity > 0) out[0] = 0;
    std::string disk = LastComponent(file->path);
    std::string roman;
    if (disk.empty() || !UTF8ToMacRoman(disk.data(), disk.size(), &roman)) return 0;
    if (int64_t(roman.size()) + 1 > capacity) return 0;
    std::memcpy(out, roman.c_str(), roman.size() + 1);
    return 1;
}

void FileNameAsPresetName(const FSRef* file, std::string* roman, std::string* shown) {
    roman->clear();
    shown->clear();
    if (!file) return;
    *shown = ValidUTF8(LastComponent(file->path));
    UTF8ToMacRomanWithStandIns(shown->data(), shown->size(), roman);
}

OSErr MacGetSpecFromRef(FSSpec* fsSpec, FSRef* file) {
    if (!fsSpec || !file) return kFileParamErr;
    struct stat st, parentStat;
    if (stat(file->path, &st) != 0) return OSErrFromErrno(errno);
    FSRef parent;
    OSErr e = GetParentDirectory(file, &parent);
    if (e != 0) return e;
    if (stat(parent.path, &parentStat) != 0) return OSErrFromErrno(errno);
    char name[256];
    // The name must be at most 63 Mac OS Roman bytes, because its length goes into the leading
    // byte. vRefNum and parID are the device and parent inode numbers, cut down to the field
    // widths.
    if (!MacRefToCString(file, name, sizeof name) || std::strlen(name) > 63) return bdNamErr;
    fsSpec->vRefNum = int16_t(st.st_dev);
    fsSpec->parID = int32_t(parentStat.st_ino);
    fsSpec->name[0] = uint8_t(std::strlen(name));
    std::memcpy(fsSpec->name + 1, name, fsSpec->name[0]);
    return 0;
}

OSErr OSX_MakeCompletePathnameFromRef(char* out, int16_t capacity, FSRef* file) {
    // Nothing is written when capacity is 0 or less. Otherwise out is emptied before the fit
    // check; a 9-byte path needs a capacity of 10.
    if (!out || !file || capacity <= 0) return kFileParamErr;
    out[0] = 0;
    size_t n = std::strlen(file->path);
    if (int32_t(n) + 1 > capacity) return kFileParamErr;
    std::memcpy(out, file->path, n + 1);
    return 0;
}

Boolean MacFileKindMatches(const char* name, OSType type, const char* extension, OSType target) {
    // A matching type wins whatever the name is. Otherwise the extension is compared, case folded,
    // with the last e characters of the name.
    if (type == target) return 1;
    // The name must end in the extension: "look.m9w.txt" is a text file.
    const int32_t n = vek_PIstrlen(name), e = vek_PIstrlen(extension);
    return e > 0 && n >= e && AMatchesB_nocase(extension, name, e, n - e);
}

OSErr VekCopyFork(int16_t source, int16_t destination, void* buffer, int32_t bufferSize) {
    if (!buffer || bufferSize <= 0) return kFileParamErr;
    int64_t remaining = 0;
    OSErr first = ForkGetSize(source, &remaining);
    if (first != 0) return first;
    auto note = [&first](OSErr e) {
        if (first == 0) first = e;
    };
    note(ForkSetPosition(source, 0));
    note(ForkSetPosition(destination, 0));
    while (remaining > 0 && first == 0) {
        int32_t step = remaining < bufferSize ? int32_t(remaining) : bufferSize;
        int32_t got = 0;
        note(ForkRead(source, step, buffer, &got));
        note(ForkWrite(destination, got, buffer));
        // remaining drops by step even after a short read, so the loop ends at the source's size.
        // Only got bytes are written. For 5000 bytes and a 2048-byte buffer the steps are 2048,
        // 2048 and 904.
        remaining -= step;
    }
    // The truncate is attempted even after a failure, so the destination ends at the bytes written
    // and loses its old tail.
    note(ForkTruncateAtMark(destination));
    return first;
}

namespace {

// One fork of source over the same fork of destination: the first failure
// of the opens, the copy and the destination's close, or 0.
OSErr CopyOneFork(FSRef* source, FSRef* destination, bool resource, std::vector<char>* buffer) {
    int16_t in = 0, out = 0;
    const OSErr a = resource ? OpenAFileMacRef_resfork(source, &in, 0) : OpenAFileMacRef(source, &in, 0, kFileKindRead);
    const OSErr b = resource ? OpenAFileMacRef_resfork(destination, &out, 1)
                             : OpenAFileMacRef(destination, &out, 1, kFileKindCopyDestination);
    // A failure to open the source is reported ahead of one for the destination.
    OSErr first = a != 0 ? a : b;
    if (a == 0 && b == 0) first = VekCopyFork(in, out, buffer->data(), int32_t(buffer->size()));
    // The status of closing the source is dropped.
    if (a == 0) VekCloseFile(in);
    if (b == 0) {
        // A written fork's new content takes its place only at close, so the close can fail after
        // a good copy and its status counts.
        const OSErr closed = VekCloseFile(out);
        if (first == 0) first = closed;
    }
    return first;
}

}  // namespace

OSErr crappycopy(FSRef* source, FSRef* destination) {
    if (!source || !destination) return kFileParamErr;
    std::vector<char> buffer(2048);
    OSErr first = 0;
    auto note = [&first](OSErr e) {
        if (first == 0) first = e;
    };
    // The data fork is copied first, then the resource fork. A failure on the data fork does not
    // stop the resource fork, and one 2048-byte buffer serves both.
    for (int resource = 0; resource < 2; ++resource) note(CopyOneFork(source, destination, resource != 0, &buffer));
    FileInfo info;
    OSErr e = nuGetFileInfo(source, &info);
    note(e);
    // Finder information is copied only when it could be read, and a failed read is still
    // recorded.
    if (e == 0) note(nuSetFileInfo(destination, &info));
    OSErr dated = MacSetModDateToNow(destination);
    // The date is always stamped, but its failure is reported only when nothing earlier failed.
    return first != 0 ? first : dated;
}

OSErr MacCopyDataForkFromTo(FSRef* source, FSRef* destination) {
    if (!source || !destination) return kFileParamErr;
    std::vector<char> buffer(2048);
    const OSErr copied = CopyOneFork(source, destination, false, &buffer);
    const OSErr dated = MacSetModDateToNow(destination);
    return copied != 0 ? copied : dated;
}

OSErr MacCopyFromTo(FSRef* source, FSRef* destination) { return crappycopy(source, destination); }
