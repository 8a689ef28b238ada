#include "platform/files/regular_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/files/kernel_proc.h"

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DeviceAndInode(const struct stat& st) {
    return std::to_string(uint64_t(st.st_dev)) + ":" + std::to_string(uint64_t(st.st_ino));
}

// The inode flags the kernel checks before it renames or removes a name:
// false when they cannot be learnt.
bool ImmutableOrAppendOnly(const std::string& path, bool* immutable, bool* appendOnly) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return false;
    constexpr uint64_t kBoth = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((sx.stx_attributes_mask & kBoth) == kBoth) {
        *immutable = sx.stx_attributes & STATX_ATTR_IMMUTABLE;
        *appendOnly = sx.stx_attributes & STATX_ATTR_APPEND;
        return true;
    }
    // A file system that does not tell them there: asked as chattr asks.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool got = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    *immutable = got && (flags & FS_IMMUTABLE_FL);
    *appendOnly = got && (flags & FS_APPEND_FL);
    return got;
}

// The id of the mount the descriptor's file is on, as the kernel's /proc
// tells it for any descriptor (since Linux 3.15); -1 when it cannot be
// learnt.
long long MountIdOf(int proc, int fd) {
    char name[64];
    std::snprintf(name, sizeof name, "self/fdinfo/%d", fd);
    const int info = openat(proc, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (info < 0) return -1;
    char text[4096];
    const ssize_t got = read(info, text, sizeof text - 1);
    close(info);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* at = std::strstr(text, "\nmnt_id:");
    if (!at) return -1;
    char* end = nullptr;
    const long long id = std::strtoll(at + 8, &end, 10);
    return end == at + 8 ? -1 : id;
}

// Whether something is mounted on `path` (a bind-mounted file, common in
// containers): the kernel refuses to rename or remove a mount point. A bind
// mount from the same file system shows no other device, and on an overlay
// every file shows another device than its folder, so the device says
// nothing: statx tells it (Linux 5.8), else the name's mount is compared
// with its folder's. When neither can be learnt it is not refused here.
bool IsMountPoint(const std::string& path) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return sx.stx_attributes & STATX_ATTR_MOUNT_ROOT;
    // Where /proc is not procfs, what it holds may be anyone's.
    const int proc = OpenKernelProc(nullptr);
    if (proc < 0) return false;
    const int file = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int folder = file < 0 ? -1 : open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const long long fileMount = file < 0 ? -1 : MountIdOf(proc, file);
    const long long folderMount = folder < 0 ? -1 : MountIdOf(proc, folder);
    for (const int fd : {proc, file, folder})
        if (fd >= 0) close(fd);
    return fileMount >= 0 && folderMount >= 0 && fileMount != folderMount;
}

// Whether this process may pass over a sticky folder's rule (root's way).
bool MayReplaceOthersFiles() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
    return data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER);
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string* why) {
    const bool truncate = flags & O_TRUNC;
    const int fd = open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        // A pipe without a reader refuses a non-blocking writer with ENXIO,
        // and so does a socket any opener.
        if (why)
            *why = errno == ENXIO                         ? "not a regular file (a pipe, socket or device is refused)"
                   : errno == ELOOP && (flags & O_NOFOLLOW) ? "it is a link (links are refused)"
                                                            : std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        close(fd);
        if (why) *why = folder ? "it is a folder" : "not a regular file (a pipe, socket or device is refused)";
        return -1;
    }
    const int fl = fcntl(fd, F_GETFL);
    if ((fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) || (truncate && ftruncate(fd, 0) != 0)) {
        if (why) *why = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why) {
    const int fd = OpenRegularFile(path, O_RDONLY, 0, why);
    if (fd < 0) return false;
    text->clear();
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (why) *why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        if (text->size() + size_t(got) > limit) {
            if (why) *why = "larger than " + std::to_string(limit) + " bytes";
            close(fd);
            return false;
        }
        text->append(chunk, size_t(got));
    }
    close(fd);
    return true;
}

std::string WhyNotRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISLNK(mode)) return "it is a link (links are refused)";
    return "it is not a regular file";
}

std::string FileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty()) return {};
    if (stat(path.c_str(), &st) == 0) return DeviceAndInode(st);
    if (stat(FolderOf(path).c_str(), &st) != 0) return {};
    // The name in hex: any byte but '/' may be in it, spaces too.
    static const char kHex[] = "0123456789abcdef";
    std::string id = DeviceAndInode(st) + "/";
    for (const unsigned char c : LastName(path)) {
        id += kHex[c >> 4];
        id += kHex[c & 15];
    }
    return id;
}

int CreateFileBeside(const std::string& path, const char* prefix, int* folder, std::string* name) {
    *folder = open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*folder < 0) return -1;
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
            // No entropy yet (early at boot): the process, the clock and the attempt.
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            uint64_t mix = uint64_t(getpid()) << 32 ^ uint64_t(now.tv_nsec) ^ uint64_t(attempt) * 0x9E3779B97F4A7C15u;
            for (unsigned char& r : random) r = static_cast<unsigned char>((mix *= 6364136223846793005u) >> 56);
        }
        *name = prefix;
        for (unsigned char r : random) *name += kLetters[r % (sizeof kLetters - 1)];
        const int fd = openat(*folder, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) {
                const int e = errno;
                close(*folder);
                *folder = -1;
                errno = e;
            }
            return fd;
        }
    }
    close(*folder);
    *folder = -1;
    errno = EEXIST;
    return -1;
}

int CreateReplacement(const std::string& path, const char* prefix, int* folder, std::string* name,
                      std::string* why) {
    struct stat old {};
    const bool existed = lstat(path.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        if (why) *why = WhyNotRegular(old.st_mode);
        errno = EEXIST;
        return -1;
    }
    const int fd = CreateFileBeside(path, prefix, folder, name);
    if (fd >= 0 && existed) fchmod(fd, old.st_mode & 07777);
    return fd;
}

namespace {

// What a file system without the rename flags answers when asked for them
// (exFAT, SMB, many FUSE servers, FAT before Linux 6.0): the flags are not
// refused for this rename only, they are not there.
bool FlagsUnsupported(int e) { return e == EINVAL || e == ENOSYS; }

// The target's folder gone (moved away or removed) since the file was begun.
std::string RenameFailure(int e) {
    return e == ENOENT ? std::string("its folder was moved or removed while it was written") : std::strerror(e);
}

enum class Replaced { kRemoved, kKept };

// Without the flags, only a check just before can keep a special node from
// being replaced; the old file, when it is to be kept, is moved aside first.
// A file kept (kKept) is never removed here: where it cannot go back, `why`
// says where it waits. Without kKept, the rename in replaces the old file,
// as it is meant to.
bool PlaceWithoutFlags(int folder, const std::string& name, const std::string& path, Replaced replaced,
                       std::string* why) {
    const char* from = name.c_str();
    auto failed = [&](const std::string& reason) {
        unlinkat(folder, from, 0);
        if (why) *why = reason;
        return false;
    };
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return failed(WhyNotRegular(st.st_mode));
    if (replaced == Replaced::kRemoved) {
        if (renameat(folder, from, AT_FDCWD, path.c_str()) != 0) return failed(RenameFailure(errno));
        return true;
    }
    // The kernel allows the move aside exactly when it would allow removing
    // the old file later.
    const std::string aside = name + "~";
    const char* kept = aside.c_str();
    auto waiting = [&](const std::string& reason) {
        return reason + "; what it held is kept as " + FolderOf(path) + "/" + aside;
    };
    const bool moved = renameat(AT_FDCWD, path.c_str(), folder, kept) == 0;
    if (!moved && errno != ENOENT) return failed(RenameFailure(errno));
    if (moved && (fstatat(folder, kept, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))) {
        // Turned special since the check: it goes back as it was.
        const std::string reason = WhyNotRegular(st.st_mode);
        return failed(renameat(folder, kept, AT_FDCWD, path.c_str()) == 0 ? reason : waiting(reason));
    }
    struct stat made {};
    const bool knowMade = fstatat(folder, from, &made, AT_SYMLINK_NOFOLLOW) == 0;
    if (renameat(folder, from, AT_FDCWD, path.c_str()) != 0) {
        const std::string reason = RenameFailure(errno);
        return failed(!moved || renameat(folder, kept, AT_FDCWD, path.c_str()) == 0 ? reason : waiting(reason));
    }
    if (!moved || renameat(folder, kept, folder, from) == 0) return true;
    // The old file cannot wait under the private name: it goes back over
    // the new one, while that is still the file just put in place.
    const std::string reason = RenameFailure(errno);
    const bool stillMade = knowMade && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                           st.st_dev == made.st_dev && st.st_ino == made.st_ino;
    if (stillMade && renameat(folder, kept, AT_FDCWD, path.c_str()) == 0) {
        if (why) *why = reason;
        return false;
    }
    // Nor there: the new one is taken away, and the old one stays where it is.
    if (stillMade) unlink(path.c_str());
    if (why) *why = waiting(reason);
    return false;
}

bool Place(int folder, const std::string& name, const std::string& path, Replaced replaced, std::string* why) {
    const char* from = name.c_str();
    if (renameat2(folder, from, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    int e = errno;
    if (e == EEXIST) {
        if (renameat2(folder, from, AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat old {};
            if (fstatat(folder, from, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
                renameat2(folder, from, AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
                unlinkat(folder, from, 0);
                if (why) *why = WhyNotRegular(old.st_mode);
                return false;
            }
            if (replaced == Replaced::kRemoved) unlinkat(folder, from, 0);
            return true;
        }
        e = errno;
    }
    if (FlagsUnsupported(e)) return PlaceWithoutFlags(folder, name, path, replaced, why);
    unlinkat(folder, from, 0);
    if (why) *why = RenameFailure(e);
    return false;
}

}  // namespace

bool PutInPlace(int folder, const std::string& name, const std::string& path, std::string* why) {
    return Place(folder, name, path, Replaced::kRemoved, why);
}

bool PutInPlaceKeepingOld(int folder, const std::string& name, const std::string& path, std::string* why) {
    return Place(folder, name, path, Replaced::kKept, why);
}

bool PutBack(int folder, const std::string& name, const std::string& path, std::string* why) {
    struct stat st {};
    const char* from = name.c_str();
    if (fstatat(folder, from, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing was replaced: the name goes again.
        if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
        if (why) *why = std::strerror(errno);
        return false;
    }
    if (renameat2(folder, from, AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        unlinkat(folder, from, 0);  // what had been put in place
        return true;
    }
    if (!FlagsUnsupported(errno)) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    // Without the exchange: over what was put in place, while it is still a
    // regular file.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (why) *why = WhyNotRegular(st.st_mode);
        return false;
    }
    if (renameat(folder, from, AT_FDCWD, path.c_str()) != 0) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    return true;
}

std::string WhyNamesCannotChange(const std::string& folder) {
    bool immutable = false, appendOnly = false;
    if (!ImmutableOrAppendOnly(folder, &immutable, &appendOnly)) return {};
    if (immutable) return "its folder " + folder + " is immutable (chattr +i): no file can be put in it";
    if (appendOnly)
        return "its folder " + folder + " is append-only (chattr +a): a file put in it could never be renamed or removed";
    return {};
}

std::string WhyCannotBeReplaced(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (std::string why = WhyNamesCannotChange(folder); !why.empty()) return why;
    struct stat file {}, dir {};
    if (lstat(path.c_str(), &file) != 0) return {};
    const bool haveDir = stat(folder.c_str(), &dir) == 0;
    if (IsMountPoint(path))
        return "something is mounted on it (a mount point cannot be replaced); give another name";
    bool immutable = false, appendOnly = false;
    if (ImmutableOrAppendOnly(path, &immutable, &appendOnly) && (immutable || appendOnly))
        return std::string("it is ") + (immutable ? "immutable (chattr +i)" : "append-only (chattr +a)") +
               " and cannot be replaced; give another name";
    // The kernel's sticky-folder rule, as it applies it to a rename over the file.
    const uid_t me = geteuid();
    if (haveDir && (dir.st_mode & S_ISVTX) && file.st_uid != me && dir.st_uid != me &&
        !MayReplaceOthersFiles())
        return "it is another user's file in a sticky folder, where only its owner or the folder's may replace it; "
               "give another name";
    return {};
}
