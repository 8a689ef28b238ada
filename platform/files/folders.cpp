/*
 * Locates the Preferences folder from the environment and creates it, and makes one private
 * temporary folder per process, whose path is kept in a mutex-guarded global. InPrivateFolder
 * compares a path's parent folder with both by device and inode, so other spellings of the same
 * folder still match. TemporaryItemsFolderPath reuses the kept folder while it exists as a
 * directory owned by the effective user, and makes a new one otherwise.
 */
#include "platform/files/folders.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_types.h"

namespace {

bool Absolute(const char* p) { return p && p[0] == '/'; }

// mkdir -p, new folders with the given mode.
int16_t MakeFolders(const std::string& path, mode_t mode) {
    // Creates each prefix ending before a '/', then the full path: for "/a/b" it tries "/a", then
    // "/a/b"; EEXIST is accepted because earlier parts usually exist.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return OSErrFromErrno(errno);
    }
    struct stat st;
    // A non-folder already at the path passes mkdir with EEXIST, so this final stat turns it into
    // dirNFErr.
    if (stat(path.c_str(), &st) != 0) return OSErrFromErrno(errno);
    return S_ISDIR(st.st_mode) ? 0 : dirNFErr;
}

std::mutex gTempLock;
std::string gTempFolder;

}  // namespace

namespace {

// Only composes the path, creating nothing, so InPrivateFolder can call it without side effects;
// the passwd entry is the fallback when HOME is not absolute.
int16_t PreferencesFolderName(std::string* path) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string base;
    if (Absolute(xdg)) {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!Absolute(home)) {
            struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!Absolute(home)) return dirNFErr;
        base = std::string(home) + "/.config";
    }
    *path = base + "/Gimbalux";
    return 0;
}

bool SameFolder(const std::string& a, const struct stat& b) {
    struct stat st;
    return !a.empty() && stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

}  // namespace

int16_t PreferencesFolderPath(std::string* path) {
    if (int16_t e = PreferencesFolderName(path); e != 0) return e;
    return MakeFolders(*path, 0700);
}

bool InPrivateFolder(const char* path) {
    if (!path) return false;
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    // Takes the parent folder: "prefs" gives ".", and "/x" gives "/".
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return false;
    std::string prefs, temp;
    if (PreferencesFolderName(&prefs) == 0 && SameFolder(prefs, st)) return true;
    {
        // The global is copied under the lock and compared outside it.
        std::lock_guard<std::mutex> hold(gTempLock);
        temp = gTempFolder;
    }
    return SameFolder(temp, st);
}

int16_t TemporaryItemsFolderPath(std::string* path) {
    std::lock_guard<std::mutex> hold(gTempLock);
    // lstat, so a link standing in the folder's place is not accepted; the owner check refuses
    // another user's folder.
    struct stat st;
    if (!gTempFolder.empty() && lstat(gTempFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid()) {
        *path = gTempFolder;
        return 0;
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(Absolute(tmp) ? tmp : "/tmp") + "/gimbalux-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
    if (!mkdtemp(pattern.data())) return OSErrFromErrno(errno);
    gTempFolder = pattern;
    *path = gTempFolder;
    return 0;
}
