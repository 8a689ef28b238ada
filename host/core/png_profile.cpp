// The PNG profile tap: libpng's input walked chunk by chunk, the profile's
// chunk checked and its profile inflated as the bytes come.
#include "host/core/png_profile.h"

#include <algorithm>
#include <cstring>

namespace fh::detail {
namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

ProfileTap::~ProfileTap() {
    if (inflating_) inflateEnd(&z_);
}

void ProfileTap::Feed(const uint8_t* p, size_t n) noexcept {
    try {
        Walk(p, n);
    } catch (...) {  // no exception may cross libpng
        outOfMemory_ = stopped_ = true;
        std::vector<uint8_t>().swap(bytes_);
    }
}

void ProfileTap::Take(FoundProfile* out) {
    if (!found_) return;
    out->present = true;
    if (outOfMemory_) out->fault = kNoMemoryForProfile;
    else if (!finished_) out->fault = "its iCCP chunk is cut short";
    else if (!crcOk_) out->fault = "its iCCP chunk fails its CRC check";
    else if (!fault_.empty()) out->fault = fault_;
    else if (!ended_) out->fault = "its iCCP chunk's compressed profile is cut short";
    else out->bytes = std::move(bytes_);
}

void ProfileTap::Walk(const uint8_t* p, size_t n) {
    while (n > 0 && stage_ != Stage::Done) {
        const size_t k = n < need_ ? n : need_;
        if (stage_ == Stage::Header || stage_ == Stage::Crc) std::memcpy(field_ + (sizeof field_ - need_), p, k);
        if (stage_ == Stage::Data && inProfile_) {
            crc_ = crc32(crc_, p, uInt(k));
            Body(p, k);
        }
        p += k;
        n -= k;
        need_ -= k;
        if (need_ == 0) Next();
    }
}

// The stage just read whole is over: on to the next.
void ProfileTap::Next() {
    switch (stage_) {
        case Stage::Signature: Expect(Stage::Header, 8); break;
        case Stage::Header: {
            const uint8_t* type = field_ + 4;
            if (std::memcmp(type, "IDAT", 4) == 0) {
                stage_ = Stage::Done;
                return;
            }
            inProfile_ = !found_ && std::memcmp(type, "iCCP", 4) == 0;
            if (inProfile_) {
                found_ = true;
                crc_ = crc32(crc32(0, nullptr, 0), type, 4);
            }
            Expect(Stage::Data, Be32(field_));
            if (need_ == 0) Next();
            break;
        }
        case Stage::Data: Expect(Stage::Crc, 4); break;
        case Stage::Crc:
            if (inProfile_) {
                crcOk_ = Be32(field_ + 4) == uint32_t(crc_);
                finished_ = true;
                inProfile_ = false;
            }
            Expect(Stage::Header, 8);
            break;
        case Stage::Done: break;
    }
}

void ProfileTap::Expect(Stage stage, size_t bytes) {
    stage_ = stage;
    need_ = bytes;
}

// The chunk's data: a name of 1 to 79 bytes of printable Latin-1 and its
// NUL, the compression method (0, deflate), then the deflated profile.
void ProfileTap::Body(const uint8_t* p, size_t n) {
    while (n > 0 && !stopped_) {
        if (!named_) {
            ++nameBytes_;
            if (*p == 0) {
                named_ = true;
                if (nameBytes_ == 1) Stop("its iCCP chunk has no profile name");
            } else if (nameBytes_ >= 80) {
                Stop("its iCCP chunk's profile name is longer than 79 bytes");
            } else if (*p < 32 || (*p > 126 && *p < 161)) {
                Stop("its iCCP chunk's profile name holds a byte that is not printable Latin-1");
            }
            ++p;
            --n;
            continue;
        }
        if (!inflating_) {
            if (*p != 0) return Stop("its iCCP chunk's profile is compressed by an unknown method");
            if (inflateInit(&z_) != Z_OK) return Stop(kNoMemoryForProfile);
            inflating_ = true;
            ++p;
            --n;
            continue;
        }
        Inflate(p, n);
        return;
    }
}

void ProfileTap::Inflate(const uint8_t* p, size_t n) {
    z_.next_in = const_cast<Bytef*>(p);
    z_.avail_in = uInt(n);
    uint8_t out[16384];
    do {
        z_.next_out = out;
        z_.avail_out = sizeof out;
        const int r = inflate(&z_, Z_NO_FLUSH);
        const size_t got = sizeof out - z_.avail_out;
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
            return Stop("its iCCP chunk's compressed profile is damaged");
        if (!Keep(out, got)) return;
        if (r == Z_STREAM_END) {
            ended_ = true;
            stopped_ = true;  // what follows in the chunk is not the profile's
            return;
        }
        if (got == 0) return;  // all input taken
    } while (z_.avail_in > 0 || z_.avail_out == 0);
}

// Adds inflated bytes to the profile, unless it grows past the largest
// kept: then nothing of it is.
bool ProfileTap::Keep(const uint8_t* p, size_t n) {
    if (bytes_.size() + n > kMaxProfileBytes) {
        // The header's size is the profile's, when it is over the
        // limit too; one that says less than the profile holds is not
        // believed.
        const uint64_t declared = bytes_.size() >= 4 ? Be32(bytes_.data()) : 0;
        Stop(declared > kMaxProfileBytes ? CheckProfileSize(declared)
                                         : "it is more than " + std::to_string(kMaxProfileBytes) +
                                               " bytes long; profiles are kept up to " +
                                               std::to_string(kMaxProfileBytes) + " bytes");
        return false;
    }
    if (bytes_.size() < 4 && bytes_.size() + n >= 4) {
        uint8_t head[4];
        // std::copy: the profile's bytes may still be none (no pointer).
        std::copy(bytes_.begin(), bytes_.end(), head);
        std::copy(p, p + (4 - bytes_.size()), head + bytes_.size());
        bytes_.reserve(std::min<uint64_t>(Be32(head), kMaxProfileBytes));
    }
    bytes_.insert(bytes_.end(), p, p + n);
    return true;
}

void ProfileTap::Stop(const std::string& why) {
    if (fault_.empty()) fault_ = why;
    stopped_ = true;
    std::vector<uint8_t>().swap(bytes_);
}

}  // namespace fh::detail
