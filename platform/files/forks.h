// Open forks by reference number, each with its own mark, over POSIX files.
//
// The data fork is the file itself. A fork opened for writing works on a
// private copy in the same folder that replaces the file when the fork is
// closed, and only if every write succeeded: a failed write leaves the file
// as it was. The resource fork lives in the AppleDouble sidecar; it is read
// whole at open and written back at close.
#pragma once

#include <cstdint>

enum class ForkKind { data, resource };

// 0 and the reference number; fnfErr when the file is missing (opening never
// creates), notAFileErr for a folder, tmfoErr when too many forks are open.
int16_t ForkOpen(const char* path, ForkKind kind, bool forWriting, int16_t* refNum);

// Reads at the mark and advances it by what was read; eofErr when fewer
// bytes than asked were there (*actual says how many).
int16_t ForkRead(int16_t refNum, int32_t count, void* buffer, int32_t* actual);

// Writes at the mark and advances it. A failure is also kept by the fork, so
// that closing it discards the copy and answers that failure.
int16_t ForkWrite(int16_t refNum, int32_t count, const void* buffer);

int16_t ForkGetPosition(int16_t refNum, int64_t* position);
// posErr for a position outside 0 … fork length.
int16_t ForkSetPosition(int16_t refNum, int64_t position);
int16_t ForkGetSize(int16_t refNum, int64_t* size);
// Sets the fork's length to its mark.
int16_t ForkTruncateAtMark(int16_t refNum);

// Closes the fork; for a written fork, puts its content in place and answers
// the first failure of its writes or of putting it in place. rfNumErr for a
// number that names no open fork.
int16_t ForkClose(int16_t refNum);
// Closes a fork whose content must not be put in place, for the reason why
// (a failure the writer found elsewhere): the file stays as it was, and the
// first failure of the fork, or why, is answered.
int16_t ForkDiscard(int16_t refNum, int16_t why);

// The file at this path was just created: should its first written fork
// fail, the file goes away again instead of staying behind empty.
void ForkNoteCreatedFile(const char* path);
