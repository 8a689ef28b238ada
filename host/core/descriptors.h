// The host's scripting descriptors: an ordered list of (key, type, value)
// items in an opaque handle, the reader and writer suites a plug-in reads
// and records them with, and the JSON files a run is replayed from and
// recorded to.
//
// JSON form, the items in order:
//   {"items": [
//     {"key": "0001", "type": "long", "value": 50},
//     {"key": "0003", "type": "bool", "value": true},
//     {"key": "GLUE", "type": "enum", "enumType": "GLty", "value": "GL05"}
//   ]}
// A four-character code is a string of four characters, or a number for
// codes that are not printable ASCII.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/filter_interface.h"

namespace fh {

constexpr OSType kDescTypeLong = FourCC("long");
constexpr OSType kDescTypeBool = FourCC("bool");
constexpr OSType kDescTypeEnum = FourCC("enum");

// getKey gives the type of an item: kDescTypeLong, kDescTypeBool, or for an
// enumerated item its enumeration's type ('GLty').
// A getter that meets an item of another type, or no item.
constexpr int16_t errWrongDataType = -1703;
constexpr int16_t errDescNotFound = -1701;

struct DescriptorItem {
    OSType key = 0;
    OSType type = 0;      // kDescTypeLong, kDescTypeBool or kDescTypeEnum
    int32_t value = 0;    // the integer, 0 or 1, or the enumerated value
    OSType enumType = 0;  // enumerated items only
    bool operator==(const DescriptorItem&) const = default;
};
using Descriptor = std::vector<DescriptorItem>;

bool ParseDescriptorJSON(const std::string& text, Descriptor* out, std::string* error);
std::string DescriptorToJSON(const Descriptor& d);
bool ReadDescriptorFile(const std::string& path, Descriptor* out, std::string* error);
bool WriteDescriptorFile(const std::string& path, const Descriptor& d, std::string* error);
// Writes the file under a private temporary name beside `path` (*temp), for
// the caller to rename into place or remove.
bool StageDescriptorFile(const std::string& path, const Descriptor& d, std::string* temp, std::string* error);

// The handle's content; a handle that holds no descriptor gives false.
Handle DescriptorToHandle(const Descriptor& d, const std::function<Handle(int32_t)>& newHandle);
bool DescriptorFromHandle(Handle h, Descriptor* out);

// The two suites and the descriptor parameters of one host. The suites'
// callbacks carry no user data: open reaches the suite made current with
// MakeCurrent, which the host does before every call into the plug-in.
class DescriptorSuite {
public:
    DescriptorSuite();
    ~DescriptorSuite();
    DescriptorSuite(const DescriptorSuite&) = delete;
    DescriptorSuite& operator=(const DescriptorSuite&) = delete;

    void MakeCurrent() { current_ = this; }
    PIDescriptorParameters* parameters() { return &params_; }
    // Where descriptor handles come from (the host's tracked handles).
    std::function<Handle(int32_t)> newHandle;

    // The handle the last writer closed into.
    Handle lastWritten() const { return lastWritten_; }
    int32_t openReaders() const { return int32_t(readers_.size()); }
    int32_t openWriters() const { return int32_t(writers_.size()); }

    struct Reader;
    struct Writer;

private:
    static thread_local DescriptorSuite* current_;
    PIDescriptorParameters params_{};
    ReadDescriptorProcs readProcs_{};
    WriteDescriptorProcs writeProcs_{};
    std::set<Reader*> readers_;
    std::set<Writer*> writers_;
    Handle lastWritten_ = nullptr;
    friend struct Callbacks;
};

}  // namespace fh
