/* Preloaded into filterhost by a test, to stand for a file system whose
 * renames take no exchange (exFAT, SMB, many FUSE servers, FAT before
 * Linux 6.0): renameat2 answers RENAME_EXCHANGE with EINVAL, as those do.
 * Built with REFUSE_EVERY_FLAG, it answers RENAME_NOREPLACE so too. Each
 * refusal is told as a line in the file REFUSED_RENAMES names, so a test
 * knows the stand-in was there.
 *
 * RENAME_FAULTS lists what else befalls a name at a given moment, so a test
 * can reach the checks made between the renames: entries KIND:NAME:N,
 * comma-separated, where NAME is a last name ("*~" matches any ending in
 * "~") and N counts the renames of that kind and name, from 1:
 *   fifo-at-refusal   a pipe takes NAME's place at the Nth flag refused for
 *                     a rename into NAME;
 *   fifo-before-move  a pipe takes NAME's place just before the Nth plain
 *                     rename out of NAME;
 *   fail-into         the Nth plain rename into NAME fails with EIO;
 *   fail-from         the Nth plain rename out of NAME fails with EIO. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef REFUSE_EVERY_FLAG
#define REFUSED (RENAME_EXCHANGE | RENAME_NOREPLACE | RENAME_WHITEOUT)
#else
#define REFUSED RENAME_EXCHANGE
#endif

enum { kFifoAtRefusal, kFifoBeforeMove, kFailInto, kFailFrom, kKinds };
static const char* const kKindNames[kKinds] = {"fifo-at-refusal", "fifo-before-move", "fail-into", "fail-from"};

static const char* LastName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int NameMatches(const char* pattern, size_t length, const char* name) {
    if (length == 2 && pattern[0] == '*' && pattern[1] == '~') {
        const size_t n = strlen(name);
        return n > 0 && name[n - 1] == '~';
    }
    return strlen(name) == length && strncmp(pattern, name, length) == 0;
}

/* Whether an entry of RENAME_FAULTS of this kind is due now for `path`.
 * Each rename is counted once, in the first entry of its kind that names
 * it, and every such entry is asked against that count. */
static int Due(int kind, const char* path) {
    static int seen[kKinds][16];
    const char* faults = getenv("RENAME_FAULTS");
    if (!faults) return 0;
    const char* name = LastName(path);
    int due = 0, counted = 0;
    for (int entry = 0; *faults && entry < 16; ++entry) {
        const char* end = strchr(faults, ',');
        if (!end) end = faults + strlen(faults);
        const size_t kindLength = strlen(kKindNames[kind]);
        const char* colon = memchr(faults, ':', (size_t)(end - faults));
        const char* last = colon ? memchr(colon + 1, ':', (size_t)(end - colon - 1)) : NULL;
        if (colon && last && (size_t)(colon - faults) == kindLength && strncmp(faults, kKindNames[kind], kindLength) == 0 &&
            NameMatches(colon + 1, (size_t)(last - colon - 1), name)) {
            /* One count per rename, kept in the first entry that names it. */
            if (!counted) {
                ++seen[kind][entry];
                counted = entry + 1;
            }
            if (atoi(last + 1) == seen[kind][counted - 1]) due = 1;
        }
        faults = *end ? end + 1 : end;
    }
    return due;
}

static void PipeAt(int folder, const char* name) {
    unlinkat(folder, name, 0);
    mkfifoat(folder, name, 0644);
}

static void Tell(unsigned int flags) {
    const char* told = getenv("REFUSED_RENAMES");
    const int fd = told ? open(told, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (fd >= 0) {
        const char* line = (flags & RENAME_EXCHANGE) ? "exchange\n" : "no-replace\n";
        const ssize_t wrote = write(fd, line, strlen(line));
        (void)wrote;
        close(fd);
    }
}

/* A plain rename, with the faults that befall it. */
static int Plain(int (*real)(int, const char*, int, const char*, unsigned int), int fromFolder, const char* from,
                 int toFolder, const char* to) {
    if (Due(kFifoBeforeMove, from)) PipeAt(fromFolder, from);
    const int failInto = Due(kFailInto, to), failFrom = Due(kFailFrom, from);
    if (failInto || failFrom) {
        errno = EIO;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, 0);
}

static int (*RealRenameat2(void))(int, const char*, int, const char*, unsigned int) {
    static int (*real)(int, const char*, int, const char*, unsigned int);
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return real;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    if (flags & REFUSED) {
        Tell(flags);
        if (Due(kFifoAtRefusal, to)) PipeAt(toFolder, to);
        errno = EINVAL;
        return -1;
    }
    if (flags == 0) return Plain(RealRenameat2(), fromFolder, from, toFolder, to);
    return RealRenameat2()(fromFolder, from, toFolder, to, flags);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    return Plain(RealRenameat2(), fromFolder, from, toFolder, to);
}

int rename(const char* from, const char* to) { return Plain(RealRenameat2(), AT_FDCWD, from, AT_FDCWD, to); }
