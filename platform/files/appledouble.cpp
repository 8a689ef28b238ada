#include "platform/files/appledouble.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/big_endian.h"
#include "platform/files/file_types.h"

namespace {

constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion = 0x00020000;
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr size_t kHeaderSize = 26;
constexpr size_t kEntrySize = 12;

using big_endian::Get16;
using big_endian::Get32;
using big_endian::Put16;
using big_endian::Put32;

bool IsAppleDouble(const uint8_t* data, size_t size) {
    return size >= kHeaderSize && Get32(data) == kMagic;
}

enum class Existing { none, ours, foreign, damaged };

// A classic resource fork cannot pass 16 MiB (its offsets are 24-bit); with
// the Finder information and some room, a larger sidecar is damage.
constexpr off_t kMaxSidecarBytes = off_t(17) << 20;

Existing Load(const std::string& sidecar, AppleDoubleInfo* info, int16_t* err) {
    *err = 0;
    *info = AppleDoubleInfo{};
    // A link, a pipe or a device in the sidecar's place is damage: never
    // followed, never waited on, and replaced when the sidecar is written.
    int fd = open(sidecar.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Existing::none;
        *err = errno == ELOOP ? ioErr : OSErrFromErrno(errno);
        return Existing::damaged;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSidecarBytes) {
        close(fd);
        *err = ioErr;
        return Existing::damaged;
    }
    // Read into a buffer of the file's size: a file that grows meanwhile is
    // damage, never a reason to take more.
    std::vector<uint8_t> bytes(size_t(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
        ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            *err = OSErrFromErrno(errno);
            close(fd);
            return Existing::damaged;
        }
        if (got == 0) break;
        have += size_t(got);
        if (have == bytes.size()) {
            close(fd);
            *err = ioErr;
            return Existing::damaged;
        }
    }
    bytes.resize(have);
    close(fd);
    if (!IsAppleDouble(bytes.data(), bytes.size())) return Existing::foreign;
    if (!ParseAppleDouble(bytes.data(), bytes.size(), info)) {
        *info = AppleDoubleInfo{};
        *err = ioErr;
        return Existing::damaged;
    }
    return Existing::ours;
}

// Behind the Finder information macOS keeps two pad bytes and an "ATTR"
// header of extended attributes; the count is its last 16 bits.
constexpr size_t kAttrHeaderSize = 36;

bool TailHoldsNothing(const std::vector<uint8_t>& tail) {
    if (tail.empty()) return true;
    return tail.size() == 2 + kAttrHeaderSize && std::memcmp(tail.data() + 2, "ATTR", 4) == 0 &&
           Get16(tail.data() + 2 + 34) == 0;
}

// An empty ATTR header such as macOS writes, for entry 9 ending at `end`.
std::vector<uint8_t> EmptyAttrTail(uint32_t end) {
    std::vector<uint8_t> t(2, 0);
    t.insert(t.end(), {'A', 'T', 'T', 'R'});
    Put32(&t, 0);    // debug tag
    Put32(&t, end);  // total size
    Put32(&t, end);  // data start
    Put32(&t, 0);    // data length
    t.insert(t.end(), 12, 0);
    Put16(&t, 0);    // flags
    Put16(&t, 0);    // attribute count
    return t;
}

bool Empty(const AppleDoubleInfo& info) {
    for (uint8_t b : info.finderInfo)
        if (b) return false;
    return info.resourceFork.empty() && TailHoldsNothing(info.finderInfoTail) && info.others.empty();
}

}  // namespace

std::string SidecarPath(const std::string& filePath) {
    size_t slash = filePath.rfind('/');
    if (slash == std::string::npos) return "._" + filePath;
    return filePath.substr(0, slash + 1) + "._" + filePath.substr(slash + 1);
}

bool ParseAppleDouble(const uint8_t* data, size_t size, AppleDoubleInfo* info) {
    *info = AppleDoubleInfo{};
    if (!IsAppleDouble(data, size)) return false;
    if (Get32(data + 4) != kVersion) return false;
    const size_t count = Get16(data + 24);
    const size_t table = kHeaderSize + count * kEntrySize;
    if (table > size) return false;
    // Every entry lies behind the table, inside the file, and no two share a
    // byte: what is taken from the file is never more than the file.
    struct Span {
        size_t offset, length;
    };
    std::vector<Span> spans;
    spans.reserve(count);
    size_t kept = 0;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* e = data + kHeaderSize + k * kEntrySize;
        const size_t offset = Get32(e + 4), length = Get32(e + 8);
        if (offset > size || length > size - offset) return false;
        if (length == 0) continue;
        if (offset < table) return false;
        spans.push_back({offset, length});
        const uint32_t id = Get32(e);
        if (id != kEntryFinderInfo && id != kEntryResourceFork && id != 0) ++kept;
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    for (size_t k = 1; k < spans.size(); ++k)
        if (spans[k].offset < spans[k - 1].offset + spans[k - 1].length) return false;

    info->others.reserve(kept);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* e = data + kHeaderSize + k * kEntrySize;
        const uint32_t id = Get32(e), offset = Get32(e + 4), length = Get32(e + 8);
        const uint8_t* p = data + offset;
        if (id == kEntryFinderInfo) {
            std::memset(info->finderInfo, 0, sizeof info->finderInfo);
            std::memcpy(info->finderInfo, p, length < 32 ? length : 32);
            if (length > 32) info->finderInfoTail.assign(p + 32, p + length);
            else info->finderInfoTail.clear();
            info->finderInfoOffset = offset;
        } else if (id == kEntryResourceFork) {
            info->resourceFork.assign(p, p + length);
        } else if (id != 0 && length != 0) {
            // An empty entry of another kind carries nothing to keep.
            info->others.push_back({id, std::vector<uint8_t>(p, p + length)});
        }
    }
    return true;
}

int16_t ReadAppleDouble(const std::string& filePath, AppleDoubleInfo* info) {
    int16_t err;
    Existing what = Load(SidecarPath(filePath), info, &err);
    if (what == Existing::foreign) *info = AppleDoubleInfo{};
    return err;
}

int16_t WriteAppleDouble(const std::string& filePath, const AppleDoubleInfo& info) {
    std::string sidecar = SidecarPath(filePath);
    AppleDoubleInfo old;
    int16_t err;
    Existing what = Load(sidecar, &old, &err);
    if (what == Existing::foreign) return dupFNErr;
    if (Empty(info)) {
        if (what == Existing::none) return 0;
        return unlink(sidecar.c_str()) == 0 ? 0 : OSErrFromErrno(errno);
    }

    // Entry 9 first and the resource fork next, as macOS orders them.
    size_t count = 2 + info.others.size();
    uint32_t offset = uint32_t(kHeaderSize + count * kEntrySize);
    bool keepTail = !info.finderInfoTail.empty() && info.finderInfoOffset == offset;
    std::vector<uint8_t> tail =
        keepTail ? info.finderInfoTail : EmptyAttrTail(offset + 32 + 2 + uint32_t(kAttrHeaderSize));
    uint32_t finderLength = 32 + uint32_t(tail.size());

    std::vector<uint8_t> out;
    Put32(&out, kMagic);
    Put32(&out, kVersion);
    for (const char* f = "Mac OS X        "; *f; ++f) out.push_back(uint8_t(*f));
    Put16(&out, uint16_t(count));
    uint32_t at = offset;
    Put32(&out, kEntryFinderInfo), Put32(&out, at), Put32(&out, finderLength);
    at += finderLength;
    Put32(&out, kEntryResourceFork), Put32(&out, at), Put32(&out, uint32_t(info.resourceFork.size()));
    at += uint32_t(info.resourceFork.size());
    for (const auto& e : info.others) {
        Put32(&out, e.id), Put32(&out, at), Put32(&out, uint32_t(e.bytes.size()));
        at += uint32_t(e.bytes.size());
    }
    out.insert(out.end(), info.finderInfo, info.finderInfo + 32);
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), info.resourceFork.begin(), info.resourceFork.end());
    for (const auto& e : info.others) out.insert(out.end(), e.bytes.begin(), e.bytes.end());

    // A short name, so a file name of any length the system takes still works.
    const size_t slash = sidecar.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : sidecar.substr(0, slash + 1)) + ".gimbalux-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return OSErrFromErrno(errno);
    size_t done = 0;
    while (done < out.size()) {
        ssize_t put = write(fd, out.data() + done, out.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            int16_t e = put < 0 ? OSErrFromErrno(errno) : ioErr;
            close(fd);
            unlink(temp.c_str());
            return e;
        }
        done += size_t(put);
    }
    // The sidecar is as readable as the file it describes.
    struct stat st;
    fchmod(fd, stat(filePath.c_str(), &st) == 0 ? (st.st_mode & 0666) : 0644);
    if (close(fd) != 0 || rename(temp.c_str(), sidecar.c_str()) != 0) {
        int16_t e = OSErrFromErrno(errno);
        unlink(temp.c_str());
        return e;
    }
    return 0;
}

int16_t RemoveAppleDouble(const std::string& filePath) {
    AppleDoubleInfo old;
    int16_t err;
    std::string sidecar = SidecarPath(filePath);
    Existing what = Load(sidecar, &old, &err);
    if (what == Existing::none || what == Existing::foreign) return 0;
    return unlink(sidecar.c_str()) == 0 ? 0 : OSErrFromErrno(errno);
}
