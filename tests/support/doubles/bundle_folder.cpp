/*
 * Answers the framework's bundle lookup with the folder a test named or, when none is named, with
 * the folder of the binary holding this code as dladdr reports it; the mutex shields the named
 * folder between setter and lookup.
 */
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "Filter/dialog/UIMac2.h"
#include "support/doubles.h"

namespace {

std::mutex gLock;
std::optional<std::string> gFolder;

}  // namespace

void SetPluginBundleFolderForTesting(const char* folder) {
    std::lock_guard<std::mutex> hold(gLock);
    gFolder = folder ? std::optional<std::string>(folder) : std::nullopt;
}

void GetFSRefOfTallowickPluginBundle(FSRef* ref) {
    if (!ref) return;
    ref->path[0] = '\0';
    std::optional<std::string> named;
    {
        std::lock_guard<std::mutex> hold(gLock);
        named = gFolder;
    }
    std::string folder = named.value_or("");
    if (!named) {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&GetFSRefOfTallowickPluginBundle), &info) || !info.dli_fname) return;
        folder = info.dli_fname;
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    }
    // A folder too long for path, terminator included, leaves path empty rather than cut short.
    if (folder.size() < sizeof ref->path) std::memcpy(ref->path, folder.c_str(), folder.size() + 1);
}
