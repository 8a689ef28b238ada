// The Finder information and resource fork of a file, kept beside it in an
// AppleDouble sidecar "._name" (the layout macOS itself writes on volumes
// without forks, so the Finder and archivers read it as theirs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AppleDoubleEntry {
    uint32_t id;
    std::vector<uint8_t> bytes;
};

struct AppleDoubleInfo {
    // Entry 9: FInfo then FXInfo, big-endian; zero when the file has none.
    uint8_t finderInfo[32] = {};
    // Entry 2.
    std::vector<uint8_t> resourceFork;
    // What macOS keeps behind the 32 bytes of entry 9 (extended attributes),
    // with the offset entry 9 had, since that data holds absolute offsets.
    std::vector<uint8_t> finderInfoTail;
    uint32_t finderInfoOffset = 0;
    // Entries of other ids, carried along unchanged.
    std::vector<AppleDoubleEntry> others;
};

// "dir/._name" for "dir/name".
std::string SidecarPath(const std::string& filePath);

// 0 with the sidecar's contents, or an empty record when the file has no
// sidecar (or a "._name" that is not one). ioErr when the sidecar is
// damaged: an entry reaching outside the file or into its entry table, or
// two entries sharing bytes.
int16_t ReadAppleDouble(const std::string& filePath, AppleDoubleInfo* info);

// Replaces the sidecar as a whole (through a temporary file renamed into
// place); removes it when nothing is left to keep. dupFNErr when "._name" is
// a file of someone else's (no AppleDouble header), which is left alone.
int16_t WriteAppleDouble(const std::string& filePath, const AppleDoubleInfo& info);

// Removes the sidecar of the file, when there is one of ours.
int16_t RemoveAppleDouble(const std::string& filePath);

// Parses sidecar bytes; false when they are not a well-formed AppleDouble
// file. What it keeps is never more than `size` bytes of entry data.
// Exposed for tests and the fuzzer.
bool ParseAppleDouble(const uint8_t* data, size_t size, AppleDoubleInfo* info);
