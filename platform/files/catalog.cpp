/*
 * Converts between the 16-byte big-endian Finder record and FileInfo, and fills or updates catalog
 * information from stat and the file's AppleDouble sidecar. GetCatalogInfo and SetFinderInfoBytes
 * both go through ReadAppleDouble: reading splits the sidecar's 32 Finder bytes into Finder and
 * extended Finder information, and writing replaces only the first 16, sending the rest of the
 * sidecar back as read. FSPathMakeRef turns a path into an FSRef holding its resolved absolute
 * form.
 */
#include "platform/files/catalog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/files/appledouble.h"

namespace {
// Unlike big_endian::Put32, which appends to a vector, these helpers write in place into a fixed
// record.
uint32_t Get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void Put32(uint8_t* p, uint32_t x) { p[0] = uint8_t(x >> 24), p[1] = uint8_t(x >> 16), p[2] = uint8_t(x >> 8), p[3] = uint8_t(x); }
void Put16(uint8_t* p, uint16_t x) { p[0] = uint8_t(x >> 8), p[1] = uint8_t(x); }
}  // namespace

// Offsets follow the stored layout: type 0, creator 4, flags 8, v 10, h 12, reserved 14; the
// coordinates are read unsigned and reinterpreted, so bytes FF FE give location.v -2.
void FileInfoFromBytes(const uint8_t b[16], FileInfo* info) {
    info->fileType = Get32(b);
    info->fileCreator = Get32(b + 4);
    info->finderFlags = Get16(b + 8);
    info->location.v = int16_t(Get16(b + 10));
    info->location.h = int16_t(Get16(b + 12));
    info->reservedField = Get16(b + 14);
}

void FileInfoToBytes(const FileInfo& info, uint8_t b[16]) {
    Put32(b, info.fileType);
    Put32(b + 4, info.fileCreator);
    Put16(b + 8, info.finderFlags);
    Put16(b + 10, uint16_t(info.location.v));
    Put16(b + 12, uint16_t(info.location.h));
    Put16(b + 14, info.reservedField);
}

int16_t GetCatalogInfo(const char* path, FSCatalogInfo* info) {
    // Zeroed first, so an error return or a file without a sidecar leaves no stale bytes, and a
    // folder keeps dataLogicalSize 0.
    std::memset(info, 0, sizeof *info);
    struct stat st;
    if (stat(path, &st) != 0) return OSErrFromErrno(errno);
    if (S_ISDIR(st.st_mode)) info->nodeFlags |= kFSNodeIsDirectoryMask;
    else info->dataLogicalSize = int64_t(st.st_size);
    AppleDoubleInfo ad;
    int16_t e = ReadAppleDouble(path, &ad);
    if (e != 0) return e;
    std::memcpy(info->finderInfo, ad.finderInfo, 16);
    std::memcpy(info->extFinderInfo, ad.finderInfo + 16, 16);
    return 0;
}

int16_t SetFinderInfoBytes(const char* path, const uint8_t finderInfo[16]) {
    struct stat st;
    if (stat(path, &st) != 0) return OSErrFromErrno(errno);
    AppleDoubleInfo ad;
    int16_t e = ReadAppleDouble(path, &ad);
    // A damaged sidecar holds nothing worth keeping; a fresh one replaces it.
    if (e != 0 && e != ioErr) return e;
    // Only bytes 0..15 change; the extended information at 16..31, the resource fork, the tail and
    // other entries go back as they were read.
    std::memcpy(ad.finderInfo, finderInfo, 16);
    return WriteAppleDouble(path, ad);
}

int16_t FSPathMakeRef(const char* path, FSRef* ref) {
    if (!path || !ref) return kFileParamErr;
    struct stat st;
    if (stat(path, &st) != 0) return OSErrFromErrno(errno);
    // realpath resolves links and dot components into a malloc'd string, freed on both paths
    // below.
    char* real = realpath(path, nullptr);
    if (!real) return OSErrFromErrno(errno);
    size_t n = std::strlen(real);
    // Room is needed for the terminator: a 4095-byte path fits, a 4096-byte one gets bdNamErr.
    if (n >= sizeof ref->path) {
        free(real);
        return bdNamErr;
    }
    std::memcpy(ref->path, real, n + 1);
    free(real);
    return 0;
}
