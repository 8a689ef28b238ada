// The host's image reader on arbitrary bytes (PNG, TIFF or JPEG by their
// magic): it must answer an image or a reason without touching memory it
// does not own, and an image it answers must be as large as it says. The
// same file opened for a run (a PNG decoding on its own thread) must come
// to the same pixels or the same message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/core/image.h"
#include "host/core/image_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A file in memory, named by its descriptor: the reader opens paths.
    static const int fd = memfd_create("image", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) abort();
    for (size_t done = 0; done < size;) {
        const ssize_t put = pwrite(fd, data + done, size - done, off_t(done));
        if (put <= 0) abort();
        done += size_t(put);
    }
    fh::Image img;
    const fh::IoStatus st = fh::ReadImage(path, img);
    if (st.ok && img.data.size() != img.rowBytes() * size_t(img.height)) abort();
    if (!st.ok && st.message.empty()) abort();

    std::unique_ptr<fh::ImageSource> source;
    const fh::IoStatus opened = fh::OpenImage(path, &source);
    const bool whole = opened.ok && source->WaitAll();
    if (whole != st.ok) abort();
    if (whole && source->image().data != img.data) abort();
    if (!whole && (opened.ok ? source->error() : opened.message) != st.message) abort();
    return 0;
}
