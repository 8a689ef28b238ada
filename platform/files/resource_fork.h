// The classic resource file a resource fork holds: a 256-byte header, the
// resources' data, and the map naming each by type and id. Read whole and
// written whole; the fork itself lives in the file's AppleDouble sidecar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mac/mac_types.h"

struct ResourceEntry {
    OSType type;
    int16_t id;
    uint8_t attributes;
    bool named;
    std::string name;  // a Pascal string's bytes, at most 255
    std::vector<uint8_t> data;
};

struct ResourceFile {
    uint16_t attributes = 0;  // the map's file attributes
    std::vector<ResourceEntry> resources;
};

// An empty fork is an empty resource file. False when the bytes are not a
// well-formed resource file: a header, map, list or datum reaching outside
// the fork, lists that contradict each other, the data and the map sharing
// bytes, or two references sharing a resource's bytes. What it keeps is
// never more than the fork's bytes.
bool ParseResourceFork(const uint8_t* data, size_t size, ResourceFile* file);

// The fork's bytes; false when the resources do not fit the format's
// 24-bit data offsets or 16-bit counts. A file without resources gives an
// empty fork.
bool SerializeResourceFork(const ResourceFile& file, std::vector<uint8_t>* out);

// The resource of that type and id, or null.
ResourceEntry* FindResource(ResourceFile* file, OSType type, int16_t id);
// Removes every resource of that type and id; how many went.
size_t RemoveResource(ResourceFile* file, OSType type, int16_t id);
