/* Preloaded into filterhost by a test, to stand for a kernel before 5.8:
 * statx reports neither whether a name is a mount's root nor its mount's
 * id, as those kernels answer. Each answer it took them from is told as a
 * line in the file STATX_TOLD names, so a test knows it was there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* into) {
    static int (*real)(int, const char*, int, unsigned int, struct statx*);
    if (!real) real = (int (*)(int, const char*, int, unsigned int, struct statx*))dlsym(RTLD_NEXT, "statx");
    const int done = real(folder, path, flags, mask & ~STATX_MNT_ID, into);
    if (done == 0 && (into->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
        into->stx_mask &= ~STATX_MNT_ID;
        into->stx_attributes_mask &= ~(uint64_t)STATX_ATTR_MOUNT_ROOT;
        into->stx_attributes &= ~(uint64_t)STATX_ATTR_MOUNT_ROOT;
        const char* told = getenv("STATX_TOLD");
        const int fd = told ? open(told, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
        if (fd >= 0) {
            const ssize_t wrote = write(fd, "taken\n", 6);
            (void)wrote;
            close(fd);
        }
    }
    return done;
}
