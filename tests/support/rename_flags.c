/* Preloaded into filterhost by a test, to stand for a file system whose
 * renames take no exchange (FAT and exFAT, SMB shares, FUSE servers without
 * rename flags): renameat2 answers RENAME_EXCHANGE with EINVAL, as those
 * do. Built with REFUSE_EVERY_FLAG, it answers RENAME_NOREPLACE so too.
 * Each refusal is told as a line in the file REFUSED_RENAMES names, so a
 * test knows the stand-in was there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef REFUSE_EVERY_FLAG
#define REFUSED (RENAME_EXCHANGE | RENAME_NOREPLACE | RENAME_WHITEOUT)
#else
#define REFUSED RENAME_EXCHANGE
#endif

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    static int (*real)(int, const char*, int, const char*, unsigned int);
    if (flags & REFUSED) {
        const char* told = getenv("REFUSED_RENAMES");
        const int fd = told ? open(told, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
        if (fd >= 0) {
            const char* line = (flags & RENAME_EXCHANGE) ? "exchange\n" : "no-replace\n";
            const ssize_t wrote = write(fd, line, strlen(line));
            (void)wrote;
            close(fd);
        }
        errno = EINVAL;
        return -1;
    }
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}
