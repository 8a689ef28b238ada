// Files opened from a name given from outside (scripts, descriptors, traces,
// screenshots): a pipe, a socket or a device in the name's place is refused
// at once, never waited on, never read until memory runs out.
#pragma once

#include <string>
#include <sys/types.h>

// open(2) of `path` with `flags` (O_NONBLOCK and O_CLOEXEC added), kept only
// when it is a regular file; the descriptor is then blocking as usual. For
// writing, O_TRUNC is applied after the check, so nothing else is cut. With
// O_NOFOLLOW a link at the name is refused too.
// -1 with the reason in `why` otherwise.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string* why);

// The whole of a regular file of at most `limit` bytes; false with the reason.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why);
