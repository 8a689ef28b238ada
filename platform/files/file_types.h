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

// The older kind of file reference (FSSpec): volume, parent folder and a Mac OS Roman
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
constexpr int16_t dskFulErr = -34;
constexpr int16_t ioErr = -36;
constexpr int16_t bdNamErr = -37;
constexpr int16_t eofErr = -39;
constexpr int16_t posErr = -40;
constexpr int16_t tmfoErr = -42;
constexpr int16_t fnfErr = -43;
constexpr int16_t wPrErr = -44;
constexpr int16_t dupFNErr = -48;
constexpr int16_t rfNumErr = -51;
constexpr int16_t permErr = -54;
constexpr int16_t wrPermErr = -61;
constexpr int16_t dirNFErr = -120;
constexpr int16_t notAFileErr = -1302;
constexpr int16_t afpAccessDenied = -5000;
constexpr int16_t kFileParamErr = -50;
constexpr int16_t kFileMemFullErr = -108;

// Maps an errno value to the nearest File Manager status.
int16_t OSErrFromErrno(int e);
