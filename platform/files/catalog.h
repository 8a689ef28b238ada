// Catalog information of a file: what the file system knows plus the Finder
// information of its AppleDouble sidecar.
#pragma once

#include <cstdint>

#include "platform/files/file_types.h"

// fnfErr when nothing is at the path; ioErr when its sidecar is damaged.
int16_t GetCatalogInfo(const char* path, FSCatalogInfo* info);

// Replaces the 16 bytes of Finder information (big-endian, as stored),
// keeping the extended Finder information and the resource fork.
int16_t SetFinderInfoBytes(const char* path, const uint8_t finderInfo[16]);

// The 16 stored bytes to and from the record.
void FileInfoFromBytes(const uint8_t bytes[16], FileInfo* info);
void FileInfoToBytes(const FileInfo& info, uint8_t bytes[16]);

// The reference of what is at a path (made absolute); fnfErr when nothing is.
int16_t FSPathMakeRef(const char* path, FSRef* ref);
