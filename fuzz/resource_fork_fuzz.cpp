// The resource file of a sidecar's resource fork, from arbitrary bytes: the
// parser must stay within the fork, and whatever it accepts must write out
// and read back as the same resources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/resource_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResourceFile file;
    if (!ParseResourceFork(data, size, &file)) return 0;
    std::vector<uint8_t> out;
    if (!SerializeResourceFork(file, &out)) return 0;
    ResourceFile again;
    if (!ParseResourceFork(out.data(), out.size(), &again)) abort();
    if (again.resources.size() != file.resources.size()) abort();
    for (size_t k = 0; k < file.resources.size(); ++k) {
        const ResourceEntry& a = file.resources[k];
        bool found = false;
        for (const ResourceEntry& b : again.resources)
            found = found || (a.type == b.type && a.id == b.id && a.name == b.name && a.data == b.data);
        if (!found) abort();
    }
    return 0;
}
