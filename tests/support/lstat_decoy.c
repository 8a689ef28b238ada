/* See lstat_decoy.h. Linked into a test program ahead of the C library, so
   the framework's calls reach these definitions first. */
#define _GNU_SOURCE
#include "lstat_decoy.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Guards the armed path, its decoy and the count, which arm, disarm, answered and every
   intercepted check share. */
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static char* gPath;
static char* gDecoy;
/* Checks answered with the decoy since the last arm; disarm leaves it alone, so it can still be
   read afterwards. */
static int gAnswered;

/* The path to check instead (to be freed), or null when this check is not
   of the armed path. */
static char* Instead(int dirfd, const char* path, int flags) {
    char* decoy = NULL;
    /* Checks that follow links pass through untouched. */
    if (!path || !(flags & AT_SYMLINK_NOFOLLOW)) return NULL;
    /* A relative path is compared only when taken from the current folder, since the armed path is
       matched as exact text. */
    if (dirfd != AT_FDCWD && path[0] != '/') return NULL;
    pthread_mutex_lock(&gLock);
    if (gPath && strcmp(gPath, path) == 0) {
        /* A copy, so the caller can free it after the lock is dropped and a concurrent arm cannot
           free it underneath. */
        decoy = strdup(gDecoy);
        gAnswered++;
    }
    pthread_mutex_unlock(&gLock);
    return decoy;
}

void lstat_decoy_arm(const char* path, const char* decoy) {
    pthread_mutex_lock(&gLock);
    free(gPath);
    free(gDecoy);
    gPath = strdup(path);
    gDecoy = strdup(decoy);
    gAnswered = 0;
    pthread_mutex_unlock(&gLock);
}

void lstat_decoy_disarm(void) {
    pthread_mutex_lock(&gLock);
    free(gPath);
    free(gDecoy);
    gPath = gDecoy = NULL;
    pthread_mutex_unlock(&gLock);
}

int lstat_decoy_answered(void) {
    pthread_mutex_lock(&gLock);
    int n = gAnswered;
    pthread_mutex_unlock(&gLock);
    return n;
}

typedef int (*fstatat_fn)(int, const char*, struct stat*, int);
typedef int (*fstatat64_fn)(int, const char*, struct stat64*, int);

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    static fstatat_fn next;
    /* The C library's own fstatat, looked up once; the decoy is then checked from the current
       folder, so a relative decoy resolves there. */
    if (!next) next = (fstatat_fn)dlsym(RTLD_NEXT, "fstatat");
    char* decoy = Instead(dirfd, path, flags);
    int r = decoy ? next(AT_FDCWD, decoy, st, flags) : next(dirfd, path, st, flags);
    free(decoy);
    return r;
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    static fstatat64_fn next;
    if (!next) next = (fstatat64_fn)dlsym(RTLD_NEXT, "fstatat64");
    char* decoy = Instead(dirfd, path, flags);
    int r = decoy ? next(AT_FDCWD, decoy, st, flags) : next(dirfd, path, st, flags);
    free(decoy);
    return r;
}

/* lstat goes through the fstatat above, so both calls get the same redirection. */
int lstat(const char* path, struct stat* st) { return fstatat(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW); }

int lstat64(const char* path, struct stat64* st) { return fstatat64(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW); }
