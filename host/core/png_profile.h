#pragma once
// The file's first iCCP chunk before the image data, read with our own
// checks as libpng's input streams past; libpng is told to skip the chunk,
// so its checks and messages never judge the profile. The profile is
// inflated as it comes, and no further than a profile may be long.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/image_io_detail.h"

namespace fh::detail {

class ProfileTap {
public:
    ~ProfileTap();
    // Every byte libpng reads, in order.
    void Feed(const uint8_t* p, size_t n) noexcept;
    // What was found, once libpng has read past it.
    void Take(FoundProfile* out);

private:
    enum class Stage { Signature, Header, Data, Crc, Done };

    void Walk(const uint8_t* p, size_t n);
    void Next();
    void Expect(Stage stage, size_t bytes);
    void Body(const uint8_t* p, size_t n);
    void Inflate(const uint8_t* p, size_t n);
    bool Keep(const uint8_t* p, size_t n);
    void Stop(const std::string& why);

    Stage stage_ = Stage::Signature;
    size_t need_ = 8;  // bytes left of the stage
    uint8_t field_[8] = {};  // a chunk's length and type, or (at 4) its CRC, as they come
    bool inProfile_ = false;  // the chunk read now is the profile's
    bool found_ = false, finished_ = false, crcOk_ = false;
    uLong crc_ = 0;
    size_t nameBytes_ = 0;
    bool named_ = false;
    z_stream z_{};
    bool inflating_ = false, ended_ = false, stopped_ = false, outOfMemory_ = false;
    std::string fault_;
    std::vector<uint8_t> bytes_;
};

}  // namespace fh::detail
