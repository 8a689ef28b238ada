/*
 * Finds the folder of the library that holds this code, through dladdr on one of its own
 * functions, and writes it into ref->path. A bare file name gives "."; the path stays empty on
 * failure or when the folder is too long.
 */
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "Filter/dialog/UIMac2.h"

// The bundle is the folder that holds the plug-in's own library.
void GetFSRefOfTallowickPluginBundle(FSRef* ref) {
    if (!ref) return;
    ref->path[0] = '\0';
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetFSRefOfTallowickPluginBundle), &info) || !info.dli_fname) return;
    std::string folder = info.dli_fname;
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    if (folder.size() < sizeof ref->path) std::memcpy(ref->path, folder.c_str(), folder.size() + 1);
}
