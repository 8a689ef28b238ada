// The descriptor file reader on arbitrary text: it must answer a descriptor
// or a short reason, and a descriptor it answers must come back the same
// through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/core/descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fh::Descriptor d;
    std::string why;
    if (!fh::ParseDescriptorJSON(text, &d, &why)) {
        // A reason to show a person: present, and never an echo of the input.
        if (why.empty() || why.size() > 400) abort();
        return 0;
    }
    fh::Descriptor back;
    if (!fh::ParseDescriptorJSON(fh::DescriptorToJSON(d), &back, &why) || !(back == d)) abort();
    return 0;
}
