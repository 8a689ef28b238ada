// A JPEG stream read back by djpeg, a reader nobody here wrote.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace testsupport {

// A binary PNM (P6 RGB or P5 grey, maxval 255) as bytes, with its size and
// channels; empty when it is not one.
inline std::vector<uint8_t> ReadPNM(const std::string& path, int32_t* width, int32_t* height,
                                    int32_t* channels) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    in.get();
    *channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (*channels == 0 || maxval != 255) return {};
    std::vector<uint8_t> px(size_t(*width) * size_t(*height) * size_t(*channels));
    in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
    return in ? px : std::vector<uint8_t>{};
}

// djpeg's decoding of a JPEG file, RGB or grey as the stream is; empty when
// djpeg refuses it.
inline std::vector<uint8_t> DjpegFile(const std::string& jpegPath, int32_t* width, int32_t* height,
                                      int32_t* channels) {
    *width = *height = *channels = 0;
    const std::string pnm = jpegPath + ".pnm";
    if (RunCommand("djpeg -pnm -outfile '" + pnm + "' '" + jpegPath + "'") != 0) return {};
    return ReadPNM(pnm, width, height, channels);
}

// Writes the stream to jpegPath (kept, for a look at it) and answers djpeg's
// decoding of it as RGB bytes with its size; empty when djpeg refuses it or
// the picture is not RGB.
inline std::vector<uint8_t> DjpegDecode(const std::vector<uint8_t>& stream, const std::string& jpegPath,
                                        int32_t* width, int32_t* height) {
    {
        std::ofstream out(jpegPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    int32_t channels = 0;
    std::vector<uint8_t> rgb = DjpegFile(jpegPath, width, height, &channels);
    return channels == 3 ? rgb : std::vector<uint8_t>{};
}

// The mean absolute difference of two pictures' bytes (of the shorter length).
inline double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return 1e9;
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return double(sum) / double(n);
}

}  // namespace testsupport
