// The kernel's /proc: what only the kernel can tell of this process (the
// file its program was started from, a descriptor's mount) is read there,
// and only where /proc is procfs. An empty folder or a tmpfs at /proc (a
// bare chroot, a sandbox) may hold whatever any user placed there.
#pragma once

#include <string>

// A descriptor of /proc (O_PATH, close-on-exec) where it is procfs, to read
// its names with the *at calls; -1 with the reason otherwise.
int OpenKernelProc(std::string* why);
