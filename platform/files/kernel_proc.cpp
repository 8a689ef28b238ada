#include "platform/files/kernel_proc.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenKernelProc(std::string* why) {
    const int proc = open("/proc", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (proc < 0) {
        if (why) *why = std::string("/proc cannot be opened (") + std::strerror(errno) + ")";
        return -1;
    }
    // Asked of the descriptor the names are then read through, so nothing
    // mounted there afterwards takes its place.
    struct statfs fs {};
    if (fstatfs(proc, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
        close(proc);
        if (why) *why = "/proc is not the kernel's procfs";
        return -1;
    }
    return proc;
}
