/* Preloaded into filterhost by a test: every fread of 4 KiB or more takes at
 * least as long as a disk of 25 MB/s would, so a large image decodes slowly
 * on any machine while the rest of the program runs at full speed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

size_t fread(void* data, size_t size, size_t count, FILE* f) {
    static size_t (*real)(void*, size_t, size_t, FILE*);
    if (!real) real = (size_t(*)(void*, size_t, size_t, FILE*))dlsym(RTLD_NEXT, "fread");
    const size_t bytes = size * count;
    if (bytes >= 4096) {
        const long long ns = (long long)bytes * 40;
        struct timespec pause = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
        nanosleep(&pause, NULL);
    }
    return real(data, size, count, f);
}
