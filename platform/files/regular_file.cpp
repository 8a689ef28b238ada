#include "platform/files/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
