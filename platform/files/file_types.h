// The File Manager's records as this build keeps them: a file is named by its
// absolute path, Finder information is the 16-byte record the Finder keeps,
// and the status codes are the File Manager's.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

// A file or folder, by absolute POSIX path (UTF-8, the on-disk form). Plain
// bytes so it can sit inside records that are copied wholesale.
struct FSRef {
    char path[4096];
};

// The older file specification: volume, parent folder and a Mac OS Roman
// name of at most 63 characters (length-prefixed).
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;
    unsigned char name[64];
};

// The Finder's 16 bytes: type, creator, flags, icon position, reserved.
struct FileInfo {
    OSType fileType;
    OSType fileCreator;
    uint16_t finderFlags;
    Point location;
    uint16_t reservedField;
};

// What a catalog lookup gives: the Finder information as stored (big-endian
// bytes), the extended Finder information, and the data fork's length.
struct FSCatalogInfo {
    uint8_t finderInfo[16];
    uint8_t extFinderInfo[16];
    uint16_t nodeFlags;  // kFSNodeIsDirectoryMask when a folder
    int64_t dataLogicalSize;
};

constexpr uint16_t kFSNodeIsDirectoryMask = 0x0010;
constexpr uint16_t kHasCustomIcon = 0x0400;

// File Manager status codes this layer answers.
enum : int16_t {
    dskFulErr = -34,
    ioErr = -36,
    bdNamErr = -37,
    eofErr = -39,
    posErr = -40,
    tmfoErr = -42,
    fnfErr = -43,
    wPrErr = -44,
    dupFNErr = -48,
    rfNumErr = -51,
    permErr = -54,
    wrPermErr = -61,
    dirNFErr = -120,
    notAFileErr = -1302,
    afpAccessDenied = -5000,
};
constexpr int16_t kFileParamErr = -50;
constexpr int16_t kFileMemFullErr = -108;

// Maps an errno value to the nearest File Manager status.
int16_t OSErrFromErrno(int e);
