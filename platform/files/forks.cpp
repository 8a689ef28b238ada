/*
 * Keeps a fixed table of 128 fork slots behind one mutex; a reference number is the slot index
 * plus one, and each call taking one looks it up under the lock, answering rfNumErr for a free or
 * out-of-range slot. A data fork reads the file directly, while a writable one writes to a
 * temporary copy beside it, which CloseData renames over the file only if no failure was recorded.
 * A resource fork holds the sidecar's resource bytes in memory, and CloseResource rewrites the
 * sidecar when they changed. Files noted in gCreated are unlinked again when the close of a data
 * fork on them fails.
 */
#include "platform/files/forks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/appledouble.h"
#include "platform/files/file_types.h"
#include "platform/files/folders.h"

namespace {

// One slot of the table; closing resets it to a default Fork, which clears open and frees the
// slot.
struct Fork {
    bool open = false;
    ForkKind kind = ForkKind::data;
    bool writable = false;
    std::string path;   // the file the fork belongs to
    std::string temp;   // data fork being written: the private copy
    int fd = -1;
    // Position of the next read or write, for both kinds.
    int64_t mark = 0;
    // First write, truncate or discard failure; it sticks, so later successes cannot hide it from
    // close.
    int16_t failure = 0;
    // Resource fork: the whole fork in memory.
    std::vector<uint8_t> bytes;
    // Set by writes and truncation of a resource fork; close rewrites the sidecar only then.
    bool dirty = false;
};

// Also bounds reference numbers to 1..128.
constexpr int kMaxForks = 128;
Fork gForks[kMaxForks];
std::mutex gLock;

// A created file identified by device and inode, so a different file later at the same path is not
// taken for it.
struct Created {
    std::string path;
    dev_t dev;
    ino_t ino;
};
std::deque<Created> gCreated;  // created, not yet written successfully

Fork* Lookup(int16_t refNum) {
    if (refNum < 1 || refNum > kMaxForks) return nullptr;
    Fork* f = &gForks[refNum - 1];
    return f->open ? f : nullptr;
}

// Copies until read gives 0, retrying on EINTR and looping over short writes; a write of 0 bytes
// is answered as ioErr so the loop cannot spin.
int16_t CopyContent(int from, int to) {
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        ssize_t got = read(from, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return OSErrFromErrno(errno);
        if (got == 0) return 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, chunk.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return put < 0 ? OSErrFromErrno(errno) : ioErr;
            done += put;
        }
    }
}

// A file this process created whose first writing failed goes away again,
// so no empty file is left where none was.
void ForgetOrDiscardCreated(const std::string& path, const struct stat& before, bool discard) {
    for (auto it = gCreated.begin(); it != gCreated.end(); ++it) {
        if (it->dev == before.st_dev && it->ino == before.st_ino) {
            gCreated.erase(it);
            struct stat now;
            // Removed only while the path still holds the same inode and is empty, so content put
            // there meanwhile stays.
            if (discard && lstat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino && now.st_size == 0) {
                unlink(path.c_str());
                RemoveAppleDouble(path);
            }
            return;
        }
    }
}

// Opens what is at the path for reading, never blocking on a pipe or a
// device; only a regular file is taken. `follow` false refuses a link.
int OpenRegular(const char* path, bool follow, struct stat* st, int16_t* err) {
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; the S_ISREG check then refuses
    // it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        *err = errno == ELOOP ? ioErr : OSErrFromErrno(errno);
        return -1;
    }
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        *err = S_ISDIR(st->st_mode) ? notAFileErr : ioErr;
        close(fd);
        return -1;
    }
    return fd;
}

// The existing content of a private file is copied into the new version
// only up to this size; anything larger is damage, replaced, not copied.
constexpr int64_t kMaxPrivateFileBytes = int64_t(16) << 20;

int16_t OpenData(Fork* f, const char* path, bool forWriting) {
    // In the Preferences and temporary folders a link or a special file in a
    // file's place is damage: it is not read, and a write replaces it (the
    // rename replaces the link itself, never what it names).
    const bool strict = InPrivateFolder(path);
    struct stat st;
    if ((strict ? lstat(path, &st) : stat(path, &st)) != 0) return OSErrFromErrno(errno);
    if (S_ISDIR(st.st_mode)) return notAFileErr;
    int16_t e = 0;
    if (!forWriting) {
        // For reading, a link or special file in a private folder is refused outright.
        if (strict && !S_ISREG(st.st_mode)) return ioErr;
        f->fd = OpenRegular(path, !strict, &st, &e);
        if (f->fd < 0) return e;
        f->path = path;
        return 0;
    }
    int src = -1;
    if (strict) {
        f->path = path;
        // Oversized or non-regular content is not copied, so the new version starts empty.
        if (S_ISREG(st.st_mode) && st.st_size <= kMaxPrivateFileBytes) {
            src = OpenRegular(path, false, &st, &e);
            // ioErr here, a link or non-regular file found at open, also means starting empty;
            // other errors end the open.
            if (src < 0 && e != ioErr) return e;
            // Checked again on the opened descriptor, since the file may have grown since the
            // lstat.
            if (src >= 0 && st.st_size > kMaxPrivateFileBytes) {
                close(src);
                src = -1;
            }
        }
    } else {
        // Elsewhere a link is written through to the file it names, so the
        // link stays a link.
        char* real = realpath(path, nullptr);
        if (!real) return OSErrFromErrno(errno);
        f->path = real;
        free(real);
        // The file itself is never opened for writing, so its write permission is checked here.
        if (access(f->path.c_str(), W_OK) != 0) return OSErrFromErrno(errno);
        src = OpenRegular(f->path.c_str(), true, &st, &e);
        if (src < 0) return e;
    }
    // The copy goes in the file's own folder, so the final rename replaces the file in one step on
    // the same file system.
    size_t slash = f->path.rfind('/');
    f->temp = f->path.substr(0, slash + 1) + ".gimbalux-XXXXXX";
    // mkostemp fills in f->temp, which CloseData later renames, and creates the file with mode
    // 0600.
    int fd = mkostemp(f->temp.data(), O_CLOEXEC);
    if (fd < 0) {
        e = OSErrFromErrno(errno);
        if (src >= 0) close(src);
        return e;
    }
    if (src >= 0) {
        // The copy takes the original's permission bits, so the replaced file keeps them; a copy
        // with no source keeps 0600.
        fchmod(fd, st.st_mode & 07777);
        e = CopyContent(src, fd);
        close(src);
    }
    if (e != 0) {
        close(fd);
        unlink(f->temp.c_str());
        return e;
    }
    f->fd = fd;
    return 0;
}

// stat gives fnfErr for a missing file; a file without a sidecar opens an empty fork, and a
// damaged sidecar refuses the open.
int16_t OpenResource(Fork* f, const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return OSErrFromErrno(errno);
    AppleDoubleInfo info;
    int16_t e = ReadAppleDouble(path, &info);
    if (e != 0) return e;
    f->path = path;
    f->bytes = std::move(info.resourceFork);
    return 0;
}

// A data fork asks fstat on its descriptor, so a writable one reports the copy's length, and 0 if
// fstat fails.
int64_t Length(const Fork* f) {
    if (f->kind == ForkKind::resource) return int64_t(f->bytes.size());
    struct stat st;
    return fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

int16_t CloseData(Fork* f) {
    int16_t result = f->failure;
    if (!f->writable) {
        close(f->fd);
        return 0;
    }
    struct stat before {};
    // The file's identity is taken before the rename replaces it, to match it against gCreated.
    bool known = lstat(f->path.c_str(), &before) == 0;
    if (close(f->fd) != 0 && result == 0) result = OSErrFromErrno(errno);
    // The rename runs only when no write, truncate, discard or close failed; otherwise the copy is
    // deleted and the original stays.
    if (result == 0 && rename(f->temp.c_str(), f->path.c_str()) != 0) result = OSErrFromErrno(errno);
    if (result != 0) unlink(f->temp.c_str());
    // On success the created file is only forgotten; on failure it is discarded if still empty.
    if (known) ForgetOrDiscardCreated(f->path, before, result != 0);
    return result;
}

int16_t CloseResource(Fork* f) {
    // An unchanged or read-only resource fork writes nothing.
    if (!f->writable || !f->dirty) return f->failure;
    if (f->failure != 0) return f->failure;
    AppleDoubleInfo info;
    // Re-read at close, so Finder information and other entries written meanwhile are kept and
    // only the resource fork is replaced.
    int16_t e = ReadAppleDouble(f->path, &info);
    if (e != 0) return e;
    info.resourceFork = std::move(f->bytes);
    return WriteAppleDouble(f->path, info);
}

}  // namespace

int16_t ForkOpen(const char* path, ForkKind kind, bool forWriting, int16_t* refNum) {
    if (!path || !refNum) return kFileParamErr;
    std::lock_guard<std::mutex> hold(gLock);
    // The first free slot is taken, so reference numbers are reused after close.
    int slot = 0;
    while (slot < kMaxForks && gForks[slot].open) ++slot;
    if (slot == kMaxForks) return tmfoErr;
    // Built in a local Fork and moved in only on success, so a failed open leaves the slot free.
    Fork f;
    f.kind = kind;
    f.writable = forWriting;
    int16_t e = kind == ForkKind::data ? OpenData(&f, path, forWriting) : OpenResource(&f, path);
    if (e != 0) return e;
    f.open = true;
    gForks[slot] = std::move(f);
    *refNum = int16_t(slot + 1);
    return 0;
}

int16_t ForkRead(int16_t refNum, int32_t count, void* buffer, int32_t* actual) {
    std::lock_guard<std::mutex> hold(gLock);
    if (actual) *actual = 0;
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    if (count < 0 || (count > 0 && !buffer)) return kFileParamErr;
    int32_t done = 0;
    if (f->kind == ForkKind::resource) {
        // Bytes from the mark to the end: 10 bytes with mark 4 and count 8 give 6, then eofErr.
        int64_t have = int64_t(f->bytes.size()) - f->mark;
        done = int32_t(have <= 0 ? 0 : (have < count ? have : count));
        if (done > 0) std::memcpy(buffer, f->bytes.data() + f->mark, size_t(done));
    } else {
        while (done < count) {
            // pread at an explicit offset leaves the descriptor's own offset unused, so mark is
            // the only position.
            ssize_t got = pread(f->fd, static_cast<char*>(buffer) + done, size_t(count - done), f->mark + done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                // Partial progress still advances the mark before the error is answered.
                f->mark += done;
                if (actual) *actual = done;
                return OSErrFromErrno(errno);
            }
            if (got == 0) break;
            done += int32_t(got);
        }
    }
    f->mark += done;
    if (actual) *actual = done;
    return done < count ? eofErr : 0;
}

int16_t ForkWrite(int16_t refNum, int32_t count, const void* buffer) {
    std::lock_guard<std::mutex> hold(gLock);
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    if (!f->writable) return wrPermErr;
    if (count < 0 || (count > 0 && !buffer)) return kFileParamErr;
    if (count == 0) return 0;
    if (f->kind == ForkKind::resource) {
        // Writing past the end grows the fork: 4 bytes at mark 8 of a 10-byte fork make it 12
        // long.
        size_t end = size_t(f->mark) + size_t(count);
        if (end > f->bytes.size()) f->bytes.resize(end);
        std::memcpy(f->bytes.data() + f->mark, buffer, size_t(count));
        f->mark = int64_t(end);
        f->dirty = true;
        return 0;
    }
    int32_t done = 0;
    while (done < count) {
        ssize_t put = pwrite(f->fd, static_cast<const char*>(buffer) + done, size_t(count - done), f->mark + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            int16_t e = put < 0 ? OSErrFromErrno(errno) : ioErr;
            f->mark += done;
            // Only the first failure is kept, so close reports the original cause.
            if (f->failure == 0) f->failure = e;
            return e;
        }
        done += int32_t(put);
    }
    f->mark += done;
    return 0;
}

int16_t ForkGetPosition(int16_t refNum, int64_t* position) {
    std::lock_guard<std::mutex> hold(gLock);
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    if (position) *position = f->mark;
    return 0;
}

int16_t ForkSetPosition(int16_t refNum, int64_t position) {
    std::lock_guard<std::mutex> hold(gLock);
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    // Length is the current one, so the mark may sit at the end but not beyond it.
    if (position < 0 || position > Length(f)) return posErr;
    f->mark = position;
    return 0;
}

int16_t ForkGetSize(int16_t refNum, int64_t* size) {
    std::lock_guard<std::mutex> hold(gLock);
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    if (size) *size = Length(f);
    return 0;
}

int16_t ForkTruncateAtMark(int16_t refNum) {
    std::lock_guard<std::mutex> hold(gLock);
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    if (!f->writable) return wrPermErr;
    if (f->kind == ForkKind::resource) {
        f->bytes.resize(size_t(f->mark));
        f->dirty = true;
        return 0;
    }
    // This truncates the copy; the original is untouched until close.
    if (ftruncate(f->fd, f->mark) != 0) {
        int16_t e = OSErrFromErrno(errno);
        if (f->failure == 0) f->failure = e;
        return e;
    }
    return 0;
}

int16_t ForkClose(int16_t refNum) {
    std::lock_guard<std::mutex> hold(gLock);
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    int16_t result = f->kind == ForkKind::data ? CloseData(f) : CloseResource(f);
    *f = Fork{};
    return result;
}

int16_t ForkDiscard(int16_t refNum, int16_t why) {
    std::lock_guard<std::mutex> hold(gLock);
    Fork* f = Lookup(refNum);
    if (!f) return rfNumErr;
    // A why of 0 still forces a failure (ioErr), so the data copy is never renamed into place and
    // a dirty resource fork is not written.
    if (f->failure == 0) f->failure = why != 0 ? why : ioErr;
    int16_t result = f->kind == ForkKind::data ? CloseData(f) : CloseResource(f);
    *f = Fork{};
    return result;
}

void ForkNoteCreatedFile(const char* path) {
    struct stat st;
    // stat runs before the lock and identifies the file by device and inode.
    if (!path || stat(path, &st) != 0) return;
    std::lock_guard<std::mutex> hold(gLock);
    // At most 64 entries are kept; once the oldest is dropped, its file stays even if its first
    // write fails.
    if (gCreated.size() >= 64) gCreated.pop_front();
    gCreated.push_back({path, st.st_dev, st.st_ino});
}
