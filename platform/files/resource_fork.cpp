/*
 * Reads and writes a resource fork's bytes as a ResourceFile, and finds or removes its entries by
 * type and id. Parsing checks every header, map, list, name and datum against the fork's bounds in
 * a first pass, then copies in a second pass over the same references, so a rejected fork leaves
 * an empty ResourceFile. Serializing groups entries by type and builds the data, references, names
 * and type list in separate buffers. It then lays out the header, padding, data and map in that
 * order. All multi-byte fields are big-endian.
 */
#include "platform/files/resource_fork.h"

#include <algorithm>
#include <map>

#include "platform/files/big_endian.h"

namespace {

// The fork header is only 16 bytes, but written data starts 256 bytes in; the serializer
// zero-fills the gap.
constexpr size_t kHeaderBytes = 256;
constexpr size_t kMapHeaderBytes = 28;  // header copy, next map, file ref, attributes, two offsets
constexpr size_t kTypeEntryBytes = 8;
// Each reference holds id (2), name offset (2), attributes (1), a 24-bit data offset (3) and a
// handle (4).
constexpr size_t kReferenceBytes = 12;
// The largest offset a 3-byte reference field can hold; data starting beyond it cannot be written.
constexpr uint32_t kMaxDataOffset = 0xFFFFFF;

using big_endian::Get16;
using big_endian::Get32;
using big_endian::Get24;
using big_endian::Put16;
using big_endian::Put32;

// A span [offset, offset + length) lies inside a block of `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

bool ParseResourceFork(const uint8_t* data, size_t size, ResourceFile* file) {
    *file = ResourceFile{};
    // An empty fork parses as a file with no resources; anything shorter than the 16-byte header
    // is rejected.
    if (size == 0) return true;
    if (size < 16) return false;
    const uint32_t dataOffset = Get32(data), mapOffset = Get32(data + 4);
    const uint32_t dataLength = Get32(data + 8), mapLength = Get32(data + 12);
    // Both offsets must lie past the 16-byte header, and the map must hold its 28-byte header so
    // the list offsets at 24 and 26 can be read.
    if (dataOffset < 16 || !Inside(dataOffset, dataLength, size) || !Inside(mapOffset, mapLength, size) ||
        mapLength < kMapHeaderBytes || mapOffset < 16)
        return false;
    // The data and the map are apart.
    if (dataLength != 0 && uint64_t(dataOffset) < uint64_t(mapOffset) + mapLength &&
        uint64_t(mapOffset) < uint64_t(dataOffset) + dataLength)
        return false;
    const uint8_t* map = data + mapOffset;
    // Both list offsets count from the map's start; the type list needs room for at least its
    // 2-byte count.
    const uint16_t typeListOffset = Get16(map + 24), nameListOffset = Get16(map + 26);
    if (!Inside(typeListOffset, 2, mapLength) || nameListOffset > mapLength) return false;
    const uint8_t* typeList = map + typeListOffset;
    // The count is stored minus one: a stored 2 gives 3 types, and a stored 0xFFFF wraps to 0
    // after the mask.
    const size_t typeCount = (Get16(typeList) + 1u) & 0xFFFFu;  // 0xFFFF: none
    // 64-bit arithmetic keeps count times 8 from wrapping before the bound check.
    if (!Inside(uint64_t(typeListOffset) + 2, uint64_t(typeCount) * kTypeEntryBytes, mapLength)) return false;

    // First every reference is checked, and the resources' data must not
    // share a byte: each reference then takes bytes of its own, so the
    // resources read are never more than the fork (many references to one
    // resource would otherwise copy it once each).
    struct Span {
        uint32_t at, length;
    };
    std::vector<Span> spans;
    uint64_t nameBytes = 0;
    for (size_t t = 0; t < typeCount; ++t) {
        const uint8_t* entry = typeList + 2 + t * kTypeEntryBytes;
        // Reference counts are also stored minus one, so 0 means one reference and 0xFFFF means
        // 65536.
        const size_t count = Get16(entry + 4) + 1u;
        // Reference list offsets count from the type list's start, not the map's.
        const uint64_t refs = uint64_t(typeListOffset) + Get16(entry + 6);
        if (!Inside(refs, uint64_t(count) * kReferenceBytes, mapLength)) return false;
        // Each resource takes at least its length word.
        if (spans.size() + count > dataLength / 4) return false;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* ref = map + refs + k * kReferenceBytes;
            const uint16_t nameOffset = Get16(ref + 2);
            if (nameOffset != 0xFFFF) {
                const uint64_t name = uint64_t(nameListOffset) + nameOffset;
                // A name is a Pascal string: its length byte and that many bytes must both lie
                // inside the map.
                if (!Inside(name, 1, mapLength) || !Inside(name + 1, map[name], mapLength)) return false;
                nameBytes += 1u + map[name];
                // The running total over all named references must fit in the name list, so
                // references sharing one name cannot multiply the bytes copied.
                if (nameBytes > mapLength - nameListOffset) return false;
            }
            const uint32_t at = Get24(ref + 5);
            // Data offsets count from the data block; the 4-byte length word must fit before the
            // length it holds is read.
            if (!Inside(at, 4, dataLength)) return false;
            const uint32_t length = Get32(data + dataOffset + at);
            if (!Inside(uint64_t(at) + 4, length, dataLength)) return false;
            spans.push_back({at, 4 + length});
        }
    }
    // Sorting by offset means overlap only needs checking between neighbours. Example: spans at 0
    // length 10 and at 8 length 6 are rejected because 8 < 10.
    std::vector<Span> sorted = spans;
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
    for (size_t k = 1; k < sorted.size(); ++k)
        if (uint64_t(sorted[k].at) < uint64_t(sorted[k - 1].at) + sorted[k - 1].length) return false;

    // Reached only after every check has passed; the file attributes sit at map offset 22.
    file->attributes = Get16(map + 22);
    file->resources.reserve(spans.size());
    // This pass walks the same type and reference lists as the first, so every offset used here
    // was already validated.
    for (size_t t = 0; t < typeCount; ++t) {
        const uint8_t* entry = typeList + 2 + t * kTypeEntryBytes;
        const OSType type = Get32(entry);
        const size_t count = Get16(entry + 4) + 1u;
        const uint64_t refs = uint64_t(typeListOffset) + Get16(entry + 6);
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* ref = map + refs + k * kReferenceBytes;
            ResourceEntry r;
            r.type = type;
            // Ids are signed 16-bit values.
            r.id = int16_t(Get16(ref));
            const uint16_t nameOffset = Get16(ref + 2);
            r.attributes = ref[4];
            const uint32_t at = Get24(ref + 5);
            // A name offset of 0xFFFF marks a reference without a name.
            r.named = nameOffset != 0xFFFF;
            if (r.named) {
                const uint64_t name = uint64_t(nameListOffset) + nameOffset;
                r.name.assign(reinterpret_cast<const char*>(map + name + 1), map[name]);
            }
            const uint32_t length = Get32(data + dataOffset + at);
            const uint8_t* p = data + dataOffset + at + 4;
            r.data.assign(p, p + length);
            file->resources.push_back(std::move(r));
        }
    }
    return true;
}

bool SerializeResourceFork(const ResourceFile& file, std::vector<uint8_t>* out) {
    out->clear();
    // A file without resources gives empty output, which ParseResourceFork reads back as an empty
    // file.
    if (file.resources.empty()) return true;

    // Types in the order they first appear; each type's references in order.
    std::vector<OSType> types;
    // The map only groups entries; output order comes from the types vector, in order of first
    // appearance.
    std::map<OSType, std::vector<const ResourceEntry*>> byType;
    for (const ResourceEntry& r : file.resources) {
        // A name's length must fit its one-byte Pascal prefix.
        if (r.name.size() > 255) return false;
        auto& list = byType[r.type];
        if (list.empty()) types.push_back(r.type);
        list.push_back(&r);
        // A type can hold at most 65536 references, since the count is written minus one in 16
        // bits.
        if (list.size() > 0x10000) return false;
    }
    if (types.size() > 0x10000) return false;

    std::vector<uint8_t> body;
    std::vector<uint8_t> names;
    std::vector<uint8_t> refs;
    std::vector<uint8_t> typeList;
    Put16(&typeList, uint16_t(types.size() - 1));
    // Reference offsets count from the type list's start, which is its 2-byte count plus every
    // type entry; the first type's references begin right after it.
    const size_t typeListBytes = 2 + types.size() * kTypeEntryBytes;
    for (OSType type : types) {
        const auto& list = byType[type];
        const size_t refsAt = typeListBytes + refs.size();
        // The offset is written in a 16-bit field.
        if (refsAt > 0xFFFF) return false;
        Put32(&typeList, type);
        Put16(&typeList, uint16_t(list.size() - 1));
        Put16(&typeList, uint16_t(refsAt));
        for (const ResourceEntry* r : list) {
            // Checked before appending, so the offset recorded for this resource is its start and
            // fits 24 bits.
            if (body.size() > kMaxDataOffset) return false;
            const uint32_t at = uint32_t(body.size());
            Put32(&body, uint32_t(r->data.size()));
            body.insert(body.end(), r->data.begin(), r->data.end());
            uint16_t nameAt = 0xFFFF;
            if (r->named) {
                // Name offsets must stay below 0xFFFF, which the reader takes as "unnamed".
                if (names.size() >= 0xFFFF) return false;
                nameAt = uint16_t(names.size());
                names.push_back(uint8_t(r->name.size()));
                names.insert(names.end(), r->name.begin(), r->name.end());
            }
            Put16(&refs, uint16_t(r->id));
            Put16(&refs, nameAt);
            refs.push_back(r->attributes);
            // The 24-bit data offset, high byte first, as the parser reads it with Get24.
            refs.push_back(uint8_t(at >> 16));
            refs.push_back(uint8_t(at >> 8));
            refs.push_back(uint8_t(at));
            Put32(&refs, 0);  // handle
        }
    }
    // Example: one type with one reference gives a 10-byte type list and 12 bytes of references,
    // so the name list starts at 28 + 10 + 12 = 50 from the map's start.
    const size_t nameListAt = kMapHeaderBytes + typeListBytes + refs.size();
    if (nameListAt > 0xFFFF) return false;
    // The map follows the data, which starts at byte 256.
    const uint64_t mapOffset = kHeaderBytes + uint64_t(body.size());
    const uint64_t mapLength = nameListAt + names.size();
    // The header stores the map's offset and length as 32-bit fields, so their sum must fit.
    if (mapOffset + mapLength > 0xFFFFFFFFu) return false;

    std::vector<uint8_t> header;
    Put32(&header, uint32_t(kHeaderBytes));
    Put32(&header, uint32_t(mapOffset));
    Put32(&header, uint32_t(body.size()));
    Put32(&header, uint32_t(mapLength));

    out->reserve(size_t(mapOffset + mapLength));
    out->insert(out->end(), header.begin(), header.end());
    // Pads the 16-byte header with zeros up to byte 256, where the data starts.
    out->resize(kHeaderBytes, 0);
    out->insert(out->end(), body.begin(), body.end());
    out->insert(out->end(), header.begin(), header.end());  // the map's copy of the header
    Put32(out, 0);                                           // next map
    Put16(out, 0);                                           // file reference
    Put16(out, file.attributes);
    // The type list directly follows the 28-byte map header.
    Put16(out, uint16_t(kMapHeaderBytes));
    Put16(out, uint16_t(nameListAt));
    out->insert(out->end(), typeList.begin(), typeList.end());
    out->insert(out->end(), refs.begin(), refs.end());
    out->insert(out->end(), names.begin(), names.end());
    return true;
}

// Linear search; when several entries match, the first in list order is returned.
ResourceEntry* FindResource(ResourceFile* file, OSType type, int16_t id) {
    for (ResourceEntry& r : file->resources)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

size_t RemoveResource(ResourceFile* file, OSType type, int16_t id) {
    const size_t before = file->resources.size();
    // Removes every matching entry in one pass, keeping the rest in their order.
    std::erase_if(file->resources, [&](const ResourceEntry& r) { return r.type == type && r.id == id; });
    return before - file->resources.size();
}
