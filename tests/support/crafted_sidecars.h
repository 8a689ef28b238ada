// Hostile AppleDouble sidecars ("._name") and resource forks, built byte by
// byte: entries that overlap or reach past the end, and the amplification
// shapes (every entry on the same bytes; every reference naming one large
// resource) that a reader must refuse without multiplying the file. A case
// whose name says "references" is damage inside a readable sidecar's fork.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace craftedsidecars {

inline void Put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v->push_back(uint8_t(x >> s));
}
inline void Put16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(uint8_t(x >> 8));
    v->push_back(uint8_t(x));
}

struct Entry {
    uint32_t id, offset, length;
};

// The header and entry table of `entries`, then `body`.
inline std::vector<uint8_t> Sidecar(const std::vector<Entry>& entries, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    Put32(&out, 0x00051607);
    Put32(&out, 0x00020000);
    for (const char* f = "Mac OS X        "; *f; ++f) out.push_back(uint8_t(*f));
    Put16(&out, uint16_t(entries.size()));
    for (const Entry& e : entries) {
        Put32(&out, e.id);
        Put32(&out, e.offset);
        Put32(&out, e.length);
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline uint32_t TableEnd(size_t entries) { return uint32_t(26 + 12 * entries); }

// A resource fork: one resource of `bytes` bytes (type 'DATA', id 128),
// named by `references` references of its type.
inline std::vector<uint8_t> Fork(uint32_t bytes, uint32_t references) {
    std::vector<uint8_t> data;
    Put32(&data, bytes);
    data.resize(4 + size_t(bytes), 0x11);
    std::vector<uint8_t> map(16, 0);  // the header's copy
    Put32(&map, 0);                   // next map
    Put16(&map, 0);                   // file reference
    Put16(&map, 0);                   // attributes
    Put16(&map, 28);                  // type list
    Put16(&map, 28);                  // name list (no names)
    Put16(&map, 0);                   // one type
    Put32(&map, 0x44415441);          // 'DATA'
    Put16(&map, uint16_t(references - 1));
    Put16(&map, 10);  // its references, from the type list
    for (uint32_t k = 0; k < references; ++k) {
        Put16(&map, 128);
        Put16(&map, 0xFFFF);
        map.push_back(0);
        map.insert(map.end(), {0, 0, 0});  // all at the one resource
        Put32(&map, 0);
    }
    std::vector<uint8_t> head;
    Put32(&head, 256);
    Put32(&head, uint32_t(256 + data.size()));
    Put32(&head, uint32_t(data.size()));
    Put32(&head, uint32_t(map.size()));
    std::copy(head.begin(), head.end(), map.begin());
    std::vector<uint8_t> out = head;
    out.resize(256, 0);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), map.begin(), map.end());
    return out;
}

// Finder information of a preset of type `type`, then the fork.
inline std::vector<uint8_t> WithFork(uint32_t type, const std::vector<uint8_t>& fork) {
    std::vector<uint8_t> body;
    Put32(&body, type);
    body.resize(32, 0);
    body.insert(body.end(), fork.begin(), fork.end());
    return Sidecar({{9, TableEnd(2), 32}, {2, TableEnd(2) + 32, uint32_t(fork.size())}}, body);
}

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
};

// The hostile sidecars, each for a preset of Finder type `type`.
inline std::vector<Case> HostileSidecars(uint32_t type) {
    std::vector<Case> cases;
    const std::vector<uint8_t> fork = Fork(64, 1);
    std::vector<uint8_t> finder;
    Put32(&finder, type);
    finder.resize(32, 0);
    std::vector<uint8_t> body = finder;
    body.insert(body.end(), fork.begin(), fork.end());
    cases.push_back({"overlapping entries",
                     Sidecar({{9, TableEnd(2), 32}, {2, TableEnd(2) + 16, uint32_t(fork.size())}}, body)});
    cases.push_back({"an entry past the end",
                     Sidecar({{9, TableEnd(2), 32}, {2, TableEnd(2) + 32, uint32_t(fork.size()) + 1}}, body)});
    cases.push_back({"an entry over the entry table", Sidecar({{9, 0, 32}, {2, TableEnd(2) + 32, uint32_t(fork.size())}}, body)});
    // 65,535 entries, all on the same 4 KiB (about 790 KB of sidecar).
    const uint32_t n = 65535;
    std::vector<Entry> same(n, Entry{7, TableEnd(n), 4096});
    same[0] = Entry{9, TableEnd(n), 32};
    cases.push_back({"65,535 entries on the same bytes", Sidecar(same, std::vector<uint8_t>(4096, 0x22))});
    // 65,536 references to one 8 MiB resource (about 9 MB of sidecar).
    cases.push_back({"65,536 references to one resource", WithFork(type, Fork(8u << 20, 65536))});
    // A length that fits the data only when its own length word is forgotten.
    std::vector<uint8_t> past = Fork(64, 1);
    past[256 + 3] = 68;
    cases.push_back({"a length that references its length word's 4 bytes past the data", WithFork(type, past)});
    return cases;
}

}  // namespace craftedsidecars
