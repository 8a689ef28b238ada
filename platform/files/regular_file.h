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

// Why a node of this mode is not taken where a regular file is written:
// "it is a folder", "it is a named pipe (FIFO), not a regular file", ...
std::string WhyNotRegular(mode_t mode);

// What makes two names one file, as a word without spaces: the file's
// device and inode when it exists (links followed), else its folder's and
// its last name (a file about to be made), so that any spelling of the
// folder (a link, "..", a bind mount) gives the same word. Empty when
// neither can be found.
std::string FileIdentity(const std::string& path);

// A file that replaces `path` whole: made empty under a private name
// (`prefix` and six random characters) in path's folder, written, then put
// in place with PutInPlace or removed with unlinkat(*folder, *name). A file
// written so never changes what another (hard) link to the old file holds.
// *folder: a descriptor of the folder, valid wherever it is moved meanwhile
// (close it when done); *name: the private name in it. The new file's
// descriptor (mode 0666 less the umask), or -1 with errno set.
int CreateFileBeside(const std::string& path, const char* prefix, int* folder, std::string* name);

// CreateFileBeside for a file that takes the place of whatever regular file
// is at `path` (not following a link there), with that file's permissions.
// Anything else at the name is refused: -1 with the reason in `why` (errno
// EEXIST), and the name is left as it was.
int CreateReplacement(const std::string& path, const char* prefix, int* folder, std::string* name,
                      std::string* why);

// Renames `name` in `folder` to `path` over nothing or a regular file only,
// and removes the file it replaced: whatever else took the name (a pipe,
// device, socket, folder or link) is swapped out, seen and swapped back as
// it was. On a file system without these rename flags (exFAT, SMB, many
// FUSE servers, FAT before Linux 6.0) the name is checked just before a
// plain rename instead. On failure the private file is removed, wherever
// its folder has gone, and `why` says what happened.
bool PutInPlace(int folder, const std::string& name, const std::string& path, std::string* why);

// PutInPlace that keeps the file it replaced (if any) in `folder` under
// `name`: for PutBack, or to be removed once the replacement is to stay.
// On failure the old file is at `path` again, or, where it could not go
// back, `why` ends with the name it is kept under.
bool PutInPlaceKeepingOld(int folder, const std::string& name, const std::string& path, std::string* why);

// Undoes PutInPlaceKeepingOld: the file kept under `name` goes back to
// `path` (while what is there is still a regular file), or, when none was
// replaced, the name is removed again; the file that had been put in place
// is removed. False with the reason otherwise.
bool PutBack(int folder, const std::string& name, const std::string& path, std::string* why);

// Why the kernel would refuse to rename or remove the names of `folder`
// (it is immutable or append-only): a file made there would stay there.
// Empty when it would not.
std::string WhyNamesCannotChange(const std::string& folder);

// Why a file written beside `path` could not be renamed over it, or the file
// there removed, by this process: its folder's names cannot change, or the
// file there is immutable or append-only, or something is mounted on it, or
// it is another user's in a sticky folder that is not this user's either
// (only the owners, or a process with CAP_FOWNER, may replace it there).
// Empty when nothing would stop it; nothing at the name stops nothing.
std::string WhyCannotBeReplaced(const std::string& path);
