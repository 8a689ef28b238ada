// A PNG's rows are decoded into memory that nothing touched before: no fill
// of the whole image comes first, so the first rows of a large file (and
// the reading bar drawn from them) come at once. Seen as the kernel sees
// it: the pages of rows not yet decoded are not resident.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "host/core/image_io_detail.h"
#include "tests/hostio/hostio_util.h"

namespace {

// Resident pages wholly within [from, to).
size_t ResidentPages(const uint8_t* from, const uint8_t* to) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (end <= begin) return 0;
    std::vector<unsigned char> resident((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) {
        ADD_FAILURE() << "mincore: " << std::strerror(errno);
        return 0;
    }
    size_t n = 0;
    for (unsigned char r : resident) n += r & 1;
    return n;
}

TEST(PngRows, NoPageOfARowIsTouchedBeforeTheRowIsDecoded) {
    // 36 MB: more than malloc serves from memory it had before, so the
    // image's room is fresh.
    fh::Image pattern;
    pattern.allocate(4000, 3000, 3, 8);
    for (int32_t y = 0; y < pattern.height; ++y)
        for (int32_t x = 0; x < pattern.width; ++x)
            for (int32_t c = 0; c < 3; ++c) pattern.row(y)[x * 3 + c] = uint8_t(x * (c + 1) + y);
    const std::string path = hostio::NewScratchDir() + "/large.png";
    ASSERT_TRUE(fh::WriteImage(path, pattern));

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fh::Image img;
    {
        fh::detail::PngReader reader(f);
        fh::detail::FoundProfile profile;
        ASSERT_EQ(reader.ReadHeader(img, &profile), "");
        EXPECT_EQ(img.width, 4000);
        EXPECT_EQ(img.height, 3000);
        const size_t bytes = img.rowBytes() * size_t(img.height);
        ASSERT_GE(img.data.capacity(), bytes);
        const uint8_t* room = img.data.data();
        // A fill touches every page; an allocator may touch one or two of
        // its own (the sanitizers' does).
        const size_t fewPages = bytes / size_t(sysconf(_SC_PAGESIZE)) / 100;
        EXPECT_LT(ResidentPages(room, room + bytes), fewPages) << "the image was filled before its rows were decoded";
        // A quarter decoded: the lower half is still untouched.
        size_t residentBelow = SIZE_MAX;
        EXPECT_EQ(reader.ReadRows(img, [&](int32_t rows) {
            if (rows == img.height / 4)
                residentBelow = ResidentPages(room + img.rowBytes() * size_t(img.height / 2), room + bytes);
            return true;
        }), "");
        EXPECT_LT(residentBelow, fewPages);
        EXPECT_EQ(img.data.data(), room) << "rows moved while they were decoded";
    }
    std::fclose(f);
    EXPECT_TRUE(img.data == pattern.data);
}

}  // namespace
