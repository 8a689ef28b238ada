/* A library planted where a user might run filterhost, named as a product.
 * Loading it is the fault: its constructor writes a line to the file
 * PLANTED_MARK names, before any entry could be looked up. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
    const char* mark = getenv("PLANTED_MARK");
    const int fd = mark ? open(mark, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (fd < 0) return;
    const ssize_t wrote = write(fd, "planted code ran\n", 17);
    (void)wrote;
    close(fd);
}
