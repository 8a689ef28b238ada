#include "platform/files/regular_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return "it is not a regular file";
}

int CreateFileBeside(const std::string& path, const char* prefix, int* folder, std::string* name) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *folder = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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

bool PutInPlace(int folder, const std::string& name, const std::string& path, std::string* why) {
    auto failed = [&](const std::string& reason) {
        unlinkat(folder, name.c_str(), 0);
        if (why) *why = reason;
        return false;
    };
    // The target's folder gone (moved away or removed) since the file was begun.
    auto reason = [](int e) {
        return e == ENOENT ? std::string("its folder was moved or removed while it was written") : std::strerror(e);
    };
    const char* from = name.c_str();
    if (renameat2(folder, from, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int e = errno;
    if (e == EINVAL) {
        // A file system without the exchange: checked just before.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return failed(WhyNotRegular(st.st_mode));
        if (renameat(folder, from, AT_FDCWD, path.c_str()) != 0) return failed(reason(errno));
        return true;
    }
    if (e != EEXIST) return failed(reason(e));
    if (renameat2(folder, from, AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) return failed(reason(errno));
    struct stat old {};
    if (fstatat(folder, from, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
        renameat2(folder, from, AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
        return failed(WhyNotRegular(old.st_mode));
    }
    unlinkat(folder, from, 0);  // the replaced file
    return true;
}
